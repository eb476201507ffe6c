#include "cli.h"
#include "fixture.h"
#include "padsparse.h"
#include "rastlin.h"
#include "shell.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

namespace fs = std::filesystem;
using fixture::prologue;
using fixture::trailer;

// RASTLIN_WINE: the program under test is the Windows build, run by Wine, whose console
// ends lines with CR LF.
#ifndef RASTLIN_WINE
#define RASTLIN_WINE 0
#endif
#define RASTLIN_NOT_ON_WINDOWS(why)                                                                \
    if (RASTLIN_WINE) {                                                                            \
        GTEST_SKIP() << "no Windows meaning: " why;                                                \
    }

namespace {

using fixture::banner;
const std::string usage = "Usage:\n"
                          "RASTLIN inputfilename outputfilename integerscale levelnumber "
                          "integerXoffset integerYoffset\n";

using fixture::quote;
using fixture::result;

// Runs the built program; `shell` is put before it, e.g. to set a limit.
result rastlin(const std::vector<std::string>& args, const std::string& shell = "") {
    std::string cmd = shell;
    cmd += RASTLIN_WINE ? "exec wine " : "exec ";
    cmd += quote(RASTLIN_EXE);
    for (const auto& a : args) {
        cmd += ' ';
        cmd += quote(a);
    }
    result r = RASTLIN_WINE ? fixture::wineshell(cmd) : fixture::shell(cmd);
    std::string& out = r.console;
    if (RASTLIN_WINE) {
        // Every line must end in CR LF; the expectations are written with LF alone.
        std::string lf;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
                ++i;
            } else {
                EXPECT_NE(out[i], '\n') << "a line ends without CR at byte " << i;
            }
            lf += out[i];
        }
        out = lf;
    }
    return r;
}

std::string item(std::uint64_t n, std::int64_t x, std::int64_t y, int width, int level,
                 std::int64_t endx) {
    return padsparse::text({n, x, y, width, level, endx});
}

