#include "scratch.h"

#include <cstdlib>

namespace quenlite {
namespace batch {

GrowingBuffer::~GrowingBuffer() { std::free(data_); }

void* GrowingBuffer::reserve(std::size_t bytes)
{
    if (bytes <= capacity_ && data_ != nullptr) {
        return data_;
    }
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    if (bytes > static_cast<std::size_t>(-1) / 2) {
        return nullptr;
    }
    // A little headroom, so that a batch whose sizes rise slowly does not
    // reallocate at every sphere.
    const std::size_t wanted = bytes + bytes / 4 + 64;
    data_ = std::malloc(wanted);
    capacity_ = data_ != nullptr ? wanted : 0;
    return data_;
}

}  // namespace batch
}  // namespace quenlite
