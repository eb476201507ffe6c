// POSIX: names are bytes, so they go to the system as they are.
#include "platform.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const auto at = static_cast<off_t>(size);
    return !S_ISREG(st.st_mode) ||
           (::ftruncate(::fileno(f), at) == 0 && ::lseek(::fileno(f), at, SEEK_SET) == at);
}

int entry(int argc, char** argv, int (*program)(int, const char* const[])) {
    return program(argc, argv);
}

} // namespace rastlin::platform