TEST(ReadSetting, Texts) {
    struct tc {
        const char* text;
        int value;
    };
    const tc cases[] = {
        {"10", 10},
        {"0", 0},
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"  \t 7", 7},
        {"+5", 5},
        {"-5", -5},
        {"- 5", 0},
        {"+-5", 0},
        {"--5", 0},
        {"\n5", 0},
        {"32767", 32767},
        {"32768", -32768},
        {"40000", -25536},
        {"65535", -1},
        {"65536", 0},
        {"65537", 1},
        {"-32768", -32768},
        {"-32769", 32767},
        {"-65536", 0},
        {"00026", 26},
        {"123456789012345678901234567890", 2770},
        {"3.9", 3},
        {"1e3", 1},
    };
    for (const tc& c : cases) {
        EXPECT_EQ(rastlin::readsetting(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ReadSetting, NumbersOfACommandAsDroppedFilesGiveNone) {
    // What a drop on the program gives, against commands typed, as the console decides.
    struct tc {
        std::vector<std::string> numbers;
        bool whole;
    };
    const tc cases[] = {
        {{"10", "26", "1000", "500"}, true},
        {{"-5", "+7", " \t3", "0"}, true},
        {{"40000", "1e3", "2.5mm", "00"}, true}, // read as they are read, not checked
        {{"10", "26", "0", "x"}, false},
        {{"", "26", "0", "0"}, false},
        {{"10", "- 5", "0", "0"}, false},
        {{"10", "26", "+-5", "0"}, false},
        {{"10", "26", "0", "\n5"}, false},
        {{"C:\\Users\\me\\logo 2.bmp", "C:\\art\\3.bmp", "D:\\4.bmp", "E:\\5.bmp"}, false},
        {{"\\\\server\\share\\1.bmp", "10", "26", "0"}, false},
    };
    for (const tc& c : cases) {
        std::vector<const char*> argv{"rastlin", "in.bmp", "out.asc"};
        for (const std::string& n : c.numbers) {
            argv.push_back(n.c_str());
        }
        EXPECT_EQ(rastlin::cli::whole(7, argv.data()), c.whole) << c.numbers[0];
        // Any other count is no command.
        EXPECT_FALSE(rastlin::cli::whole(6, argv.data())) << c.numbers[0];
        // Options before them leave the numbers where they are.
        argv.insert(argv.begin() + 1, {"--part", "--level", "21:14"});
        EXPECT_EQ(rastlin::cli::whole(10, argv.data()), c.whole) << c.numbers[0];
    }
    // --help is whole, a bad option is not.
    const char* help[] = {"rastlin", "--help"};
    EXPECT_TRUE(rastlin::cli::whole(2, help));
    const char* bad[] = {"rastlin", "--frob", "a.bmp", "a.asc", "10", "26", "0", "0"};
    EXPECT_FALSE(rastlin::cli::whole(8, bad));
}

// A part named after its output: the name after the folder, which a backslash parts on
// Windows alone.
TEST(Conversion, APartNamedAfterItsOutput) {
    fixture::scratch dir;
    fixture::writefile(dir / "a.bmp", fixture::bmp({"##.....#"}));
    fs::create_directory(dir / "x");
    const std::string out =
        RASTLIN_WINE ? (dir / "x").string() + "\\y.asc" : (dir / "x\\y.asc").string();
    const result r = rastlin({"--part", (dir / "a.bmp").string(), out, "10", "1", "0", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, banner + (RASTLIN_WINE ? "Part name: Y\n" : "Part name: X_Y\n"));
    EXPECT_TRUE(fs::exists(RASTLIN_WINE ? dir / "x" / "y.asc" : dir / "x\\y.asc"));
}

TEST(Run, InProcessMatchesTheProgram) {
    fixture::scratch dir;
    fixture::writefile(dir / "a.bmp", fixture::bmp({"##.....#"}));
    const std::string in = (dir / "a.bmp").string(), out = (dir / "a.asc").string();
    const char* argv[] = {"rastlin", in.c_str(), out.c_str(), "10", "26", "100", "50"};
    std::ostringstream console;
    EXPECT_EQ(rastlin::cli::run(7, argv, console), 0);
    EXPECT_EQ(console.str(), banner);
    EXPECT_EQ(fixture::readfile(out),
              prologue + item(0, 100, 50, 10, 26, 11) + item(1, 170, 50, 10, 26, 1) + trailer);
}

TEST(CommandLine, WrongArgumentCountGivesUsage) {
    for (int n : {0, 1, 5, 7}) {
        const std::vector<std::string> args(static_cast<std::size_t>(n), "1");
        const result r = rastlin(args);
        EXPECT_EQ(r.console, banner + usage) << n << " arguments";
        EXPECT_EQ(r.status, 255) << n << " arguments";
    }
}

TEST(CommandLine, WorkedExampleEndToEnd) {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp({"##.............#"}));
    const result r =
        rastlin({(dir / "in.bmp").string(), (dir / "out.asc").string(), "10", "26", "100", "50"});
    EXPECT_EQ(r.console, banner);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixture::readfile(dir / "out.asc"),
              prologue + item(0, 100, 50, 10, 26, 11) + item(1, 250, 50, 10, 26, 1) + trailer);
}

// What a failing run leaves behind.
struct failcase {
    const char* what;
    std::string input;   // bitmap bytes written to in.bmp
    std::string message; // console line after the banner
    int status;
    std::optional<std::string> output; // expected output file, nullopt: not created
};

void expectfailure(const failcase& c, const fs::path& in, const fs::path& out,
                   const std::vector<std::string>& settings = {"10", "26", "0", "0"},
                   const std::string& shell = "") {
    std::vector<std::string> args{in.string(), out.string()};
    args.insert(args.end(), settings.begin(), settings.end());
    const result r = rastlin(args, shell);
    EXPECT_EQ(r.console, banner + c.message + "\n") << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.output) {
        EXPECT_EQ(fixture::readfile(out), *c.output) << c.what;
    } else {
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

TEST(Failures, BitmapContents) {
    const std::string good = fixture::bmp({"#.......", ".#......", "..#....."});
    std::string os2 = good, rgb = good, planes = good, shortrows = good, narrow = good;
    fixture::set(os2, fixture::hf::biSize, 12);
    fixture::set(rgb, fixture::hf::biBitCount, 24);
    fixture::set(planes, fixture::hf::biPlanes, 2);
    fixture::set(shortrows, fixture::hf::bfSize, 78); // rows of 5 bytes: the third comes up short
    fixture::set(narrow, fixture::hf::biWidth, 33);   // needs 5 bytes a row, rows have 4
    std::string notbm = good;
    notbm[0] = 'X';
    const std::string format = "Not Windows 3.0 format!";
    const std::string depth = "Not a black and white (1 bit per pixel) image!";
    const std::string readerr = "Error reading file.";
    const failcase cases[] = {
        {"empty file", "", format, 255, ""},
        {"text file", "hello, world\n", format, 255, ""},
        {"OS/2 header", os2, format, 255, ""},
        {"not BM", notbm, format, 255, ""},
        {"24 bits", rgb, depth, 255, ""},
        {"2 planes", planes, depth, 255, ""},
        {"first 16 bytes", good.substr(0, 16), depth, 255, ""},
        {"first 46 bytes", good.substr(0, 46), readerr, 253, prologue},
        {"cut in the second row", good.substr(0, 62 + 6), readerr, 253,
         prologue + item(0, 0, 0, 10, 26, 1)},
        {"declared size too large", shortrows, readerr, 253,
         // rows of 5 bytes: bytes 0x80 0 0 0 0x40, then 0 0 0 0x20 0
         prologue + item(0, 0, 0, 10, 26, 1)},
        {"rows shorter than the width needs", narrow,
         "Bitmap rows are shorter than the image width needs.", 253, prologue},
    };
    for (const failcase& c : cases) {
        fixture::scratch dir;
        fixture::writefile(dir / "in.bmp", c.input);
        expectfailure(c, dir / "in.bmp", dir / "out.asc");
    }
}

TEST(Failures, Files) {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp({"#"}));
    const fs::path in = dir / "in.bmp";
    fs::create_directory(dir / "folder");
    const auto inmsg = [](const fs::path& p) {
        return "Unable to open input file <" + p.string() + ">.";
    };
    const auto outmsg = [](const fs::path& p) {
        return "Unable to open output file <" + p.string() + ">.";
    };
    expectfailure({"missing input", "", inmsg(dir / "none.bmp"), 254, std::nullopt},
                  dir / "none.bmp", dir / "out.asc");
    expectfailure({"input is a folder", "", inmsg(dir / "folder"), 254, std::nullopt},
                  dir / "folder", dir / "out.asc");
    expectfailure(
        {"output in a missing folder", "", outmsg(dir / "no" / "out.asc"), 254, std::nullopt}, in,
        dir / "no" / "out.asc");
    {
        const result r = rastlin({in.string(), (dir / "folder").string(), "1", "1", "0", "0"});
        EXPECT_EQ(r.console, banner + outmsg(dir / "folder") + "\n");
        EXPECT_EQ(r.status, 254);
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
    }
    {
        // The input is reported first, whatever the settings say.
        const result r =
            rastlin({(dir / "none.bmp").string(), (dir / "no" / "x").string(), "x", "y", "z", "w"});
        EXPECT_EQ(r.console, banner + inmsg(dir / "none.bmp") + "\n");
    }
}

TEST(Failures, OutputNamingTheInputLeavesItUntouched) {
    fixture::scratch dir;
    const std::string bitmap = fixture::bmp({"##..##.."});
    fixture::writefile(dir / "a.bmp", bitmap);
    fs::create_hard_link(dir / "a.bmp", dir / "hard.bmp");
    fs::create_symlink(dir / "a.bmp", dir / "soft.bmp");
    const fs::path here = fs::current_path();
    fs::current_path(dir.dir);
    for (const char* out : {"a.bmp", "./a.bmp", "hard.bmp", "soft.bmp"}) {
        const result r = rastlin({"a.bmp", out, "1", "1", "0", "0"});
        EXPECT_EQ(r.console, banner + "Unable to open output file <" + out + ">.\n") << out;
        EXPECT_EQ(r.status, 254) << out;
        EXPECT_EQ(fixture::readfile("a.bmp"), bitmap) << out;
    }
    fs::current_path(here);
}

// Runs a shell command line in which RASTLIN stands for the program, killed after 20 s
// so that a run blocked on a pipe fails instead of hanging.
result rastlinin(const std::string& line) {
    return fixture::shell("R='timeout -s KILL 20 " + std::string(RASTLIN_EXE) + "'; " + line);
}

TEST(Failures, SameFileByAnyRouteIsRefused) {
    RASTLIN_NOT_ON_WINDOWS("POSIX named pipes, /dev/fd and block devices");
    fixture::scratch dir;
    const std::string bitmap = fixture::bmp({"##..##..", "#.#.#.#."});
    const std::string d = quote(dir.dir.string());
    // The loop device, where one can be had: a bitmap on a block device.
    std::string loop;
    {
        std::string image = bitmap + std::string(4096 - bitmap.size(), '\0');
        fixture::writefile(dir / "disk.img", image);
        const result r = rastlinin("losetup --find --show " + d + "/disk.img 2>/dev/null");
        if (r.status == 0 && r.console.size() > 1) {
            loop = r.console.substr(0, r.console.size() - 1);
        }
    }
    struct tc {
        const char* what;
        std::string line;   // in the scratch folder, with a.bmp holding the bitmap
        std::string output; // the name the message shows
        std::string kept;   // the file that must still hold the bitmap
    };
    std::vector<tc> cases = {
        {"named pipe", "mkfifo p; cat a.bmp >p 2>/dev/null & exec $R p p 1 1 0 0", "p", "a.bmp"},
        {"/dev/fd of the input", "exec 3<a.bmp; exec $R /dev/fd/3 a.bmp 1 1 0 0", "a.bmp", "a.bmp"},
        {"/dev/fd of the output", "exec 3<>a.bmp; exec $R a.bmp /dev/fd/3 1 1 0 0", "/dev/fd/3",
         "a.bmp"},
        {"symbolic link", "ln -s a.bmp s.bmp; exec $R a.bmp s.bmp 1 1 0 0", "s.bmp", "a.bmp"},
        {"hard link", "ln a.bmp h.bmp; exec $R h.bmp a.bmp 1 1 0 0", "a.bmp", "a.bmp"},
    };
    if (!loop.empty()) {
        cases.push_back(
            {"block device", "exec $R " + loop + " " + loop + " 1 1 0 0", loop, "disk.img"});
        // A loop device writes the file behind it.
        cases.push_back({"loop device over the input", "exec $R disk.img " + loop + " 1 1 0 0",
                         loop, "disk.img"});
        cases.push_back({"input through its loop device", "exec $R " + loop + " disk.img 1 1 0 0",
                         "disk.img", "disk.img"});
        cases.push_back({"second node of the device",
                         "mknod node b $(stat -c '%t %T' " + loop +
                             " | (read a b; echo $((0x$a)) "
                             "$((0x$b)))) && exec $R " +
                             loop + " node 1 1 0 0",
                         "node", "disk.img"});
    }
    for (const tc& c : cases) {
        fixture::writefile(dir / "a.bmp", bitmap);
        const result r = rastlinin("cd " + d + " && " + c.line);
        EXPECT_EQ(r.console, banner + "Unable to open output file <" + c.output + ">.\n") << c.what;
        EXPECT_EQ(r.status, 254) << c.what;
        EXPECT_EQ(fixture::readfile(dir / c.kept).substr(0, bitmap.size()), bitmap) << c.what;
        fs::remove(dir / "p");
        fs::remove(dir / "node");
    }
    if (loop.empty()) {
        std::cout << "[  SKIPPED ] block devices: no loop device could be set up here (that "
                     "needs root and losetup, from util-linux)\n";
    } else {
        (void)rastlinin("losetup -d " + loop);
    }
}

TEST(Conversion, PipesAndDescriptorsAsOutput) {
    RASTLIN_NOT_ON_WINDOWS("POSIX named pipes and /dev/fd");
    fixture::scratch dir;
    fixture::writefile(dir / "a.bmp", fixture::bmp({"#.##"}));
    const std::string design = prologue + item(0, 0, 0, 1, 1, 1) + item(1, 2, 0, 1, 1, 2) + trailer;
    const std::string d = quote(dir.dir.string());
    struct tc {
        const char* what;
        std::string line;
    };
    const tc cases[] = {
        {"named pipe", "mkfifo p; cat p >got.asc & $R a.bmp p 1 1 0 0; s=$?; wait; exit $s"},
        {"/dev/fd", "exec 3>got.asc; exec $R a.bmp /dev/fd/3 1 1 0 0"},
        {"/dev/stdout", "$R a.bmp /dev/stdout 1 1 0 0 | cat >got.asc"},
        {"input from a pipe", "cat a.bmp | $R /dev/stdin got.asc 1 1 0 0"},
    };
    for (const tc& c : cases) {
        fs::remove(dir / "got.asc");
        fs::remove(dir / "p");
        const result r = rastlinin("cd " + d + " && " + c.line);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.console;
        const std::string got = fixture::readfile(dir / "got.asc");
        // Through /dev/stdout the banner shares the pipe with the design.
        EXPECT_NE(got.find(design), std::string::npos) << c.what << ": " << got;
    }
}

TEST(Failures, WriteErrorIsNeverSuccess) {
    RASTLIN_NOT_ON_WINDOWS("/dev/full");
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp({"#.#.#.#."}));
    const result r = rastlin({(dir / "in.bmp").string(), "/dev/full", "1", "1", "0", "0"});
    EXPECT_EQ(r.console, banner + "Error writing file.\n");
    EXPECT_EQ(r.status, 253);
}

