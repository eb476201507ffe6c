// Makes chosen system calls of a program fail as a busy or interrupted system makes them
// fail. Preloaded (LD_PRELOAD) into a dynamically linked program, FAILCALL=name:ERROR[,...]
// makes every other call the program makes of `name` (the first, the third, ...) fail with
// ERROR (EINTR, EAGAIN, EIO or ENOSPC), having done nothing; fclose closes the stream first and
// then fails, as close does when a signal interrupts it on Linux. FAILCALL_COUNT names a
// file that gets, at exit, how many calls were made to fail: a test then knows that the
// program reached them. The C library's own calls (inside fopen or fread) are not seen.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct target {
    const char* name;
    int error = 0; // 0: not failed
    std::atomic<unsigned long> calls{0};
};

target targets[] = {{"read"},      {"writev"},  {"pwrite"},    {"open"}, {"fstat"}, {"lseek"},
                    {"ftruncate"}, {"fstatfs"}, {"fallocate"}, {"poll"}, {"fclose"}};
std::atomic<unsigned long> failed{0};

int errornamed(const char* s, std::size_t n) {
    const struct {
        const char* name;
        int value;
    } known[] = {{"EINTR", EINTR}, {"EAGAIN", EAGAIN}, {"EIO", EIO}, {"ENOSPC", ENOSPC}};
    for (const auto& k : known) {
        if (std::strlen(k.name) == n && std::strncmp(s, k.name, n) == 0) {
            return k.value;
        }
    }
    std::fprintf(stderr, "failcall: unknown error %.*s\n", static_cast<int>(n), s);
    std::abort();
}

__attribute__((constructor)) void fromenvironment() {
    const char* spec = std::getenv("FAILCALL");
    for (const char* p = spec; p && *p;) {
        const char* colon = std::strchr(p, ':');
        const char* end = std::strchr(p, ',');
        if (!end) {
            end = p + std::strlen(p);
        }
        if (!colon || colon > end) {
            std::fprintf(stderr, "failcall: FAILCALL=name:ERROR[,...], not %s\n", spec);
            std::abort();
        }
        bool found = false;
        for (target& t : targets) {
            if (std::strlen(t.name) == static_cast<std::size_t>(colon - p) &&
                std::strncmp(p, t.name, static_cast<std::size_t>(colon - p)) == 0) {
                t.error = errornamed(colon + 1, static_cast<std::size_t>(end - colon - 1));
                found = true;
            }
        }
        if (!found) {
            std::fprintf(stderr, "failcall: no shim for %.*s\n", static_cast<int>(colon - p), p);
            std::abort();
        }
        p = *end ? end + 1 : end;
    }
}

template <class F> F next(const char* name) {
    void* f = ::dlsym(RTLD_NEXT, name);
    if (!f) {
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

__attribute__((destructor)) void report() {
    if (const char* name = std::getenv("FAILCALL_COUNT")) {
        if (std::FILE* f = std::fopen(name, "w")) {
            std::fprintf(f, "%lu\n", failed.load());
            (void)next<int (*)(FILE*)>("fclose")(f);
        }
    }
}

target& of(const char* name) {
    for (target& t : targets) {
        if (std::strcmp(t.name, name) == 0) {
            return t;
        }
    }
    std::abort();
}

// Whether this call fails; errno is then set.
bool failnow(target& t) {
    if (t.error == 0 || t.calls.fetch_add(1) % 2 != 0) {
        return false;
    }
    ++failed;
    errno = t.error;
    return true;
}

} // namespace

extern "C" {

ssize_t read(int fd, void* p, size_t n) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return failnow(of("read")) ? -1 : real(fd, p, n);
}

ssize_t writev(int fd, const struct iovec* v, int count) {
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return failnow(of("writev")) ? -1 : real(fd, v, count);
}

ssize_t pwrite(int fd, const void* p, size_t n, off_t at) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return failnow(of("pwrite")) ? -1 : real(fd, p, n, at);
}

int open(const char* name, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list a;
        va_start(a, flags);
        mode = static_cast<mode_t>(va_arg(a, int));
        va_end(a);
    }
    return failnow(of("open")) ? -1 : real(name, flags, mode);
}

int fstat(int fd, struct stat* st) {
    static const auto real = next<int (*)(int, struct stat*)>("fstat");
    return failnow(of("fstat")) ? -1 : real(fd, st);
}

off_t lseek(int fd, off_t at, int whence) {
    static const auto real = next<off_t (*)(int, off_t, int)>("lseek");
    return failnow(of("lseek")) ? -1 : real(fd, at, whence);
}

int ftruncate(int fd, off_t size) {
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    return failnow(of("ftruncate")) ? -1 : real(fd, size);
}

int fstatfs(int fd, struct statfs* fs) {
    static const auto real = next<int (*)(int, struct statfs*)>("fstatfs");
    return failnow(of("fstatfs")) ? -1 : real(fd, fs);
}

int fallocate(int fd, int mode, off_t at, off_t n) {
    static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate");
    return failnow(of("fallocate")) ? -1 : real(fd, mode, at, n);
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
    static const auto real = next<int (*)(struct pollfd*, nfds_t, int)>("poll");
    return failnow(of("poll")) ? -1 : real(fds, n, timeout);
}

int fclose(FILE* f) {
    static const auto real = next<int (*)(FILE*)>("fclose");
    // An interrupted close has closed the file all the same.
    const int r = real(f);
    if (r == 0 && failnow(of("fclose"))) {
        return EOF;
    }
    return r;
}

} // extern "C"
