// The parallel path against the serial one: same bytes, console text and status, in
// success and in every way a run can fail.
#include "bands.h"
#include "fixture.h"
#include "padsout.h"
#include "padsparse.h"
#include "rastlin.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using rastlin::tuning;

namespace {

struct outcome {
    std::string console;
    int status = 0;
    std::string output;
};

bool operator==(const outcome& a, const outcome& b) {
    return a.console == b.console && a.status == b.status && a.output == b.output;
}

std::ostream& operator<<(std::ostream& o, const outcome& r) {
    const std::size_t n = r.console.rfind('\n', r.console.size() - 2);
    return o << "status " << r.status << ", console ending \"" << r.console.substr(n + 1) << "\", "
             << r.output.size() << " output bytes";
}

// One in-process run in a child process, so that a file size limit (with SIGXFSZ
// ignored, as a shell's `ulimit -f` with `trap '' XFSZ` leaves it) applies to it alone.
outcome convert(const fs::path& in, const std::string& out, const tuning& how,
                rlim_t limit = RLIM_INFINITY, const char* scale = "10") {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const rlimit lim{limit, limit};
        (void)::setrlimit(RLIMIT_FSIZE, &lim);
        (void)::signal(SIGXFSZ, SIG_IGN);
        const std::string i = in.string();
        const char* argv[] = {"rastlin", i.c_str(), out.c_str(), scale, "26", "-7", "5"};
        std::ostringstream console;
        const int st = rastlin::run(7, argv, console, how);
        const std::string text = console.str();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(st & 0xff);
    }
    ::close(fds[1]);
    outcome r;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        r.console.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    if (out != "/dev/full") {
        r.output = fixture::readfile(out);
    }
    return r;
}

tuning serial() {
    return {tuning::path::serial, 0};
}

tuning parallel(unsigned workers) {
    return {tuning::path::parallel, workers};
}

// The serial run of `in`, after checking that the parallel path with 1, 2 and 5 workers
// (only 3 in the slower sanitizer build) gives the same.
outcome same(const fs::path& in, const std::string& out, const std::string& what,
             rlim_t limit = RLIM_INFINITY) {
    const outcome s = convert(in, out, serial(), limit);
    const std::vector<unsigned> crews =
        RASTLIN_SANITIZED ? std::vector<unsigned>{3} : std::vector<unsigned>{1, 2, 5};
    for (unsigned w : crews) {
        const outcome p = convert(in, out, parallel(w), limit);
        EXPECT_EQ(p, s) << what << ", " << w << " workers";
        EXPECT_TRUE(p.output == s.output) << what << ", " << w << " workers";
    }
    return s;
}

// Rows of runs of random lengths, some long, some of one pixel; the padding bytes and
// the bits past the width are set, so that reading them would show.
std::string randomrows(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const std::size_t stride = (std::size_t{width} + 31) / 32 * 4;
    std::string data(stride * height, '\xff');
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t longest = 1u << (rng() % 12);
        bool on = rng() % 2 != 0;
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t len = 1 + rng() % longest;
            for (std::uint32_t k = x; k < width && k < x + len; ++k) {
                char& c = data[y * stride + k / 8];
                const auto bit = static_cast<char>(0x80 >> (k % 8));
                c = static_cast<char>(on ? c | bit : c & ~bit);
            }
            x += len;
            on = !on;
        }
    }
    return data;
}

TEST(Parallel, BenchImagesSmaller) {
    fixture::scratch dir;
    const std::pair<const char*, const char*> images[] = {{"dither", "700 500"},
                                                          {"logo", "1500 1100"},
                                                          {"ring", "2000 2000"},
                                                          {"checker", "600 400"}};
    for (const auto& [kind, size] : images) {
        const fs::path in = dir / (std::string(kind) + ".bmp");
        const std::string cmd =
            std::string(GENBMP) + " " + kind + " " + size + " '" + in.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const outcome s = same(in, (dir / "out.asc").string(), kind);
        EXPECT_EQ(s.status, 0) << kind;
        EXPECT_TRUE(padsparse::parse(s.output).complete) << kind;
    }
}

