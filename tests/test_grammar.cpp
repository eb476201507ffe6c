// Every record the converter writes, held to the field layouts that PADS's readers and
// writers are known to use (gathered apart from this program, field by field, for each
// format version): the version line, LINES items and their pieces, a decal's 9-field
// header (V3.0 on), its pieces, terminals and pad stacks, the part type and the 12-field
// part line (V3.0 on). The grammar here is written from those layouts, not from the
// writer: words parted by blanks, as the readers split them.
#include "cli.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using words = std::vector<std::string>;

words split(const std::string& line) {
    std::istringstream in(line);
    words w;
    for (std::string s; in >> s;) {
        w.push_back(s);
    }
    return w;
}

bool integer(const std::string& s) {
    long long v;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && p == s.data() + s.size();
}

long long value(const std::string& s) {
    EXPECT_TRUE(integer(s)) << s;
    return integer(s) ? std::stoll(s) : 0;
}

// The format's version, from "!PADS-POWERPCB-V5.0-MILS!": 5.0 as 50, 2.1 as 21.
int version(const std::string& tag) {
    const std::size_t v = tag.find("-V"), dash = tag.find('-', v + 2);
    const std::string n = tag.substr(v + 2, dash - v - 2);
    const std::size_t dot = n.find('.');
    return std::stoi(n.substr(0, dot)) * 10 +
           (dot == std::string::npos ? 0 : std::stoi(n.substr(dot + 1)));
}

const std::set<std::string> lines2d = {"OPEN", "CLOSED", "CIRCLE"};
const std::set<std::string> copper = {"COPOPN", "COPCLS", "COPCIR", "COPCUT"};

bool copperlevel(long long level) {
    return level >= 1 && level <= 20;
}

// What a design holds, as the grammar read it.
struct reading {
    int version = 0;
    std::vector<std::string> sections;
    // Every piece: its type and level, the item's type ("" in a decal).
    struct piece {
        std::string item, type;
        long long level;
    };
    std::vector<piece> pieces;
    int terminals = 0, stacks = 0, parttypes = 0, parts = 0;
};

