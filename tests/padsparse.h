// A strict reader of the design text the converter writes: every line must have exactly
// the expected form, or parsing fails with the line number.
#pragma once

#include "designtext.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace padsparse {

// Turns a design item into four lines of text and back: text prints one item, and parse takes a
// whole design apart, keeping its items in file order. parse checks the prologue, splits the rest
// into lines, then reads items until a blank line or the end. Within a line, literal, number and
// end share one cursor: the first two move it past what they accept, and end demands that nothing
// is left. The spacing is spelled out in both text and parse, so a change of form must be made in
// both.
struct item {
    std::uint64_t number;
    std::int64_t xloc, yloc, width, level, endx;
    bool copper = false; // a COPPER item of a COPOPN piece, not LINES of OPEN
    bool operator==(const item&) const = default;
};

// The text of one item, exactly as the converter writes it.
inline std::string text(const item& it) {
    // Even with every number at its full 64-bit length of 20 characters an item takes 184
    // characters, so nothing is cut off.
    char b[256];
    std::snprintf(b, sizeof b,
                  it.copper ? "QXPOLY%08llu          COPPER   %lld    %lld   1\n"
                              "COPOPN 2   %lld  %lld\n0      0\n%lld     0\n"
                            : "QXPOLY%08llu          LINES    %lld    %lld   1\n"
                              "OPEN   2   %lld  %lld\n0      0\n%lld     0\n",
                  static_cast<unsigned long long>(it.number), static_cast<long long>(it.xloc),
                  static_cast<long long>(it.yloc), static_cast<long long>(it.width),
                  static_cast<long long>(it.level), static_cast<long long>(it.endx));
    return b;
}

struct design {
    std::vector<item> items;
    // Stays false when the text stops after its last item; parse does not throw for that, so a
    // caller that needs the trailer must check it.
    bool complete = false; // ends with the trailer
};

// Reads a number at the cursor and moves the cursor behind it. from_chars skips no blanks, so one
// space too many before a number is an error, as are an empty field and a value beyond 64 bits.
inline std::int64_t number(const std::string& s, std::size_t& at, std::size_t line) {
    std::int64_t v = 0;
    const char* b = s.data() + at;
    const char* e = s.data() + s.size();
    // Plain decimal: an optional minus, no leading zeros, no plus.
    if (b < e && *b == '0' && b + 1 < e && b[1] >= '0' && b[1] <= '9') {
        throw std::runtime_error("leading zero on line " + std::to_string(line));
    }
    auto [p, ec] = std::from_chars(b, e, v);
    // from_chars accepts "-0" and "-07", which the first test misses because it looks only for a
    // leading digit 0.
    if (ec != std::errc{} || (b + 1 < e && *b == '-' && b[1] == '0')) {
        throw std::runtime_error("bad number on line " + std::to_string(line));
    }
    at = static_cast<std::size_t>(p - s.data());
    return v;
}

inline void literal(const std::string& s, std::size_t& at, const std::string& lit,
                    std::size_t line) {
    // compare stops at the end of s, so a line that is too short counts as a mismatch.
    if (s.compare(at, lit.size(), lit) != 0) {
        throw std::runtime_error("expected '" + lit + "' on line " + std::to_string(line) + ": " +
                                 s);
    }
    at += lit.size();
}

inline void end(const std::string& s, std::size_t at, std::size_t line) {
    if (at != s.size()) {
        throw std::runtime_error("trailing text on line " + std::to_string(line));
    }
}

// Throws std::runtime_error naming the first line that is not of the expected form.
inline design parse(const std::string& text) {
    if (text.compare(0, fixture::prologue.size(), fixture::prologue) != 0) {
        throw std::runtime_error("no prologue");
    }
    std::vector<std::string> lines;
    std::size_t pos = fixture::prologue.size();
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            throw std::runtime_error("last line has no line feed");
        }
        // The line feed is dropped and a final one adds no empty entry, so an empty string here
        // stands for a blank line.
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    design d;
    std::size_t i = 0;
    const std::size_t first = 9; // line number of the first item line
    while (i < lines.size() && !lines[i].empty()) {
        // Guarantees that lines[i + 1] to lines[i + 3] exist below.
        if (lines.size() - i < 4) {
            throw std::runtime_error("cut item at line " + std::to_string(first + i));
        }
        item it{};
        std::size_t at = 0;
        const std::string& name = lines[i];
        literal(name, at, "QXPOLY", first + i);
        const std::size_t digits = name.find(' ', at);
        if (digits == std::string::npos || digits - at < 8) {
            throw std::runtime_error("bad item number on line " + std::to_string(first + i));
        }
        for (std::size_t k = at; k < digits; ++k) {
            if (name[k] < '0' || name[k] > '9') {
                throw std::runtime_error("bad item number on line " + std::to_string(first + i));
            }
        }
        // Padding goes to eight digits only: 00000012 passes, 000000012 does not.
        if (digits - at > 8 && name[at] == '0') {
            throw std::runtime_error("over-long item number on line " + std::to_string(first + i));
        }
        it.number = std::stoull(name.substr(at, digits - at));
        at = digits;
        // Only picks the kind; a line that is neither COPPER nor LINES fails in the literal call
        // that follows.
        it.copper = name.compare(at, 19, "          COPPER   ") == 0;
        literal(name, at, it.copper ? "          COPPER   " : "          LINES    ", first + i);
        it.xloc = number(name, at, first + i);
        literal(name, at, "    ", first + i);
        it.yloc = number(name, at, first + i);
        literal(name, at, "   1", first + i);
        end(name, at, first + i);

        at = 0;
        // The keyword must agree with the first line, so COPPER followed by OPEN is refused.
        literal(lines[i + 1], at, it.copper ? "COPOPN 2   " : "OPEN   2   ", first + i + 1);
        it.width = number(lines[i + 1], at, first + i + 1);
        literal(lines[i + 1], at, "  ", first + i + 1);
        it.level = number(lines[i + 1], at, first + i + 1);
        end(lines[i + 1], at, first + i + 1);

        if (lines[i + 2] != "0      0") {
            throw std::runtime_error("bad first corner on line " + std::to_string(first + i + 2));
        }
        at = 0;
        it.endx = number(lines[i + 3], at, first + i + 3);
        literal(lines[i + 3], at, "     0", first + i + 3);
        end(lines[i + 3], at, first + i + 3);

        // Numbers must count up from 0 without gaps or repeats, so each equals its index in items.
        if (it.number != d.items.size()) {
            throw std::runtime_error("item number out of sequence on line " +
                                     std::to_string(first + i));
        }
        d.items.push_back(it);
        i += 4;
    }
    if (i < lines.size()) {
        // Exactly a blank line, the end mark and another blank line may remain; anything after
        // them is an error.
        if (lines.size() - i != 3 || !lines[i].empty() ||
            lines[i + 1] != "*END*     OF ASCII OUTPUT FILE" || !lines[i + 2].empty()) {
            throw std::runtime_error("bad trailer at line " + std::to_string(first + i));
        }
        d.complete = true;
    }
    return d;
}

} // namespace padsparse
