#include "padsread.h"

#include "failure.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace rastlin {

namespace {

// The separators of words on a line, as a stream's >> sees them in the C locale, and the
// same with the end of a line. All are at most ' ', which most bytes are not.
constexpr std::uint64_t blanks = 1ull << ' ' | 1ull << '\t' | 1ull << '\r' | 1ull << '\v' | 1ull << '\f';
constexpr std::uint64_t ends = blanks | 1ull << '\n';

constexpr bool blank(char c) {
    return static_cast<unsigned char>(c) <= ' ' && (blanks >> static_cast<unsigned char>(c) & 1);
}
constexpr bool parts(char c) {
    return static_cast<unsigned char>(c) <= ' ' && (ends >> static_cast<unsigned char>(c) & 1);
}

} // namespace

padsreader::padsreader(std::FILE* in, std::string name, std::size_t block)
    : in_(in), name_(std::move(name)), block_(std::max<std::size_t>(block, 1)),
      buf_(new char[block_ + slack]()) {}

void padsreader::fail(const std::string& what) const {
    throw failure{name_ + ":" + std::to_string(lineno_) + ": " + what, 1};
}

// A word as messages show it: cut to `keep` bytes, as on a line too long to hold.
std::string padsreader::shown(std::size_t i) const {
    std::string w(words_[i].substr(0, keep));
    if (cut_[i] || words_[i].size() > keep) {
        w += "...";
    }
    return w;
}

std::string padsreader::quoted(std::size_t i) const {
    return '\'' + shown(i) + '\'';
}

// Keeps what is left of the buffer and reads more after it; false at the end of the input.
bool padsreader::fill() {
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    const std::size_t n = std::fread(buf_.get() + end_, 1, block_ - end_, in_);
    if (n == 0) {
        if (std::ferror(in_)) {
            fail("read error");
        }
        eof_ = true;
        return false;
    }
    end_ += n;
    return true;
}

// Splits the next line into words; false at the end of the input. A line is whatever ends
// in a newline, or the bytes after the last one.
bool padsreader::line() {
    for (;;) {
        // A newline after the data ends every scan below without a bound to test; the
        // bytes after it are there to be read eight at a time.
        char* const e = buf_.get() + end_;
        *e = '\n';
        const char* p = buf_.get() + pos_;
        count_ = 0;
        for (;;) {
            // Runs of spaces, which the designs are mostly made of, eight bytes at a time:
            // the first byte that is not a space ends the run.
            for (;;) {
                std::uint64_t eight;
                std::memcpy(&eight, p, 8);
                const std::uint64_t x = eight ^ 0x2020202020202020;
                if (x != 0) {
                    // Of each byte that is not a space, the top bit; in memory order on a
                    // little-endian machine, so the lowest is the first.
                    const std::uint64_t low = 0x7f7f7f7f7f7f7f7f;
                    const std::uint64_t other = (((x & low) + low) | x) & ~low;
                    p += std::endian::native == std::endian::little ? std::countr_zero(other) / 8
                                                                     : std::countl_zero(other) / 8;
                    break;
                }
                p += 8;
            }
            while (blank(*p)) {
                ++p;
            }
            if (*p == '\n') {
                break;
            }
            // Numbers are read on the way: up to 18 digits cannot overflow.
            const char* w = p;
            const bool minus = *p == '-';
            p += minus;
            const char* const digits = p;
            std::uint64_t u = 0;
            for (unsigned d; (d = static_cast<unsigned char>(*p - '0')) <= 9; ++p) {
                u = u * 10 + d;
            }
            const bool numeric = p > digits && p - digits <= 18 && parts(*p);
            while (!parts(*p)) {
                ++p;
            }
            if (count_ < most) {
                words_[count_] = {w, static_cast<std::size_t>(p - w)};
                cut_[count_] = false;
                numeric_[count_] = numeric;
                value_[count_] = minus ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
            }
            ++count_;
        }
        if (p < e) {
            pos_ = static_cast<std::size_t>(p + 1 - buf_.get());
            ++lineno_;
            return true;
        }
        if (eof_) {
            if (pos_ == end_) {
                return false;
            }
            pos_ = end_;
            ++lineno_;
            return true;
        }
        if (pos_ == 0 && end_ == block_) {
            splitlong();
            ++lineno_;
            return true;
        }
        (void)fill();
    }
}

