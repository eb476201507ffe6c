// The preparation's options as the page and the command line spell them, read and written
// by one rule, so that the command the page shows reads back as the page's settings.
#include "prepstages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rastlin {

namespace {

constexpr double milspermm = 1 / 0.0254;

// A plain decimal: digits, at most one point, no sign, no exponent; false for any other
// text. The C library reads it (the programs never set a locale), rounded correctly.
bool decimal(std::string_view t, double& v) {
    bool digits = false;
    bool point = false;
    for (const char c : t) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) {
        return false;
    }
    const std::string text(t);
    v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v);
}

bool wholenumber(std::string_view t, std::uint64_t most, std::uint64_t& v) {
    if (t.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc{} && end == t.data() + t.size() && v <= most;
}

// A length with its unit: "N" or "Nmil" / "Nmils" in mils, "Nmm" in mm; `unit` whether
// one was given.
bool length(std::string_view t, double& v, bool& mm, bool& unit) {
    mm = false;
    unit = false;
    for (const std::string_view u : {"mils", "mil", "mm"}) {
        if (t.size() > u.size() && t.substr(t.size() - u.size()) == u) {
            mm = u == "mm";
            unit = true;
            t.remove_suffix(u.size());
            break;
        }
    }
    return decimal(t, v);
}

constexpr std::string_view anchors[] = {"corner", "centre", "bottom-left", "bottom-right",
                                        "top-left", "top-right"};

// A length as the fewest digits that read back as the same number, with no exponent, so
// that decimal() reads it.
std::string shortest(double v) {
    char buf[400];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strchr(buf, 'e') == nullptr && std::strtod(buf, nullptr) == v) {
            return buf;
        }
    }
    std::snprintf(buf, sizeof buf, "%.330f", v);
    std::string t = buf;
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') {
        t.pop_back();
    }
    return t;
}

} // namespace

prepfault readoption(preparation& p, std::string_view name, std::string_view value,
                     std::int16_t scale) {
    preparation q = p;
    const bool flag = value.empty();
    std::uint64_t n = 0;
    double v = 0;
    bool mm = false;
    bool unit = false;
    if (name == "threshold") {
        if (value == "auto") {
            q.level = -1;
        } else if (wholenumber(value, 255, n)) {
            q.level = static_cast<int>(n);
        } else {
            return prepfault::badoption;
        }
    } else if (name == "dither") {
        if (value == "none") {
            q.how = dither::none;
        } else if (value == "ordered") {
            q.how = dither::ordered;
        } else if (value == "diffusion") {
            q.how = dither::diffusion;
        } else {
            return prepfault::badoption;
        }
    } else if (name == "invert" && flag) {
        q.invert = true;
    } else if (name == "transparent" && (value == "background" || value == "colour")) {
        q.transparent = value == "background";
    } else if (name == "rotate" && wholenumber(value, 270, n) && n % 90 == 0) {
        q.rotate = static_cast<int>(n);
    } else if (name == "mirror" && flag) {
        q.mirror = true;
    } else if (name == "trim" && flag) {
        q.trim = true;
    } else if (name == "clean") {
        if (wholenumber(value, UINT64_MAX, n)) {
            q.clean = n;
        } else if (length(value, v, mm, unit) && unit) {
            // An area as a square as wide as typed, in pixels at the scale.
            const double mils = mm ? prep::jsround(v * milspermm) : v;
            const double side = mils / scale;
            q.clean = scale > 0 && mils > 0 ? static_cast<std::uint64_t>(std::ceil(side * side)) : 0;
        } else {
            return prepfault::badoption;
        }
    } else if (name == "width") {
        if (value == "file") {
            q.size = sizing::file;
            q.widthmils = 0;
            q.widthmm = 0;
        } else if (length(value, v, mm, unit) && v > 0) {
            q.size = sizing::width;
            q.widthmils = mm ? v * milspermm : v;
            q.widthmm = mm ? v : 0;
        } else {
            return prepfault::badoption;
        }
    } else if (name == "anchor") {
        int i = 0;
        for (; i < 6 && anchors[i] != value; ++i) {
        }
        if (i == 6 && value != "center") {
            return prepfault::badoption;
        }
        q.place = static_cast<enum anchor>(i == 6 ? 1 : i);
    } else {
        return prepfault::badoption;
    }
    p = q;
    return prepfault::none;
}

std::vector<std::string> optionsof(const preparation& p, int level) {
    std::vector<std::string> out;
    if (level >= 0) {
        out.push_back("--threshold=" + std::to_string(level));
    }
    if (p.how == dither::ordered) {
        out.emplace_back("--dither=ordered");
    } else if (p.how == dither::diffusion) {
        out.emplace_back("--dither=diffusion");
    }
    if (p.invert) {
        out.emplace_back("--invert");
    }
    if (!p.transparent) {
        out.emplace_back("--transparent=colour");
    }
    if (p.rotate != 0) {
        out.push_back("--rotate=" + std::to_string(p.rotate));
    }
    if (p.mirror) {
        out.emplace_back("--mirror");
    }
    if (p.trim) {
        out.emplace_back("--trim");
    }
    if (p.clean > 1) {
        out.push_back("--clean=" + std::to_string(p.clean));
    }
    if (p.size == sizing::file) {
        out.emplace_back("--width=file");
    } else if (p.size == sizing::width) {
        out.push_back("--width=" + (p.widthmm > 0 ? shortest(p.widthmm) + "mm" : shortest(p.widthmils)));
    }
    if (p.place != anchor::corner) {
        out.push_back("--anchor=" + std::string(anchors[static_cast<int>(p.place)]));
    }
    return out;
}

} // namespace rastlin
