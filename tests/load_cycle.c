/* Loads and unloads the library CYCLES times (first argument), calling mie
 * on every load and checking that every load gives the bits of the first.
 * Then it asks for one angle too many, unloads the library and leaves with
 * _exit, which flushes nothing: the angle-limit text, printed without a line
 * end into a fully buffered pipe, reaches the reader only because the
 * library flushes its own diagnostics (and unloading flushes again). */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void (*mie_fn)(int, float, float, float, float*, float*, float*, float*, float*, float*, float*,
                       float*);

enum { NANG = 91, N = 2 * NANG - 1 };

struct outputs {
    float q[4];
    float s[4][N];
};

static mie_fn open_mie(const char* path, void** handle)
{
    *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (*handle == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(1);
    }
    return (mie_fn)dlsym(*handle, "mie");
}

static void call(mie_fn mie, int nang, struct outputs* o)
{
    mie(nang, 10.0f, 1.5f, 0.01f, &o->q[0], &o->q[1], &o->q[2], &o->q[3], o->s[0], o->s[1], o->s[2], o->s[3]);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: load_cycle LIBRARY CYCLES\n");
        return 2;
    }
    const long cycles = strtol(argv[2], NULL, 10);
    struct outputs first, now;
    memset(&first, 0, sizeof first);
    for (long i = 0; i < cycles; ++i) {
        void* handle;
        mie_fn mie = open_mie(argv[1], &handle);
        memset(&now, 0, sizeof now);
        call(mie, NANG, i == 0 ? &first : &now);
        if (i > 0 && memcmp(&first, &now, sizeof now) != 0) {
            fprintf(stderr, "load %ld gave different bits\n", i);
            return 1;
        }
        dlclose(handle);
    }
    void* handle;
    mie_fn mie = open_mie(argv[1], &handle);
    call(mie, 20001, &now);
    dlclose(handle);
    _exit(0);
}
