/*
 * Takes the place of the C library's allocation functions and forwards to it, except for one
 * chosen call. The allocating functions consult one shared countdown, set by arm() or the
 * environment; disarm() stops it and tells whether the failure happened.
 */
#include "failalloc.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
// The library's own entry points; calling malloc from its replacement would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long> countdown{-1};
std::atomic<bool> reached{false};

// A negative countdown means disarmed. After arm(3) it holds 2: two calls pass, the third finds 0
// and fails, leaving -1. Of several threads, only one can see the 0.
bool failnow() {
    if (countdown.load(std::memory_order_relaxed) < 0) {
        return false;
    }
    if (countdown.fetch_sub(1) == 0) {
        reached = true;
        errno = ENOMEM;
        return true;
    }
    return false;
}

// Preloaded into a program, the allocation to fail comes from the environment.
__attribute__((constructor)) void fromenvironment() {
    if (const char* n = std::getenv("FAILALLOC_N")) {
        countdown = std::atol(n) - 1;
    }
}

} // namespace

namespace failalloc {

void arm(long n) {
    reached = false;
    countdown = n - 1;
}

bool disarm() {
    countdown = -1;
    return reached;
}

} // namespace failalloc

extern "C" {

void* malloc(std::size_t n) {
    return failnow() ? nullptr : __libc_malloc(n);
}

void* calloc(std::size_t k, std::size_t n) {
    return failnow() ? nullptr : __libc_calloc(k, n);
}

void* realloc(void* p, std::size_t n) {
    return failnow() ? nullptr : __libc_realloc(p, n);
}

void free(void* p) {
    __libc_free(p);
}

void* memalign(std::size_t a, std::size_t n) {
    return failnow() ? nullptr : __libc_memalign(a, n);
}

void* aligned_alloc(std::size_t a, std::size_t n) {
    return memalign(a, n);
}

int posix_memalign(void** p, std::size_t a, std::size_t n) {
    void* q = memalign(a, n);
    if (!q) {
        return ENOMEM;
    }
    *p = q;
    return 0;
}

} // extern "C"
