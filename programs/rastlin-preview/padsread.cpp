#include "padsread.h"

#include "failure.h"
#include "platform.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

namespace rastlin {

namespace {

// The separators of words on a line, as a stream's >> sees them in the C locale, and the
// same with the end of a line. All are at most ' ', which most bytes are not.
constexpr std::uint64_t blanks =
    1ull << ' ' | 1ull << '\t' | 1ull << '\r' | 1ull << '\v' | 1ull << '\f';
constexpr std::uint64_t ends = blanks | 1ull << '\n';

constexpr bool blank(char c) {
    return static_cast<unsigned char>(c) <= ' ' && (blanks >> static_cast<unsigned char>(c) & 1);
}
constexpr bool parts(char c) {
    return static_cast<unsigned char>(c) <= ' ' && (ends >> static_cast<unsigned char>(c) & 1);
}
constexpr bool digit(char c) {
    return static_cast<unsigned char>(c - '0') <= 9;
}

// Eight bytes at a time, in memory order: the top bit of each byte that is not a space,
// and of each byte above ' '. Each byte is tested by itself, with no carry into the next.
constexpr std::uint64_t low = 0x7f7f7f7f7f7f7f7f;
std::uint64_t load(const char* p) {
    std::uint64_t eight;
    std::memcpy(&eight, p, 8);
    return eight;
}
std::uint64_t nonspace(std::uint64_t eight) {
    const std::uint64_t x = eight ^ 0x2020202020202020;
    return (((x & low) + low) | x) & ~low;
}
std::uint64_t abovespace(std::uint64_t eight) {
    return (((eight & low) + 0x5f5f5f5f5f5f5f5f) | eight) & ~low;
}
// The first of the eight bytes whose top bit `flags` holds.
std::size_t firstof(std::uint64_t flags) {
    return static_cast<std::size_t>(std::endian::native == std::endian::little
                                        ? std::countr_zero(flags) / 8
                                        : std::countl_zero(flags) / 8);
}

// Past a run of spaces, which the designs are mostly made of. Like every scan here, it
// stops at the newline after the data at the latest, and reads up to 7 bytes past that.
const char* spaces(const char* p) {
    for (;; p += 8) {
        if (const std::uint64_t other = nonspace(load(p))) {
            return p + firstof(other);
        }
    }
}

// Past the bytes above ' ': a word, as far as the quick reading below takes one.
const char* wordend(const char* p) {
    for (;; p += 8) {
        if (const std::uint64_t other = ~abovespace(load(p)) & ~low) {
            return p + firstof(other);
        }
    }
}

// Splits the line starting at `p` into words, handing each to `take(word, length, numeric,
// value)`; returns where the line ends: its newline, or the one after the data. Words of
// up to 18 digits, with a minus or not, are read as numbers on the way; longer ones are
// left to from_chars, which tells when they overflow.
template <class Take> const char* split(const char* p, Take take) {
    for (;;) {
        p = spaces(p);
        while (blank(*p)) {
            ++p;
        }
        if (*p == '\n') {
            return p;
        }
        const char* const w = p;
        const char* const digits = p + (*p == '-');
        p = digits;
        while (digit(*p)) {
            ++p;
        }
        const bool numeric = p > digits && p - digits <= 18 && parts(*p);
        std::int64_t v = 0;
        if (numeric) {
            for (const char* d = digits; d < p; ++d) {
                v = v * 10 + (*d - '0');
            }
            v = digits > w ? -v : v;
        }
        while (!parts(*p)) {
            ++p;
        }
        take(w, static_cast<std::size_t>(p - w), numeric, v);
    }
}

// The quick reading's numbers: 1 to 18 digits, with a minus or not, which cannot overflow.
// Where they end, or nullptr.
const char* quicknumber(const char* p, std::int64_t& v) {
    const bool minus = *p == '-';
    p += minus;
    const char* const d = p;
    std::int64_t u = 0;
    for (; digit(*p) && p - d < 18; ++p) {
        u = u * 10 + (*p - '0');
    }
    if (p == d || digit(*p)) {
        return nullptr;
    }
    v = minus ? -u : u;
    return p;
}

// Past the end of a line of the quick reading: spaces, then a newline of the data, which
// ends before `e`; nullptr if the line goes on.
const char* lineend(const char* p, const char* e) {
    p = spaces(p);
    return *p == '\n' && p < e ? p + 1 : nullptr;
}

// A number after spaces, with another word after it on its line.
const char* numberthen(const char* p, std::int64_t& v) {
    p = quicknumber(spaces(p), v);
    return p && *p == ' ' ? p : nullptr;
}

// A number after spaces, the last word on its line: past its newline.
const char* numberlast(const char* p, const char* e, std::int64_t& v) {
    p = quicknumber(spaces(p), v);
    return p ? lineend(p, e) : nullptr;
}

// Whether the `n` bytes at `p` are those at `q`, eight at a time: both may be read up to 7
// bytes past their end.
bool sameas(const char* p, const char* q, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (load(p + i) != load(q + i)) {
            return false;
        }
    }
    if (i == n) {
        return true;
    }
    const std::uint64_t differ = load(p + i) ^ load(q + i);
    const unsigned bits = static_cast<unsigned>(n - i) * 8;
    return (std::endian::native == std::endian::little ? differ << (64 - bits)
                                                       : differ >> (64 - bits)) == 0;
}

template <class Stretch>
bool seen(const Stretch& s, const char* p, const char* e, std::int64_t (&v)[6]) {
    if (s.size > 0 && static_cast<std::size_t>(e - p) >= s.size && sameas(p, s.bytes, s.size)) {
        std::memcpy(v, s.values, sizeof v);
        return true;
    }
    return false;
}

template <class Stretch>
const char* keep(Stretch& s, const char* p, const char* end, const std::int64_t (&v)[6]) {
    if (end && static_cast<std::size_t>(end - p) <= sizeof s.bytes - 8) {
        s.size = static_cast<std::size_t>(end - p);
        std::memcpy(s.bytes, p, s.size);
        std::memcpy(s.values, v, sizeof v);
    }
    return end;
}

// The stretch of an item at `p`, with its values in `v`: as seen the last time, if these are
// its bytes, or else as `read(p, v)` reads it, which returns where it ends or nullptr. The
// same bytes read the same way, and whatever follows them is read anew, so taking them as
// seen gives what reading them would.
template <class Stretch, class Read>
const char* again(Stretch& s, const char* p, const char* e, std::int64_t (&v)[6], Read read) {
    if (seen(s, p, e, v)) {
        return p + s.size;
    }
    return keep(s, p, read(p, v), v);
}

// The same with the last few stretches seen: a stretch not among them takes the place
// after the last that matched.
template <class Stretches, class Read>
const char* againof(Stretches& s, const char* p, const char* e, std::int64_t (&v)[6], Read read) {
    const std::size_t n = std::size(s.kept);
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (s.last + k) % n;
        if (seen(s.kept[i], p, e, v)) {
            s.last = i;
            return p + s.kept[i].size;
        }
    }
    s.last = (s.last + 1) % n;
    return keep(s.kept[s.last], p, read(p, v), v);
}