TEST(Failures, WidestRowsNeedNoMoreMemory) {
    if (RASTLIN_SANITIZED) {
        GTEST_SKIP() << "address space limits do not mix with the sanitizer runtime";
    }
    RASTLIN_NOT_ON_WINDOWS("an address space limit of 64 MiB, too small for Wine itself");
    // 2^32 - 1 pixels are a 512 MiB row; it is read in pieces within a 64 MiB address
    // space, and fails only where the file ends.
    std::string f = fixture::bmp(1, 1, std::string(4, '\xff'));
    fixture::set(f, fixture::hf::biWidth, 0xffffffff);
    fixture::set(f, fixture::hf::bfSize, 0xffffffff);
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", f);
    expectfailure({"widest row", "", "Error reading file.", 253, prologue}, dir / "in.bmp",
                  dir / "out.asc", {"1", "1", "0", "0"}, "ulimit -v 65536; ");
}

TEST(Failures, HugeDeclaredRowLengthIsReadPast) {
    // bytewidth is about 4 GiB, but only one byte a row is kept: the row then comes up short.
    std::string f = fixture::bmp(8, 1, std::string(4, '\xff'));
    fixture::set(f, fixture::hf::bfSize, 0xffffffff);
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", f);
    // The address space limit proves the row buffer stays small; the sanitizer runtime
    // needs more address space than that, so there the run goes unlimited.
    expectfailure({"huge row length", "", "Error reading file.", 253, prologue}, dir / "in.bmp",
                  dir / "out.asc", {"1", "1", "0", "0"},
                  RASTLIN_SANITIZED || RASTLIN_WINE ? "" : "ulimit -v 262144; ");
}