// Reads `text` record by record into `r` and fails the test at the first record that
// breaks its layout; `what` names the design in each failure.
void grammar(const std::string& text, const std::string& what, reading& r) {
    SCOPED_TRACE(what);
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            EXPECT_EQ(l.find('\r'), std::string::npos);
            lines.push_back(l);
        }
    }
    std::size_t i = 0;
    // The next line that says something: not blank, not a remark.
    const auto next = [&]() -> words {
        while (i < lines.size()) {
            words w = split(lines[i++]);
            if (!w.empty() && w[0] != "*REMARK*") {
                return w;
            }
        }
        return {};
    };
    words w = next();
    EXPECT_EQ(w.size(), 6u);
    EXPECT_TRUE(!w.empty() && w[0].starts_with("!PADS-POWERPCB-V") && w[0].ends_with("-MILS!"))
        << lines[0];
    if (w.empty()) {
        return;
    }
    r.version = version(w[0]);
    EXPECT_EQ(lines[0].substr(w[0].size()), " DESIGN DATABASE ASCII FILE 1.0");
    std::set<std::string> decals, types;
    std::string section;
    for (w = next(); !w.empty(); w = next()) {
        const std::string at = "line " + std::to_string(i) + ": " + lines[i - 1];
        if (w[0].front() == '*') {
            section = w[0];
            r.sections.push_back(section);
            if (section == "*END*") {
                EXPECT_EQ(next(), words{}) << "after *END*";
                break;
            }
            continue;
        }
        // A piece: PIECETYPE CORNERS WIDTH [LINESTYLE] LEVEL [PINNUM], LINESTYLE from
        // V9.4 on, then one corner a line, X Y. 2D lines in a LINES item, copper in a
        // COPPER item.
        const auto piece = [&](const std::string& item) {
            const words p = next();
            const std::size_t fields = r.version >= 94 ? 5 : 4;
            ASSERT_GE(p.size(), fields) << at;
            ASSERT_LE(p.size(), fields + 1) << at;
            ASSERT_TRUE(lines2d.contains(p[0]) || copper.contains(p[0])) << p[0];
            if (item == "LINES") {
                EXPECT_TRUE(lines2d.contains(p[0])) << "a LINES item of " << p[0];
            } else if (item == "COPPER") {
                EXPECT_TRUE(copper.contains(p[0])) << "a COPPER item of " << p[0];
            }
            const long long corners = value(p[1]);
            EXPECT_GE(corners, 2);
            EXPECT_GE(value(p[2]), 0);
            const long long level = value(p[fields - 1]);
            r.pieces.push_back({item, p[0], level});
            for (long long k = 0; k < corners; ++k) {
                const words c = next();
                EXPECT_EQ(c.size(), 2u) << "a corner, X Y";
                for (const auto& x : c) {
                    EXPECT_TRUE(integer(x)) << x;
                }
            }
        };
        if (section == "*LINES*") {
            // NAME TYPE XLOC YLOC PIECES [FLAGS] [TEXTS] [SIGNAL]
            ASSERT_GE(w.size(), 5u) << at;
            ASSERT_LE(w.size(), 8u) << at;
            EXPECT_TRUE(w[1] == "LINES" || w[1] == "COPPER") << at;
            EXPECT_TRUE(integer(w[2]) && integer(w[3])) << at;
            for (long long k = value(w[4]); k > 0; --k) {
                piece(w[1]);
            }
        } else if (section == "*PARTDECAL*") {
            // V3.0 on, in every writer and reader: NAME UNITS X Y PIECES TERMINALS STACKS
            // TEXT LABELS. KiCad's importer takes no shorter line.
            EXPECT_GE(r.version, 30);
            ASSERT_EQ(w.size(), 9u) << at;
            EXPECT_LE(w[0].size(), 16u) << "a name past the older limit";
            decals.insert(w[0]);
            for (std::size_t k = 2; k < 9; ++k) {
                EXPECT_TRUE(integer(w[k])) << at;
            }
            EXPECT_EQ(w[7], "0") << "texts";
            EXPECT_EQ(w[8], "0") << "labels";
            for (long long k = value(w[4]); k > 0; --k) {
                piece("");
            }
            // Terminals: T X Y NAMEX NAMEY PINNUMBER, as real files have them: the T
            // before X, with or without a blank.
            const long long terminals = value(w[5]), stacks = value(w[6]);
            EXPECT_GE(terminals, 1) << "every writer gives a decal a terminal";
            for (long long k = 0; k < terminals; ++k) {
                words t = next();
                ASSERT_FALSE(t.empty());
                ASSERT_EQ(t[0].front(), 'T') << lines[i - 1];
                if (t[0] == "T") {
                    t.erase(t.begin());
                } else {
                    t[0].erase(0, 1);
                }
                ASSERT_EQ(t.size(), 5u) << lines[i - 1];
                for (const auto& x : t) {
                    EXPECT_TRUE(integer(x)) << lines[i - 1];
                }
                ++r.terminals;
            }
            // Pad stacks: PAD PIN LINES, then LINES lines LEVEL SIZE SHAPE ...: -2 the
            // top, -1 the inner layers, 0 the bottom. Every writer gives one PAD 0 n.
            EXPECT_GE(stacks, 1);
            bool defaultstack = false;
            for (long long k = 0; k < stacks; ++k) {
                const words s = next();
                ASSERT_EQ(s.size(), 3u) << lines[i - 1];
                EXPECT_EQ(s[0], "PAD");
                defaultstack = defaultstack || s[1] == "0";
                std::set<std::string> levels;
                for (long long n = value(s[2]); n > 0; --n) {
                    const words l = next();
                    ASSERT_GE(l.size(), 3u) << lines[i - 1];
                    levels.insert(l[0]);
                    // No copper from the pads: a size of 0 everywhere.
                    EXPECT_EQ(l[1], "0") << "a pad with copper: " << lines[i - 1];
                }
                EXPECT_EQ(levels, (std::set<std::string>{"-2", "-1", "0"}));
                ++r.stacks;
            }
            EXPECT_TRUE(defaultstack) << "no PAD 0 stack";
        } else if (section == "*PARTTYPE*") {
            // NAME DECAL UNITS LOGICFAMILY GATES SIGNALS PINS FLAGS [ECO]; UNITS is gone
            // from V2007 on.
            ASSERT_GE(w.size(), 8u) << at;
            ASSERT_LE(w.size(), 9u) << at;
            EXPECT_TRUE(decals.contains(w[1])) << "part type of an undefined decal: " << at;
            EXPECT_TRUE(w[2] == "I" || w[2] == "M") << at;
            for (std::size_t k = 4; k < 8; ++k) {
                EXPECT_TRUE(integer(w[k])) << at;
            }
            // No gates, signals or pins: no lines of them follow.
            EXPECT_EQ(w[4], "0");
            EXPECT_EQ(w[5], "0");
            EXPECT_EQ(w[6], "0");
            types.insert(w[0]);
            ++r.parttypes;
        } else if (section == "*PART*") {
            // V3.0 on: REFDES PARTTYPE X Y ORI GLUE MIRROR ALT CLUSTERID CLUSTERATTR
            // BROTHERID LABELS. The pre-3.0 grammar of the fab translator skips a shorter
            // line; pcb-rnd needs ALT after MIRROR.
            ASSERT_EQ(w.size(), 12u) << at;
            EXPECT_TRUE(types.contains(w[1])) << "part of an undefined part type: " << at;
            EXPECT_TRUE(integer(w[2]) && integer(w[3]) && integer(w[4])) << at;
            EXPECT_TRUE(w[5] == "U" || w[5] == "G") << at;
            EXPECT_TRUE(w[6] == "N" || w[6] == "M") << at;
            for (std::size_t k = 7; k < 12; ++k) {
                EXPECT_TRUE(integer(w[k])) << at;
            }
            EXPECT_EQ(w[11], "0") << "labels, whose lines would follow";
            ++r.parts;
        } else {
            ADD_FAILURE() << "outside any section we know: " << at;
        }
    }
    EXPECT_FALSE(r.sections.empty());
    EXPECT_EQ(r.sections.empty() ? "" : r.sections.back(), "*END*");
}