// Bytes left in the buffer below which the reader reads on before an item, so that the
// items of the quick reading seldom straddle the buffer's end.
constexpr std::size_t itemroom = 512;

// How much of the first line is read at a time while its first word is being judged: a
// file that is no design is refused without waiting for more, even from a pipe.
constexpr std::size_t firstread = 1024;

} // namespace

padsreader::padsreader(std::FILE* in, std::string name, std::size_t block)
    : in_(in), name_(std::move(name)), block_(std::clamp<std::size_t>(block, 1, sizes)),
      buf_(new char[block_ + slack]()) {
    buf_[0] = '\n';
}

void padsreader::fail(const std::string& what) const {
    throw failure{name_ + ":" + std::to_string(lineno_) + ": " + what, 1};
}

// A word as messages show it: cut to `keep` bytes, as on a line too long to hold, and a
// control character as \xNN, so that none of the design's reaches the terminal raw.
std::string padsreader::shown(std::size_t i) const {
    std::string w;
    for (const char c : text(i).substr(0, keep)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            constexpr char hex[] = "0123456789abcdef";
            w += {'\\', 'x', hex[u >> 4], hex[u & 15]};
        } else {
            w += c;
        }
    }
    if ((words_[i].size & cut) || text(i).size() > keep) {
        w += "...";
    }
    return w;
}

