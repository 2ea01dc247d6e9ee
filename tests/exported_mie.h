// The exported mie, found in the built library by a run-time load as a
// host finds it.
#ifndef QUENLITE_EXPORTED_MIE_H
#define QUENLITE_EXPORTED_MIE_H

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace quenlite_test {

using MieFn = void (*)(int, float, float, float, float*, float*, float*, float*, float*, float*, float*,
                       float*);

inline MieFn load_mie()
{
    static MieFn fn = [] {
        void* handle = dlopen(QUENLITE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        return handle ? reinterpret_cast<MieFn>(dlsym(handle, "mie")) : nullptr;
    }();
    return fn;
}

}  // namespace quenlite_test

#endif
