#include "options.h"

#include "platform.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace rastlin::cli {

namespace {

using messages::says;

// A whole number from 0 to 32767: digits alone, unlike the six arguments, which take any
// text, since an option's value is new and no script relies on a lax reading.
// Leading zeros are taken, as a whole number may be written with them.
std::optional<std::int16_t> strictnumber(std::string_view t) {
    if (t.empty()) {
        return std::nullopt;
    }
    int v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
        if (v > 32767) {
            return std::nullopt;
        }
    }
    return static_cast<std::int16_t>(v);
}

// LEVEL or LEVEL:WIDTH; a width of -1 stands for the scale's, filled in once the scale is
// read.
std::optional<drawing> readlevel(std::string_view t) {
    const std::size_t colon = t.find(':');
    // Without a colon, npos as the count takes the whole text. "5:" fails below, since its width
    // is empty.
    const auto level = strictnumber(t.substr(0, colon));
    if (!level) {
        return std::nullopt;
    }
    if (colon == std::string_view::npos) {
        return drawing{*level, -1};
    }
    const auto width = strictnumber(t.substr(colon + 1));
    if (!width) {
        return std::nullopt;
    }
    return drawing{*level, *width};
}

// The preparation options by the name the stage reads them by, each with what the command
// line says of a value the stage does not take.
struct prepoption {
    std::string_view name;
    says bad;
};
constexpr prepoption prepoptions[] = {
    {"threshold", says::badthreshold}, {"dither", says::baddither},
    {"invert", says::badflag},         {"transparent", says::badtransparent},
    {"width", says::badwidth},         {"rotate", says::badrotate},
    {"mirror", says::badflag},         {"trim", says::badflag},
    {"clean", says::badclean},         {"anchor", says::badanchor},
};

const prepoption* findprep(std::string_view name) {
    const auto* o = std::find_if(std::begin(prepoptions), std::end(prepoptions),
                                 [&](const prepoption& p) { return p.name == name; });
    return o == std::end(prepoptions) ? nullptr : o;
}

} // namespace

commandline readcommand(int argc, const char* const argv[]) {
    commandline c;
    int i = 1;
    // --name=value of each preparation option, read once the scale is known.
    std::vector<const char*> prep;
    if (argc != 7) {
        for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
            const std::string_view a = argv[i];
            if (a == "--") {
                ++i;
                break;
            }
            if (a == "--help") {
                c.problem = says::help;
                return c;
            }
            if (a == "--part" || a.starts_with("--part=")) {
                c.shape = design::form::part;
                if (a.size() > 6) {
                    c.name = a.substr(7);
                    if (c.name->empty()) {
                        c.problem = says::badname;
                        c.wrong = argv[i];
                        return c;
                    }
                }
                continue;
            }
            if (a == "--shapes") {
                c.drawn = design::art::shapes;
                continue;
            }
            if (a == "--level" || a.starts_with("--level=")) {
                const char* value = nullptr;
                if (a.size() > 7) {
                    value = argv[i] + 8;
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    c.problem = says::novalue;
                    c.wrong = argv[i];
                    return c;
                }
                const auto d = readlevel(value);
                if (!d) {
                    c.problem = says::badlevel;
                    c.wrong = value;
                    return c;
                }
                c.more.push_back(*d);
                continue;
            }
            if (findprep(a.substr(2, a.find('=') - 2)) != nullptr) {
                prep.push_back(argv[i]);
                continue;
            }
            c.problem = says::badoption;
            c.wrong = argv[i];
            return c;
        }
    }
    if (argc - i != 6) {
        c.problem = says::usage;
        return c;
    }
    c.args = argv + i - 1;
    c.options = i > 1;
    // A size in mils or mm is read in pixels at the scale, which the stage reads as the
    // conversion does.
    const std::int16_t scale = readsetting(c.args[3]);
    for (const char* o : prep) {
        const std::string_view a = std::string_view(o).substr(2);
        const std::size_t eq = a.find('=');
        const std::string_view name = a.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? "" : a.substr(eq + 1);
        if (readoption(c.prep, name, value, scale) != prepfault::none) {
            // One that takes a value and was given none; a flag given one; a bad value.
            const says bad = findprep(name)->bad;
            c.problem = eq == std::string_view::npos ? says::novalue : bad;
            c.wrong = eq == std::string_view::npos || bad == says::badflag ? o : o + 3 + eq;
            return c;
        }
        c.prepares = true;
    }
    return c;
}

std::string_view namegiven(const commandline& c) {
    if (c.name) {
        return *c.name;
    }
    std::string_view out = c.args[2];
    if (const auto slash = out.find_last_of(platform::separators());
        slash != std::string_view::npos) {
        out.remove_prefix(slash + 1);
    }
    if (const auto dot = out.rfind('.'); dot != std::string_view::npos && dot > 0) {
        out = out.substr(0, dot);
    }
    return out;
}

} // namespace rastlin::cli