std::string padsreader::quoted(std::size_t i) const {
    return '\'' + shown(i) + '\'';
}

// Keeps what is left of the buffer and reads up to `upto` more bytes after it; false at the
// end of the input. There must be room for more.
bool padsreader::fill(std::size_t upto) {
    assert(held() && end_ - pos_ < block_);
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    const platform::got g = platform::readbytes(in_, buf_.get() + end_, std::min(block_ - end_, upto));
    const std::size_t n = g.n;
    end_ += n;
    buf_[end_] = '\n';
    if (n == 0) {
        if (g.failed) {
            fail("read error");
        }
        eof_ = true;
        return false;
    }
    return true;
}

// Splits the next line into words; false at the end of the input. A line is whatever ends
// in a newline, or the bytes after the last one.
bool padsreader::line() {
    for (;;) {
        assert(held());
        const char* const b = buf_.get();
        const char* const e = b + end_;
        count_ = 0;
        base_ = b;
        const char* const p =
            split(b + pos_, [&](const char* w, std::size_t n, bool isnumber, std::int64_t v) {
                assert(w >= b + pos_ && w + n <= e);
                if (count_ < most) {
                    words_[count_] = {static_cast<std::uint32_t>(w - b),
                                      static_cast<std::uint32_t>(n) | (isnumber ? numeric : 0), v};
                }
                ++count_;
            });
        assert(p <= e);
        if (p < e) {
            pos_ = static_cast<std::size_t>(p + 1 - b);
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
        if (end_ - pos_ == block_) {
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
    assert(held() && end_ - pos_ == block_);
    if (!long_) {
        long_.reset(new char[most * keep]);
    }
    base_ = long_.get();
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
                words_[count_] = {static_cast<std::uint32_t>(count_ * keep), 0, 0};
            }
            ++count_;
        }
        const std::size_t i = count_ - 1;
        if (i < most) {
            if (len < keep) {
                long_[i * keep + len++] = c;
                words_[i].size = static_cast<std::uint32_t>(len);
            } else {
                words_[i].size |= cut;
            }
        }
    }
}

