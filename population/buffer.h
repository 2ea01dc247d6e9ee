// Arrays of plain values on the C heap for the population engine, which,
// like the rest of the batch library, uses no C++ allocation (no operator
// new, no exceptions): a failed allocation is a status, never a throw.
#ifndef QUENLITE_POPULATION_BUFFER_H
#define QUENLITE_POPULATION_BUFFER_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace quenlite {
namespace population {

// count elements of a trivially copyable T, owned; moved, never copied.
template <class T>
class Buffer {
    static_assert(std::is_trivially_copyable<T>::value, "Buffer holds plain values only");

public:
    Buffer() = default;
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_)
    {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    Buffer& operator=(Buffer&& other) noexcept
    {
        if (this != &other) {
            std::free(data_);
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }

    // Makes room for count elements, keeping the first min(size, count);
    // the new ones are zero. False when the storage cannot be had (the
    // buffer is then unchanged).
    bool resize(std::size_t count)
    {
        if (count > capacity_) {
            std::size_t grown = capacity_ + capacity_ / 2;
            if (grown < count) {
                grown = count;
            }
            if (!reallocate(grown) && !reallocate(count)) {
                return false;
            }
        }
        if (count > size_) {
            std::memset(static_cast<void*>(data_ + size_), 0, (count - size_) * sizeof(T));
        }
        size_ = count;
        return true;
    }

    // Appends one element; false when the storage cannot be had.
    bool push_back(const T& value)
    {
        if (!resize(size_ + 1)) {
            return false;
        }
        data_[size_ - 1] = value;
        return true;
    }

    // Copies count elements from values; false when the storage cannot be had.
    bool assign(const T* values, std::size_t count)
    {
        if (!resize(count)) {
            return false;
        }
        if (count) {
            std::memcpy(static_cast<void*>(data_), values, count * sizeof(T));
        }
        return true;
    }

    void clear() { size_ = 0; }
    void release()
    {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    bool reallocate(std::size_t capacity)
    {
        if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) {
            return false;
        }
        void* grown = std::realloc(static_cast<void*>(data_), capacity * sizeof(T));
        if (!grown) {
            return false;
        }
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
        return true;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace population
}  // namespace quenlite

#endif
