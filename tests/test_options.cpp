// The command line's options, run through the built program: what each bad command says,
// that six arguments are never read for options, and the part and extra levels as the
// library writes them, into files and pipes alike.
#include "designtext.h"
#include "fixture.h"
#include "imagefile.h"
#include "images.h"
#include "messages.h"
#include "options.h"
#include "rastlin.h"
#include "shell.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

using fixture::quote;

using fixture::banner;

// Runs the built program through a shell, with the program's path and each argument quoted so that
// spaces and signs reach it unchanged. The text in `after` is appended unquoted, because it has to
// be read by the shell: redirections such as " 3>&1 >/dev/null" go there.
fixture::result rastlin(const std::vector<std::string>& args, const std::string& after = "") {
    std::string cmd = quote(RASTLIN_EXE);
    for (const auto& a : args) {
        cmd += ' ' + quote(a);
    }
    return fixture::shell(cmd + after);
}

// Gives a message as the console shows it, with its line end. Only the first %s is replaced; a
// text that has none ignores `name`, so plain messages need no second argument.
std::string line(rastlin::messages::says s, const std::string& name = "") {
    std::string t = rastlin::messages::of(s).text;
    if (const auto at = t.find("%s"); at != std::string::npos) {
        t.replace(at, 2, name);
    }
    return t + "\n";
}

// The design the library writes for the bitmap with these settings and description.
std::string library(const std::string& bitmap, const rastlin::settings& s,
                    const rastlin::design& d) {
    // Serves the bitmap from memory in as many reads as the library asks for. It holds a
    // reference, so the string has to outlive it, which the caller's argument does for the length
    // of the call.
    struct in final : rastlin::source {
        const std::string& b;
        std::size_t at = 0;
        explicit in(const std::string& s) : b(s) {}
        std::size_t read(std::uint8_t* p, std::size_t n) override {
            // `at` grows by no more than what was left, so the subtraction cannot wrap below zero.
            // At the end n becomes 0, and the read returns 0 to say so.
            n = std::min(n, b.size() - at);
            std::copy_n(b.data() + at, n, p);
            at += n;
            return n;
        }
        bool error() const override { return false; }
    } src(bitmap);
    // Collects the design in a string. Each write takes every piece and returns the sum of their
    // lengths, so nothing is left over for a second attempt.
    struct out final : rastlin::sink {
        std::string text;
        std::size_t write(const rastlin::piece* v, std::size_t count) override {
            std::size_t n = 0;
            for (std::size_t i = 0; i < count; ++i) {
                text.append(v[i].p, v[i].n);
                n += v[i].n;
            }
            return n;
        }
        // Drops everything past the first `size` bytes and reports the cut as done, so what was
        // taken back is missing from the expected text too.
        cut cutback(std::uint64_t size) override {
            text.resize(size);
            return cut::done;
        }
        // Overwrites p.n bytes with p.n others, so the length stays the same and no later byte
        // moves.
        bool rewrite(std::uint64_t at, rastlin::piece p) override {
            text.replace(at, p.n, p.p, p.n);
            return true;
        }
    } dst;
    // An EXPECT and not an ASSERT, since an ASSERT returns without a value and so does not compile
    // in a function that returns a string. After a failure the text gathered so far is still
    // returned.
    EXPECT_EQ(rastlin::convert(src, dst, s, d), rastlin::fault::none);
    return dst.text;
}

