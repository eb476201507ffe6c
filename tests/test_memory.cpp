// A whole run with each of its allocations failing in turn: every one must end the run
// with a message and status of its own, never abort it, and never leave a partial design.
#include "failalloc.h"
#include "fixture.h"
#include "cli.h"
#include "images.h"
#include "shell.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <streambuf>

namespace fs = std::filesystem;

namespace {

// Console text kept without allocating, so the console itself cannot fail the run.
struct fixedbuf : std::streambuf {
    // The buffer is the whole store: once setp's range is full, the default overflow of streambuf
    // reports failure, so text past 8192 bytes is dropped rather than grown into heap memory.
    char b[8192];
    fixedbuf() { setp(b, b + sizeof b); }
    std::string text() const { return {pbase(), pptr()}; }
};

// Runs the command whole, then again with each of its allocations failing in turn until
// one runs with none failing. Each failure must end the run with status -2 and one of
// `messages`, the output empty or never made, unless `tolerated`: a failure the run goes
// on from, to the whole design. Returns how many allocations were failed, plus one.
long failinturn(const std::string& what, int argc, const char* const argv[],
                const std::string& out, const std::vector<std::string>& messages,
                bool tolerated) {
    const std::string banner = "drop me an email.\n\n";
    std::string expected;
    {
        fixedbuf buf;
        std::ostream console(&buf);
        EXPECT_EQ(rastlin::cli::run(argc, argv, console), 0) << what << ": " << buf.text();
        expected = fixture::readfile(out);
    }
    long n = 1;
    for (;; ++n) {
        fs::remove(out);
        fixedbuf buf;
        std::ostream console(&buf);
        failalloc::arm(n);
        const int status = rastlin::cli::run(argc, argv, console);
        const bool reached = failalloc::disarm();
        const std::string text = buf.text();
        const std::string message = text.substr(text.find(banner) + banner.size());
        const std::string at = what + ", allocation " + std::to_string(n);
        if (!reached || (tolerated && status == 0)) {
            EXPECT_EQ(status, 0) << at;
            EXPECT_EQ(fixture::readfile(out), expected) << at;
            if (!reached) {
                return n;
            }
            continue;
        }
        EXPECT_EQ(status, -2) << at << ": " << message;
        EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end())
            << at << ": " << message;
        // Nothing half written: the output is empty, or was never made.
        EXPECT_TRUE(!fs::exists(out) || fs::file_size(out) == 0) << at;
    }
}

std::vector<std::string> shortofmemory(const std::string& in, const std::string& out) {
    return {"Not enough memory.\n", "Unable to open input file <" + in + ">.\n",
            "Unable to open output file <" + out + ">.\n"};
}

TEST(Memory, EveryAllocationFailingInTurn) {
    std::string checker(64 * 64, '\0'); // 512 x 64, every other pixel: about 1 MB of text
    for (std::size_t i = 0; i < checker.size(); ++i) {
        checker[i] = (i / 64) % 2 ? '\x55' : '\xaa';
    }
    struct tc {
        const char* what;
        std::string bitmap;
    };
    const tc cases[] = {
        {"small, three colours", fixture::bmp(20, 6, std::string(24, '\x6d'), 3)},
        {"more text than one block", fixture::bmp(512, 64, checker)},
        {"rows in pieces", fixture::bmp(3000000, 1, std::string(375000, '\x0f'))},
    };
    for (const tc& c : cases) {
        fixture::scratch dir;
        fixture::writefile(dir / "in.bmp", c.bitmap);
        const std::string in = (dir / "in.bmp").string(), out = (dir / "out.asc").string();
        const char* argv[] = {"rastlin", in.c_str(), out.c_str(), "3", "1", "0", "0"};
        // The run allocates, so the shim was reached.
        EXPECT_GT(failinturn(c.what, 7, argv, out, shortofmemory(in, out), false), 2) << c.what;
    }
}

// The same for an image decoded and prepared: the output is opened only once the bitmap
// is made, so a run short of memory before that leaves none at all. A decoder's test for
// another format that cannot have its buffer finds the file is not of that format, as it
// is not: the run goes on.
TEST(Memory, EveryAllocationFailingInTurnWhilePreparing) {
    const std::vector<std::string> art = {"##..####..##", "#.......##..", "..####..##..",
                                          "#. ..#.#....", "############"};
    fixture::scratch dir;
    fixture::writefile(dir / "in.png", images::png(art, 4));
    fixture::writefile(dir / "in.gif", images::gif(art));
    fixture::writefile(dir / "in.jpg", images::write(images::kind::jpeg, art, 3));
    for (const std::string name : {"in.png", "in.gif", "in.jpg"}) {
        const std::string in = (dir / name).string(), out = (dir / "out.asc").string();
        const char* argv[] = {"rastlin", "--threshold=127", "--clean=2", "--trim", "--rotate=90",
                              "--width=60", in.c_str(), out.c_str(), "3", "1", "0", "0"};
        EXPECT_GT(failinturn(name, static_cast<int>(std::size(argv)), argv, out,
                             shortofmemory(in, out), true),
                  10)
            << name;
    }
}

TEST(Memory, TheProgramNeverAborts) {
    // Counted from the program's start, including what runs before main.
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp(20, 6, std::string(24, '\x6d'), 3));
    const std::string in = (dir / "in.bmp").string(), out = (dir / "out.asc").string();
    // The variables stand before exec, so the shim is preloaded into the program and not into the
    // shell that starts it. Preloading needs a dynamically linked program.
    const std::string cmd =
        std::string("exec ") + RASTLIN_DYNAMIC + " '" + in + "' '" + out + "' 3 1 0 0 2>&1";
    std::string expected;
    int nomemory = 0;
    // Round 0 is the plain run that supplies the expected design for the later ones.
    for (int n = 0; n <= 40; ++n) {
        fs::remove(out);
        const std::string env =
            "FAILALLOC_N=" + std::to_string(n) + " LD_PRELOAD=" + FAILALLOC_SO + " ";
        const fixture::result r = fixture::shell(env + cmd);
        ASSERT_LT(r.status, 1000) << "allocation " << n << " ended the program by a signal";
        // 8 is the length of "email." and its two newlines, so the message starts right after the
        // banner.
        const std::string message = r.console.substr(r.console.find("email.\n\n") + 8);
        const int status = r.status;
        if (n == 0) {
            ASSERT_EQ(status, 0);
            expected = fixture::readfile(out);
        } else if (status == 0) {
            EXPECT_EQ(message, "") << n;
            EXPECT_EQ(fixture::readfile(out), expected) << n;
        } else {
            // The status -2 that run returns reaches the shell as its low eight bits: 256 - 2 =
            // 254.
            EXPECT_EQ(status, 254) << n << ": " << message;
            EXPECT_TRUE(message == "Not enough memory.\n" ||
                        message == "Unable to open input file <" + in + ">.\n" ||
                        message == "Unable to open output file <" + out + ">.\n")
                << n << ": " << message;
            EXPECT_TRUE(!fs::exists(out) || fs::file_size(out) == 0) << n;
            nomemory += message == "Not enough memory.\n";
        }
    }
    // Without this the test would pass even if the shim were never loaded, since every round would
    // then simply succeed.
    EXPECT_GT(nomemory, 0);
}

} // namespace
