// The command line's options, read before its six arguments: --part[=NAME], --level
// LEVEL[:WIDTH] (repeatable), --shapes, the preparation options (--threshold=..., --invert,
// ..., each read by the preparation stage's own reader), -- and --help. A command of exactly
// six arguments is never read for options, so every call of the six arguments alone
// behaves as it always has.
#pragma once

#include "messages.h"
#include "rastlin.h"
#include "rastlin_prepare.h"

#include <optional>
#include <string_view>
#include <vector>

namespace rastlin::cli {

struct commandline {
    // none, help, or what is wrong with the command (usage, badoption, novalue, badlevel,
    // badname, or a preparation option's value: badthreshold ... badanchor), and the
    // argument that is wrong (for a preparation option, its value).
    messages::says problem = messages::says::none;
    const char* wrong = "";
    const char* const* args = nullptr; // args[1] to args[6]: the six arguments
    design::form shape = design::form::lines;
    std::optional<std::string_view> name; // --part=NAME
    std::vector<drawing> more;           // --level, in the order given
    // Whether any option came before the six arguments, -- included: such a command
    // writes copper levels as copper (design::copper), the six arguments alone never.
    bool options = false;
    bool prepares = false;               // a preparation option was given
    preparation prep;                    // what they ask, read at the scale given
    design::art drawn = design::art::strokes; // --shapes
};

commandline readcommand(int argc, const char* const argv[]);

// The part's name as given, or after the output file: its name without the folder and the
// last extension.
std::string_view namegiven(const commandline& c);

} // namespace rastlin::cli