TEST(Options, BadCommandsSayWhatIsWrong) {
    using rastlin::messages::says;
    const std::vector<std::string> six = {"in.bmp", "out.asc", "10", "26", "0", "0"};
    // Puts six ordinary arguments after the options, which makes the option at fault the only
    // thing wrong with the command. The vector is taken by value, so it can be extended in place.
    const auto with = [&](std::vector<std::string> options) {
        options.insert(options.end(), six.begin(), six.end());
        return options;
    };
    struct tc {
        std::vector<std::string> args;
        std::string said;
        int status;
    };
    const std::string usage = line(says::usage);
    // --level stands alone in its row because with the six arguments behind it, in.bmp would be
    // taken as its value. 32767 is the highest level or width, so 32768 is the first number
    // refused; 0099999 is refused for its size, not for its leading zeros. Usage is printed before
    // the complaint, except for shapes that are too narrow, where the command itself is well
    // formed.
    const tc cases[] = {
        {with({"--frob"}), usage + line(says::badoption, "--frob"), 255},
        {with({"-x", "--part"}), usage, 255}, // not an option: one argument too many
        {{"--level"}, usage + line(says::novalue, "--level"), 255},
        {with({"--level", "21:x"}), usage + line(says::badlevel, "21:x"), 255},
        {with({"--level=-1"}), usage + line(says::badlevel, "-1"), 255},
        {with({"--level", "40000"}), usage + line(says::badlevel, "40000"), 255},
        {with({"--level", "32768"}), usage + line(says::badlevel, "32768"), 255},
        {with({"--level", "21:32768"}), usage + line(says::badlevel, "21:32768"), 255},
        {with({"--level", "0099999"}), usage + line(says::badlevel, "0099999"), 255},
        {with({"--level", "21:"}), usage + line(says::badlevel, "21:"), 255},
        {with({"--level", "1:2:3"}), usage + line(says::badlevel, "1:2:3"), 255},
        {with({"--part="}), usage + line(says::badname, "--part="), 255},
        // Shapes no narrower than their pixels, refused before a file is looked at (the
        // input here does not exist).
        {with({"--shapes", "--level", "21:9"}), line(says::narrowlevel), 255},
        {with({"--level", "21:9", "--shapes", "--part"}), line(says::narrowlevel), 255},
        {with({"--parts"}), usage + line(says::badoption, "--parts"), 255},
        {{"--part", "in.bmp", "out.asc", "1", "1"}, usage, 255},
        {{"--help"}, line(says::help), 0},
        {with({"--part", "--help"}), line(says::help), 0},
        // Options end at the first argument that is not one: --help here is an argument.
        {{"in.bmp", "--help"}, usage, 255},
    };
    for (const tc& c : cases) {
        fixture::scratch dir;
        const fixture::result r = rastlin(c.args);
        std::string shown;
        // Joins the arguments into one string, so that a failure shows which command it belongs
        // to.
        for (const auto& a : c.args) {
            shown += a + ' ';
        }
        // The whole console text is compared, so a second complaint or a missing banner fails the
        // row as well.
        EXPECT_EQ(r.console, banner + c.said) << shown;
        EXPECT_EQ(r.status, c.status) << shown;
    }
}