// A line longer than the buffer, split as it streams past: its first words are kept, each
// cut to `keep` bytes, which is more than anything this reader can accept.
void padsreader::splitlong() {
    if (!long_) {
        long_.reset(new char[most * keep]);
    }
    count_ = 0;
    bool inword = false;
    std::size_t len = 0;
    for (;;) {
        if (pos_ == end_ && !fill()) {
            return;
        }
        const char c = buf_[pos_++];
        if (c == '\n') {
            return;
        }
        if (blank(c)) {
            inword = false;
            continue;
        }
        if (!inword) {
            inword = true;
            len = 0;
            if (count_ < most) {
                cut_[count_] = false;
                numeric_[count_] = false;
                words_[count_] = {long_.get() + count_ * keep, 0};
            }
            ++count_;
        }
        const std::size_t i = count_ - 1;
        if (i < most) {
            if (len < keep) {
                long_[i * keep + len++] = c;
                words_[i] = {long_.get() + i * keep, len};
            } else {
                cut_[i] = true;
            }
        }
    }
}

// The next line that is neither blank nor a remark; false at the end.
bool padsreader::next() {
    while (line()) {
        if (count_ > 0 && words_[0] != "*REMARK*") {
            return true;
        }
    }
    return false;
}

void padsreader::expect(const char* what) {
    if (!next()) {
        fail(std::string("file ends where ") + what + " was expected");
    }
}

std::int64_t padsreader::number(std::size_t i, const char* what) const {
    const std::int64_t v = value_[i];
    // Far beyond any board; keeps every sum of two of them in range.
    constexpr std::int64_t far = std::int64_t{1} << 60;
    if (!numeric_[i] || v > far || v < -far) [[unlikely]] {
        return othernumber(i, what);
    }
    return v;
}

std::int64_t padsreader::othernumber(std::size_t i, const char* what) const {
    const std::string_view w = words_[i];
    std::int64_t v = value_[i];
    if (!numeric_[i]) {
        const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        // A word too long to be held whole is no number, however it is read.
        if (cut_[i] || w.size() > keep || ec != std::errc{} || p != w.data() + w.size()) {
            fail(std::string("bad ") + what + " " + quoted(i));
        }
    }
    if (v > (std::int64_t{1} << 60) || v < -(std::int64_t{1} << 60)) {
        fail(std::string(what) + " out of range " + quoted(i));
    }
    return v;
}

void padsreader::start() {
    if (!next() || words_[0].substr(0, 6) != "!PADS-") {
        fail("not a PADS ASCII file");
    }
}

bool padsreader::piece(padspiece& p) {
    while (pieces_ == 0) {
        if (!next()) {
            fail("no *END* line: the design is incomplete");
        }
        const std::string_view w = words_[0];
        if (w == "*END*") {
            return false;
        }
        if (w == "*LINES*") {
            inlines_ = true;
            continue;
        }
        if (w.front() == '*') {
            fail("unsupported section " + shown(0));
        }
        if (!inlines_) {
            fail("item outside the LINES section");
        }
        if (count_ < 5 || count_ > 6) {
            fail("expected an item: NAME TYPE XLOC YLOC PIECES");
        }
        xloc_ = number(2, "XLOC");
        yloc_ = number(3, "YLOC");
        const std::int64_t n = number(4, "piece count");
        if (n < 0) {
            fail("bad piece count " + quoted(4));
        }
        if (count_ == 6 && number(5, "text count") != 0) {
            fail("texts in line items are not supported");
        }
        pieces_ = n;
    }
    expect("a piece");
    if (count_ < 4 || count_ > 5) {
        fail("expected a piece: TYPE CORNERS WIDTH LEVEL");
    }
    if (words_[0] == "CLOSED") {
        p.closed = true;
    } else if (words_[0] == "OPEN") {
        p.closed = false;
    } else {
        fail("unsupported piece type " + quoted(0));
    }
    p.corners = number(1, "corner count");
    if (p.corners < 2) {
        fail("a piece needs at least two corners");
    }
    p.width = number(2, "width");
    p.level = number(3, "level");
    --pieces_;
    corners_ = p.corners;
    return true;
}

std::pair<std::int64_t, std::int64_t> padsreader::corner() {
    expect("a corner");
    if (count_ != 2) {
        fail("expected a corner: X Y");
    }
    const std::int64_t x = xloc_ + number(0, "X");
    const std::int64_t y = yloc_ + number(1, "Y");
    --corners_;
    return {x, y};
}

} // namespace rastlin
