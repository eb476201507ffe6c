#include "imagefile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace rastlin::imagefile {
namespace {

// Whether an allocation of stb's failed since it was last cleared: stb says so in words it
// does not always set, and takes some such failures (a format's test) for a file of
// another format.
thread_local bool starved = false;

// Zeroed, so that nothing stb reads of a buffer it has not filled (a damaged file's
// tables) is left over from another; a large buffer comes zeroed from the system anyway.
void* stbmalloc(std::size_t n) {
    void* p = std::calloc(n, 1);
    starved = starved || (p == nullptr && n > 0);
    return p;
}

void* stbrealloc(void* old, std::size_t n) {
    void* p = std::realloc(old, n);
    starved = starved || (p == nullptr && n > 0);
    return p;
}

} // namespace
} // namespace rastlin::imagefile

// stb_image, as Debian's libstb-dev ships it: the four formats only, no file access (the
// bytes come from a source), and no limit on a side of its own: the pixel count is what is
// checked, before anything is decoded.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 0x7fffffff
// stb's own checks of its JPEG reader's state, which damaged files break on the way to
// wrong pixels, stay off in every build, as they are in the shipped program: the
// sanitizers watch what can harm.
#define STBI_ASSERT(x) ((void)0)
#define STBI_MALLOC(n) rastlin::imagefile::stbmalloc(n)
#define STBI_REALLOC(p, n) rastlin::imagefile::stbrealloc(p, n)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace rastlin::imagefile {

namespace {

using messages::says;

// How each format begins; a file that begins otherwise is no image here, however many
// bytes it has.
constexpr std::string_view signatures[] = {"\x89PNG\r\n\x1a\n", "\xff\xd8\xff", "GIF87a",
                                           "GIF89a", "BM"};

bool signed_(std::span<const std::uint8_t> b) {
    const std::string_view start(reinterpret_cast<const char*>(b.data()), b.size());
    return std::any_of(std::begin(signatures), std::end(signatures),
                       [&](std::string_view s) { return start.starts_with(s); });
}

// The file's bytes, read to the end through the source.
says readall(source& in, std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t block = std::size_t{1} << 20;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + block);
        const std::size_t n = in.read(bytes.data() + had, block);
        bytes.resize(had + n);
        if (n < block) {
            return in.error() ? says::readerror : says::none;
        }
    }
}

// The bytes handed to stb_image through its callbacks, which tell a decoder that wants
// more than the file holds from one that ends inside it: the formats' readers take a byte
// past the end as 0 and carry on, and some (JPEG, GIF, BMP) then deliver an image all the
// same. stb reads into its own small buffer, always the same one, which it refills at the
// end of the file once more than the file holds is wanted, and fills larger reads of its
// own straight from the file: either, short of what was asked, has run past the end.
struct feed {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    const char* buffer = nullptr; // stb's own, the target of its first read
    bool pastend = false;

    static int read(void* user, char* p, int size) {
        feed& f = *static_cast<feed*>(user);
        if (f.buffer == nullptr) {
            f.buffer = p;
        }
        const std::size_t want = static_cast<std::size_t>(std::max(size, 0));
        const std::size_t n = std::min(want, f.bytes.size() - f.at);
        if (n > 0) {
            std::memcpy(p, f.bytes.data() + f.at, n);
        }
        f.at += n;
        if (p == f.buffer ? n == 0 : n < want) {
            f.pastend = true;
        }
        return static_cast<int>(n);
    }
    static void skip(void* user, int n) {
        feed& f = *static_cast<feed*>(user);
        const std::size_t left = f.bytes.size() - f.at;
        if (n > 0 && static_cast<std::size_t>(n) > left) {
            f.pastend = true;
        }
        f.at += n > 0 ? std::min(static_cast<std::size_t>(n), left) : 0;
    }
    static int eof(void* user) {
        const feed& f = *static_cast<const feed*>(user);
        return f.at >= f.bytes.size() ? 1 : 0;
    }
};

constexpr stbi_io_callbacks callbacks = {feed::read, feed::skip, feed::eof};

