// Every table of messages in the repository is the program's own (programs/common/messages.h):
// every message once, with its exact text and status, and the 8-bit status where a document
// gives it. The documents' claims about cut files hold for the program.
#include "fixture.h"
#include "memio.h"
#include "messages.h"
#include "rastlin.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rastlin::messages::says;

std::string document(const std::string& name) {
    const std::string text = fixture::readfile(std::string(RASTLIN_SOURCE) + "/" + name);
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

// The part of `text` from `from` up to the first `to` after it.
std::string section(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t end = text.find(to, at + from.size());
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A document's table: each message (as in messages.h, "%s" for the file name) with its
// status, and the 8-bit status where the document gives one.
struct entry {
    int status;
    int shown = -1;
};
using table = std::map<std::string, entry>;

void add(table& t, const std::string& where, std::string message, entry e) {
    for (const std::string name : {"<NAME>", "<OPTION>", "<VALUE>"}) {
        if (const auto at = message.find(name); at != std::string::npos) {
            message.replace(at, name.size(), "<%s>");
        }
    }
    EXPECT_TRUE(t.emplace(message, e).second) << where << " gives this message twice: " << message;
}

// Every line of the program's table, but success, once in `t`, with its status.
void holds(const std::string& where, table t) {
    for (const auto& l : rastlin::messages::lines) {
        if (l.what == says::none) {
            continue;
        }
        const auto it = t.find(l.text);
        if (it == t.end()) {
            ADD_FAILURE() << where << " lacks: " << l.text;
            continue;
        }
        EXPECT_EQ(it->second.status, l.status) << where << ": " << l.text;
        if (it->second.shown >= 0) {
            EXPECT_EQ(it->second.shown, l.status & 0xff) << where << ": " << l.text;
        }
        t.erase(it);
    }
    for (const auto& [message, e] : t) {
        ADD_FAILURE() << where << " has a message the program never gives: " << message;
    }
}

std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(" \t\n"));
    s.erase(s.find_last_not_of(" \t\n") + 1);
    return s;
}

const std::string usage = rastlin::messages::of(says::usage).text;
const std::string help = rastlin::messages::of(says::help).text;

TEST(Docs, ReadmeTableOfMessagesIsTheProgramsOwn) {
    std::istringstream lines(section(document("README.md"), "## Messages and exit status", "\n## "));
    table t;
    bool intable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("|", 0) != 0) {
            if (intable) {
                break;
            }
            continue;
        }
        intable = true;
        // | condition | message | status (as the shell shows it) |
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            cells.push_back(trimmed(cell));
        }
        ASSERT_GE(cells.size(), 3u) << line;
        std::string message = cells[1];
        if (message == "message" || message.rfind("---", 0) == 0) {
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(cells[2], m, std::regex(R"((-?\d+)(?: \((\d+)\))?)"))) << line;
        const entry e{std::stoi(m[1]), m[2].matched ? std::stoi(m[2]) : -1};
        if (message == "none") {
            EXPECT_EQ(e.status, 0) << line;
            continue;
        }
        if (message == "the usage text") {
            message = usage;
        } else if (message.rfind("the help text", 0) == 0) {
            message = help;
        } else {
            ASSERT_TRUE(message.size() > 2 && message.front() == '`' && message.back() == '`')
                << line;
            message = message.substr(1, message.size() - 2);
        }
        add(t, "README.md", message, e);
    }
    holds("README.md", t);
}

// man/rastlin.1: under EXIT STATUS AND MESSAGES, each status a .TP paragraph
// (".BR \-1 " (255)""), its messages in \(lq \(rq quotes, "the usage text" for the usage.
TEST(Docs, ManualPageTableOfMessagesIsTheProgramsOwn) {
    std::istringstream lines(
        section(document("man/rastlin.1"), ".SH EXIT STATUS AND MESSAGES", "\n.PP"));
    table t;
    std::optional<entry> current;
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".TP") {
            tag = true;
            continue;
        }
        std::smatch m;
        if (tag) {
            tag = false;
            ASSERT_TRUE(std::regex_match(line, m, std::regex(R"re(\.BR? (\\-)?(\d+)(?: " \((\d+)\)")?)re")))
                << line;
            current = entry{(m[1].matched ? -1 : 1) * std::stoi(m[2]),
                            m[3].matched ? std::stoi(m[3]) : -1};
            continue;
        }
        if (!current) {
            continue;
        }
        if (line.find("the usage text") != std::string::npos) {
            add(t, "man/rastlin.1", usage, *current);
        }
        if (line.find("the help text") != std::string::npos) {
            add(t, "man/rastlin.1", help, *current);
        }
        const std::regex quote(R"(\\\(lq(.*?)\\\(rq)");
        for (auto i = std::sregex_iterator(line.begin(), line.end(), quote);
             i != std::sregex_iterator(); ++i) {
            add(t, "man/rastlin.1", std::regex_replace((*i)[1].str(), std::regex(R"(\\-)"), "-"),
                *current);
        }
    }
    holds("man/rastlin.1", t);
}

