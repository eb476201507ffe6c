// The Windows build under Wine: names in any script, the same-file refusal through every
// way Windows spells a path, statuses as cmd shows them, and the same bytes as the Linux
// build. Wine's drive Z: is the Linux root, so both builds share the scratch files.
#include "fixture.h"
#include "images.h"
#include "shell.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

namespace fs = std::filesystem;

namespace {

// The program's opening text with the CR LF line ends the Windows build writes. Tests compare the
// whole console text with it, so a run that should succeed quietly fails the test if it prints one
// more line, and a refusal is checked as this text plus its message.
const std::string banner =
    "RASTLIN: Used to convert images into Pads PCB format.\r\n"
    "RASTLIN " RASTLIN_VERSION
    " by the RASTLIN developers; report problems on the project's issue tracker.\r\n"
    "If you like it, or have questions, drop me an email.\r\n"
    "\r\n";

using fixture::quote;
using fixture::result;

// Runs `program` (with `wine` before it for a Windows one) in folder `dir`.
result run(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
    // Only the entries of `args` are quoted; `program` goes in as it stands, so callers can put
    // redirections, `env` settings or a whole `wine cmd /c` line there, and must quote paths in it
    // themselves. A file name with a space or `&` belongs in `args`. The `exec` replaces the
    // shell, so the status is the program's own.
    std::string cmd = "cd " + quote(dir.string()) + " && exec " + program;
    for (const auto& a : args) {
        cmd += ' ' + quote(a);
    }
    // The search is for "wine " anywhere in the text, not just at its start, because some callers
    // put `env WINEPATH=...` or `timeout ... script` before it and still need the Wine shell.
    return program.find("wine ") != std::string::npos ? fixture::wineshell(cmd)
                                                      : fixture::shell(cmd);
}

// Relative names in `args` resolve against `dir`, since run() changes into it first; the tests
// rely on this to give both builds the same short names.
result windows(const fs::path& dir, const std::vector<std::string>& args) {
    return run(dir, "wine " + quote(RASTLIN_EXE), args);
}
result native(const fs::path& dir, const std::vector<std::string>& args) {
    return run(dir, quote(RASTLIN_LINUX_EXE), args);
}

// Turns the Linux build's text into what the Windows build must print: "ab\n" becomes "ab\r\n". A
// CR already present is not looked for, so the input must have bare LF ends.
std::string crlf(const std::string& text) {
    std::string s;
    for (char c : text) {
        s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return s;
}

// Z:\ followed by the Linux path with backslashes.
std::string zpath(const fs::path& p) {
    // Needs an absolute path: "/tmp/x/a.bmp" becomes "Z:\tmp\x\a.bmp", while a relative one would
    // lose its leading backslash and mean something else. Changing single bytes cannot damage a
    // UTF-8 name, as no byte of a multibyte character equals '/'.
    std::string s = "Z:" + p.string();
    for (char& c : s) {
        c = c == '/' ? '\\' : c;
    }
    return s;
}

// `what` is an ASCII label for failure messages; `stem` is a file name without extension, as UTF-8
// bytes.
struct script {
    const char* what;
    const char* stem;
};
// Other tests pick entries by index (0 for the euro name, 1 Greek, 2 Cyrillic, 3 Japanese), so add
// new ones at the end and keep the order.
const script scripts[] = {
    {"Latin", "\xe2\x82\xacuro"}, // €uro
    {"Greek", "\xce\xa9mega"},    // Ωmega
    {"Cyrillic",
     "\xd0\x9a\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0"}, // Кириллица
    {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},                         // 日本語
};

TEST(Names, EveryScriptConvertsToTheLinuxBytes) {
    // Each script gets a scratch folder of its own, so a linux.asc or Omega.bmp from one round
    // cannot stand in for a result missing in the next.
    for (const script& s : scripts) {
        fixture::scratch dir;
        const std::string stem = s.stem;
        fixture::writefile(dir / (stem + ".bmp"), fixture::bmp({"#.##...#", "..###..."}));
        // What an ANSI code page would make of the Greek name: another file.
        fixture::writefile(dir / "Omega.bmp", fixture::bmp({"########"}));
        // If the Greek name were narrowed to "Omega.bmp", the run would still succeed but convert
        // the all-black decoy, and the byte comparison below would show it.
        const result r = windows(dir.dir, {stem + ".bmp", stem + ".asc", "10", "26", "5", "-7"});
        EXPECT_EQ(r.console, banner) << s.what;
        EXPECT_EQ(r.status, 0) << s.what;
        // The Linux run writes to a plain ASCII name, so the expected bytes do not depend on the
        // script under test. It is an ASSERT because nothing after it means anything without this
        // file.
        ASSERT_EQ(native(dir.dir, {stem + ".bmp", "linux.asc", "10", "26", "5", "-7"}).status, 0);
        ASSERT_TRUE(fs::exists(dir / (stem + ".asc"))) << s.what;
        EXPECT_EQ(fixture::readfile(dir / (stem + ".asc")), fixture::readfile(dir / "linux.asc"))
            << s.what;

        // The preview takes such names too and draws the same picture.
        const result p =
            run(dir.dir, "wine " + quote(RASTLIN_PREVIEW_EXE), {stem + ".asc", stem + ".svg"});
        // Unlike the converter, the preview prints no banner: success is an empty console and
        // status 0.
        EXPECT_EQ(p.console, "") << s.what;
        EXPECT_EQ(p.status, 0) << s.what;
        // Both previews start from designs already compared above, so a difference in the pictures
        // comes from the preview programs themselves.
        ASSERT_EQ(run(dir.dir, quote(RASTLIN_LINUX_PREVIEW_EXE), {"linux.asc", "linux.svg"}).status,
                  0);
        EXPECT_EQ(fixture::readfile(dir / (stem + ".svg")), fixture::readfile(dir / "linux.svg"))
            << s.what;
    }
}

TEST(Names, MessagesShowTheNameAsTyped) {
    fixture::scratch dir;
    for (const script& s : scripts) {
        // No file of this name is ever created, so opening the input must fail and the message has
        // to repeat the name byte for byte in UTF-8.
        const std::string name = std::string(s.stem) + "-none.bmp";
        const result r = windows(dir.dir, {name, "out.asc", "1", "1", "0", "0"});
        EXPECT_EQ(r.console, banner + "Unable to open input file <" + name + ">.\r\n") << s.what;
        // The program's status is -2, but only its low 8 bits come back through Linux: 256 - 2 =
        // 254. The Status test sees the -2 itself through cmd.
        EXPECT_EQ(r.status, 254) << s.what;
    }
}

// Builds a folder where one file can be reached under many names, then asks for conversions whose
// output is the input under another spelling. Each must end in a refusal, with every bitmap's
// bytes and the folder's listing as they were.
TEST(Names, OutputReachingTheInputIsRefused) {
    fixture::scratch dir;
    // Holds the real bitmaps only, not the links to them: damage done through a link shows up in
    // the file it leads to.
    std::map<std::string, std::string> files; // name: bytes
    // Records the bytes and writes the file in one step, so the map and the disk agree at the
    // start. `rows` is a single row of pixels here, wrapped into a one-row list.
    const auto add = [&](const std::string& name, const std::string& rows) {
        files[name] = fixture::bmp({rows});
        fixture::writefile(dir / name, files[name]);
    };
    add("a.bmp", "##..##..");
    fs::create_directory(dir / "sub");
    add("sub/b.bmp", "#.#.#.#.");
    int n = 0;
    for (const script& s : scripts) {
        // The widths run 1, 2, 3, 4 pixels, so no two of these bitmaps hold the same bytes and a
        // mix-up between scripts cannot pass unseen.
        add(std::string(s.stem) + ".bmp", std::string(static_cast<std::size_t>(++n), '#'));
    }
    const std::string euro = scripts[0].stem, omega = scripts[1].stem, cyr = scripts[2].stem,
                      jp = scripts[3].stem;
    // A hard link is a second name of equal standing, with no target to follow, so comparing
    // resolved paths cannot find it; the refusal has to compare the files themselves.
    fs::create_hard_link(dir / "a.bmp", dir / "hard.bmp");
    fs::create_symlink(dir / "a.bmp", dir / "soft.bmp");
    fs::create_symlink(dir / "sub", dir / "subsoft");
    fs::create_hard_link(dir / (omega + ".bmp"), dir / (omega + "-hard.bmp"));
    // This link has an absolute target and the next a relative one, which resolves against the
    // link's own folder, so both kinds of target are followed in the cases.
    fs::create_symlink(dir / (jp + ".bmp"), dir / (jp + "-soft.bmp"));
    fs::create_symlink(jp + ".bmp", dir / (cyr + "-soft.bmp")); // relative target
    const std::string z = zpath(dir.dir);
    // Directory order is unspecified, so the names are sorted before they are compared. The
    // iterator does not follow folder links by default: `subsoft` counts as one entry and
    // sub/b.bmp is listed once.
    const auto listing = [&] {
        std::vector<fs::path> names;
        for (const auto& e : fs::recursive_directory_iterator(dir.dir)) {
            names.push_back(e.path());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    // Must come after the last link is made and before the first run, or the comparison at the end
    // would report the test's own files.
    const auto before = listing();

    struct tc {
        std::string in, out;
    };
    // Each pair names one file twice: by letter case, dot segments, drive path, forward or
    // backward slashes, hard link, file link or folder link, and some mix these. "Z:" before the
    // unchanged Linux path gives a drive path with forward slashes. A new pair must also lead to a
    // single file, since refusal is the only result the loop accepts.
    const tc cases[] = {
        {"a.bmp", "a.bmp"},
        {"a.bmp", "A.BMP"},
        {"a.bmp", ".\\a.bmp"},
        {"a.bmp", "sub\\..\\A.bmp"},
        {"a.bmp", z + "\\a.bmp"},
        {"a.bmp", z + "\\A.Bmp"},
        {"a.bmp", "Z:" + (dir / "a.bmp").string()},
        {z + "\\a.bmp", "a.bmp"},
        {"sub/b.bmp", "sub\\b.bmp"},
        {"sub\\b.bmp", "SUB\\B.BMP"},
        {"sub/b.bmp", "subsoft\\b.bmp"},
        {"a.bmp", "hard.bmp"},
        {"a.bmp", "HARD.BMP"},
        {"a.bmp", "soft.bmp"},
        {"hard.bmp", "soft.bmp"},
        {euro + ".bmp", euro + ".bmp"},
        {euro + ".bmp", "\xe2\x82\xacURO.BMP"},
        {euro + ".bmp", z + "\\" + euro + ".bmp"},
        {omega + ".bmp", omega + ".bmp"},
        {omega + ".bmp", "\xcf\x89MEGA.BMP"}, // ωMEGA.BMP
        {omega + ".bmp", omega + "-hard.bmp"},
        {cyr + ".bmp", cyr + ".bmp"},
        {cyr + ".bmp", "\xd0\x9a\xd0\x98\xd0\xa0\xd0\x98\xd0\x9b\xd0\x9b\xd0\x98\xd0\xa6\xd0\x90."
                       "bmp"}, // КИРИЛЛИЦА
        {jp + ".bmp", jp + ".bmp"},
        {jp + ".bmp", jp + ".BMP"},
        {jp + ".bmp", jp + "-soft.bmp"},
        {jp + ".bmp", cyr + "-soft.bmp"},
        {jp + ".bmp", z + "\\" + jp + ".bmp"},
    };
    for (const tc& c : cases) {
        // The message must show the output name as typed, such as "sub\..\A.bmp", and not the
        // resolved path by which the file was recognised.
        const result r = windows(dir.dir, {c.in, c.out, "1", "1", "0", "0"});
        EXPECT_EQ(r.console, banner + "Unable to open output file <" + c.out + ">.\r\n")
            << c.in << " -> " << c.out;
        EXPECT_EQ(r.status, 254) << c.in << " -> " << c.out;
        // All bitmaps are read again after each case, not just the input, so a run that reached
        // the wrong file is caught at the pair that caused it.
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(fixture::readfile(dir / name), bytes) << name << " after " << c.out;
        }
    }
    // Nothing was created beside them either.
    EXPECT_EQ(listing(), before);
}

// The preview's counterpart of the refusal above: status 1 and a message starting with the
// program's name and the output as typed, with the design left whole.
TEST(Names, PreviewRefusesItsInputAsItsOutput) {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp({"#.##..#.", ".##.#..#"}));
    ASSERT_EQ(native(dir.dir, {"in.bmp", "logo.asc", "10", "26", "0", "0"}).status, 0);
    const std::string design = fixture::readfile(dir / "logo.asc");
    // The arguments are built into the program text inside this loop, because run() quotes the
    // entries of its list and `2>&1` has to reach the shell bare.
    for (const std::string& out :
         {std::string("logo.asc"), std::string("LOGO.ASC"), std::string(".\\logo.asc"),
          zpath(dir / "logo.asc"), zpath(dir / "Logo.Asc")}) {
        fixture::writefile(dir / "logo.asc", design); // each spelling on its own
        // Messages go to standard error, here into the captured text.
        const result r =
            run(dir.dir, "wine " + quote(RASTLIN_PREVIEW_EXE) + " logo.asc " + quote(out) + " 2>&1",
                {});
        EXPECT_EQ(r.status, 1) << out;
        // Only the start of the message is compared, up to the colon after the name; the reason
        // that follows may be reworded freely.
        EXPECT_NE(r.console.find("rastlin-preview: " + out + ":"), std::string::npos)
            << out << ": " << r.console;
        EXPECT_EQ(fixture::readfile(dir / "logo.asc"), design) << out;
    }
}

TEST(Names, PathsBeyondMaxPath) {
    // 320 characters and more: beyond what Windows opens without the \\?\ form.
    fixture::scratch dir;
    fs::path deep = dir.dir;
    std::string relative;
    // Each folder name is 50 letters plus the 5 of the Greek stem, 55 characters, well inside the
    // limit for one name. Six of them with 5 separators give 6 * 55 + 5 = 335 characters, past the
    // 260 of MAX_PATH even as a relative path.
    for (int i = 0; i < 6; ++i) {
        const std::string part = std::string(50, static_cast<char>('a' + i)) + scripts[1].stem;
        deep /= part;
        relative += (i ? "\\" : "") + part;
    }
    fs::create_directories(deep);
    const std::string bitmap = fixture::bmp({"#.##..#."});
    fixture::writefile(deep / "in.bmp", bitmap);
    const std::vector<std::pair<std::string, std::string>> names{
        {relative + "\\in.bmp", relative + "\\out.asc"},
        {zpath(deep / "in.bmp"), zpath(deep / "out.asc")},
        {(deep / "in.bmp").string(), relative + "\\sub\\..\\out.asc"},
    };
    ASSERT_EQ(native(dir.dir, {(deep / "in.bmp").string(), "linux.asc", "3", "1", "0", "0"}).status,
              0);
    for (const auto& [in, out] : names) {
        // Removed so that each round has to write the design anew; on the first round there is
        // nothing to remove, which is no error.
        fs::remove(deep / "out.asc");
        const result r = windows(dir.dir, {in, out, "3", "1", "0", "0"});
        EXPECT_EQ(r.console, banner) << out;
        EXPECT_EQ(r.status, 0) << out;
        EXPECT_EQ(fixture::readfile(deep / "out.asc"), fixture::readfile(dir / "linux.asc")) << out;
        // and the refusal holds there too
        const result same = windows(dir.dir, {in, zpath(deep / "IN.BMP"), "3", "1", "0", "0"});
        EXPECT_EQ(same.status, 254) << in;
        EXPECT_EQ(fixture::readfile(deep / "in.bmp"), bitmap) << in;
    }
}

TEST(Names, LinksToOtherFilesAreWritten) {
    // A link to some other file is an output like any: written through, link kept.
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp({"#..#"}));
    // Filled with 5000 bytes so that an output opened without being emptied would keep a tail of
    // x's after the design and differ from the Linux bytes.
    fixture::writefile(dir / "old.asc", std::string(5000, 'x'));
    fs::create_symlink(dir / "old.asc", dir / "link.asc");
    // The name differs in case from link.asc, so the run has to find the existing link rather than
    // create a new file beside it.
    const result r = windows(dir.dir, {"in.bmp", "LINK.ASC", "2", "1", "0", "0"});
    EXPECT_EQ(r.console, banner);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(native(dir.dir, {"in.bmp", "linux.asc", "2", "1", "0", "0"}).status, 0);
    // is_symlink looks at the link itself. Had the program replaced the link with a regular file,
    // this would fail, and old.asc would still hold its x's.
    EXPECT_TRUE(fs::is_symlink(dir / "link.asc"));
    EXPECT_EQ(fixture::readfile(dir / "old.asc"), fixture::readfile(dir / "linux.asc"));
}

TEST(Devices, NulTakesTheDesign) {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp({"#.#."}));
    for (const char* device : {"NUL", "nul", "\\\\.\\NUL"}) {
        const result r = windows(dir.dir, {"in.bmp", device, "1", "1", "0", "0"});
        EXPECT_EQ(r.console, banner) << device;
        EXPECT_EQ(r.status, 0) << device;
    }
}

