#include "padsout.h"

#include "failure.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace rastlin {

namespace {

const failure writeerror{"Error writing file.", -3};

// Text is gathered in blocks of this size; the slack behind it takes one whole item
// plus the fixed-size copies below, so an item is checked for room once.
constexpr std::size_t blocksize = std::size_t{1} << 18;
constexpr std::size_t slack = 512;

constexpr char prologue[] = "!PADS-POWERPCB-V2.1-MILS! DESIGN DATABASE ASCII FILE 1.0\n"
                            "*LINES*      LINES ITEMS\n"
                            "\n"
                            "*REMARK*  NAME  TYPE  XLOC YLOC PIECES TEXT\n"
                            "*REMARK*  PIECETYPE  CORNERS WIDTH LEVEL PINNUM\n"
                            "*REMARK*  XLOC YLOC BEGINANGLE DELTAANGLE\n"
                            "*REMARK*  XLOC YLOC ORI  LEVEL  HEIGHT WIDTH  MIRRORED\n"
                            "\n";
constexpr char trailer[] = "\n*END*     OF ASCII OUTPUT FILE\n\n";

template <std::size_t N> char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

char* put(char* p, std::int64_t v) {
    return std::to_chars(p, p + 24, v).ptr;
}

} // namespace

itemnumber::itemnumber(std::uint64_t n) {
    char* e = std::to_chars(text, text + sizeof text, n).ptr;
    digits = static_cast<std::size_t>(e - text);
    if (digits < 8) {
        std::memmove(text + 8 - digits, text, digits);
        std::memset(text, '0', 8 - digits);
        digits = 8;
    }
}

void itemnumber::advance() {
    std::size_t i = digits;
    while (i > 0 && text[i - 1] == '9') {
        text[--i] = '0';
    }
    if (i > 0) {
        ++text[i - 1];
    } else { // 99...9 became 00...0: one digit more
        text[0] = '1';
        text[digits++] = '0';
    }
}

padswriter::padswriter(std::FILE* o, const settings& s)
    : out(o), set(s), buf(new char[blocksize + slack]) {
    setrow(0);
}

padswriter::~padswriter() {
    if (!failed && pos > 0) {
        (void)std::fwrite(buf.get(), 1, pos, out);
    }
}

void padswriter::drain() {
    if (pos > 0 && std::fwrite(buf.get(), 1, pos, out) != pos) {
        failed = true;
        throw writeerror;
    }
    pos = 0;
}

void padswriter::room() {
    if (pos >= blocksize) {
        drain();
    }
}

void padswriter::setrow(std::int64_t yloc) {
    rowy = yloc;
    char* p = rowtext;
    p = put(p, "    ");
    p = put(p, yloc);
    p = put(p, "   1\nOPEN   2   ");
    p = put(p, set.width);
    p = put(p, "  ");
    p = put(p, set.level);
    p = put(p, "\n0      0\n");
    rowlen = static_cast<std::size_t>(p - rowtext);
}

void padswriter::writeheader() {
    count = 0;
    number = itemnumber{};
    room();
    pos = static_cast<std::size_t>(put(buf.get() + pos, prologue) - buf.get());
}

void padswriter::startline(std::int64_t xloc, std::int64_t yloc) {
    room();
    if (yloc != rowy) {
        setrow(yloc);
    }
    char* p = put(buf.get() + pos, "QXPOLY");
    std::memcpy(p, number.text, sizeof number.text); // fixed size: its digits count
    p = put(p + number.digits, "          LINES    ");
    p = put(p, xloc);
    std::memcpy(p, rowtext, sizeof rowtext);
    pos = static_cast<std::size_t>(p + rowlen - buf.get());

    ++count;
    number.advance();
}

void padswriter::endline(std::int64_t endx) {
    room();
    char* p = put(buf.get() + pos, endx);
    p = put(p, "     0\n");
    pos = static_cast<std::size_t>(p - buf.get());
}

