// Running the built programs through the shell, for the suites that test them whole.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace fixture {

#ifdef RASTLIN_VERSION
// What the command line prints first, every time, with the version it was built as.
const std::string banner =
    "RASTLIN: Used to convert images into Pads PCB format.\n"
    "RASTLIN " RASTLIN_VERSION
    " by the RASTLIN developers; report problems on the project's issue tracker.\n"
    "If you like it, or have questions, drop me an email.\n"
    "\n";
#endif

// `s` as one shell word.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

struct result {
    std::string console; // standard output
    int status;          // the exit status, or 1000 + the signal that ended the command
};

inline result shell(const std::string& cmd) {
    std::FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) {
        out.append(buf, n);
    }
    const int st = ::pclose(p);
    return {out, WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st)};
}

// Wine now and then fails to start a program while others start beside it: `wine` ends
// with status 1 before the program has written a byte (ours always write something first,
// or end with another status), or cmd says "ShellExecuteEx failed". Such a run tells
// nothing about the program, so it is started again, a few times, and said so on stderr.
inline bool winelost(const result& r) {
    return (r.status == 1 && r.console.empty()) ||
           r.console.find("ShellExecuteEx failed") != std::string::npos;
}
inline result wineshell(const std::string& cmd) {
    result r = shell(cmd);
    for (int again = 0; again < 4 && winelost(r); ++again) {
        std::fprintf(stderr, "Wine lost a start; starting again: %s\n", cmd.c_str());
        r = shell(cmd);
    }
    return r;
}

} // namespace fixture