// The design the command line writes for `options` and `level` (scale 10, at 1000, -500).
std::string written(const std::vector<std::string>& options, const std::string& bitmap,
                    const std::string& level) {
    fixture::scratch dir;
    fixture::writefile(dir / "in.bmp", bitmap);
    const std::string in = (dir / "in.bmp").string(), out = (dir / "d.asc").string();
    std::vector<const char*> argv{"rastlin"};
    for (const auto& o : options) {
        argv.push_back(o.c_str());
    }
    for (const char* a : {in.c_str(), out.c_str(), "10", level.c_str(), "1000", "-500"}) {
        argv.push_back(a);
    }
    std::ostringstream console;
    EXPECT_EQ(rastlin::cli::run(static_cast<int>(argv.size()), argv.data(), console), 0);
    return fixture::readfile(out);
}

TEST(Grammar, EveryRecordAsItsReadersLayItOut) {
    const std::string example = fixture::readfile(RASTLIN_EXAMPLE);
    const std::string blank = fixture::bmp({"....", "...."});
    const struct {
        const char* what;
        std::vector<std::string> options;
        const std::string& bitmap;
        std::string level;
        int version; // the strictest reader takes V5.0 or later; LINESTYLE comes at V9.4
        bool copper; // copper levels as copper
    } cases[] = {
        {"six arguments on copper", {}, example, "1", 21, false},
        {"loose lines of several levels",
         {"--level", "21:14", "--level", "26"},
         example,
         "1",
         21,
         true},
        {"a part on silkscreen", {"--part"}, example, "26", 50, true},
        {"a part on copper with mask and silkscreen",
         {"--part=LOGO", "--level", "21:14", "--level", "26", "--level", "2:6"},
         example,
         "1",
         50,
         true},
        {"a part on level 0 and 20", {"--part", "--level", "20:3"}, example, "0", 50, true},
        {"a part with no pieces", {"--part"}, blank, "1", 50, true},
    };
    for (const auto& c : cases) {
        reading r;
        grammar(written(c.options, c.bitmap, c.level), c.what, r);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.version, c.version);
        const bool part = r.version >= 30;
        EXPECT_EQ(std::find(r.sections.begin(), r.sections.end(), "*MISC*"), r.sections.end());
        if (part) {
            EXPECT_EQ(r.sections,
                      (std::vector<std::string>{"*PARTDECAL*", "*PARTTYPE*", "*PART*", "*END*"}));
            EXPECT_EQ(r.terminals, 1);
            EXPECT_EQ(r.stacks, 1);
            EXPECT_EQ(r.parttypes, 1);
            EXPECT_EQ(r.parts, 1);
        } else {
            EXPECT_EQ(r.sections, (std::vector<std::string>{"*LINES*", "*END*"}));
        }
        EXPECT_EQ(r.pieces.empty(), &c.bitmap == &blank);
        // Copper exactly on the copper levels, where asked for; 2D lines elsewhere.
        for (const auto& p : r.pieces) {
            const bool cu = c.copper && copperlevel(p.level);
            EXPECT_EQ(p.type, cu ? "COPOPN" : "OPEN") << "level " << p.level;
            if (!part) {
                EXPECT_EQ(p.item, cu ? "COPPER" : "LINES") << "level " << p.level;
            }
        }
    }
}

} // namespace