TEST(Parallel, OddWidthsAndTopDown) {
    fixture::scratch dir;
    std::uint32_t seed = 1;
    for (std::uint32_t width : {1u, 7u, 63u, 64u, 65u, 129u, 1001u, 4099u, 70001u}) {
        for (std::uint32_t height : {1u, 2u, width < 5000 ? 257u : 20u}) {
            for (bool down : {false, true}) {
                const auto h = static_cast<std::int32_t>(height);
                fixture::writefile(dir / "in.bmp",
                                   fixture::bmp(static_cast<std::int32_t>(width), down ? -h : h,
                                                randomrows(width, height, seed++)));
                const std::string what = std::to_string(width) + " x " + std::to_string(height) +
                                         (down ? " top-down" : "");
                EXPECT_EQ(same(dir / "in.bmp", (dir / "out.asc").string(), what).status, 0) << what;
            }
        }
    }
}

// Rows wider than a band's block (bandblock bytes), with runs across the pieces, a piece
// that is one run, dense stretches that cut bands inside a piece, and runs to the row end.
std::string widerows(std::uint32_t width, std::uint32_t height) {
    const std::size_t stride = (std::size_t{width} + 31) / 32 * 4;
    std::string data = randomrows(width, height, 99);
    for (std::uint32_t y = 0; y < height; ++y) {
        char* row = data.data() + y * stride;
        std::fill(row + 100000, row + stride - 500, y % 2 ? '\xff' : '\x00'); // a long stretch
        std::fill(row + 20000, row + 40000, '\x55');                          // cuts in a piece
        std::fill(row + width / 8 - 5, row + width / 8, '\xff');              // to the end
    }
    return data;
}

TEST(Parallel, RowsWiderThanABand) {
    fixture::scratch dir;
    static_assert(rastlin::bandblock * 8 < 1100007);
    for (std::uint32_t width : {1100007u, 2300000u}) {
        fixture::writefile(dir / "in.bmp",
                           fixture::bmp(static_cast<std::int32_t>(width), 3, widerows(width, 3)));
        const outcome s = same(dir / "in.bmp", (dir / "out.asc").string(), std::to_string(width));
        EXPECT_EQ(s.status, 0);
        EXPECT_GT(padsparse::parse(s.output).items.size(), 50000u);
    }
}

TEST(Parallel, TruncatedFiles) {
    fixture::scratch dir;
    const std::uint32_t width = 600, height = 400, stride = 76;
    const std::string full = fixture::bmp(width, height, randomrows(width, height, 5));
    const std::uint32_t wide = 1100007, wstride = (wide + 31) / 32 * 4;
    const std::string wfull = fixture::bmp(wide, 3, widerows(wide, 3));
    const std::pair<const std::string*, std::size_t> cuts[] = {
        {&full, 62},
        {&full, 62 + 1},
        {&full, 62 + stride},
        {&full, 62 + 37 * stride + 5},
        {&full, 62 + 399 * stride},
        {&full, full.size() - 1},
        {&wfull, 62 + 1000},
        {&wfull, 62 + wstride + rastlin::bandblock}, // at the end of the second row's first piece
        {&wfull, 62 + wstride + 200000},             // inside its second piece
        {&wfull, 62 + 2 * wstride + 137501},         // inside the last row's padding
        {&wfull, wfull.size() - 1},
    };
    for (const auto& [file, len] : cuts) {
        fixture::writefile(dir / "in.bmp", file->substr(0, len));
        const std::string what = std::to_string(file->size()) + " cut to " + std::to_string(len);
        const outcome s = same(dir / "in.bmp", (dir / "out.asc").string(), what);
        EXPECT_EQ(s.status, 253) << what;
        EXPECT_TRUE(s.console.ends_with("Error reading file.\n")) << what;
    }
}

TEST(Parallel, WriteFailures) {
    // A full device, and files limited to sizes inside the prologue, the first text
    // buffer and later ones; with the whole bitmap, and with one cut short after the
    // failure or before it, which is a read error after a write error.
    fixture::scratch dir;
    const std::uint32_t width = 1000, height = 500, stride = 128;
    const std::string full = fixture::bmp(width, height, randomrows(width, height, 11));
    const std::string cuts[] = {full, full.substr(0, 62 + 30 * stride + 3),
                                full.substr(0, 62 + 450 * stride + 3)};
    for (std::size_t c = 0; c < std::size(cuts); ++c) {
        fixture::writefile(dir / "in.bmp", cuts[c]);
        const std::string what = "bitmap " + std::to_string(c);
        const outcome s = same(dir / "in.bmp", "/dev/full", what + " to /dev/full");
        EXPECT_EQ(s.console.substr(s.console.rfind('\n', s.console.size() - 2) + 1),
                  "Error writing file.\n")
            << what;
        for (rlim_t limit : {rlim_t{100}, rlim_t{300000}, rlim_t{2000000}}) {
            const std::string w = what + " limited to " + std::to_string(limit);
            const outcome l = same(dir / "in.bmp", (dir / "out.asc").string(), w, limit);
            EXPECT_EQ(l.status, 253) << w;
            EXPECT_LE(l.output.size(), limit) << w;
        }
    }
}

