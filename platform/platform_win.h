// What the Windows platform file decides on its own, visible to its tests.
#pragma once

#include <string>

namespace rastlin::platform::win {

// The name handed to the system for `name` (UTF-8): as it is while it and its full path
// are short, else the full path in the \\?\ form, which has no length limit.
std::wstring syspath(const char* name);

// Whether the console is the program's own, as after a double-click or a drop: no other
// process shares it, it has a window, standard input and output are that console (not a
// pipe, a file or NUL), and no Unix shell (under Wine) stands behind it unseen.
bool ownconsole(unsigned long processes, bool window, bool inconsole, bool outconsole, bool wine);

// How a start goes: whether the program gets its arguments (else its name alone, so that
// it shows how it is used and does nothing) and whether the note follows its run.
struct start {
    bool arguments;
    bool note;
    bool operator==(const start&) const = default;
};

// The start on a console of the program's own (`own`) or not, for a whole command or not.
start startup(bool own, bool whole);

} // namespace rastlin::platform::win