struct stbifree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// Whether a JPEG's Huffman tables are ones stb_image 2.27 reads safely: each of at most 256
// codes (stb builds a table before counting its codes, and one of more writes past the
// table's arrays), and each that a scan decodes with defined before it (stb would decode
// with a table it never filled). A file that fails either is damaged, and is refused
// before stb sees it. The segments are walked as stb walks them: markers after fill bytes
// and junk, each table read on past its segment's length as stb reads it, and the
// entropy-coded data after a scan up to the next marker.
bool huffmanfits(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    const auto byte = [&](std::size_t k) -> std::uint8_t { return k < n ? b[k] : 0; };
    bool defined[2][4] = {}; // DC and AC tables 0 to 3
    bool progressive = false;
    std::size_t i = 2; // after SOI
    while (i < n) {
        if (b[i] != 0xff) {
            ++i;
            continue;
        }
        while (i < n && b[i] == 0xff) {
            ++i;
        }
        if (i >= n) {
            return true;
        }
        const std::uint8_t m = b[i++];
        if (m == 0xd9) {
            return true; // EOI
        }
        if (m == 0x00 || m == 0x01 || (m >= 0xd0 && m <= 0xd7)) {
            continue; // no segment
        }
        if (i + 2 > n) {
            return true;
        }
        const std::size_t length = std::size_t{b[i]} << 8 | b[i + 1];
        if (m == 0xc4) {
            std::size_t at = i + 2;
            for (std::ptrdiff_t left = static_cast<std::ptrdiff_t>(length) - 2; left > 0;) {
                if (at >= n) {
                    return true;
                }
                // Past the end stb reads zeros.
                std::size_t codes = 0;
                for (std::size_t k = at + 1; k <= at + 16 && k < n; ++k) {
                    codes += b[k];
                }
                if (codes > 256) {
                    return false;
                }
                if (b[at] >> 4 < 2 && (b[at] & 15) < 4) {
                    defined[b[at] >> 4][b[at] & 15] = true;
                }
                at += 17 + codes;
                left -= static_cast<std::ptrdiff_t>(17 + codes);
                if (left < 0) {
                    return true; // stb stops at a length that does not add up
                }
            }
        }
        progressive = progressive || m == 0xc2;
        if (m == 0xda) {
            // Each component's DC and AC table; a progressive scan decodes with one of them,
            // or (a DC refinement) with none.
            const std::size_t count = byte(i + 2);
            const std::size_t spectral = byte(i + 3 + 2 * count);
            const std::size_t approximation = byte(i + 5 + 2 * count);
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint8_t tables = byte(i + 4 + 2 * k);
                const bool dc = defined[0][(tables >> 4) & 3], ac = defined[1][tables & 3];
                const bool fine = !progressive          ? dc && ac
                                  : spectral == 0       ? dc || approximation >> 4 != 0
                                                        : ac;
                if (!fine) {
                    return false;
                }
            }
        }
        i += length;
        if (m == 0xda) {
            // The scan's data: a 0xff is followed by 0 (a stuffed byte) or a restart marker.
            while (i + 1 < n && !(b[i] == 0xff && b[i + 1] != 0 && (b[i + 1] < 0xd0 || b[i + 1] > 0xd7))) {
                ++i;
            }
        }
    }
    return true;
}

