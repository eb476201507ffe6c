// System calls interrupted by a signal or put off by a busy file, as on FUSE and NFS mounts
// or for a descriptor another process made non-blocking: the failcall shim, preloaded into
// the dynamically linked program, makes every other call of one kind fail. The program
// waits them out and writes the design as ever; failures of the same calls stay failures.
#include "designtext.h"
#include "fixture.h"
#include "shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using fixture::banner;

using fixture::quote;

// `line` run by the shell in folder `d` (quoted), with $R the program `exe` under the shim,
// which fails the calls `calls` names (FAILCALL) and counts them in `count`.
fixture::result shimmed(const std::string& d, const char* calls, const char* exe,
                        const std::string& line) {
    return fixture::shell(
        "cd " + d + " && R='timeout -s KILL 60 env LD_PRELOAD=" + quote(FAILCALL_SO) +
        " FAILCALL=" + calls + " FAILCALL_COUNT=count " + quote(exe) + "'; " + line);
}

TEST(Calls, InterruptedAndBusyCallsAreWaitedOut) {
    fixture::scratch dir;
    // 1024 rows of 512 items: about 31 MB of design, past the space the writer reserves
    // ahead (fallocate) more than once.
    const std::string rows(128 * 1024, '\xaa');
    fixture::writefile(dir / "in.bmp", fixture::bmp(1024, 1024, rows));
    const std::string d = quote(dir.dir.string());
    ASSERT_EQ(
        fixture::shell("cd " + d + " && " + quote(RASTLIN_EXE) + " in.bmp ref.asc 1 2 3 4").status,
        0);
    const std::string design = fixture::readfile(dir / "ref.asc");
    ASSERT_GT(design.size(), std::size_t{24} << 20);
    fixture::writefile(dir / "art.bmp", fixture::bmp({"#.#."}));
    const std::string art = fixture::readfile(dir / "art.bmp");

    struct tc {
        const char* calls; // FAILCALL
        // A shell line run in the folder, $R the program under the shim; it converts into
        // out.asc, which holds 5000 bytes before, or names art.bmp as its output.
        std::string line;
        std::string message; // "" for none
        int status;
    };
    const std::string plain = "$R in.bmp out.asc 1 2 3 4";
    const tc cases[] = {
        {"read:EINTR", plain, "", 0},
        {"read:EAGAIN", plain, "", 0},
        {"read:EAGAIN,poll:EINTR", plain, "", 0},
        {"writev:EINTR", plain, "", 0},
        {"writev:EAGAIN", plain, "", 0},
        {"open:EINTR", plain, "", 0},
        {"fstat:EINTR", plain, "", 0},
        {"lseek:EINTR", plain, "", 0},
        {"ftruncate:EINTR", plain, "", 0},
        {"fstatfs:EINTR", plain, "", 0},
        {"fallocate:EINTR", plain, "", 0},
        {"fclose:EINTR", plain, "", 0}, // the output's close, interrupted
        {"read:EAGAIN", "cat in.bmp | $R /dev/stdin out.asc 1 2 3 4", "", 0},
        {"writev:EAGAIN", "mkfifo p; cat p >out.asc & $R in.bmp p 1 2 3 4; s=$?; wait; exit $s", "",
         0},
        {"read:EINTR,open:EINTR", "$R out.asc art.bmp 1 2 3 4",
         "Unable to open output file <art.bmp>.", 254},
        {"read:EIO", plain, "Error reading file.", 253},
        {"writev:EIO", plain, "Error writing file.", 253},
        {"fclose:EIO", plain, "Error writing file.", 253},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(std::string(c.calls) + ": " + c.line);
        fixture::writefile(dir / "out.asc", std::string(5000, 'x'));
        fixture::writefile(dir / "art.bmp", art);
        fs::remove(dir / "p");
        fs::remove(dir / "count");
        const fixture::result r = shimmed(d, c.calls, RASTLIN_DYNAMIC, c.line);
        EXPECT_EQ(r.console, banner + (c.message.empty() ? "" : c.message + "\n"));
        EXPECT_EQ(r.status, c.status);
        const std::string count = fixture::readfile(dir / "count");
        EXPECT_TRUE(!count.empty() && count != "0\n") << "no call failed";
        if (c.status == 0) {
            EXPECT_TRUE(fixture::readfile(dir / "out.asc") == design);
        }
        EXPECT_EQ(fixture::readfile(dir / "art.bmp"), art);
    }
}

