// The file layer (platform/files.*) under whole conversions: bitmaps read from real files and
// from pipes, designs written to real files, which a row that comes up short is cut back
// off, and to pipes, which keep what they were given; every result held to the model
// (model.h). Cut points fall on every row boundary, so the cut lands on odd and even byte
// counts, before and after the reservation ahead of a large design.
#include "files.h"
#include "fixture.h"
#include "messages.h"
#include "model.h"
#include "platform.h"
#include "rastlin.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using rastlin::platform::file;

// A noise bitmap of `width` x `height`, rows padded to 4 bytes.
std::string noise(std::mt19937_64& rng, std::int32_t width, std::int32_t height) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    std::string data(stride * static_cast<std::size_t>(height), '\0');
    for (char& c : data) {
        c = static_cast<char>(rng());
    }
    return fixture::bmp(width, height, data);
}

// Both ends of a pipe as streams, and a thread on the far end: feeding `data` into the
// read end, or draining the write end into `drained`.
struct pipeend {
    file stream;
    std::thread far;
    std::string drained;
    ~pipeend() {
        stream.reset();
        if (far.joinable()) {
            far.join();
        }
    }
};

void feedpipe(pipeend& p, const std::string& data) {
    // A conversion that stops early closes the pipe on the feeding thread's writes.
    (void)std::signal(SIGPIPE, SIG_IGN);
    int fd[2];
    ASSERT_EQ(::pipe(fd), 0);
    p.stream.reset(::fdopen(fd[0], "rb"));
    p.far = std::thread([w = fd[1], &data] {
        for (std::size_t at = 0; at < data.size();) {
            const ::ssize_t n = ::write(w, data.data() + at, data.size() - at);
            if (n <= 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        ::close(w);
    });
}

void drainpipe(pipeend& p) {
    int fd[2];
    ASSERT_EQ(::pipe(fd), 0);
    p.stream.reset(::fdopen(fd[1], "wb"));
    p.far = std::thread([r = fd[0], &p] {
        char b[65536];
        for (::ssize_t n; (n = ::read(r, b, sizeof b)) > 0;) {
            p.drained.append(b, static_cast<std::size_t>(n));
        }
        ::close(r);
    });
}

enum class route { file, pipe };

// Converts `bitmap` as the command line does (output opened untruncated, then emptied, both
// streams unbuffered), reading it from a file or a pipe and writing to a file, which holds
// an older design at first, or a pipe. Returns the message, status and output.
model::result convert(const fixture::scratch& dir, const std::string& bitmap, route from,
                      route to, const rastlin::settings& set, const rastlin::sizes& size) {
    pipeend in, out;
    if (from == route::file) {
        fixture::writefile(dir / "in.bmp", bitmap);
        in.stream.reset(rastlin::platform::openread((dir / "in.bmp").c_str()));
    } else {
        feedpipe(in, bitmap);
    }
    if (to == route::file) {
        fixture::writefile(dir / "out.asc", std::string(100000, 'x'));
        out.stream.reset(rastlin::platform::openwrite((dir / "out.asc").c_str()));
        EXPECT_TRUE(rastlin::platform::truncate(out.stream.get()));
    } else {
        drainpipe(out);
    }
    EXPECT_TRUE(in.stream && out.stream);
    (void)std::setvbuf(in.stream.get(), nullptr, _IONBF, 0);
    (void)std::setvbuf(out.stream.get(), nullptr, _IONBF, 0);
    rastlin::fault f;
    {
        rastlin::filesource source(in.stream.get());
        rastlin::filesink sink(out.stream.get());
        f = rastlin::convert(source, sink, set, size);
    }
    const rastlin::messages::line& l = rastlin::messages::of(f);
    model::result r{l.status, l.status != 0 ? std::string(l.text) + "\n" : "", ""};
    EXPECT_EQ(std::fclose(out.stream.release()), 0);
    if (to == route::file) {
        r.output = fixture::readfile(dir / "out.asc");
    } else {
        out.far.join();
        r.output = out.drained;
    }
    return r;
}

TEST(Files, ConversionsThroughFilesAndPipesMatchTheModel) {
    std::mt19937_64 rng(9);
    struct tc {
        std::string what;
        std::string bitmap;
    };
    std::vector<tc> cases;
    // About 3 KB of text a row: a row's text crosses a 4 KB buffer's hand-over more often
    // than not, so the cut takes back text the file already holds.
    const std::string some = noise(rng, 300, 24);
    const std::size_t stride = 40;
    cases.push_back({"300 x 24 whole", some});
    for (std::size_t row = 0; row < 24; ++row) {
        for (const std::size_t in : {0ul, 1ul, 17ul, 39ul}) {
            const std::size_t n = 62 + row * stride + in;
            cases.push_back({"300 x 24 cut at " + std::to_string(n), some.substr(0, n)});
        }
    }
    const rastlin::settings set{3, 1, -20, 7};
    const rastlin::sizes sizes[] = {{4096, 8}, {4096, 64}, {}};
    const fixture::scratch dir;
    int failures = 0;
    for (const tc& c : cases) {
        const model::outcome want = model::predict(c.bitmap, set.width, set.level,
                                                   set.startXloc, set.startYloc);
        for (const rastlin::sizes& size : sizes) {
            for (const route from : {route::file, route::pipe}) {
                for (const route to : {route::file, route::pipe}) {
                    const model::result got = convert(dir, c.bitmap, from, to, set, size);
                    if (!model::matches(want, got, to == route::pipe)) {
                        ADD_FAILURE() << c.what << ", text " << size.text << ", read "
                                      << size.read << (from == route::pipe ? ", from a pipe" : "")
                                      << (to == route::pipe ? ", into a pipe" : "") << ":\n"
                                      << model::differences(want, got);
                        ASSERT_LT(++failures, 10);
                    }
                }
            }
        }
    }
}

TEST(Files, ACutPastTheReservationLeavesTheWholeRowsExactly) {
    // Designs of some 13 MB: the file is reserved ahead once it passes 8 MiB (on ext4 and
    // XFS), and a row cut short late in it is taken back and the reservation given back.
    std::mt19937_64 rng(10);
    const std::string big = noise(rng, 2048, 330);
    const std::size_t stride = 256;
    const rastlin::settings set{1, 2, 0, 0};
    const fixture::scratch dir;
    for (const std::size_t n : {big.size(), big.size() - 1, big.size() - stride - 77,
                                62 + 200 * stride + 3}) {
        const std::string bitmap = big.substr(0, n);
        const model::outcome want = model::predict(bitmap, 1, 2, 0, 0);
        for (const rastlin::sizes& size : {rastlin::sizes{}, rastlin::sizes{4096, 8}}) {
            const model::result got = convert(dir, bitmap, route::file, route::file, set, size);
            ASSERT_TRUE(model::matches(want, got))
                << "cut at " << n << ", text " << size.text << ":\n"
                << model::differences(want, got);
        }
    }
}

TEST(Files, AReadThatFailsIsAReadError) {
    // Reading a folder's stream fails (EISDIR) on the first read.
    const fixture::scratch dir;
    file in{std::fopen(dir.dir.c_str(), "rb")};
    ASSERT_TRUE(in);
    fixture::writefile(dir / "out.asc", "");
    file out{rastlin::platform::openwrite((dir / "out.asc").c_str())};
    ASSERT_TRUE(out);
    (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
    rastlin::fault f;
    {
        rastlin::filesource source(in.get());
        rastlin::filesink sink(out.get());
        EXPECT_EQ(source.error(), false);
        f = rastlin::convert(source, sink, {1, 1, 0, 0});
        EXPECT_TRUE(source.error());
    }
    EXPECT_EQ(f, rastlin::fault::readerror);
    out.reset();
    EXPECT_EQ(fixture::readfile(dir / "out.asc"), "");
}

} // namespace