std::uint32_t bigendian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The pixels per inch, across and down, that a PNG (pHYs before the image data, in pixels
// per metre) or a JPEG (JFIF's density, in dots an inch or a centimetre) states, read as
// the page reads them; 0 where it states none.
void statedpi(std::span<const std::uint8_t> b, double dpi[2]) {
    const std::size_t n = b.size();
    const auto be16 = [&](std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; };
    if (n >= 8 && b[0] == 0x89) {
        for (std::size_t at = 8; at + 8 <= n;) {
            const std::uint32_t length = bigendian(b.data() + at);
            const std::string_view type(reinterpret_cast<const char*>(b.data()) + at + 4, 4);
            if (type == "IDAT" || type == "IEND") {
                return;
            }
            if (type == "pHYs" && length == 9 && at + 17 <= n && b[at + 16] == 1) {
                dpi[0] = bigendian(b.data() + at + 8) * 0.0254;
                dpi[1] = bigendian(b.data() + at + 12) * 0.0254;
            }
            at += 12 + std::size_t{length};
        }
        return;
    }
    if (n >= 3 && b[0] == 0xff && b[1] == 0xd8) {
        for (std::size_t at = 2; at + 4 <= n;) {
            if (b[at] != 0xff) {
                return;
            }
            const std::uint8_t marker = b[at + 1];
            if (marker == 0xff) {
                ++at;
                continue;
            }
            if (marker == 0xe0 && be16(at + 2) >= 14 && at + 16 <= n &&
                std::string_view(reinterpret_cast<const char*>(b.data()) + at + 4, 5) ==
                    std::string_view("JFIF\0", 5)) {
                const std::uint8_t unit = b[at + 11];
                const double x = be16(at + 12), y = be16(at + 14);
                if ((unit == 1 || unit == 2) && x > 0 && y > 0) {
                    dpi[0] = unit == 1 ? x : x * 2.54;
                    dpi[1] = unit == 1 ? y : y * 2.54;
                }
            }
            // The size's frame, or the data, ends what the header says.
            if ((marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
                 marker != 0xcc) ||
                marker == 0xda) {
                return;
            }
            at += 2 + be16(at + 2);
        }
    }
}

says decodestb(std::vector<std::uint8_t>& bytes, picture& image, std::uint64_t most) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        // Past what stb_image counts; no image here has as much to say.
        return says::bigimage;
    }
    // stb refuses a PNG of more than 2^30 bytes of pixels as any other fault: its size is
    // read here first.
    if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0 &&
        static_cast<std::uint64_t>(bigendian(bytes.data() + 16)) * bigendian(bytes.data() + 20) >
            most) {
        return says::bigimage;
    }
    if (bytes.size() >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8 && !huffmanfits(bytes)) {
        return says::notimage;
    }
    if (bytes.size() > 11 && bytes[0] == 'G') {
        // stb paints what a GIF's first frame leaves of the screen in the background colour;
        // browsers, and so the page, leave it transparent. With no background colour stb
        // does as they do.
        bytes[11] = 0;
    }
    feed head{bytes};
    int width = 0, height = 0, channels = 0;
    starved = false;
    const bool known = stbi_info_from_callbacks(&callbacks, &head, &width, &height, &channels) != 0;
    if (!known && starved) {
        return says::nomemory;
    }
    if (head.pastend) {
        return says::cutimage;
    }
    if (!known || width <= 0 || height <= 0) {
        return says::notimage;
    }
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > most) {
        return says::bigimage;
    }
    // A grey image without alpha stays one byte a pixel; every other comes as RGBA.
    const bool grey = channels == 1;
    const int want = grey ? 1 : 4;
    feed body{bytes};
    int w = 0, h = 0, c = 0;
    starved = false;
    const std::unique_ptr<stbi_uc, stbifree> pixels(
        stbi_load_from_callbacks(&callbacks, &body, &w, &h, &c, want));
    if (!pixels) {
        if (starved) {
            return says::nomemory;
        }
        return body.pastend ? says::cutimage : says::notimage;
    }
    if (body.pastend) {
        return says::cutimage;
    }
    if (w != width || h != height) {
        return says::notimage;
    }
    double dpi[2] = {0, 0};
    statedpi(bytes, dpi);
    std::vector<std::uint8_t>().swap(bytes);
    const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
    switch (makepicture(image, uw, uh)) {
    case prepfault::none:
        break;
    case prepfault::toolarge:
        return says::bigimage;
    case prepfault::nomemory:
        return says::nomemory;
    default:
        return says::notimage;
    }
    const std::size_t stride = static_cast<std::size_t>(uw) * static_cast<std::size_t>(want);
    if (addrows(image, 0, uh, pixels.get(), stride, grey ? pixelform::grey : pixelform::rgba) !=
        prepfault::none) {
        image = {};
        return says::notimage;
    }
    image.dpi[0] = dpi[0];
    image.dpi[1] = dpi[1];
    return says::none;
}

} // namespace

decoded decode(source& in, picture& image, std::uint64_t most) {
    image = {};
    std::vector<std::uint8_t> bytes;
    decoded d;
    try {
        d.problem = readall(in, bytes);
    } catch (const std::bad_alloc&) {
        d.problem = says::nomemory;
    }
    if (d.problem != says::none) {
        return d;
    }
    if (!signed_(bytes)) {
        d.problem = says::notimage;
        return d;
    }
    // A 1-bit BMP with the classic header: read by the converter's own reader, whatever
    // else it holds, with its faults; any other BMP is an image like any other.
    if (bytes[0] == 'B') {
        memorysource look(bytes);
        const fault f = inspect(look).problem;
        if (f != fault::notwindows && f != fault::notmono) {
            memorysource all(bytes);
            const frombitmap b = picturefrombitmap(image, all);
            d.monochrome = true;
            d.problem = b.problem == prepfault::toolarge   ? says::bigimage
                        : b.problem == prepfault::nomemory ? says::nomemory
                        : b.problem != prepfault::none     ? says::notimage
                                                           : static_cast<says>(b.bitmap);
            if (d.problem != says::none) {
                image = {};
            }
            return d;
        }
    }
    try {
        d.problem = decodestb(bytes, image, most);
    } catch (const std::bad_alloc&) {
        d.problem = says::nomemory;
    }
    if (d.problem != says::none) {
        image = {};
    }
    return d;
}

} // namespace rastlin::imagefile
