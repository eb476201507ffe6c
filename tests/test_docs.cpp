// The README's table of messages and statuses is the program's own: every failure once,
// with its exact text and status.
#include "fixture.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

TEST(Docs, ReadmeTableOfMessagesIsTheProgramsOwn) {
    const std::string readme = fixture::readfile(std::string(RASTLIN_SOURCE) + "/README.md");
    const std::size_t at = readme.find("## Messages and exit status");
    ASSERT_NE(at, std::string::npos);
    std::istringstream lines(readme.substr(at));
    std::map<std::string, int> documented; // message as in messages.h -> status
    bool intable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("|", 0) != 0) {
            if (intable) {
                break;
            }
            continue;
        }
        intable = true;
        // | condition | message | status |
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            cells.push_back(cell.substr(cell.find_first_not_of(' ')));
            cells.back().erase(cells.back().find_last_not_of(' ') + 1);
        }
        ASSERT_GE(cells.size(), 3u) << line;
        std::string message = cells[1];
        if (message == "message" || message.rfind("---", 0) == 0 || message == "none") {
            continue;
        }
        if (message == "the usage text") {
            message = rastlin::messages::of(rastlin::messages::says::usage).text;
        } else if (message.rfind("the help text", 0) == 0) {
            message = rastlin::messages::of(rastlin::messages::says::help).text;
        } else {
            ASSERT_TRUE(message.size() > 2 && message.front() == '`' && message.back() == '`')
                << line;
            message = message.substr(1, message.size() - 2);
            for (const std::string name : {"<NAME>", "<OPTION>", "<VALUE>"}) {
                if (const auto at = message.find(name); at != std::string::npos) {
                    message.replace(at, name.size(), "<%s>");
                }
            }
        }
        EXPECT_TRUE(documented.emplace(message, std::stoi(cells[2])).second) << "twice: " << line;
    }
    for (const auto& l : rastlin::messages::lines) {
        if (l.what == rastlin::messages::says::none) {
            continue;
        }
        const auto it = documented.find(l.text);
        ASSERT_NE(it, documented.end()) << "not in the README: " << l.text;
        EXPECT_EQ(it->second, l.status) << l.text;
        documented.erase(it);
    }
    for (const auto& [message, status] : documented) {
        ADD_FAILURE() << "the README has a message the program never gives: " << message;
    }
}

} // namespace
