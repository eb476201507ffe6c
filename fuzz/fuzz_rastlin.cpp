// libFuzzer target: the whole conversion, in process, checked against a plain model.
//
// Input: the bitmap file from byte 0, then the settings text, then one length byte n. The
// settings text is the n bytes before that last byte, but never any of the first 54 bytes:
// it is cut to what lies between them and the length byte. It holds four texts split at
// line feeds (scale, level, X offset, Y offset); missing texts are empty, each text ends at
// a NUL, and text after a fourth line feed is ignored. The bitmap is everything before the
// settings text. So the header is at offset 0 and never taken for settings, where mutation
// and the comparison hints reach it from an empty corpus.
//
// For every input the model below predicts the message, the status and the output byte
// for byte, one pixel at a time; any difference is printed to stderr and aborts. The
// library runs on the bytes in memory with its smallest buffers: text buffers of 4096
// bytes and a read block of 8, so that a design of a few kilobytes crosses hand-overs to
// the writer thread and a row of more than 64 pixels comes in pieces.
#include "../tests/memio.h"
#include "../tests/padsparse.h"
#include "messages.h"
#include "rastlin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct outcome {
    int status = 0;
    std::string message; // the line after the banner, with its line feed
    std::string output;
};

using padsparse::item;

// What the model derived from the headers, for the report.
struct reading {
    std::uint64_t pixels = 0, rows = 0, bytewidth = 0, table = 0, complete = 0;
    bool topdown = false;
    std::int64_t width = 0, level = 0, x0 = 0, y0 = 0;
    std::vector<item> items;
};

// Blanks and tabs, one sign, then digits up to anything else; modulo 65536, signed.
std::int64_t setting(const std::string& t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    std::uint32_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = (v * 10 + static_cast<std::uint32_t>(t[i] - '0')) % 65536;
    }
    if (negative) {
        v = (65536 - v) % 65536;
    }
    return v >= 32768 ? std::int64_t{v} - 65536 : std::int64_t{v};
}

// The program's behaviour, pixel by pixel, straight from what the file holds. Loops run
// over bytes present only, so a header declaring billions of pixels or rows costs nothing.
outcome model(const std::string& file, const std::vector<std::string>& texts, reading& r) {
    r.width = setting(texts[0]);
    r.level = setting(texts[1]);
    r.x0 = setting(texts[2]);
    r.y0 = setting(texts[3]);

    std::uint8_t h[54] = {};
    std::copy_n(file.begin(), std::min<std::size_t>(file.size(), 54), h);
    const auto u16 = [&](std::size_t at) {
        return std::uint32_t{h[at]} | std::uint32_t{h[at + 1]} << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };

    // Bytes compared as bytes: libFuzzer takes memcmp's operands as hints, which it does not
    // for 16-bit comparisons. A file that ends before a field's first byte holds zero there;
    // testing that on a branch of its own makes the fuzzer keep a file that does hold the
    // field, rather than the shortest one that got this far. Both get an empty corpus past
    // the header.
    if (std::memcmp(h, "BM", 2) != 0 || file.size() <= 14 || u32(14) != 40) {
        return {-1, "Not Windows 3.0 format!\n", ""};
    }
    if (file.size() <= 28 || std::memcmp(h + 26, "\1\0\1\0", 4) != 0) { // 1 plane, 1 bit
        return {-1, "Not a black and white (1 bit per pixel) image!\n", ""};
    }
    const std::uint64_t colours = u32(46) != 0 ? u32(46) : 2;
    r.table = 4 * colours % 65536;
    const std::uint32_t height = u32(22);
    r.topdown = height >= 0x80000000u;
    r.rows = r.topdown ? 0x100000000ull - height : height;
    r.pixels = u32(18);
    const std::uint64_t headers = (4 * colours + 54) % 0x100000000ull;
    const std::uint64_t bfsize = u32(2);
    r.bytewidth = r.rows == 0 || bfsize < headers ? 0 : (bfsize - headers) / r.rows;

    std::string out = fixture::prologue;
    const std::uint64_t need = r.rows == 0 ? 0 : (r.pixels + 7) / 8;
    if (need > r.bytewidth) {
        return {-3, "Bitmap rows are shorter than the image width needs.\n", out};
    }
    if (r.bytewidth == 0) {
        return {0, "", out + fixture::trailer};
    }
    const std::uint64_t start = 54 + r.table;
    const std::uint64_t avail = file.size() > start ? file.size() - start : 0;
    r.complete = std::min(r.rows, avail / r.bytewidth);
    for (std::uint64_t i = 0; i < r.complete; ++i) {
        const std::size_t row = start + i * r.bytewidth;
        const auto set = [&](std::uint64_t d) {
            return (static_cast<std::uint8_t>(file[row + d / 8]) >> (7 - d % 8) & 1) != 0;
        };
        const auto y = static_cast<std::int64_t>(r.topdown ? r.rows - 1 - i : i);
        for (std::uint64_t d = 0; d < r.pixels; ++d) {
            if (!set(d)) {
                continue;
            }
            const std::uint64_t d0 = d;
            while (d + 1 < r.pixels && set(d + 1)) {
                ++d;
            }
            const item it{r.items.size(),
                          r.x0 + r.width * static_cast<std::int64_t>(d0),
                          r.y0 + r.width * y,
                          r.width,
                          r.level,
                          static_cast<std::int64_t>(d - d0) * r.width + 1};
            r.items.push_back(it);
            out += padsparse::text(it);
        }
    }
    if (r.complete < r.rows) {
        return {-3, "Error reading file.\n", out};
    }
    return {0, "", out + fixture::trailer};
}