// The next line that is neither blank nor a remark; false at the end.
bool padsreader::next() {
    while (line()) {
        if (count_ > 0 && text(0) != "*REMARK*") {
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

// Whether a word is a minus or not and digits only, however many.
bool padsreader::digitword(std::size_t i) const {
    std::string_view w = text(i);
    w.remove_prefix(w.starts_with('-'));
    return !w.empty() && std::all_of(w.begin(), w.end(), digit);
}

std::int64_t padsreader::number(std::size_t i, const char* what) const {
    const std::int64_t v = words_[i].value;
    // Far beyond any board; keeps every sum of two of them in range.
    constexpr std::int64_t far = std::int64_t{1} << 60;
    if (!(words_[i].size & numeric) || v > far || v < -far) [[unlikely]] {
        return othernumber(i, what);
    }
    return v;
}

std::int64_t padsreader::othernumber(std::size_t i, const char* what) const {
    const std::string_view w = text(i);
    std::int64_t v = words_[i].value;
    if (!(words_[i].size & numeric)) {
        const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        // A word too long to be held whole is no number, however it is read.
        if ((words_[i].size & cut) || w.size() > keep || ec != std::errc{} ||
            p != w.data() + w.size()) {
            fail(std::string("bad ") + what + " " + quoted(i));
        }
    }
    if (v > (std::int64_t{1} << 60) || v < -(std::int64_t{1} << 60)) {
        fail(std::string(what) + " out of range " + quoted(i));
    }
    return v;
}

// The first word that says something is judged from its first bytes, read a little at a
// time: it either begins "!PADS-" or is a remark, or the file is no design. Whatever the
// bytes, the verdict and its line are those of reading the lines whole.
void padsreader::start() {
    const std::string_view design = "!PADS-", remark = "*REMARK*";
    for (;;) {
        assert(held());
        const char* const b = buf_.get();
        const char* const e = b + end_;
        const char* const w = std::find_if_not(b + pos_, e, blank);
        if (w < e && *w == '\n') {
            pos_ = static_cast<std::size_t>(w + 1 - b);
            ++lineno_;
            continue;
        }
        const char* const p = std::find_if(w, std::min(e, w + remark.size() + 1), parts);
        const std::string_view first(w, static_cast<std::size_t>(p - w));
        if (first.starts_with(design)) {
            break;
        }
        // Whether enough of the word is there to judge: the scan stopped within the data,
        // at its end or after more bytes than either word has, or the data ends there.
        const bool whole = p < e || eof_;
        if (whole && first == remark) {
            (void)line();
            continue;
        }
        if ((whole && w < e) || (!design.starts_with(first) && !remark.starts_with(first))) {
            ++lineno_;
            fail("not a PADS ASCII file");
        }
        // Too little read to tell, or nothing at all.
        if (eof_ || end_ - pos_ == block_) {
            break;
        }
        (void)fill(firstread);
    }
    if (!next() || text(0).substr(0, 6) != design) {
        fail("not a PADS ASCII file");
    }
    // !PADS-POWERPCB-V5.0-MILS!: the number after "-V" up to its point.
    const std::string_view v = text(0);
    if (const std::size_t at = v.find("-V"); at != std::string_view::npos) {
        unsigned major = 0;
        const char* const b = v.data() + at + 2;
        const auto [p, ec] = std::from_chars(b, v.data() + v.size(), major);
        v3_ = ec == std::errc{} && p != b && major >= 3;
    }
}

// RASTLIN's own items, read straight from the buffer and taken whole or not at all: a name
// line of five words ending in a piece count of 1, "OPEN 2 WIDTH LEVEL" (or COPOPN), and
// two corners, every word parted by spaces alone. Anything else, or an item the buffer
// does not hold to its last newline, is left to the general path, which reads these the
// same way. The stretches between the numbers that change from item to item (the name
// line's middle, its end with the piece and the first corner, the end of the last corner)
// are mostly what they were in the item before, and are compared rather than read.
bool padsreader::quick(padspiece& p) {
    assert(held());
    const char* const b = buf_.get();
    const char* const e = b + end_;
    const char* t = b + pos_;
    // A section, the end, a blank line, or blanks before the name are the general path's.
    if (*t == '*') {
        return false;
    }
    const char* const name = t;
    t = wordend(t);
    if (t == name || *t != ' ') {
        return false;
    }
    std::int64_t xloc, x1, gap[6] = {}, middle[6] = {}, tail[6] = {};
    // The item's type, which no reading looks at.
    t = again(gap_, t, e, gap, [](const char* s, std::int64_t(&)[6]) -> const char* {
        s = spaces(s);
        const char* const type = s;
        s = wordend(s);
        return s != type && *s == ' ' ? spaces(s) : nullptr;
    });
    if (!t || !(t = numberthen(t, xloc))) {
        return false;
    }
    t = againof(middle_, t, e, middle, [e](const char* s, std::int64_t(&v)[6]) -> const char* {
        std::int64_t pieces, corners;
        if (!(s = numberthen(s, v[4])) || !(s = numberlast(s, e, pieces)) || pieces != 1) {
            return nullptr;
        }
        s = spaces(s);
        // The piece's type, as v[5]: 1 for copper.
        v[5] = std::memcmp(s, "COPOPN ", 7) == 0;
        if (v[5] == 0 && std::memcmp(s, "OPEN ", 5) != 0) {
            return nullptr;
        }
        if (!(s = numberthen(s + (v[5] ? 6 : 4), corners)) || corners != 2 ||
            !(s = numberthen(s, v[0])) || !(s = numberlast(s, e, v[1])) ||
            !(s = numberthen(s, v[2])) || !(s = numberlast(s, e, v[3]))) {
            return nullptr;
        }
        return spaces(s);
    });
    if (!t || !(t = numberthen(t, x1))) {
        return false;
    }
    t = again(tail_, t, e, tail,
              [e](const char* s, std::int64_t(&v)[6]) { return numberlast(s, e, v[0]); });
    if (!t) {
        return false;
    }
    assert(t <= e && t[-1] == '\n');
    pos_ = static_cast<std::size_t>(t - b);
    lineno_ += 4;
    p.closed = false;
    p.copper = middle[5] != 0;
    p.cutout = false;
    p.corners = 2;
    p.decal = 0;
    shapelevel_.reset();
    p.width = middle[0];
    p.level = middle[1];
    left_ = 2;
    ready_ = 2;
    first_ = {xloc + middle[2], middle[4] + middle[3]};
    second_ = {xloc + x1, middle[4] + tail[0]};
    return true;
}

// A decal's pieces of RASTLIN's own layout, read straight from the buffer and taken whole or
// not at all: "OPEN 2 WIDTH LEVEL" (or COPOPN) and two corners, every word parted by spaces
// alone, as the general path reads them. The piece line is mostly one of those of the
// pieces before.
bool padsreader::quickpiece(padspiece& p) {
    assert(held() && decal_ != 0 && pieces_ > 0);
    const char* const b = buf_.get();
    const char* const e = b + end_;
    const char* t = b + pos_;
    if (std::memcmp(t, "OPEN ", 5) != 0 && std::memcmp(t, "COPOPN ", 7) != 0) {
        return false;
    }
    std::int64_t piece[6] = {}, y[6] = {}, x0, x1;
    t = againof(piece_, t, e, piece, [e](const char* s, std::int64_t(&v)[6]) -> const char* {
        std::int64_t corners;
        v[5] = *s == 'C'; // copper
        if (!(s = numberthen(s + (v[5] ? 6 : 4), corners)) || corners != 2 ||
            !(s = numberthen(s, v[0])) || !(s = numberlast(s, e, v[1]))) {
            return nullptr;
        }
        return s;
    });
    // Both corners' Y, mostly that of the piece before: the row the run is on.
    const auto ending = [e](const char* s, std::int64_t(&v)[6]) { return numberlast(s, e, v[0]); };
    if (!t || !(t = numberthen(t, x0)) || !(t = again(row_, t, e, y, ending))) {
        return false;
    }
    const std::int64_t y0 = y[0];
    if (!(t = numberthen(t, x1)) || !(t = again(row_, t, e, y, ending))) {
        return false;
    }
    const std::int64_t y1 = y[0];
    assert(t <= e && t[-1] == '\n');
    pos_ = static_cast<std::size_t>(t - b);
    lineno_ += 3;
    p.closed = false;
    p.copper = piece[5] != 0;
    p.cutout = false;
    p.corners = 2;
    p.decal = decal_;
    shapelevel_.reset();
    p.width = piece[0];
    p.level = piece[1];
    --pieces_;
    left_ = 2;
    ready_ = 2;
    first_ = {x0, y0};
    second_ = {x1, y1};
    return true;
}

// A section's first line: its name, then anything.
void padsreader::section() {
    const std::string_view w = text(0);
    inlines_ = false;
    if (w == "*LINES*") {
        at_ = sections::lines;
        inlines_ = true;
    } else if (w == "*PARTDECAL*") {
        at_ = sections::decals;
    } else if (w == "*PARTTYPE*") {
        at_ = sections::types;
    } else if (w == "*PART*") {
        at_ = sections::parts;
    } else {
        fail("unsupported section " + shown(0));
    }
}

// NAME TYPE XLOC YLOC PIECES [TEXT]
void padsreader::item() {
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
    if (n > 0) {
        item_ = "item " + shown(0);
    }
    decal_ = 0;
    pieces_ = n;
    shapelevel_.reset();
}

// A name as the tables keep it, whole.
std::string padsreader::name(std::size_t i, const char* what) const {
    if ((words_[i].size & cut) || text(i).size() > padsnamemost) {
        fail(std::string(what) + " names of more than " + std::to_string(padsnamemost) +
             " characters are not supported");
    }
    return std::string(text(i));
}

// A count that must be 0: of things this reader does not draw.
void padsreader::zero(std::size_t i, const char* what, const char* refusal) const {
    if (number(i, what) != 0) {
        fail(refusal);
    }
}

// NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT [LABELS], then its pieces, its
// terminals and its pad stacks; texts and labels are not read, so their counts must be 0.
void padsreader::decal() {
    if (count_ != (v3_ ? 9u : 8u)) {
        fail(v3_ ? "expected a decal: NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT LABELS"
                 : "expected a decal: NAME UNITS ORIX ORIY PIECES TERMINALS STACKS TEXT");
    }
    std::string n = name(0, "decal");
    if (text(1) != "I") {
        fail("unsupported units " + quoted(1) + ": only I (mils) is read");
    }
    if (number(2, "ORIX") != 0 || number(3, "ORIY") != 0) {
        fail("decal origins other than 0 0 are not supported");
    }
    const std::int64_t pieces = number(4, "piece count");
    if (pieces < 0) {
        fail("bad piece count " + quoted(4));
    }
    const std::int64_t terminals = number(5, "terminal count");
    const std::int64_t stacks = number(6, "stack count");
    if (terminals < 0 || stacks < 0) {
        fail(std::string("bad ") +
             (terminals < 0 ? "terminal count " + quoted(5) : "stack count " + quoted(6)));
    }
    zero(7, "text count", "texts in decals are not supported");
    if (count_ == 9) {
        zero(8, "label count", "labels in decals are not supported");
    }
    if (decals_.contains(n)) {
        fail("decal " + n + " is defined twice");
    }
    if (decals_.size() == padsdecalsmost) {
        fail("more than " + std::to_string(padsdecalsmost) + " decals are not supported");
    }
    const auto k = static_cast<std::uint32_t>(decals_.size() + 1);
    item_ = "decal " + n;
    decals_.emplace(std::move(n), k);
    decal_ = k;
    xloc_ = yloc_ = 0;
    pieces_ = pieces;
    shapelevel_.reset();
    terminals_ = terminals;
    stacks_ = stacks;
    stacklines_ = 0;
}

// What follows a decal's pieces: its terminals, T followed by X, then Y NAMEX NAMEY
// PINNUMBER; then its pad stacks, PAD PIN LINES, each followed by its lines, LEVEL SIZE
// SHAPE and anything after. Nothing of them is drawn, so a pad must have no copper: size 0.
void padsreader::decalend() {
    if (terminals_ > 0) {
        if (count_ != 5 || text(0).size() < 2 || text(0).front() != 'T') {
            fail(item_ + " is short of its terminals: expected T X Y NAMEX NAMEY PINNUMBER");
        }
        const std::string_view x = text(0).substr(1);
        std::int64_t v;
        if (std::from_chars(x.data(), x.data() + x.size(), v).ptr != x.data() + x.size()) {
            fail("bad terminal X " + quoted(0));
        }
        (void)number(1, "terminal Y");
        (void)number(2, "terminal NAMEX");
        (void)number(3, "terminal NAMEY");
        --terminals_;
        return;
    }
    if (stacklines_ > 0) {
        if (count_ < 3) {
            fail("expected a pad stack's line: LEVEL SIZE SHAPE");
        }
        (void)number(0, "pad level");
        if (number(1, "pad size") != 0) {
            fail("pads with copper (of a size other than 0) are not supported");
        }
        --stacklines_;
        if (stacklines_ == 0) {
            --stacks_;
        }
        return;
    }
    if (count_ != 3 || text(0) != "PAD") {
        fail(item_ + " is short of its pad stacks: expected PAD PIN LINES");
    }
    (void)number(1, "pad stack's pin");
    stacklines_ = number(2, "pad stack's line count");
    if (stacklines_ <= 0) {
        fail("bad pad stack's line count " + quoted(2));
    }
}

// NAME DECALNM UNITS TYPE GATES SIGPINS UNUSEDPINNMS FLAGS, with nothing after it.
void padsreader::parttype() {
    if (count_ != 8) {
        fail("expected a part type: NAME DECALNM UNITS TYPE GATES SIGPINS UNUSEDPINNMS FLAGS");
    }
    std::string n = name(0, "part type");
    const std::string d = name(1, "decal");
    if (text(2) != "I") {
        fail("unsupported units " + quoted(2) + ": only I (mils) is read");
    }
    zero(4, "gate count", "gates in part types are not supported");
    zero(5, "pin count", "pins in part types are not supported");
    zero(6, "unused pin count", "unused pins in part types are not supported");
    (void)number(7, "flags");
    const auto found = decals_.find(d);
    if (found == decals_.end()) {
        fail("part type " + n + " uses decal " + d + ", which is not defined before it");
    }
    if (types_.contains(n)) {
        fail("part type " + n + " is defined twice");
    }
    if (types_.size() == padstypesmost) {
        fail("more than " + std::to_string(padstypesmost) + " part types are not supported");
    }
    types_.emplace(std::move(n), found->second);
}

// REFNM PTYPENM X Y ORI GLUE MIRROR [ALT] before V3.0, REFNM PTYPENM X Y ORI GLUE MIRROR
// ALT CLUSTERID CLUSTERATTR BROTHERID LABELS from it on: ALT, the decal of the part type's
// list to use, must be the first (0) here, and the labels, which would follow, none.
void padsreader::placepart() {
    if (v3_ ? count_ != 12 : count_ < 7 || count_ > 8) {
        fail(v3_ ? "expected a part: REFNM PTYPENM X Y ORI GLUE MIRROR ALT CLUSTERID "
                   "CLUSTERATTR BROTHERID LABELS"
                 : "expected a part: REFNM PTYPENM X Y ORI GLUE MIRROR");
    }
    const auto found = types_.find(std::string(text(1)));
    if ((words_[1].size & cut) || found == types_.end()) {
        fail("part " + shown(0) + " is of part type " + shown(1) +
             ", which is not defined before it");
    }
    part_.decal = found->second;
    part_.x = number(2, "X");
    part_.y = number(3, "Y");
    part_.ori = number(4, "ORI") % 360;
    part_.ori += part_.ori < 0 ? 360 : 0;
    if (text(5) != "U" && text(5) != "G") {
        fail("bad GLUE " + quoted(5));
    }
    if (text(6) != "N" && text(6) != "M") {
        fail("bad MIRROR " + quoted(6));
    }
    part_.mirrored = text(6) == "M";
    if (count_ >= 8 && number(7, "ALT") != 0) {
        fail("alternate decals are not supported");
    }
    if (count_ == 12) {
        (void)number(8, "CLUSTERID");
        (void)number(9, "CLUSTERATTR");
        (void)number(10, "BROTHERID");
        zero(11, "label count", "labels in parts are not supported");
    }
}

padsthing padsreader::read(padspiece& p) {
    assert(left_ == 0 && ready_ == 0); // the piece before was read to its last corner
    while (pieces_ == 0) {
        // Items of RASTLIN's own layout are read in one go; the rest line by line.
        if (inlines_) {
            if (!eof_ && end_ - pos_ < std::min(itemroom, block_)) {
                (void)fill();
            }
            if (quick(p)) {
                return padsthing::piece;
            }
        }
        if (!next()) {
            fail("no *END* line: the design is incomplete");
        }
        const std::string_view w = text(0);
        if (w == "*END*" && terminals_ == 0 && stacks_ == 0) {
            return padsthing::end;
        }
        if (at_ == sections::decals && (terminals_ > 0 || stacks_ > 0)) {
            decalend();
            continue;
        }
        if (w.front() == '*') {
            section();
            continue;
        }
        switch (at_) {
        case sections::none:
            fail("item outside the LINES section");
        case sections::lines:
            item();
            break;
        case sections::decals:
            decal();
            break;
        case sections::types:
            parttype();
            break;
        case sections::parts:
            placepart();
            return padsthing::part;
        }
    }
    if (decal_ != 0) {
        if (!eof_ && end_ - pos_ < std::min(itemroom, block_)) {
            (void)fill();
        }
        if (quickpiece(p)) {
            return padsthing::piece;
        }
    }
    expect("a piece");
    const std::string_view type = text(0);
    const bool cutout = type == "COPCUT";
    const bool copper = type == "COPOPN" || type == "COPCLS" || cutout;
    const bool known = copper || type == "OPEN" || type == "CLOSED";
    // A section, the end, or the next item or decal (whose second word is its type or
    // units, where a piece has its corner count) where a piece was due.
    const std::size_t next = decal_ == 0 ? 5 : 8, nextmost = decal_ == 0 ? 6 : 9;
    if (!known &&
        (type.front() == '*' || (count_ >= next && count_ <= nextmost && !digitword(1)))) {
        fail(item_ + " is short of its pieces");
    }
    if (count_ < 4 || count_ > 5) {
        fail("expected a piece: TYPE CORNERS WIDTH LEVEL");
    }
    if (!known) {
        fail("unsupported piece type " + quoted(0));
    }
    p.closed = type == "CLOSED" || type == "COPCLS" || cutout;
    p.copper = copper;
    p.cutout = cutout;
    p.corners = number(1, "corner count");
    if (p.corners < 2) {
        fail("a piece needs at least two corners");
    }
    p.width = number(2, "width");
    p.level = number(3, "level");
    // A filled shape: a COPCLS outline and the COPCUT holes that follow it, on its level.
    if (p.copper && p.closed && p.corners < 3) {
        fail("a copper shape needs at least three corners");
    }
    if (cutout && shapelevel_ != p.level) {
        fail(shapelevel_ ? "a cutout (COPCUT) on another level than its copper shape"
                         : "a cutout (COPCUT) with no copper shape (COPCLS) before it");
    }
    if (type == "COPCLS") {
        shapelevel_ = p.level;
    } else if (!cutout) {
        shapelevel_.reset();
    }
    p.decal = decal_;
    --pieces_;
    left_ = p.corners;
    return padsthing::piece;
}

std::pair<std::int64_t, std::int64_t> padsreader::readcorner() {
    expect("a corner");
    if (count_ != 2) {
        fail("expected a corner: X Y");
    }
    const std::int64_t x = xloc_ + number(0, "X");
    const std::int64_t y = yloc_ + number(1, "Y");
    return {x, y};
}

} // namespace rastlin