// Runs `line` with a terminal as the console (Wine's console then draws with escape
// sequences, dropped here along with CR).
std::string onconsole(const fs::path& dir, const std::string& line) {
    // `script` gives the command a terminal and sends its own record to /dev/null; what the
    // terminal showed arrives in `r.console`. The kill after 60 s ends a program that waits for a
    // key. `line` is quoted as one argument, so pipes and `;` in it are handled by the shell
    // inside the terminal.
    const result r =
        run(dir, "timeout -s KILL 60 script -qec " + quote(line) + " /dev/null </dev/null", {});
    std::string text;
    for (std::size_t i = 0; i < r.console.size(); ++i) {
        // Drops ESC [ with everything up to and including the closing letter: "\x1b[25;1Hab"
        // leaves "ab". The inner loop stops on the letter and the for's own ++i steps past it. A
        // sequence cut off at the end of the text is dropped whole. The cast is needed because
        // isalpha is undefined for negative values, which UTF-8 bytes are where char is signed.
        if (r.console[i] == '\x1b' && i + 1 < r.console.size() && r.console[i + 1] == '[') {
            i += 2;
            while (i < r.console.size() &&
                   !std::isalpha(static_cast<unsigned char>(r.console[i]))) {
                ++i;
            }
        } else if (r.console[i] != '\r') {
            text += r.console[i];
        }
    }
    return text;
}

