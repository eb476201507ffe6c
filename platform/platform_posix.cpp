// POSIX: names are bytes, so they go to the system as they are.
#include "platform.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>

namespace rastlin::platform {

std::FILE* openread(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    struct stat st;
    // A folder opens here but is never a readable file.
    if (f && (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        (void)std::fclose(f);
        return nullptr;
    }
    return f;
}

std::FILE* openwrite(const char* name) {
    // Knowing whether the file is new lets a failure take it away again.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) {
        fd = ::open(name, O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        (void)::close(fd);
        if (created) {
            (void)::unlink(name);
        }
    }
    return f;
}

std::optional<fileid> identity(std::FILE* f) {
    struct stat st;
    if (::fstat(::fileno(f), &st) != 0) {
        return std::nullopt;
    }
    // Two device nodes of one device are one file to whoever writes through them.
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) {
        return fileid{~std::uint64_t{0}, static_cast<std::uint64_t>(st.st_rdev)};
    }
    return fileid{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool truncate(std::FILE* f, std::uint64_t size) {
    struct stat st;
    if (std::fflush(f) != 0 || ::fstat(::fileno(f), &st) != 0) {
        return false;
    }
    // A file already of that size is left alone: ext4 flushes a file on close once it
    // has been cut to nothing, which would put the whole write-back on this process.
    const auto at = static_cast<off_t>(size);
    return !S_ISREG(st.st_mode) || ((st.st_size == at || ::ftruncate(::fileno(f), at) == 0) &&
                                    ::lseek(::fileno(f), at, SEEK_SET) == at);
}

bool cuttable(std::FILE* f) {
    struct stat st;
    return ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

bool preallocates(std::FILE* f) {
#if defined(__linux__)
    // ext4 and XFS write faster into reserved space; tmpfs measured slower.
    struct statfs fs;
    struct stat st;
    return ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
           ::fstatfs(::fileno(f), &fs) == 0 &&
           (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC);
#else
    (void)f;
    return false;
#endif
}

void preallocate(std::FILE* f, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
    (void)::fallocate(::fileno(f), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                      static_cast<off_t>(length));
#else
    (void)f, (void)offset, (void)length;
#endif
}

void trim(std::FILE* f) {
#if defined(__linux__)
    // Cutting a file to its own size frees the blocks reserved past its end.
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        (void)::ftruncate(::fileno(f), st.st_size);
    }
#else
    (void)f;
#endif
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
        if (w < 0 && errno == EINTR) {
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
        if (w < 0 && errno == EINTR) {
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

int entry(int argc, char** argv, int (*program)(int, const char* const[]), const char*, int) {
    // A pipe whose reader quit, or a file past the size limit, makes the write fail, which
    // the program reports, rather than end the process with no word.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    return program(argc, argv);
}

std::FILE* scratchfile() {
    return std::tmpfile();
}

} // namespace rastlin::platform