// Successful runs on special headers.
std::string convert(const std::string& bitmap, const std::vector<std::string>& settings,
                    const std::string& existing = "") {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", bitmap);
    if (!existing.empty()) {
        fixture::writefile(dir / "out.asc", existing);
    }
    std::vector<std::string> args{(dir / "in.bmp").string(), (dir / "out.asc").string()};
    args.insert(args.end(), settings.begin(), settings.end());
    const result r = rastlin(args);
    EXPECT_EQ(r.console, banner);
    EXPECT_EQ(r.status, 0);
    return fixture::readfile(dir / "out.asc");
}

// Two rows of 3,000,000 pixels, which come in several pieces, a byte set every `every`
// bytes; the bitmap, its design, and the design's part up to the end of the first row.
struct widerows {
    static constexpr std::uint32_t width = 3000000, stride = width / 8;
    std::string full, whole, row0;
    bool secondrow = false; // the design has items on row 1
    explicit widerows(std::uint32_t every) {
        std::string rows(2 * stride, '\0');
        for (std::uint32_t i = 0; i < rows.size(); i += every) {
            rows[i] = '\x5a';
        }
        full = fixture::bmp(static_cast<std::int32_t>(width), 2, rows);
        whole = convert(full, {"1", "1", "0", "0"});
        const std::size_t row1 = whole.find("    1   1\nOPEN"); // the first item of row 1
        secondrow = row1 != std::string::npos;
        row0 = whole.substr(0, whole.rfind("QXPOLY", row1));
    }
};