TEST(Console, NamesReadableAndCodePageRestored) {
    // Without `script` there is no terminal to test on, so the test is skipped rather than failed.
    if (std::system("command -v script >/dev/null") != 0) {
        GTEST_SKIP() << "script (bsdutils) is needed for a terminal";
    }
    fixture::scratch dir;
    for (const script& s : scripts) {
        const std::string name = std::string(s.stem) + "-none.bmp";
        const std::string text =
            onconsole(dir.dir, "wine " + quote(RASTLIN_EXE) + " " + quote(name) + " x.asc 1 1 0 0");
        // Searched for instead of compared whole, since a terminal's text also carries whatever
        // else the console draws.
        EXPECT_NE(text.find("Unable to open input file <" + name + ">."), std::string::npos)
            << s.what << ":\n"
            << text;
    }
    // The console's own code page is back once the program ends.
    const std::string cp =
        "@\"" + zpath(fs::path(RASTLIN_EXE).parent_path() / "consolecp.exe") + "\"\r\n";
    // The batch file sets code page 850, prints it, runs the program on a missing bitmap, and
    // prints the page again. The program's message thus stands between the two reports and splits
    // the text into before and after.
    fixture::writefile(dir / "cp.bat", "@chcp 850 >NUL\r\n" + cp + "@\"" + zpath(RASTLIN_EXE) +
                                           "\" none.bmp x.asc 1 1 0 0\r\n" + cp);
    const std::string text = onconsole(dir.dir, "wine cmd /c cp.bat");
    const std::string page = "codepage=850\n";
    // The page line ends in a bare LF because onconsole() drops every CR.
    const std::size_t first = text.find(page), message = text.find("<none.bmp>");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(message, std::string::npos) << text;
    EXPECT_LT(first, message) << text;
    // Starting the search at the message skips the first report, so only a 850 printed after the
    // program ended can match.
    EXPECT_NE(text.find(page, message), std::string::npos) << text;
}