// Levels and widths as whole numbers from 0 to 32767, leading zeros and all, by either
// spelling of the option; the part's name after the output file.
TEST(Options, LevelsAndNamesAsRead) {
    using rastlin::cli::readcommand;
    // A level given without a colon has no width of its own, and -1 marks that; 0 could not,
    // because "0:0" is a width that may be asked for.
    const struct {
        std::vector<std::string> options;
        std::int16_t level, width; // -1: the scale's
    } levels[] = {
        {{"--level", "32767"}, 32767, -1}, {{"--level", "000026"}, 26, -1},
        {{"--level=5:3"}, 5, 3},           {{"--level", "21:32767"}, 21, 32767},
        {{"--level", "0:0"}, 0, 0},        {{"--level=0000000001:00014"}, 1, 14},
    };
    const std::vector<std::string> six = {"in.bmp", "out.asc", "10", "26", "0", "0"};
    for (const auto& c : levels) {
        // The array holds pointers into the strings of the table and of `six`, both of which live
        // past the call. The name in front takes the place of argv[0]: "--level" "32767" gives 9
        // entries, "--level=5:3" gives 8.
        std::vector<const char*> argv{"rastlin"};
        for (const auto& a : c.options) {
            argv.push_back(a.c_str());
        }
        for (const auto& a : six) {
            argv.push_back(a.c_str());
        }
        const auto cl = readcommand(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(cl.problem, rastlin::messages::says::none) << c.options[0];
        // Has to stop the test when it fails, because the next lines read more[0], which an empty
        // list does not have.
        ASSERT_EQ(cl.more.size(), 1u) << c.options[0];
        EXPECT_EQ(cl.more[0].level, c.level) << c.options[0];
        EXPECT_EQ(cl.more[0].width, c.width) << c.options[0];
        EXPECT_TRUE(cl.options);
    }
    // The stem is what follows the last slash, up to its last dot: dir/logo.v2.asc loses only
    // .asc. A dot in a folder's name does not count, and neither does one that starts the file's
    // name, so .asc stays whole. An output that ends in a slash gives an empty stem.
    const std::pair<const char*, const char*> names[] = {
        {"logo.asc", "logo"}, {"dir/logo.v2.asc", "logo.v2"},
        {".asc", ".asc"},     {"dir.v1/logo", "logo"},
        {"x\\y.asc", "x\\y"}, // a backslash parts no folders here
        {"dir/", ""},         {"/dev/fd/3", "3"},
    };
    for (const auto& [output, stem] : names) {
        const char* argv[] = {"rastlin", "--part", "in.bmp", output, "1", "1", "0", "0"};
        const auto cl = readcommand(8, argv);
        EXPECT_EQ(rastlin::cli::namegiven(cl), stem) << output;
    }
    // An empty name, such as the stem of "dir/" above, still has to give a usable part name.
    EXPECT_EQ(rastlin::partname(""), "RASTLIN");
}

// What a part into a pipe or device that fails leaves, and what the run says: its name only
// once it is written.
TEST(Options, APartsFailuresSaySo) {
    fixture::scratch dir;
    const std::string bitmap = fixture::bmp({"##..#", ".##.."});
    fixture::writefile(dir / "in.bmp", bitmap);
    fixture::writefile(dir / "no.bmp", "not a bitmap");
    const std::string d = quote(dir.dir.string()), exe = quote(RASTLIN_EXE);
    // The program's status is kept in s before `wait`, which would replace it. The wait lets the
    // background cat finish, so that out.asc is complete when the test reads it.
    const std::string into = " in.bmp p 10 1 0 0; s=$?; wait; exit $s";
    // In the second row TMPDIR names a folder that was not made, so no temporary file can be
    // opened and the message names that folder. The pipe p is then left without a byte, and
    // out.asc stays empty.
    const struct {
        std::string line, said;
        int status;
    } cases[] = {
        // The copy out of the temporary file fails.
        {exe + " --part in.bmp /dev/full 10 1 0 0", line(rastlin::messages::says::writeerror), 253},
        {"mkfifo p; cat p >out.asc & TMPDIR=" + d + "/none " + exe + " --part" + into,
         line(rastlin::messages::says::notemp, dir.dir.string() + "/none"), 254},
        {exe + " --part no.bmp out.asc 10 1 0 0", line(rastlin::messages::says::notwindows), 255},
        {"mkfifo p; cat p >out.asc & TMPDIR= " + exe + " --part=n" + into, "Part name: N\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // mkfifo fails if the name exists, so the pipe of an earlier row has to go first. Removing
        // a name that is not there is no error.
        fs::remove(dir / "p");
        // Emptied for each row, so that a design found there afterwards was written by this run.
        fixture::writefile(dir / "out.asc", "");
        // The rows use names relative to the scratch folder, hence the cd. The parentheses make
        // the && cover the whole row; without them it would end at the row's first semicolon.
        const fixture::result r = fixture::shell("cd " + d + " && (" + c.line + ")");
        EXPECT_EQ(r.console, banner + c.said);
        EXPECT_EQ(r.status, c.status);
        // The library is given the name as typed, "n", while the console shows it as N: the change
        // to a part name happens inside the library as well.
        EXPECT_EQ(fixture::readfile(dir / "out.asc"),
                  c.status == 0
                      ? library(bitmap, {10, 1, 0, 0}, {rastlin::design::form::part, {}, "n", true})
                      : "");
    }
}

TEST(Options, SixArgumentsAreNeverOptions) {
    fixture::scratch dir;
    const std::string odd = (dir / "--part").string();
    // An input named like an option is an input, as it always was.
    fixture::result r = rastlin({"--part", (dir / "o.asc").string(), "10", "26", "0", "0"});
    // The message names --part as a missing input, which shows that the first argument was looked
    // for as a file and not read as an option.
    EXPECT_EQ(r.console, banner + line(rastlin::messages::says::noinput, "--part"));
    EXPECT_EQ(r.status, 254);
    // And after -- so is one among options.
    const std::string bitmap = fixture::bmp({"##..#"});
    fixture::writefile(dir / "--odd.bmp", bitmap);
    // Eight arguments, two more than the plain command has, so the leading ones are read as
    // options here.
    r = rastlin({"--part=x", "--", (dir / "--odd.bmp").string(), (dir / "o.asc").string(), "10",
                 "26", "0", "0"});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(fixture::readfile(dir / "o.asc"),
              library(bitmap, {10, 26, 0, 0}, {rastlin::design::form::part, {}, "x", true}));
}

TEST(Options, PartsAndLevelsAsTheLibraryWritesThem) {
    using rastlin::design;
    using rastlin::drawing;
    fixture::scratch dir;
    std::vector<std::string> rows(30, std::string(70, '.'));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // Row y starts at column (y * 7) % 5 and draws a pixel every 2 + y % 4 columns. Row 3
        // starts at 1 and steps by 5: columns 1, 6, 11 and on to 66. The step is at least 2, so no
        // two drawn pixels of a row touch, and the rows differ in their spacing.
        for (std::size_t x = (y * 7) % 5; x < 70; x += 2 + y % 4) {
            rows[y][x] = '#';
        }
    }
    const std::string bitmap = fixture::bmp(rows);
    fixture::writefile(dir / "in.bmp", bitmap);
    const std::string in = (dir / "in.bmp").string();
    // Level 26 is asked for without a width below, so its expected width is 10, the scale that the
    // runs pass.
    const drawing mask[] = {{21, 14}}, two[] = {{21, 14}, {26, 10}};
    struct tc {
        std::vector<std::string> options;
        std::string output; // the file's name, in the scratch folder
        design d;
        std::string note; // what follows the banner
    };
    // The design holds the part's name as given, and the note shows it as written: capitals, with
    // an underscore for each character that does not fit. The Ω gives one underscore although it
    // takes more than one byte, and the hyphen gives the other.
    const tc cases[] = {
        // Any option writes the copper level, 1, as copper.
        {{"--level", "21:14"}, "a.asc", {design::form::lines, mask, {}, true}, ""},
        {{"--level=21:14", "--level", "26"}, "b.asc", {design::form::lines, two, {}, true}, ""},
        {{"--part"},
         "my logo.v2.asc",
         {design::form::part, {}, "my logo.v2", true},
         "Part name: MY_LOGO_V2\n"},
        {{"--part=Ω-copper", "--level", "21:14"},
         "c.asc",
         {design::form::part, mask, "Ω-copper", true},
         "Part name: __COPPER\n"},
        {{"--"}, "d.asc", {design::form::lines, {}, {}, true}, ""},
        {{"--shapes"}, "e.asc", {design::form::lines, {}, {}, true, design::art::shapes}, ""},
        {{"--level", "21:14", "--shapes", "--level", "26"}, "f.asc",
         {design::form::lines, two, {}, true, design::art::shapes}, ""},
        {{"--shapes", "--part=S", "--level", "21:14"}, "g.asc",
         {design::form::part, mask, "S", true, design::art::shapes}, "Part name: S\n"},
    };
    for (const tc& c : cases) {
        std::vector<std::string> args = c.options;
        const std::string out = (dir / c.output).string();
        // Input, output and four numbers, in the order of the program's six arguments. The numbers
        // are the same as in the settings handed to the library below; a change to one needs the
        // other.
        for (const std::string& a : {in, out, std::string("10"), std::string("1"),
                                     std::string("-250"), std::string("400")}) {
            args.push_back(a);
        }
        const std::string want = library(bitmap, {10, 1, -250, 400}, c.d);
        fixture::result r = rastlin(args);
        EXPECT_EQ(r.status, 0) << c.output;
        EXPECT_EQ(r.console, banner + c.note) << c.output;
        // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not two whole
        // designs.
        EXPECT_TRUE(fixture::readfile(out) == want) << c.output;
        // The same bytes into a pipe, which cannot have the piece count filled in (a part
        // named after the output is now named after /dev/fd/3).
        args[args.size() - 5] = "/dev/fd/3";
        design piped = c.d;
        // Only a bare --part takes its name from the output. A name given after the equals sign,
        // as in --part=S, stays the same when the output changes.
        if (c.options == std::vector<std::string>{"--part"}) {
            piped.name = "3";
        }
        // The order of the redirections matters. Descriptor 3 first becomes the captured output,
        // and only then does standard output go to /dev/null, which keeps the banner and notes out
        // of the design. The other way round, 3 would lead to /dev/null too.
        r = rastlin(args, " 3>&1 >/dev/null");
        EXPECT_EQ(r.status, 0) << c.output;
        EXPECT_TRUE(r.console == library(bitmap, {10, 1, -250, 400}, piped))
            << c.output << ": " << r.console.size() << " bytes";
    }
}

TEST(Options, BadPreparationValuesSayWhatEachTakes) {
    using rastlin::messages::says;
    const std::string usage = line(says::usage);
    struct tc {
        std::string option;
        says problem;
        std::string wrong; // as the message names it
    };
    // A value that is not accepted is named alone, as 256 is, while a flag that takes no value and
    // an unknown option are named in full. A bare --threshold is refused although in.png follows
    // it: unlike --level, it does not take the next argument as its value.
    const tc cases[] = {
        {"--threshold=256", says::badthreshold, "256"},
        {"--threshold=-1", says::badthreshold, "-1"},
        {"--threshold=otsu", says::badthreshold, "otsu"},
        {"--threshold", says::novalue, "--threshold"},
        {"--dither=floyd", says::baddither, "floyd"},
        {"--invert=yes", says::badflag, "--invert=yes"},
        {"--mirror=1", says::badflag, "--mirror=1"},
        {"--trim=no", says::badflag, "--trim=no"},
        {"--transparent=maybe", says::badtransparent, "maybe"},
        {"--rotate=45", says::badrotate, "45"},
        {"--width=0", says::badwidth, "0"},
        {"--width=25cm", says::badwidth, "25cm"},
        {"--clean=some", says::badclean, "some"},
        {"--anchor=middle", says::badanchor, "middle"},
        {"--rotates=90", says::badoption, "--rotates=90"},
    };
    // A valid --invert stands in front, so the reading has to go on past a good option to reach
    // the bad one.
    for (const tc& c : cases) {
        const fixture::result r =
            rastlin({"--invert", c.option, "in.png", "out.asc", "10", "26", "0", "0"});
        EXPECT_EQ(r.console, banner + usage + line(c.problem, c.wrong)) << c.option;
        EXPECT_EQ(r.status, 255) << c.option;
    }
}

// Rows top row first, as an image holds them, as the bitmap file holds them: bottom first.
std::vector<std::string> filerows(std::vector<std::string> rows) {
    // Works on its own copy, so the caller's picture keeps its order and can be used again for the
    // other cases.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> turned(const std::vector<std::string>& rows) { // 90 degrees clockwise
    // Width and height change places: a picture of 10 by 4 becomes 10 rows of 4. The first row
    // gives the width for all, so there has to be one, and the rest must be as long.
    std::vector<std::string> t(rows[0].size(), std::string(rows.size(), '.'));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[0].size(); ++x) {
            // Column x, read from the bottom up, becomes row x. With 4 rows, the top left pixel
            // goes to row 0, column 3, the top right corner, and the bottom left one to row 0,
            // column 0.
            t[x][rows.size() - 1 - y] = rows[y][x];
        }
    }
    return t;
}