TEST(Failures, WideRowCutShortKeepsOnlyWholeRows) {
    // The second row ends in the file after its first piece was traced. Its items must not
    // stay in the output.
    const widerows w(997);
    ASSERT_TRUE(w.secondrow);
    const std::uint32_t stride = widerows::stride;
    const std::string &full = w.full, &row0 = w.row0;
    for (std::size_t cut : {std::size_t{300000}, std::size_t{stride - 1}}) {
        fixture::scratch dir;
        fixture::writefile(dir / "in.bmp", full.substr(0, 62 + stride + cut));
        expectfailure({"wide row cut", "", "Error reading file.", 253, row0}, dir / "in.bmp",
                      dir / "out.asc", {"1", "1", "0", "0"});
    }
}

TEST(Failures, AShortWideRowIntoAPipeLeavesWholeItems) {
    RASTLIN_NOT_ON_WINDOWS("POSIX named pipes");
    // A pipe cannot be cut back: the items of the short row found before the failure stay,
    // every one of them whole, and none of a later row.
    const widerows w(7);
    ASSERT_TRUE(w.secondrow);
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", w.full.substr(0, 62 + widerows::stride + 370000));
    const result r = rastlinin("cd " + quote(dir.dir.string()) +
                               " && mkfifo p; cat p >got.asc & $R in.bmp p 1 1 0 0; s=$?; wait; "
                               "exit $s");
    EXPECT_EQ(r.console, banner + "Error reading file.\n");
    EXPECT_EQ(r.status, 253);
    const std::string got = fixture::readfile(dir / "got.asc");
    EXPECT_GT(got.size(), w.row0.size()); // items of the short row were written
    EXPECT_LT(got.size(), w.whole.size());
    EXPECT_TRUE(w.whole.compare(0, got.size(), got) == 0);
    EXPECT_EQ(w.whole.substr(got.size(), 6), "QXPOLY") << "the pipe ends inside an item";
}