TEST(Console, BannerShowsWhenTheRunStarts) {
    if (std::system("command -v script >/dev/null") != 0) {
        GTEST_SKIP() << "script (bsdutils) is needed for a terminal";
    }
    // With CON as the output, the design reaches the console through its own handle while
    // the run goes on; a banner held back to the end would come after it.
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp({"#.#.#.#.", ".#.#.#.#"}));
    // Run once directly and once through cmd, where the console is shared with the shell.
    for (const std::string& line :
         {"wine " + quote(RASTLIN_EXE) + " in.bmp CON 1 1 0 0",
          "wine cmd /c " + quote(zpath(RASTLIN_EXE)) + " in.bmp CON 1 1 0 0"}) {
        const std::string text = onconsole(dir.dir, line);
        // Both texts land on one console, so their positions give the order in which they were
        // written: the banner has to start before the design's header line.
        const std::size_t b = text.find("RASTLIN: Used to convert"),
                          d = text.find("!PADS-POWERPCB-V2.1-MILS!");
        ASSERT_NE(b, std::string::npos) << line << ":\n" << text;
        ASSERT_NE(d, std::string::npos) << line << ":\n" << text;
        EXPECT_LT(b, d) << line << ":\n" << text;
    }
}

TEST(Console, NoNoteAndNoWaitInAShellAPipeOrARedirection) {
    if (std::system("command -v script >/dev/null") != 0) {
        GTEST_SKIP() << "script (bsdutils) is needed for a terminal";
    }
    // The double-click note belongs to a console of the program's own; wherever a shell
    // shares the console, or the output goes elsewhere, the run ends as it always did. A
    // wait for a key would meet the 60 s timeout and its kill.
    fixture::scratch dir;
    const std::string exe = quote(zpath(RASTLIN_EXE)), preview = quote(zpath(RASTLIN_PREVIEW_EXE));
    // Either no arguments or a single one, so each run ends in the usage text. A quoted ">" or
    // "2>" passes through the Linux shell as a plain word and is acted on by cmd, which makes the
    // redirection a Windows one; the bare `| cat` is the Linux shell's.
    const std::vector<std::string> lines{
        "wine " + quote(RASTLIN_EXE),
        "wine " + quote(RASTLIN_PREVIEW_EXE),
        "wine cmd /c " + exe,
        "wine cmd /c " + preview,
        "wine cmd /c " + exe + " dropped.bmp",
        "wine " + quote(RASTLIN_EXE) + " | cat",
        "wine cmd /c " + exe + " \">\" out.txt",
        "wine cmd /c " + preview + " \"2>\" out.txt",
    };
    for (const std::string& line : lines) {
        // Two of the lines write out.txt. Left in place, the first one's usage text would be
        // counted for the second.
        std::filesystem::remove(dir / "out.txt");
        const auto start = std::chrono::steady_clock::now();
        // The echo runs only after the command has ended, so "status=" in the text shows that the
        // run finished before the kill. The value itself is not checked.
        const std::string text = onconsole(dir.dir, line + "; echo \"status=$?\"");
        const auto took = std::chrono::steady_clock::now() - start;
        std::string all = text;
        if (fs::exists(dir / "out.txt")) {
            all += fixture::readfile(dir / "out.txt");
        }
        EXPECT_EQ(all.find("command-line program"), std::string::npos) << line << ":\n" << all;
        EXPECT_EQ(all.find("Press any key"), std::string::npos) << line << ":\n" << all;
        EXPECT_NE(text.find("status="), std::string::npos) << line << ":\n" << text;
        // Ten seconds under the kill, so a run stopped by the timeout cannot pass for one that
        // ended by itself.
        EXPECT_LT(took, std::chrono::seconds(50)) << line;
        // The usage still shows, wherever it went.
        EXPECT_NE(all.find("sage"), std::string::npos) << line << ":\n" << all;
    }
}