// Any image file, prepared, gives the design of the 1-bit bitmap it stands for.
TEST(Options, ImagesConvertAsTheirBitmaps) {
    fixture::scratch dir;
    // Besides drawn and clear pixels there are blanks, which stand for transparent ones. They tell
    // the two kinds of inversion below apart.
    const std::vector<std::string> art = {"##..####..", "#.......##", "..#### ..#", "#  ..#.#.."};
    std::vector<std::string> negative = art;
    // Inverting an image swaps drawn and clear but leaves transparent pixels undrawn: "#  ..#.#.."
    // becomes ".  ##.#.##".
    for (std::string& r : negative) {
        for (char& c : r) {
            c = c == '#' ? '.' : c == '.' ? '#' : c;
        }
    }
    // Every bit of a bitmap inverted: its clear pixels, transparent or not, drawn.
    std::vector<std::string> flipped = art;
    // A 1-bit bitmap has no transparency, so the blanks were stored as clear and come out drawn:
    // "#  ..#.#.." becomes ".####.#.##".
    for (std::string& r : flipped) {
        for (char& c : r) {
            c = c == '#' ? '.' : '#';
        }
    }
    std::vector<std::string> mirrored = art;
    for (std::string& r : mirrored) {
        std::reverse(r.begin(), r.end());
    }
    struct tc {
        std::string name, file;
        std::vector<std::string> options, drawn;
    };
    const tc cases[] = {
        {"grey.png", images::png(art, 1), {"--threshold=127"}, art},
        {"rgba.png", images::png(art, 4), {"--threshold=127"}, art},
        {"rgb.bmp", images::write(images::kind::bmp, art, 3), {"--threshold=127"}, art},
        {"logo.gif", images::gif(art), {"--threshold=127"}, art},
        {"inverted.png", images::png(art, 4), {"--threshold=127", "--invert"}, negative},
        {"turned.png", images::png(art, 1), {"--threshold=127", "--rotate=90"}, turned(art)},
        {"mirrored.png", images::png(art, 1), {"--threshold=127", "--mirror"}, mirrored},
        // A 1-bit BMP's 1 bits, whatever the palette; only inverting and the like apply.
        {"mono.bmp", fixture::bmp(filerows(art)), {"--invert", "--threshold=3"}, flipped},
    };
    for (const tc& c : cases) {
        fixture::writefile(dir / c.name, c.file);
        std::vector<std::string> args = c.options;
        for (const std::string& a : {(dir / c.name).string(), (dir / "out.asc").string(),
                                     std::string("10"), std::string("26"), std::string("-40"),
                                     std::string("300")}) {
            args.push_back(a);
        }
        const fixture::result r = rastlin(args);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.console;
        // The level is reported only where it was used. The 1-bit bitmap is given --threshold=3
        // too, but nothing is said about it.
        EXPECT_EQ(r.console, banner + (c.name == "mono.bmp" ? "" : "Threshold: 127\n")) << c.name;
        // The expected design comes from a 1-bit bitmap drawn by hand, with the default
        // description: preparing an image changes its pixels and not the kind of design written.
        EXPECT_TRUE(fixture::readfile(dir / "out.asc") ==
                    library(fixture::bmp(filerows(c.drawn)), {10, 26, -40, 300}, {}))
            << c.name;
    }
}