TEST(Conversion, EmptyResults) {
    std::string zerorows = fixture::bmp({"##"});
    fixture::set(zerorows, fixture::hf::biHeight, 0);
    std::string zerowidth = fixture::bmp(0, 5, "");
    std::string tinysize = fixture::bmp(0, 3, "");
    fixture::set(tinysize, fixture::hf::bfSize, 20);
    for (const auto& [what, bitmap] :
         {std::pair{"no rows", zerorows}, std::pair{"no columns", zerowidth},
          std::pair{"declared size below the headers", tinysize},
          std::pair{"no set pixel", fixture::bmp({"....", "...."})}}) {
        EXPECT_EQ(convert(bitmap, {"10", "1", "0", "0"}), prologue + trailer) << what;
    }
}

TEST(Conversion, TopDownHasTheSameGeometry) {
    const std::vector<std::string> rows{"#..#####.", ".#.......", "........#", "###......"};
    std::vector<std::string> flipped(rows.rbegin(), rows.rend());
    const auto up = padsparse::parse(convert(fixture::bmp(rows), {"7", "3", "-20", "-40"}));
    const auto down =
        padsparse::parse(convert(fixture::bmp(flipped, true), {"7", "3", "-20", "-40"}));
    ASSERT_TRUE(up.complete && down.complete);
    // Items come in file order, so compare them as sets of geometry.
    auto geometry = [](const padsparse::design& d) {
        std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> g;
        for (const auto& i : d.items) {
            g.emplace_back(i.xloc, i.yloc, i.endx);
        }
        std::sort(g.begin(), g.end());
        return g;
    };
    EXPECT_EQ(geometry(up), geometry(down));
    ASSERT_EQ(down.items.size(), 5u);
    EXPECT_EQ(down.items[0].yloc, -40 + 7 * 3); // the file's first row is the top one
}

TEST(Conversion, SettingsAsTyped) {
    const std::string text = convert(fixture::bmp({".##"}), {"40000", "  +26x", "-5", "abc"});
    EXPECT_EQ(text, prologue + item(0, -5 - 25536, 0, -25536, 26, -25536 + 1) + trailer);
}

TEST(Conversion, ExistingOutputIsReplaced) {
    const std::string text =
        convert(fixture::bmp({"#"}), {"1", "1", "0", "0"}, std::string(5000, 'x'));
    EXPECT_EQ(text, prologue + item(0, 0, 0, 1, 1, 1) + trailer);
}

TEST(Failures, SwappedNamesLeaveTheBitmapWhole) {
    // An input that is no bitmap, named with an existing bitmap as the output, as when the
    // two names are swapped: both stay as they were. Every other output is created, or
    // emptied, before the headers are tested, as ever.
    const std::string bitmap = fixture::bmp({"##..##..", "#.#.#.#."});
    std::string os2 = bitmap;
    fixture::set(os2, fixture::hf::biSize, 12);
    const std::string design = prologue + item(0, 0, 0, 10, 26, 2) + trailer;
    const std::string refused = "Unable to open output file <out>.",
                      format = "Not Windows 3.0 format!";
    struct tc {
        const char* what;
        std::string input;                 // in.bmp
        std::optional<std::string> before; // out, nullopt: none
        std::string message;
        int status;
        std::optional<std::string> after; // out, nullopt: none
    };
    const tc cases[] = {
        {"a design, a bitmap", design, bitmap, refused, 254, bitmap},
        {"an empty file, a bitmap", "", bitmap, refused, 254, bitmap},
        {"one byte, a bitmap", "B", bitmap, refused, 254, bitmap},
        {"a design, a bitmap of another header", design, os2, refused, 254, os2},
        {"a design, a file of two bytes BM", design, "BM", refused, 254, "BM"},
        {"a design, an old design", design, design, format, 255, ""},
        {"a design, an empty file", design, "", format, 255, ""},
        {"a design, no file", design, std::nullopt, format, 255, ""},
        {"a bitmap of another header, a bitmap", os2, bitmap, format, 255, ""},
    };
    for (const tc& c : cases) {
        fixture::scratch dir;
        fixture::writefile(dir / "in.bmp", c.input);
        if (c.before) {
            fixture::writefile(dir / "out", *c.before);
        }
        const fs::path here = fs::current_path();
        fs::current_path(dir.dir);
        const result r = rastlin({"in.bmp", "out", "10", "26", "0", "0"});
        fs::current_path(here);
        EXPECT_EQ(r.console, banner + c.message + "\n") << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(fixture::readfile(dir / "in.bmp"), c.input) << c.what;
        ASSERT_EQ(fs::exists(dir / "out"), c.after.has_value()) << c.what;
        EXPECT_EQ(fixture::readfile(dir / "out"), c.after.value_or("")) << c.what;
    }
    // A bitmap converts into a file that holds one, which it replaces, as ever.
    EXPECT_EQ(convert(fixture::bmp({"#"}), {"1", "1", "0", "0"}, bitmap),
              prologue + item(0, 0, 0, 1, 1, 1) + trailer);
    if (!RASTLIN_WINE) {
        // The input's first bytes come from a pipe before the output is looked at; those of
        // a bitmap then go to the conversion (Conversion.PipesAndDescriptorsAsOutput).
        fixture::scratch dir;
        fixture::writefile(dir / "a.asc", design);
        fixture::writefile(dir / "a.bmp", bitmap);
        const result r = rastlinin("cd " + quote(dir.dir.string()) +
                                   " && cat a.asc | $R /dev/stdin a.bmp 1 1 0 0");
        EXPECT_EQ(r.console, banner + "Unable to open output file <a.bmp>.\n");
        EXPECT_EQ(r.status, 254);
        EXPECT_EQ(fixture::readfile(dir / "a.bmp"), bitmap);
    }
}