TEST(Status, AsCmdShowsIt) {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", fixture::bmp({"#.#.", "...."}));
    // The first 64 bytes of a bitmap that is otherwise fine: the read fails partway, which is the
    // -3 case.
    fixture::writefile(dir / "cut.bmp", fixture::bmp({"#.#.", "...."}).substr(0, 64));
    fixture::writefile(dir / "rgb.bmp", "BM");
    struct tc {
        const char* args;
        const char* shown;
    };
    // cmd shows the status as a signed 32-bit number, so the values are -1, -2 and -3 here where
    // the tests that run the program directly see 254 for -2. A missing argument and a file that
    // is no bitmap share -1.
    const tc cases[] = {
        {"in.bmp out.asc 1 1 0 0", "0"},   {"in.bmp out.asc 1 1 0", "-1"},
        {"rgb.bmp out.asc 1 1 0 0", "-1"}, {"none.bmp out.asc 1 1 0 0", "-2"},
        {"cut.bmp out.asc 1 1 0 0", "-3"},
    };
    for (const tc& c : cases) {
        // cmd replaces %ERRORLEVEL% when it reads a line, so the echo must stand on a line of its
        // own after the run. The program's text goes to NUL, which leaves just the number to
        // compare.
        fixture::writefile(dir / "status.bat", "@\"" + zpath(RASTLIN_EXE) + "\" " + c.args +
                                                   " >NUL\r\n@echo %ERRORLEVEL%\r\n");
        const result r = run(dir.dir, "wine cmd /c status.bat", {});
        EXPECT_EQ(r.console, std::string(c.shown) + "\r\n") << c.args;
    }
}

// convert-all.bat as the zip holds it, beside the rastlin.exe it runs.
std::string convertall() {
    return zpath(fs::path(RASTLIN_EXE).parent_path() / "convert-all.bat");
}

// Splits at CR LF and drops the ends: "a\r\nb\r\n" gives "a" and "b". A last line without an end
// is still returned, as substr stops at the end of the text, and empty text gives an empty list.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        v.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return v;
}

