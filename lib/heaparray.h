// Plain records from the C library's heap, growing by realloc, which moves a large block by
// remapping its pages rather than copying them into new ones, and never zeroes the room it
// gives: a region's closed holes, the outline being handed out, a band's text.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace rastlin {

// Throws bad_alloc where it grows.
template <class T> class heaparray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    heaparray() = default;
    heaparray(heaparray&& o) noexcept
        : p(std::exchange(o.p, nullptr)), n(std::exchange(o.n, 0)),
          cap(std::exchange(o.cap, 0)) {}
    heaparray& operator=(heaparray&& o) noexcept {
        std::swap(p, o.p);
        std::swap(n, o.n);
        std::swap(cap, o.cap);
        return *this;
    }
    ~heaparray() { std::free(p); }
    T* data() { return p; }
    const T* data() const { return p; }
    std::size_t size() const { return n; }
    std::size_t capacity() const { return cap; }
    // Room for `want` in all, what is there kept.
    void reserve(std::size_t want) {
        if (want > cap) {
            void* const q = std::realloc(p, want * sizeof(T));
            if (!q) {
                throw std::bad_alloc();
            }
            p = static_cast<T*>(q);
            cap = want;
        }
    }
    // The same with what is there dropped, so that none of it is copied.
    void renew(std::size_t want) {
        n = 0;
        if (want > cap) {
            std::free(std::exchange(p, nullptr));
            cap = 0;
            reserve(want);
        }
    }
    // The first `m` are had, written or to be written by the caller.
    void resize(std::size_t m) {
        assert(m <= cap);
        n = m;
    }
    void clear() { n = 0; }

  private:
    T* p = nullptr;
    std::size_t n = 0, cap = 0;
};

} // namespace rastlin