// windows/manual.html: the table under "Exit status and messages", rows of status (spanning
// the rows of its messages), message, meaning.
TEST(Docs, WindowsManualTableOfMessagesIsTheProgramsOwn) {
    const std::string html =
        section(document("windows/manual.html"), "<h2 id=\"status\">", "</table>");
    const std::regex row(R"(<tr>([\s\S]*?)</tr>)"), cell(R"(<td[^>]*>([\s\S]*?)</td>)");
    table t;
    int status = 0;
    for (auto r = std::sregex_iterator(html.begin(), html.end(), row); r != std::sregex_iterator();
         ++r) {
        const std::string tr = (*r)[1];
        std::vector<std::string> cells;
        for (auto c = std::sregex_iterator(tr.begin(), tr.end(), cell);
             c != std::sregex_iterator(); ++c) {
            std::string text = trimmed((*c)[1]);
            text = std::regex_replace(text, std::regex("&lt;"), "<");
            text = std::regex_replace(text, std::regex("&gt;"), ">");
            text = std::regex_replace(text, std::regex("&amp;"), "&");
            cells.push_back(text);
        }
        if (cells.empty()) {
            continue; // the heading
        }
        ASSERT_TRUE(cells.size() == 2 || cells.size() == 3) << tr;
        if (cells.size() == 3) {
            status = std::stoi(cells[0]);
            cells.erase(cells.begin());
        }
        if (cells[0] == "(none)") {
            EXPECT_EQ(status, 0);
        } else if (cells[0] == "Usage: ...") {
            add(t, "windows/manual.html", usage, {status});
        } else if (cells[0] == "Usage: ... with the options") {
            add(t, "windows/manual.html", help, {status});
        } else {
            add(t, "windows/manual.html", cells[0], {status});
        }
    }
    holds("windows/manual.html", t);
}

// windows/README.txt lists the statuses, each with what gives it in words, and leaves the
// messages to manual.html: every status the program ends with, and no other.
TEST(Docs, WindowsReadmeStatusesAreTheProgramsOwn) {
    std::istringstream lines(section(document("windows/README.txt"), "Exit status\n", "\n\n%"));
    std::set<int> documented, program;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"(  (-?\d+) +\S.*)"))) {
            EXPECT_TRUE(documented.insert(std::stoi(m[1])).second) << line;
        }
    }
    for (const auto& l : rastlin::messages::lines) {
        program.insert(l.status);
    }
    EXPECT_EQ(documented, program);
}

// The manual page says where a file cut inside its headers stops being refused by each
// header test; the program agrees, byte for byte.
TEST(Docs, ManualPageCutHeadersAsTheProgramReadsThem) {
    // Lines joined, so that the paragraph may be wrapped anywhere.
    const std::string page = std::regex_replace(document("man/rastlin.1"), std::regex("\n"), " ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        page, m,
        std::regex(R"(cut to fewer than (\d+) bytes .*?Not Windows 3\.0 format!\\\(rq, to (\d+) to (\d+) bytes .*?Not a black and white \(1 bit per pixel\) image!\\\(rq, each with an empty output; cut to (\d+) bytes or more)")))
        << "the manual page's paragraph on cut headers";
    const int notwindows = std::stoi(m[1]), from = std::stoi(m[2]), to = std::stoi(m[3]),
              passes = std::stoi(m[4]);
    EXPECT_EQ(from, notwindows);
    EXPECT_EQ(to + 1, passes);
    const std::string good = fixture::bmp({"#..#", ".##."});
    for (std::size_t n = 0; n <= 54; ++n) {
        fixture::bytesource in(std::string_view(good).substr(0, n));
        fixture::bytesink out;
        const rastlin::fault f = rastlin::convert(in, out, {1, 1, 0, 0});
        const rastlin::fault want = n < static_cast<std::size_t>(notwindows) ? rastlin::fault::notwindows
                                    : n < static_cast<std::size_t>(passes)   ? rastlin::fault::notmono
                                                                             : rastlin::fault::readerror;
        EXPECT_EQ(f, want) << "cut to " << n << " bytes";
        EXPECT_EQ(out.text, n < static_cast<std::size_t>(passes) ? "" : fixture::prologue) << n;
    }
}

} // namespace
