// POSIX: names are bytes, so they go to the system as they are. Every call is made again
// when a signal interrupts it (a handler installed without SA_RESTART, a FUSE or NFS mount
// that gives up waiting), and a file that cannot take or give bytes yet (one that another
// process made non-blocking) is waited for.
#include "platform.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/loop.h>
#include <linux/magic.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cstdlib>

namespace rastlin::platform {

namespace {

// The call, made again for as long as a signal interrupts it.
template <class Call> auto again(Call call) {
    decltype(call()) r;
    do {
        r = call();
    } while (r == -1 && errno == EINTR);
    return r;
}

// Whether a call failed only because the file cannot take or give bytes yet; it is then
// waited for, and true means that the call can be made again.
bool busy(int fd, short events) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;
    }
    pollfd p{fd, events, 0};
    return again([&] { return ::poll(&p, 1, -1); }) >= 0;
}

bool status(int fd, struct stat& st) {
    return again([&] { return ::fstat(fd, &st); }) == 0;
}

} // namespace

std::FILE* openread(const char* name) {
    const int fd = again([&] { return ::open(name, O_RDONLY | O_CLOEXEC); });
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    // A folder opens here but is never a readable file.
    std::FILE* f = status(fd, st) && !S_ISDIR(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        (void)::close(fd);
    }
    return f;
}

std::FILE* openwrite(const char* name) {
    // Knowing whether the file is new lets a failure take it away again.
    int fd = again([&] { return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) {
        fd = again([&] { return ::open(name, O_WRONLY | O_CLOEXEC); });
    }
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        (void)::close(fd);
        if (created) {
            (void)again([&] { return ::unlink(name); });
        }
    }
    return f;
}