TEST(Parallel, SizeLimitedOutputThroughTheShell) {
    // The built program chooses its path itself; whichever it takes, a limited output
    // ends as the serial path ends.
    fixture::scratch dir;
    const fs::path in = dir / "in.bmp";
    const std::string cmd = std::string(GENBMP) + " logo 4096 4096 '" + in.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const outcome s = convert(in, (dir / "serial.asc").string(), serial(), 500 * 1024, "10");
    // bash counts the limit in KiB (a POSIX sh may count 512-byte blocks).
    fixture::writefile(dir / "run.sh",
                       "ulimit -f 500; trap '' XFSZ; c=$1; shift; exec \"$@\" > \"$c\"\n");
    const std::string run = "bash '" + (dir / "run.sh").string() + "' '" +
                            (dir / "console").string() + "' '" + std::string(RASTLIN_EXE) + "' '" +
                            in.string() + "' '" + (dir / "out.asc").string() + "' 10 26 -7 5";
    const int st = std::system(run.c_str());
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), s.status);
    EXPECT_EQ(fixture::readfile(dir / "console"), s.console);
    EXPECT_TRUE(fixture::readfile(dir / "out.asc") == s.output);
    EXPECT_EQ(s.output.size(), 500u * 1024);
}

// A row traced in bands, cut wherever countruns stops, gives the whole row's text.
TEST(CountRuns, BandsCutWhereItStopsTraceAsTheWhole) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t pixels = 1 + rng() % 5000;
        const std::string bytes = randomrows(pixels, 1, static_cast<std::uint32_t>(rng()));
        const std::span<const std::uint8_t> row(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                (pixels + 7) / 8);
        const rastlin::settings set{3, 1, 0, 0};
        fixture::file whole{std::tmpfile()}, cut{std::tmpfile()};
        std::uint64_t traced = 0;
        {
            rastlin::padswriter w(whole.get(), set);
            rastlin::tracerow(w, row, pixels, 7);
            w.flush();
            traced = w.polycount();
        }
        std::uint64_t items = 0;
        {
            rastlin::padswriter w(cut.get(), set);
            rastlin::runstate st;
            for (std::size_t off = 0; off < row.size();) {
                rastlin::rowtracer t(w, pixels, 7, st);
                const std::size_t n =
                    rastlin::countruns(row.subspan(off), pixels, st, items, items + 1 + rng() % 40);
                t.feed(row.subspan(off, n));
                off += n;
                if (off == row.size()) {
                    t.finish();
                } else {
                    EXPECT_EQ(n % 8, 0u);
                }
            }
            w.flush();
        }
        EXPECT_EQ(items, traced) << pixels << " pixels";
        EXPECT_EQ(fixture::slurp(cut.get()), fixture::slurp(whole.get())) << pixels << " pixels";
    }
}

#if RASTLIN_STRESS
// Hundreds of forced parallel runs, for a sanitizer build to watch for races and for
// hangs (a lost wakeup stops a run for good).
TEST(Stress, ManyParallelRuns) {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp(900, 200, randomrows(900, 200, 17)));
    fixture::writefile(dir / "cut.bmp", fixture::readfile(dir / "in.bmp").substr(0, 9000));
    const outcome s = convert(dir / "in.bmp", (dir / "out.asc").string(), serial());
    for (int i = 0; i < 300; ++i) {
        const unsigned w = 1 + i % 5;
        ASSERT_EQ(convert(dir / "in.bmp", (dir / "out.asc").string(), parallel(w)), s) << i;
        ASSERT_EQ(convert(dir / "cut.bmp", "/dev/full", parallel(w)).status, 253) << i;
    }
}
#endif

} // namespace
