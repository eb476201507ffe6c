// The tight floor for a conversion: floor INPUT REFERENCE OUTPUT reads INPUT to its end
// and writes REFERENCE's bytes into OUTPUT, both in 1 MiB blocks. No converter can do
// less I/O than that; the reference is mapped, so only the kernel's copies are paid.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
constexpr std::size_t block = std::size_t{1} << 20;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor INPUT REFERENCE OUTPUT\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    const int ref = ::open(argv[2], O_RDONLY);
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || ref < 0 || out < 0) {
        std::perror("floor");
        return 1;
    }
    const std::unique_ptr<char[]> buf(new char[block]);
    ssize_t n;
    while ((n = ::read(in, buf.get(), block)) > 0) {
    }
    struct stat st;
    if (n < 0 || ::fstat(ref, &st) != 0) {
        std::perror("floor");
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const char* text = static_cast<const char*>(
        size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, ref, 0)
                 : buf.get());
    if (text == MAP_FAILED) {
        std::perror("floor");
        return 1;
    }
    for (std::size_t at = 0; at < size;) {
        const std::size_t k = size - at < block ? size - at : block;
        const ssize_t w = ::write(out, text + at, k);
        if (w <= 0) {
            std::perror("floor");
            return 1;
        }
        at += static_cast<std::size_t>(w);
    }
    return ::close(out) == 0 ? 0 : 1;
}