std::optional<fileid> identity(std::FILE* f) {
    struct stat st;
    if (!status(::fileno(f), st)) {
        return std::nullopt;
    }
#if defined(__linux__)
    // A loop device writes its backing file: whoever writes through the device writes
    // the file.
    if (S_ISBLK(st.st_mode) && major(st.st_rdev) == LOOP_MAJOR) {
        loop_info64 loop{};
        if (again([&] { return ::ioctl(::fileno(f), LOOP_GET_STATUS64, &loop); }) == 0) {
            return fileid{loop.lo_device, loop.lo_inode};
        }
    }
#endif
    // Two device nodes of one device are one file to whoever writes through them.
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) {
        return fileid{~std::uint64_t{0}, static_cast<std::uint64_t>(st.st_rdev)};
    }
    return fileid{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool truncate(std::FILE* f, std::uint64_t size) {
    struct stat st;
    const int fd = ::fileno(f);
    if (std::fflush(f) != 0 || !status(fd, st)) {
        return false;
    }
    // A file already of that size is left alone: ext4 flushes a file on close once it
    // has been cut to nothing, which would put the whole write-back on this process.
    const auto at = static_cast<off_t>(size);
    return !S_ISREG(st.st_mode) ||
           ((st.st_size == at || again([&] { return ::ftruncate(fd, at); }) == 0) &&
            again([&] { return ::lseek(fd, at, SEEK_SET); }) == at);
}

bool cuttable(std::FILE* f) {
    struct stat st;
    return status(::fileno(f), st) && S_ISREG(st.st_mode);
}

bool preallocates(std::FILE* f) {
#if defined(__linux__)
    // ext4 and XFS write faster into reserved space; tmpfs measured slower.
    struct statfs fs;
    struct stat st;
    const int fd = ::fileno(f);
    return status(fd, st) && S_ISREG(st.st_mode) &&
           again([&] { return ::fstatfs(fd, &fs); }) == 0 &&
           (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC);
#else
    (void)f;
    return false;
#endif
}

void preallocate(std::FILE* f, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
    (void)again([&] {
        return ::fallocate(::fileno(f), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                           static_cast<off_t>(length));
    });
#else
    (void)f, (void)offset, (void)length;
#endif
}

void trim(std::FILE* f) {
#if defined(__linux__)
    // Cutting a file to its own size frees the blocks reserved past its end.
    struct stat st;
    const int fd = ::fileno(f);
    if (status(fd, st) && S_ISREG(st.st_mode)) {
        (void)again([&] { return ::ftruncate(fd, st.st_size); });
    }
#else
    (void)f;
#endif
}

got readbytes(std::FILE* f, void* p, std::size_t n) {
    const int fd = ::fileno(f);
    if (fd < 0) { // a stream of the library's caller, with no file behind it
        const std::size_t got = std::fread(p, 1, n, f);
        return {got, got < n && std::ferror(f) != 0};
    }
    auto* at = static_cast<char*>(p);
    std::size_t total = 0;
    while (total < n) {
        const ssize_t r = ::read(fd, at + total, n - total);
        if (r > 0) {
            total += static_cast<std::size_t>(r);
        } else if (r == 0) {
            break;
        } else if (errno != EINTR && !busy(fd, POLLIN)) {
            return {total, true};
        }
    }
    return {total, false};
}

std::size_t writepieces(std::FILE* f, const piece* v, std::size_t count) {
    const int fd = ::fileno(f);
    if (fd < 0) { // a stream of the library's caller, with no file behind it
        return writeeach(f, v, count);
    }
    std::size_t total = 0;
    constexpr std::size_t most = 64;
    struct iovec io[most];
    std::size_t i = 0, skip = 0; // the next piece, and how much of it is written
    for (;;) {
        // Empty pieces are passed over first: a write of nothing would read as a failure.
        while (i < count && v[i].n == skip) {
            ++i;
            skip = 0;
        }
        if (i == count) {
            break;
        }
        const std::size_t k = std::min(count - i, most);
        for (std::size_t j = 0; j < k; ++j) {
            io[j].iov_base = const_cast<char*>(v[i + j].p + (j == 0 ? skip : 0));
            io[j].iov_len = v[i + j].n - (j == 0 ? skip : 0);
        }
        const ssize_t w = ::writev(fd, io, static_cast<int>(k));
        if (w < 0 && (errno == EINTR || busy(fd, POLLOUT))) {
            continue;
        }
        if (w <= 0) {
            break;
        }
        total += static_cast<std::size_t>(w);
        for (auto left = static_cast<std::size_t>(w); left > 0;) {
            const std::size_t rest = v[i].n - skip;
            if (left < rest) {
                skip += left;
                break;
            }
            left -= rest;
            skip = 0;
            ++i;
        }
    }
    return total;
}

bool writeat(std::FILE* f, std::uint64_t at, piece p) {
    if (!cuttable(f)) {
        return false;
    }
    // pwrite leaves the descriptor's offset where it was.
    while (p.n > 0) {
        const ssize_t w = ::pwrite(::fileno(f), p.p, p.n, static_cast<off_t>(at));
        if (w < 0 && (errno == EINTR || busy(::fileno(f), POLLOUT))) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p.p += w;
        p.n -= static_cast<std::size_t>(w);
        at += static_cast<std::uint64_t>(w);
    }
    return true;
}

bool close(std::FILE* f) {
    const bool flushed = std::fflush(f) == 0;
    errno = 0;
    // Linux has closed the file when a signal interrupts close, so it is not closed again:
    // that could close a file another thread has opened since.
    return std::fclose(f) == 0 ? flushed : flushed && errno == EINTR;
}

int entry(int argc, char** argv, int (*program)(int, const char* const[]), const char*,
          bool (*)(int, const char* const[])) {
    // A pipe whose reader quit, or a file past the size limit, makes the write fail, which
    // the program reports, rather than end the process with no word.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return program(argc, argv);
}

std::string scratchfolder() {
    const char* const t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// Made and unlinked at once: nothing is left behind, whatever ends the run.
std::FILE* scratchfile() {
    std::string name = scratchfolder() + "/rastlin-XXXXXX";
    const int fd = again([&] { return ::mkostemp(name.data(), O_CLOEXEC); });
    if (fd < 0) {
        return nullptr;
    }
    (void)::unlink(name.c_str());
    std::FILE* const f = ::fdopen(fd, "w+b");
    if (!f) {
        (void)::close(fd);
    }
    return f;
}

bool writefull() {
    return errno == ENOSPC || errno == EDQUOT;
}

std::string_view separators() {
    return "/";
}

} // namespace rastlin::platform