TEST(Conversion, PaletteColoursDoNotMatter) {
    std::string black = fixture::bmp({"#.##", ".#.."});
    std::string white = black;
    for (int i = 54; i < 62; ++i) {
        white[i] = static_cast<char>(~white[i]);
    }
    EXPECT_EQ(convert(black, {"5", "2", "0", "0"}), convert(white, {"5", "2", "0", "0"}));
}

TEST(Conversion, CountsBeyondSixteenBits) {
    // One row of 65538 pixels, every other one set: items 0 to 32768.
    const std::uint32_t width = 65538;
    std::string row((width + 31) / 32 * 4, '\0');
    for (std::size_t i = 0; i < width / 8 + 1; ++i) {
        row[i] = '\xaa';
    }
    const auto d = padsparse::parse(convert(fixture::bmp(width, 1, row), {"1", "1", "0", "0"}));
    ASSERT_EQ(d.items.size(), 32769u);
    EXPECT_EQ(d.items.back().number, 32768u);
    EXPECT_EQ(d.items.back().xloc, 65536);
}

TEST(Conversion, ManyRows) {
    // 70000 rows: more than a 16-bit row counter holds.
    const std::uint32_t rows = 70000;
    std::string data(rows * 4, '\0');
    data[(rows - 1) * 4] = '\x80';
    const auto d = padsparse::parse(convert(fixture::bmp(1, rows, data), {"2", "1", "0", "0"}));
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_EQ(d.items[0].yloc, 2 * (rows - 1));
}

} // namespace