TEST(Batch, ConvertAllReportsEveryFailureAndLeavesNoneOfItsOutput) {
    fixture::scratch dir;
    const std::string good = fixture::readfile(RASTLIN_EXAMPLE);
    const std::string cyrillic = scripts[2].stem, japanese = scripts[3].stem;
    std::string rgb = good;
    // A whole file with only its bit count changed, so it is refused for its depth and not for its
    // size or signature.
    fixture::set(rgb, fixture::hf::biBitCount, 24);
    // Names with the signs cmd takes for its own, and in other scripts.
    const std::vector<std::string> converted{"logo 1",
                                             "wow!",
                                             "100%",
                                             "a&b",
                                             "%PATH%",
                                             "x^y",
                                             "(1) 2",
                                             "Gr\xc3\xb6\xc3\x9f"
                                             "e",
                                             japanese};
    // What one failing bitmap must produce: `message` and `status` together form the end of its
    // line in the batch file's report.
    struct bad {
        std::string stem, bytes;
        std::string message;
        int status;
    };
    const std::vector<bad> failing{
        {"bad & broken!", good.substr(0, good.size() / 2), "Error reading file.", -3},
        {cyrillic, rgb, "Not a black and white (1 bit per pixel) image!", -1},
        {"100% empty", "", "Not Windows 3.0 format!", -1},
        {"kept", good, "Unable to open output file <kept.asc>.", -2},
    };
    for (const std::string& stem : converted) {
        fixture::writefile(dir / (stem + ".bmp"), good);
    }
    for (const bad& b : failing) {
        fixture::writefile(dir / (b.stem + ".bmp"), b.bytes);
    }
    fixture::writefile(dir / (cyrillic + ".asc"), "an earlier design"); // emptied, then removed
    fs::create_directory(dir / "kept.asc");                             // cannot be opened: kept
    // The extension is .txt, so this file must not be counted; it would make the total 14.
    fixture::writefile(dir / "notes.bmp.txt", "not a bitmap's name");
    const result r = run(dir.dir, "wine cmd /c " + quote(convertall()) + " 10 26 0 0", {});
    EXPECT_EQ(r.status, 1) << r.console;
    std::vector<std::string> got = lines(r.console);
    ASSERT_FALSE(got.empty());
    // 9 names that convert and 4 that fail make the 13. Change this line along with either list.
    EXPECT_EQ(got.back(), "convert-all: 4 of 13 bitmaps failed.") << r.console;
    got.pop_back();
    // With the summary taken off, one line per failure must remain, so the successes add nothing
    // to the report.
    EXPECT_EQ(got.size(), failing.size()) << r.console;
    for (const bad& b : failing) {
        // The console's code page spells names beyond ASCII: only the rest is compared there.
        const std::string tail = ": " + b.message + " (status " + std::to_string(b.status) + ")";
        // The cast matters where char is signed: a UTF-8 byte such as 0xD0 would be negative there
        // and pass as below 0x80.
        const bool ascii = std::all_of(b.stem.begin(), b.stem.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Exactly one line must match, so a failure reported twice is caught as well as one left
        // out. For a name in ASCII the whole line is compared, for example "100% empty.bmp: Not
        // Windows 3.0 format! (status -1)". For others the length is checked first, because the
        // subtraction would wrap around on a line shorter than the tail.
        EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                [&](const std::string& l) {
                                    return ascii ? l == b.stem + ".bmp" + tail
                                                 : l.size() > tail.size() &&
                                                       l.compare(l.size() - tail.size(),
                                                                 tail.size(), tail) == 0;
                                }),
                  1)
            << b.stem << " in:\n"
            << r.console;
    }
    for (const std::string& stem : converted) {
        ASSERT_EQ(native(dir.dir, {stem + ".bmp", "linux.asc", "10", "26", "0", "0"}).status, 0);
        EXPECT_EQ(fixture::readfile(dir / (stem + ".asc")), fixture::readfile(dir / "linux.asc"))
            << stem;
    }
    for (const bad& b : failing) {
        // Only "kept" still has an entry of that name, the folder made above; the earlier Cyrillic
        // design must be gone after its failed run.
        EXPECT_EQ(fs::exists(dir / (b.stem + ".asc")), b.stem == "kept") << b.stem;
    }
    EXPECT_TRUE(fs::is_directory(dir / "kept.asc"));
}

