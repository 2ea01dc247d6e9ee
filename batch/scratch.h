// Working storage of one worker, grown to the largest sphere it has met and
// reused for the next: a batch of many spheres then allocates a handful of
// times instead of once per sphere.
#ifndef QUENLITE_BATCH_SCRATCH_H
#define QUENLITE_BATCH_SCRATCH_H

#include <cstddef>

namespace quenlite {
namespace batch {

class GrowingBuffer {
public:
    GrowingBuffer() = default;
    ~GrowingBuffer();
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    // At least bytes of storage, suitably aligned for any scalar type; the
    // old contents are not kept. Null when the storage cannot be obtained.
    void* reserve(std::size_t bytes);
    // The current storage, or null.
    const void* data() const { return data_; }

private:
    void* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// count elements of T, or null.
template <class T>
T* reserve_array(GrowingBuffer& buffer, std::size_t count)
{
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
        return nullptr;
    }
    return static_cast<T*>(buffer.reserve(count * sizeof(T)));
}

}  // namespace batch
}  // namespace quenlite

#endif
