#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

namespace dsp
{
// A 64-byte aligned float array that is allocated only when asked to grow; contents are
// zeroed on every (re)allocation. Move-only.
class AlignedBuffer
{
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer (std::size_t n) { assignZeros (n); }
    ~AlignedBuffer() { release(); }
    AlignedBuffer (AlignedBuffer&& o) noexcept : ptr (o.ptr), count (o.count), cap (o.cap) { o.ptr = nullptr; o.count = o.cap = 0; }
    AlignedBuffer& operator= (AlignedBuffer&& o) noexcept
    {
        if (this != &o)
        {
            release();
            ptr = o.ptr;
            count = o.count;
            cap = o.cap;
            o.ptr = nullptr;
            o.count = o.cap = 0;
        }
        return *this;
    }
    AlignedBuffer (const AlignedBuffer&) = delete;
    AlignedBuffer& operator= (const AlignedBuffer&) = delete;

    // n zeros; storage is reused when it is large enough.
    void assignZeros (std::size_t n)
    {
        if (n > cap)
        {
            release();
            ptr = static_cast<float*> (::operator new[] (n * sizeof (float), std::align_val_t { 64 }));
            cap = n;
        }
        count = n;
        std::fill (ptr, ptr + n, 0.0f);
    }

    // Sets the size to n, growing the storage when needed (contents are then undefined
    // until written); storage is kept when it shrinks.
    void resizeKeepingStorage (std::size_t n)
    {
        if (n > cap)
            assignZeros (n);
        count = n;
    }

    void release() noexcept
    {
        if (ptr != nullptr)
            ::operator delete[] (ptr, std::align_val_t { 64 });
        ptr = nullptr;
        count = cap = 0;
    }

    void zero() noexcept { std::fill (ptr, ptr + count, 0.0f); }

    float* data() noexcept { return ptr; }
    const float* data() const noexcept { return ptr; }
    std::size_t size() const noexcept { return count; }
    std::size_t capacity() const noexcept { return cap; }
    float& operator[] (std::size_t i) noexcept { return ptr[i]; }
    float operator[] (std::size_t i) const noexcept { return ptr[i]; }

private:
    float* ptr = nullptr;
    std::size_t count = 0, cap = 0;
};
} // namespace dsp