std::string quoted(const std::string& s, std::size_t from, std::size_t count) {
    std::string q = "\"";
    for (std::size_t i = from; i < s.size() && i < from + count; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            q += "\\n";
        } else if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            q += b;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

void printitem(const char* who, const item& it) {
    std::fprintf(stderr,
                 "    %s QXPOLY%08llu XLOC %lld YLOC %lld width %lld level %lld end X %lld\n", who,
                 static_cast<unsigned long long>(it.number), static_cast<long long>(it.xloc),
                 static_cast<long long>(it.yloc), static_cast<long long>(it.width),
                 static_cast<long long>(it.level), static_cast<long long>(it.endx));
}

// A short account of the first differences, then abort.
[[noreturn]] void differ(const reading& r, const outcome& want, const outcome& got) {
    std::fprintf(stderr,
                 "fuzz_rastlin: the run differs from the model\n"
                 "  bitmap: %llu pixels x %llu rows%s, %llu bytes a row, %llu complete, "
                 "colour table %llu bytes\n"
                 "  settings: scale %lld level %lld X %lld Y %lld\n",
                 static_cast<unsigned long long>(r.pixels), static_cast<unsigned long long>(r.rows),
                 r.topdown ? " top-down" : "", static_cast<unsigned long long>(r.bytewidth),
                 static_cast<unsigned long long>(r.complete),
                 static_cast<unsigned long long>(r.table), static_cast<long long>(r.width),
                 static_cast<long long>(r.level), static_cast<long long>(r.x0),
                 static_cast<long long>(r.y0));
    if (want.status != got.status || want.message != got.message) {
        std::fprintf(stderr, "  status %d, message %s expected; got %d, %s\n", want.status,
                     quoted(want.message, 0, 200).c_str(), got.status,
                     quoted(got.message, 0, 200).c_str());
    }
    if (want.output != got.output) {
        try {
            const padsparse::design d = padsparse::parse(got.output);
            const std::vector<item>& items = d.items;
            std::fprintf(stderr, "  items: %zu expected, %zu written; trailer %s, %s\n",
                         r.items.size(), items.size(),
                         want.output.ends_with(fixture::trailer) ? "expected" : "not expected",
                         d.complete ? "written" : "not written");
            const auto [a, b] =
                std::mismatch(r.items.begin(), r.items.end(), items.begin(), items.end());
            if (a != r.items.end() || b != items.end()) {
                std::fprintf(stderr, "  first different item:\n");
                if (a != r.items.end()) {
                    printitem("expected", *a);
                }
                if (b != items.end()) {
                    printitem("written ", *b);
                }
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "  output is not a design: %s\n", e.what());
        }
        const auto [a, b] = std::mismatch(want.output.begin(), want.output.end(),
                                          got.output.begin(), got.output.end());
        const auto at = static_cast<std::size_t>(a - want.output.begin());
        const std::size_t from = at < 40 ? 0 : at - 40;
        std::fprintf(stderr,
                     "  bytes: %zu expected, %zu written, first difference at %zu:\n"
                     "    expected %s\n    written  %s\n",
                     want.output.size(), got.output.size(), at,
                     quoted(want.output, from, 120).c_str(), quoted(got.output, from, 120).c_str());
        (void)b;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The settings never take the first 54 bytes: a mutated header always stays the header.
    const std::size_t body = size == 0 ? 0 : size - 1;
    const std::size_t n =
        std::min<std::size_t>(size == 0 ? 0 : data[size - 1], body > 54 ? body - 54 : 0);
    const std::size_t bitmapsize = body - n;
    std::vector<std::string> texts(4);
    for (std::size_t i = bitmapsize, k = 0; i < bitmapsize + n; ++i) {
        if (input[i] == '\n' && ++k == 4) {
            break;
        }
        if (input[i] != '\n') {
            texts[k] += input[i];
        }
    }
    for (auto& t : texts) {
        t.resize(std::min(t.size(), t.find('\0'))); // the program sees C strings
    }
    const std::string bitmap = input.substr(0, bitmapsize);

    fixture::bytesource in(bitmap);
    fixture::bytesink out;
    const rastlin::settings set{
        rastlin::readsetting(texts[0].c_str()), rastlin::readsetting(texts[1].c_str()),
        rastlin::readsetting(texts[2].c_str()), rastlin::readsetting(texts[3].c_str())};
    outcome got;
    const rastlin::messages::line& l =
        rastlin::messages::of(rastlin::convert(in, out, set, {.text = 4096, .read = 8}));
    got.status = l.status;
    got.message = l.status != 0 ? std::string(l.text) + "\n" : "";
    got.output = out.text;

    reading r;
    const outcome want = model(bitmap, texts, r);
    // The library's allocations do not depend on the input, and under AddressSanitizer an
    // allocation that fails ends the process with its own report: "Not enough memory." is
    // never right here.
    if (got.status != want.status || got.message != want.message || got.output != want.output) {
        differ(r, want, got);
    }
    return 0;
}