// With options, images of every kind too, each as the Linux build prepares it; an image
// refused leaves an earlier design of its name as it was.
TEST(Batch, ConvertAllTakesImagesWithOptions) {
    fixture::scratch dir;
    const std::vector<std::string> art = {"##..####..", "#.......##", "..####..##"};
    const std::string png = images::png(art, 4);
    const std::pair<std::string, std::string> files[] = {
        {"a logo.png", png},
        {"b.gif", images::gif(art)},
        {"c.jpg", images::write(images::kind::jpeg, art, 3)},
        {"d.bmp", fixture::readfile(RASTLIN_EXAMPLE)},
        {"cut.png", png.substr(0, png.size() / 2)},
    };
    for (const auto& [name, bytes] : files) {
        fixture::writefile(dir / name, bytes);
    }
    fixture::writefile(dir / "cut.asc", "an earlier design");
    const result r = run(dir.dir,
                         "wine cmd /c " + quote(convertall()) +
                             " 10 26 0 0 --threshold=100 --invert --anchor=top-right",
                         {});
    EXPECT_EQ(r.status, 1) << r.console;
    // The whole report is compared, so the four images that convert must not print a line.
    EXPECT_EQ(lines(r.console),
              (std::vector<std::string>{
                  "cut.png: The image is cut short: the file ends inside it. (status -3)",
                  "convert-all: 1 of 5 images failed."}));
    for (const auto& [name, bytes] : files) {
        if (name == "cut.png") {
            continue;
        }
        // Each expected design comes from the Linux build with the same options and numbers;
        // linux.asc is overwritten on every round and compared straight away.
        ASSERT_EQ(native(dir.dir, {"--threshold=100", "--invert", "--anchor=top-right", name,
                                   "linux.asc", "10", "26", "0", "0"})
                      .status,
                  0)
            << name;
        // Cuts at the last dot, so "a logo.png" gives "a logo", the name the batch file's output
        // must have.
        const std::string stem = name.substr(0, name.rfind('.'));
        EXPECT_EQ(fixture::readfile(dir / (stem + ".asc")), fixture::readfile(dir / "linux.asc"))
            << name;
    }
    EXPECT_EQ(fixture::readfile(dir / "cut.asc"), "an earlier design");
}

TEST(Batch, ConvertAllWithoutFailuresOrWithoutRastlin) {
    fixture::scratch dir;
    fixture::writefile(dir / "a b.bmp", fixture::readfile(RASTLIN_EXAMPLE));
    // Without options, only bitmaps.
    fixture::writefile(dir / "c.png", images::png({"#."}));
    const result ok = run(dir.dir, "wine cmd /c " + quote(convertall()) + " 10 26 0 0", {});
    // The count of 1 also shows that c.png was passed over.
    EXPECT_EQ(ok.console, "convert-all: 1 bitmaps converted.\r\n");
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(fs::exists(dir / "a b.asc"));
    // Two of the four numbers are missing, which must give the usage line and status 2, apart from
    // the 1 used for failed conversions.
    const result usage = run(dir.dir, "wine cmd /c " + quote(convertall()) + " 10 26", {});
    EXPECT_EQ(lines(usage.console).front(), "Usage: convert-all SCALE LEVEL XOFF YOFF");
    EXPECT_EQ(usage.status, 2);
    // Copied away from rastlin.exe, it says so and converts nothing.
    fs::copy_file(fs::path(RASTLIN_EXE).parent_path() / "convert-all.bat", dir / "convert-all.bat");
    // The first run made this design. It has to go, or the last check could not tell whether the
    // copied script converted anything.
    fs::remove(dir / "a b.asc");
    const result lost = run(dir.dir, "wine cmd /c convert-all.bat 10 26 0 0", {});
    // The folder is shown with a backslash at its end, just before the closing quote: "Z:\tmp\x\"
    // for a scratch folder /tmp/x.
    EXPECT_EQ(lost.console, "convert-all: rastlin.exe is not beside this script, in \"" +
                                zpath(dir.dir) + "\\\"; nothing converted.\r\n");
    EXPECT_EQ(lost.status, 1);
    EXPECT_FALSE(fs::exists(dir / "a b.asc"));
}

// The text between the first line holding `from` and the next one holding `to`, both
// kept, with the indent of the first taken off every line.
std::string excerpt(const std::string& text, const std::string& from, const std::string& to) {
    // Goes back from the match to the line end before it, so the indent of that line is part of
    // what is measured. If the match is on the very first line, rfind returns npos and adding 1
    // wraps it to 0, the start of the text.
    const std::size_t start = text.rfind('\n', text.find(from)) + 1;
    const std::size_t end = text.find('\n', text.find(to, start));
    const std::size_t indent = text.find_first_not_of(' ', start) - start;
    std::string out;
    for (std::size_t at = start; at < end;) {
        const std::size_t eol = std::min(text.find('\n', at), end);
        // The indent taken off is limited to the line's own length: with an indent of 2, an empty
        // line loses min(2, 0) = 0 characters and keeps its place as a bare CR LF.
        out += text.substr(at + std::min(indent, eol - at), eol - at - std::min(indent, eol - at));
        out += "\r\n";
        at = eol + 1;
    }
    return out;
}