namespace {

TEST(Failures, BitmapCutAtEveryByte) {
    // 12 x 4, rows of 4 bytes: 62 + 16 = 78 bytes.
    const std::vector<std::string> rows{"#.#.#.#.#.#.", "############", "......######",
                                        "#..........#"};
    const std::string full = fixture::bmp(rows);
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", full);
    const result whole =
        rastlin({(dir / "in.bmp").string(), (dir / "out.asc").string(), "3", "1", "0", "0"});
    ASSERT_EQ(whole.status, 0);
    const auto items = padsparse::parse(fixture::readfile(dir / "out.asc")).items;

    for (std::size_t len = 0; len < full.size(); ++len) {
        fixture::writefile(dir / "in.bmp", full.substr(0, len));
        const result r =
            rastlin({(dir / "in.bmp").string(), (dir / "out.asc").string(), "3", "1", "0", "0"});
        const std::string out = fixture::readfile(dir / "out.asc");
        std::string message;
        int status = 253;
        std::string expected = "";
        if (len < 15) { // biSize incomplete: its low byte, 40, is missing
            message = "Not Windows 3.0 format!";
            status = 255;
        } else if (len < 29) { // biPlanes or biBitCount missing
            message = "Not a black and white (1 bit per pixel) image!";
            status = 255;
        } else {
            message = "Error reading file.";
            expected = fixture::prologue;
            const std::size_t complete = len < 62 ? 0 : (len - 62) / 4;
            for (const auto& it : items) {
                if (it.yloc < static_cast<std::int64_t>(complete) * 3) {
                    expected += item(it.number, it.xloc, it.yloc, 3, 1, it.endx);
                }
            }
        }
        EXPECT_EQ(r.console, banner + message + "\n") << len << " bytes";
        EXPECT_EQ(r.status, status) << len << " bytes";
        EXPECT_EQ(out, expected) << len << " bytes";
    }
}

TEST(Failures, OutputFolderWithoutWritePermission) {
    RASTLIN_NOT_ON_WINDOWS("POSIX permissions");
    // Root may write anywhere, so as root the program runs as nobody.
    std::string as;
    if (::geteuid() == 0) {
        if (fixture::shell("command -v setpriv >/dev/null").status != 0) {
            GTEST_SKIP() << "running as root without setpriv (apt-get install util-linux)";
        }
        as = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    fixture::scratch dir;
    fs::permissions(dir.dir, fs::perms::all);
    fixture::writefile(dir / "in.bmp", fixture::bmp({"#"}));
    fs::permissions(dir / "in.bmp",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path out = dir / "ro" / "out.asc";
    const result r =
        fixture::shell(as + "'" + RASTLIN_EXE + "' " + quote((dir / "in.bmp").string()) + " " +
                       quote(out.string()) + " 10 26 0 0");
    EXPECT_EQ(r.console, banner + "Unable to open output file <" + out.string() + ">.\n");
    EXPECT_EQ(r.status, 254);
    EXPECT_FALSE(fs::exists(out));
}

TEST(Failures, SignalsOfAFailedWriteAreWriteErrors) {
    RASTLIN_NOT_ON_WINDOWS("POSIX signals and file size limits");
    fixture::scratch dir;
    // About 1.4 MB of design: more than a pipe or the limit takes.
    std::string rows(512 * 64, '\0');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = '\xaa';
    }
    fixture::writefile(dir / "in.bmp", fixture::bmp(512, 64, rows));
    const std::string in = quote((dir / "in.bmp").string());
    struct tc {
        const char* what;
        std::string line; // prints the status on its own last line
    };
    const tc cases[] = {
        {"a pipe whose reader quit", "cd " + quote(dir.dir.string()) + "; { $R " + in +
                                         " /dev/stdout 1 1 0 0; echo $? >st; } | head -c 10 "
                                         ">/dev/null; cat st"},
        {"a file size limit", "(ulimit -f 100; exec $R " + in + " " +
                                  quote((dir / "out.asc").string()) +
                                  " 1 1 0 0 >/dev/null); echo $?"},
    };
    for (const tc& c : cases) {
        const result r = rastlinin(c.line);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.console.substr(r.console.rfind('\n', r.console.size() - 2) + 1), "253\n")
            << c.what << ": " << r.console;
    }
    // The message reaches the console when the design does not share it.
    const result r = rastlinin("ulimit -f 100; exec $R " + in + " " +
                               quote((dir / "out.asc").string()) + " 1 1 0 0");
    EXPECT_EQ(r.console, banner + "Error writing file.\n");
    EXPECT_EQ(r.status, 253);
}

TEST(Failures, AFullDiskInsideAShortWideRowKeepsTheWholeRows) {
    RASTLIN_NOT_ON_WINDOWS("POSIX file size limits");
    // Two wide rows, about 3.2 MB of design each, the second cut short in the file. A file
    // size limit stands for the full disk.
    const widerows w(7);
    ASSERT_TRUE(w.secondrow);
    const std::uint32_t stride = widerows::stride;
    const std::string &full = w.full, &whole = w.whole, &row0 = w.row0;
    fixture::scratch dir;
    const std::string in = quote((dir / "in.bmp").string()),
                      out = quote((dir / "out.asc").string());
    // Room for the first row and part of the second, in 512-byte blocks.
    const std::size_t limit = (row0.size() + whole.size()) / 2 / 512;
    const std::string ulimit = "ulimit -f " + std::to_string(limit) + "; ";
    {
        fixture::writefile(dir / "in.bmp", full.substr(0, 62 + stride + stride / 2));
        const result r = rastlinin(ulimit + "exec $R " + in + " " + out + " 1 1 0 0");
        EXPECT_EQ(r.console, banner + "Error reading file.\n");
        EXPECT_EQ(r.status, 253);
        EXPECT_TRUE(fixture::readfile(dir / "out.asc") == row0);
    }
    {
        // Complete, the second row does not fit.
        fixture::writefile(dir / "in.bmp", full);
        const result r = rastlinin(ulimit + "exec $R " + in + " " + out + " 1 1 0 0");
        EXPECT_EQ(r.console, banner + "Error writing file.\n");
        EXPECT_EQ(r.status, 253);
        EXPECT_EQ(fixture::readfile(dir / "out.asc").size(), limit * 512);
    }
}

TEST(Conversion, BillionsOfEmptyRowsTakeNoTime) {
    // Width 0 and a height of 2^31 - 1: rows of no bytes, nothing to read or draw.
    std::string f = fixture::bmp(0, 1, "");
    fixture::set(f, fixture::hf::biHeight, 0x7fffffff);
    EXPECT_EQ(convert(f, {"1", "1", "0", "0"}), prologue + trailer);
}

} // namespace