void padswriter::writetrailer() {
    room();
    pos = static_cast<std::size_t>(put(buf.get() + pos, trailer) - buf.get());
}

void padswriter::flush() {
    drain();
    if (std::fflush(out) != 0 || std::ferror(out)) {
        failed = true;
        throw writeerror;
    }
}

namespace {

// The row as 64-pixel words, leftmost pixel in the most significant bit; bytes past the
// row read as clear pixels.
class rowbits {
  public:
    explicit rowbits(std::span<const std::uint8_t> b)
        : bytes(b), words((b.size() + 7) / 8), full(b.size() / 8) {}

    // First set pixel at or after d; words * 64 if there is none.
    std::uint64_t nextset(std::uint64_t d) const { return next(d, 0); }

    // First clear pixel at or after d; words * 64 if there is none.
    std::uint64_t nextclear(std::uint64_t d) const { return next(d, ~std::uint64_t{0}); }

  private:
    // First pixel at or after d that differs from the pixels of `fill` (all clear or all
    // set). Stretches of words equal to fill, as in empty margins and solid areas, are
    // passed four at a time without reordering their bytes.
    std::uint64_t next(std::uint64_t d, std::uint64_t fill) const {
        std::size_t k = d / 64;
        if (k >= words) {
            return std::uint64_t{words} * 64;
        }
        std::uint64_t w = (word(k) ^ fill) & ~std::uint64_t{0} >> d % 64;
        if (w == 0) {
            ++k;
            while (k + 4 <= full && ((raw(k) ^ fill) | (raw(k + 1) ^ fill) | (raw(k + 2) ^ fill) |
                                     (raw(k + 3) ^ fill)) == 0) {
                k += 4;
            }
            for (; k < words; ++k) {
                if ((w = word(k) ^ fill) != 0) {
                    break;
                }
            }
            if (k == words) {
                return std::uint64_t{words} * 64;
            }
        }
        return std::uint64_t{k} * 64 + static_cast<unsigned>(std::countl_zero(w));
    }

    std::uint64_t raw(std::size_t k) const {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + k * 8, 8);
        return v;
    }

    std::uint64_t word(std::size_t k) const {
        if (k < full) {
            const std::uint64_t v = raw(k);
            if constexpr (std::endian::native == std::endian::little) {
                return __builtin_bswap64(v);
            }
            return v;
        }
        std::uint64_t v = 0;
        for (std::size_t i = k * 8; i < bytes.size(); ++i) {
            v |= std::uint64_t{bytes[i]} << (56 - 8 * (i - k * 8));
        }
        return v;
    }

    std::span<const std::uint8_t> bytes;
    std::size_t words; // including a last partial one
    std::size_t full;  // whole 8-byte words
};

} // namespace

void tracerow(padswriter& w, std::span<const std::uint8_t> bmap, std::uint32_t pixels,
              std::uint32_t h) {
    const std::uint64_t used = (std::uint64_t{pixels} + 7) / 8;
    if (used < bmap.size()) {
        bmap = bmap.first(static_cast<std::size_t>(used));
    }
    const std::uint64_t end = std::min<std::uint64_t>(pixels, std::uint64_t{bmap.size()} * 8);
    const settings& s = w.config();
    const std::int64_t width = s.width;
    const std::int64_t y = s.startYloc + width * h;
    const rowbits row(bmap);
    // Padding bits after the last pixel may be set: a run never starts there, and one that
    // reaches them ends at the last pixel.
    for (std::uint64_t d = row.nextset(0); d < end; d = row.nextset(d)) {
        const std::uint64_t e = std::min(row.nextclear(d), end);
        w.startline(s.startXloc + width * static_cast<std::int64_t>(d), y);
        w.endline(static_cast<std::int64_t>(e - d - 1) * width + 1);
        d = e;
        if (d >= end) {
            break;
        }
    }
}

} // namespace rastlin