// HTML as the browser shows it, tags of preformatted text left out.
std::string unhtml(std::string s) {
    // The order matters: "&lt;" is handled before "&amp;", so "&amp;lt;" ends as the text "&lt;"
    // and not as "<".
    for (const auto& [entity, c] :
         {std::pair{"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}, {"<pre>", ""}, {"</pre>", ""}}) {
        // Searches from the start each time until none is left. This ends because each replacement
        // is shorter than what it replaces.
        for (std::size_t at; (at = s.find(entity)) != std::string::npos;) {
            s.replace(at, std::string(entity).size(), c);
        }
    }
    return s;
}

TEST(Batch, TheDocumentsLoopNamesEveryFailure) {
    // The loop the README, README.txt and the manual give, run as written.
    const std::string src = RASTLIN_SOURCE;
    // The README.txt copy is the one the others are held against and the one that is run. It is
    // indented by two spaces in its file, so its search texts carry them while the other two do
    // not.
    const std::string loop = excerpt(fixture::readfile(src + "/windows/README.txt"),
                                     "@echo off\n  rem Converts every", "\n  )");
    EXPECT_EQ(
        excerpt(fixture::readfile(src + "/README.md"), "@echo off\nrem Converts every", "\n)"),
        loop);
    EXPECT_EQ(excerpt(unhtml(fixture::readfile(src + "/windows/manual.html")),
                      "@echo off\nrem Converts", "\n)"),
              loop);
    // Stops the test if the excerpt found something other than the loop, before it is run as a
    // batch file.
    ASSERT_NE(loop.find("for %%f in (*.bmp *.png) do ("), std::string::npos) << loop;
    fixture::scratch dir;
    fixture::writefile(dir / "loop.bat", loop);
    const std::string good = fixture::readfile(RASTLIN_EXAMPLE);
    for (const char* name : {"wow!.bmp", "100%.bmp", "a&b.bmp", "x y.bmp"}) {
        fixture::writefile(dir / name, good);
    }
    fixture::writefile(dir / "bad!.bmp", "hello\n");
    // Bitmaps and PNGs each get a damaged file, with `!` or `%` in the damaged bitmaps' names, so
    // the report of a failure has to cope with those signs too.
    fixture::writefile(dir / "cut 50%.bmp", good.substr(0, 100));
    const std::string png = images::png({"#..#", ".##."});
    fixture::writefile(dir / "logo (2).png", png);
    fixture::writefile(dir / "half.png", png.substr(0, png.size() / 2));
    // WINEPATH puts a folder on the PATH that programs under Wine see, so `path` decides whether
    // the loop finds rastlin. The lines are sorted because the order in which files are visited is
    // not part of the test; expected lists must therefore be in byte order, digits before letters.
    const auto failures = [&](const std::string& path) {
        const result r = run(dir.dir, "env WINEPATH=" + quote(path) + " wine cmd /c loop.bat", {});
        std::vector<std::string> l = lines(r.console);
        std::sort(l.begin(), l.end());
        return l;
    };
    // With rastlin on the PATH: the two bitmaps and the image it refuses.
    EXPECT_EQ(failures(zpath(fs::path(RASTLIN_EXE).parent_path())),
              (std::vector<std::string>{"bad!.bmp failed", "cut 50%.bmp failed",
                                        "half.png failed"}));
    EXPECT_TRUE(fs::exists(dir / "wow!.asc"));
    EXPECT_TRUE(fs::exists(dir / "logo (2).asc"));
    // Without it, cmd's 9009 for every one.
    EXPECT_EQ(
        failures("C:\\nowhere"),
        (std::vector<std::string>{"100%.bmp failed", "a&b.bmp failed", "bad!.bmp failed",
                                  "cut 50%.bmp failed", "half.png failed", "logo (2).png failed",
                                  "wow!.bmp failed", "x y.bmp failed"}));
}

TEST(Output, SameBytesAsLinux) {
    // Successes and failures alike: console (with CR LF), status and every output byte.
    std::mt19937_64 rng(9);
    std::vector<std::string> bitmaps{fixture::readfile(RASTLIN_EXAMPLE)};
    for (int i = 0; i < 6; ++i) {
        // 1 to 30 rows, all of one width from 1 to 150 pixels, so most widths are not a multiple
        // of 8 and the last byte of a row is only partly used.
        std::vector<std::string> rows(1 + rng() % 30, std::string(1 + rng() % 150, '.'));
        for (auto& r : rows) {
            for (auto& p : r) {
                // About one pixel in three comes out as '#'.
                p = rng() % 3 ? '.' : '#';
            }
        }
        const std::string b = fixture::bmp(rows, i % 2 == 1);
        bitmaps.push_back(b);
        // With the example this makes 1 + 6 * 2 = 13 bitmaps, and with three settings 39 pairs of
        // runs.
        bitmaps.push_back(b.substr(0, b.size() * 2 / 3)); // cut inside a row
    }
    // Besides plain numbers there are a sign with a trailing letter, leading spaces, and values at
    // or beyond the 16-bit limits. What matters is that both builds read them alike, whether they
    // accept or refuse them.
    const std::vector<std::vector<std::string>> settings{
        {"10", "26", "0", "0"}, {"40000", "+3x", "-32768", "  99"}, {"1", "1", "65535", "-1"}};
    fixture::scratch dir;
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        fixture::writefile(dir / "in.bmp", bitmaps[i]);
        for (const auto& s : settings) {
            // Two output names, so neither build overwrites the other's file. They are not removed
            // between rounds, so a run that fails must also treat the earlier design as the other
            // build does.
            std::vector<std::string> w{"in.bmp", "w.asc"}, l{"in.bmp", "l.asc"};
            w.insert(w.end(), s.begin(), s.end());
            l.insert(l.end(), s.begin(), s.end());
            const result rw = windows(dir.dir, w), rl = native(dir.dir, l);
            EXPECT_EQ(rw.console, crlf(rl.console)) << "bitmap " << i << ", scale " << s[0];
            EXPECT_EQ(rw.status, rl.status) << "bitmap " << i << ", scale " << s[0];
            EXPECT_EQ(fixture::readfile(dir / "w.asc"), fixture::readfile(dir / "l.asc"))
                << "bitmap " << i << ", scale " << s[0];
        }
    }
}

} // namespace