// The automatic level, said as the core finds it, and the one the bitmap is made with.
TEST(Options, AutomaticThresholdIsSaid) {
    fixture::scratch dir;
    const std::vector<std::string> art = {"3333377777", "3377777733", "7733333377"};
    const std::string file = images::png(art, 1);
    fixture::writefile(dir / "a.png", file);
    rastlin::picture image;
    rastlin::memorysource in(
        {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    // Stops the test if the image cannot be read, since a level worked out from it would mean
    // nothing.
    ASSERT_EQ(rastlin::imagefile::decode(in, image).problem, rastlin::messages::says::none);
    // The expected level is worked out by the library's own function and not written down as a
    // number. The test holds the program to saying and using that level; it does not judge the
    // level itself.
    const int level = rastlin::autolevel(image, true);
    const fixture::result r = rastlin({"--threshold=auto", (dir / "a.png").string(),
                                       (dir / "a.asc").string(), "10", "26", "0", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, banner + "Threshold: " + std::to_string(level) + " (automatic)\n");
    // At that level, by hand, the same design.
    const fixture::result same = rastlin({"--threshold=" + std::to_string(level),
                                          (dir / "a.png").string(), (dir / "b.asc").string(), "10",
                                          "26", "0", "0"});
    EXPECT_EQ(same.status, 0);
    // Both runs differ only in how the level was given, so equal files show that the level said is
    // the one used.
    EXPECT_EQ(fixture::readfile(dir / "a.asc"), fixture::readfile(dir / "b.asc"));
}

// Whatever refuses the image or its preparation leaves the output as it was; without an
// option an image is no bitmap, as ever.
TEST(Options, RefusedImagesLeaveTheOutputUntouched) {
    using rastlin::messages::says;
    fixture::scratch dir;
    const std::string png = images::png({"#..#", ".##."}, 1);
    std::string huge = png;
    // In a PNG, bytes 16 to 23 hold the width and height, high byte first. 0x4e20 is 20000, so the
    // header now claims 400 million pixels over the data of a tiny image. The length 8 is spelled
    // out because the text starts with a zero byte, where a plain C string would end. The header's
    // checksum is not renewed, yet the size is what gets reported.
    huge.replace(16, 8, std::string("\0\0\x4e\x20\0\0\x4e\x20", 8));
    struct tc {
        std::string name, file;
        std::vector<std::string> options, offsets;
        std::string said;
        int status;
    };
    // Each row is refused for a different reason: no image at all, an image short of its last 20
    // bytes, one too large, one whose anchor and offsets put it out of range, and an image given
    // without options. The last has only the six arguments, so it is treated as a bitmap.
    const tc cases[] = {
        {"design.asc", "!PADS-POWERPCB-V2.1-MILS!\n", {"--invert"}, {"0", "0"},
         line(says::notimage), 255},
        {"cut.png", png.substr(0, png.size() - 20), {"--invert"}, {"0", "0"}, line(says::cutimage),
         253},
        {"huge.png", huge, {"--trim"}, {"0", "0"}, line(says::bigimage), 255},
        {"far.png", png, {"--anchor=top-right", "--threshold=127"}, {"-32768", "-32768"},
         line(says::offsetsrange), 255},
        {"plain.png", png, {}, {"0", "0"}, line(says::notwindows), 255},
    };
    // The input files stay in the folder after their row; design.asc and plain.png are used again
    // below the loop.
    for (const tc& c : cases) {
        fixture::writefile(dir / c.name, c.file);
        // Written anew for each row, since a run may have emptied it.
        fixture::writefile(dir / "old.asc", "an older design\n");
        std::vector<std::string> args = c.options;
        for (const std::string& a : {(dir / c.name).string(), (dir / "old.asc").string(),
                                     std::string("10"), std::string("26"), c.offsets[0],
                                     c.offsets[1]}) {
            args.push_back(a);
        }
        const fixture::result r = rastlin(args);
        EXPECT_EQ(r.console, banner + c.said) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        // The six arguments alone empty the output before the header is read, as ever.
        EXPECT_EQ(fixture::readfile(dir / "old.asc"), c.options.empty() ? "" : "an older design\n")
            << c.name;
    }
    // A bitmap named as the output of an image is refused, as for swapped names.
    fixture::writefile(dir / "keep.bmp", fixture::bmp({"#."}));
    const fixture::result r = rastlin({"--invert", (dir / "design.asc").string(),
                                       (dir / "keep.bmp").string(), "10", "26", "0", "0"});
    EXPECT_EQ(r.console, banner + line(says::notimage));
    // The input is a readable image this time, so the refusal can only come from the output's
    // name. The status differs accordingly: 254, not the 255 of a bad input.
    const fixture::result s = rastlin({"--invert", (dir / "plain.png").string(),
                                       (dir / "keep.bmp").string(), "10", "26", "0", "0"});
    EXPECT_EQ(s.status, 254);
    // Checked once after both runs, so neither of them may have changed a byte of the bitmap.
    EXPECT_EQ(fixture::readfile(dir / "keep.bmp"), fixture::bmp({"#."}));
}

} // namespace