// A part's piece count, written over the decal's header once its pieces are written, waits
// out its interrupted or busy writes too; one that fails leaves no part and no trailer.
// Into a pipe the part goes through a temporary file in TMPDIR: a write that fails there
// for room says so, and none of it reaches the pipe.
TEST(Calls, APartsCountAndTemporaryFile) {
    fixture::scratch dir;
    const std::string rows(128 * 1024, '\xaa');
    fixture::writefile(dir / "in.bmp", fixture::bmp(1024, 64, rows.substr(0, 8 * 1024)));
    const std::string d = quote(dir.dir.string());
    ASSERT_EQ(fixture::shell("cd " + d + " && " + quote(RASTLIN_EXE) +
                             " --part=P in.bmp ref.asc 1 2 3 4 >/dev/null")
                  .status,
              0);
    const std::string design = fixture::readfile(dir / "ref.asc");
    // Where a failed count leaves the design: the decal whole, its count blank.
    std::string blank = design.substr(0, design.find("\n*PARTTYPE*"));
    const std::size_t count = fixture::countat("P");
    blank.replace(count, blank.find(' ', count) - count,
                  std::string(blank.find(' ', count) - count, ' '));
    fs::create_directory(dir / "tmp");
    const std::string tmp = dir.dir.string() + "/tmp";
    const std::string part = "$R --part=P in.bmp out.asc 1 2 3 4";
    const std::string piped = "mkfifo p; cat p >out.asc & TMPDIR=" + quote(tmp) +
                              " $R --part=P in.bmp p 1 2 3 4; "
                              "s=$?; wait; exit $s";
    const struct {
        const char* calls; // FAILCALL
        std::string line, message;
        int status;
        std::string left; // in out.asc
    } cases[] = {
        {"pwrite:EINTR", part, "Part name: P", 0, design},
        {"pwrite:EAGAIN", part, "Part name: P", 0, design},
        {"pwrite:EIO", part, "Error writing file.", 253, blank},
        {"writev:ENOSPC", piped, "No room left for the temporary file in <" + tmp + ">.", 253, ""},
        {"writev:EIO", piped, "Error writing file.", 253, ""},
        {"writev:EINTR", piped, "Part name: P", 0, design},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.calls) + ": " + c.line);
        fixture::writefile(dir / "out.asc", std::string(5000, 'x'));
        fs::remove(dir / "p");
        fs::remove(dir / "count");
        const fixture::result r = shimmed(d, c.calls, RASTLIN_DYNAMIC, c.line);
        EXPECT_EQ(r.console, banner + c.message + "\n");
        EXPECT_EQ(r.status, c.status);
        const std::string n = fixture::readfile(dir / "count");
        EXPECT_TRUE(!n.empty() && n != "0\n") << "no call failed";
        EXPECT_TRUE(fixture::readfile(dir / "out.asc") == c.left);
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

TEST(Calls, ThePreviewWaitsThemOutToo) {
    fixture::scratch dir;
    const std::string rows(128 * 1024, '\xaa');
    fixture::writefile(dir / "in.bmp", fixture::bmp(1024, 256, rows.substr(0, 32 * 1024)));
    const std::string d = quote(dir.dir.string());
    ASSERT_EQ(fixture::shell("cd " + d + " && " + quote(RASTLIN_EXE) +
                             " in.bmp in.asc 1 2 3 4 >/dev/null && " + quote(RASTLIN_PREVIEW_DYNAMIC) +
                             " in.asc ref.svg")
                  .status,
              0);
    const std::string svg = fixture::readfile(dir / "ref.svg");
    ASSERT_GT(svg.size(), std::size_t{1} << 20);

    struct tc {
        const char* calls; // FAILCALL
        std::string line;  // $R the preview under the shim, writing out.svg
        std::string said;  // on standard error
        int status;
    };
    const std::string plain = "$R in.asc out.svg";
    const tc cases[] = {
        {"read:EINTR", plain, "", 0},
        {"read:EAGAIN", "cat in.asc | $R /dev/stdin out.svg", "", 0},
        {"writev:EINTR", plain, "", 0},
        {"writev:EAGAIN", "mkfifo p; cat p >out.svg & $R in.asc p; s=$?; wait; exit $s", "", 0},
        {"open:EINTR,fstat:EINTR,lseek:EINTR", plain, "", 0},
        {"fclose:EINTR", plain, "", 0},
        {"read:EIO", plain, "rastlin-preview: in.asc:0: read error\n", 1}, // its first read
        {"writev:EIO", plain, "rastlin-preview: out.svg: write error\n", 1},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(std::string(c.calls) + ": " + c.line);
        fs::remove(dir / "out.svg");
        fs::remove(dir / "p");
        fs::remove(dir / "count");
        const fixture::result r =
            shimmed(d, c.calls, RASTLIN_PREVIEW_DYNAMIC, "(" + c.line + ") 2>&1");
        EXPECT_EQ(r.console, c.said);
        EXPECT_EQ(r.status, c.status);
        const std::string count = fixture::readfile(dir / "count");
        EXPECT_TRUE(!count.empty() && count != "0\n") << "no call failed";
        EXPECT_TRUE(fixture::readfile(dir / "out.svg") == (c.status == 0 ? svg : ""));
    }
}

} // namespace
