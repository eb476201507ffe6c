#include "preview.h"

#include "failure.h"
#include "platform.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

namespace rastlin {

namespace {

constexpr const char* board = "#e8efe0";
constexpr const char* copper = "#1f5a3c";

// Pieces of one width in a row of the board share one path, up to this many, so that no
// element grows without end.
constexpr std::size_t pathmost = 4096;

using platform::file;

// Output gathered into large writes. Remembers a failed write; what follows it is dropped.
class svgsink {
  public:
    explicit svgsink(std::FILE* f) : f_(f), buf_(new char[size]) {}

    // Room for `n` more bytes after those gathered; n is at most `size`.
    char* room(std::size_t n) {
        assert(n <= size);
        if (n_ + n > size) {
            flush();
        }
        return buf_.get() + n_;
    }
    // Takes the bytes written into the room, up to `to`.
    void advance(char* to) {
        assert(to >= buf_.get() + n_ && to <= buf_.get() + size);
        n_ = static_cast<std::size_t>(to - buf_.get());
    }
    void put(const char* s) {
        const std::size_t n = std::strlen(s);
        char* p = room(n);
        std::memcpy(p, s, n);
        advance(p + n);
    }
    bool flush() {
        if (n_ > 0 && !failed_ && std::fwrite(buf_.get(), 1, n_, f_) != n_) {
            failed_ = true;
        }
        n_ = 0;
        return !failed_;
    }

    static constexpr std::size_t size = 1 << 18;

  private:
    std::FILE* f_;
    std::unique_ptr<char[]> buf_;
    std::size_t n_ = 0;
    bool failed_ = false;
};

// The longest a number or a corner takes in a path.
constexpr std::size_t numbermost = 20;
constexpr std::size_t cornermost = 2 * numbermost + 2;

char* number(char* p, std::int64_t v) {
    const auto [end, ec] = std::to_chars(p, p + numbermost, v);
    assert(ec == std::errc{});
    return end;
}

// X and Y of a point; a minus sign parts them by itself.
char* point(char* p, std::int64_t x, std::int64_t y) {
    p = number(p, x);
    if (y >= 0) {
        *p++ = ' ';
    }
    return number(p, y);
}

// The extent of everything drawn, strokes included, in SVG's coordinates.
struct extent {
    std::int64_t x0 = std::numeric_limits<std::int64_t>::max(), y0 = x0;
    std::int64_t x1 = std::numeric_limits<std::int64_t>::min(), y1 = x1;

    void add(std::int64_t x, std::int64_t y, std::int64_t half) {
        x0 = std::min(x0, x - half);
        x1 = std::max(x1, x + half);
        y0 = std::min(y0, y - half);
        y1 = std::max(y1, y + half);
    }
};

// Everything before the strokes, from its six numbers: the size in pixels, then the viewBox,
// which the background's rectangle fills. Padded to `size` bytes inside the <svg> tag.
std::string svglayout(const std::string (&n)[6], std::size_t size) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    n[0] + "\" height=\"" + n[1] + "\" viewBox=\"" + n[2] + ' ' + n[3] + ' ' +
                    n[4] + ' ' + n[5] + '"';
    const std::string rest = ">\n<rect x=\"" + n[2] + "\" y=\"" + n[3] + "\" width=\"" + n[4] +
                             "\" height=\"" + n[5] + "\" fill=\"" + board +
                             "\"/>\n<g fill=\"none\" stroke=\"" + copper +
                             "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    if (size > s.size() + rest.size()) {
        s.append(size - s.size() - rest.size(), ' ');
    }
    return s + rest;
}

std::string header(extent e, std::size_t size) {
    if (e.x0 > e.x1) { // nothing drawn
        e.x0 = e.y0 = 0;
        e.x1 = e.y1 = 1;
    }
    // A margin of 2% around the drawing, at least one mil.
    const std::int64_t margin = std::max<std::int64_t>(1, std::max(e.x1 - e.x0, e.y1 - e.y0) / 50);
    const std::int64_t x0 = e.x0 - margin, y0 = e.y0 - margin;
    const std::int64_t w = e.x1 - x0 + margin, h = e.y1 - y0 + margin;
    // Fit the longer side into 1000 pixels.
    const double px = 1000.0 / static_cast<double>(std::max(w, h));
    const auto s = [](std::int64_t v) { return std::to_string(v); };
    const std::string n[6] = {s(static_cast<std::int64_t>(w * px + 0.5)),
                              s(static_cast<std::int64_t>(h * px + 0.5)),
                              s(x0),
                              s(y0),
                              s(w),
                              s(h)};
    std::string text = svglayout(n, size);
    assert(text.size() == size); // the room kept for it, filled exactly
    return text;
}

} // namespace

// Room for the header whatever its numbers: ten appear in it (the rectangle repeats the
// viewBox), each one to twenty characters.
const std::size_t svgheadersize = svglayout({}, 0).size() + 10 * numbermost;

std::optional<std::string> drawsvg(padsreader& r, std::FILE* out) {
    svgsink s(out);
    extent e;
    // The open path's width and the row its first piece starts on.
    bool open = false;
    std::int64_t pathwidth = 0, pathrow = 0;
    std::size_t inpath = 0;
    padspiece p;
    while (r.piece(p)) {
        const std::int64_t sw = std::abs(p.width);
        const std::int64_t half = (sw + 1) / 2;
        // SVG's Y grows downwards, so Y is negated and the board reads upwards.
        auto [x, y] = r.corner();
        y = -y;
        if (open && (sw != pathwidth || y != pathrow || inpath == pathmost)) {
            s.put("\"/>\n");
            open = false;
        }
        if (!open) {
            char* q = s.room(64);
            std::memcpy(q, "<path stroke-width=\"", 20);
            q = number(q + 20, sw);
            std::memcpy(q, "\" d=\"", 5);
            s.advance(q + 5);
            open = true;
            pathwidth = sw;
            pathrow = y;
            inpath = 0;
        }
        ++inpath;
        char* q = s.room(cornermost);
        *q++ = 'M';
        s.advance(point(q, x, y));
        e.add(x, y, half);
        for (std::int64_t i = 1; i < p.corners; ++i) {
            auto [nx, ny] = r.corner();
            ny = -ny;
            q = s.room(cornermost);
            if (ny == y) {
                *q++ = 'h';
                q = number(q, nx - x);
            } else if (nx == x) {
                *q++ = 'v';
                q = number(q, ny - y);
            } else {
                *q++ = 'L';
                q = point(q, nx, ny);
            }
            s.advance(q);
            e.add(nx, ny, half);
            x = nx;
            y = ny;
        }
        if (p.closed) {
            s.put("Z");
        }
    }
    if (open) {
        s.put("\"/>\n");
    }
    s.put("</g>\n</svg>\n");
    if (!s.flush()) {
        return std::nullopt;
    }
    return header(e, svgheadersize);
}

namespace {

// Copies `from`, from its start, to the end of `to`.
bool copyall(std::FILE* from, std::FILE* to) {
    if (std::fseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    std::unique_ptr<char[]> buf(new char[svgsink::size]);
    for (std::size_t n; (n = std::fread(buf.get(), 1, svgsink::size, from)) > 0;) {
        if (std::fwrite(buf.get(), 1, n, to) != n) {
            return false;
        }
    }
    return !std::ferror(from);
}

void write(std::FILE* f, const std::string& s, const std::string& name) {
    if (std::fwrite(s.data(), 1, s.size(), f) != s.size()) {
        throw failure{name + ": write error", 1};
    }
}

} // namespace

int preview(int argc, const char* const argv[], std::ostream& err) {
    if (argc != 3) {
        err << "Usage: rastlin-preview DESIGN.asc PREVIEW.svg\n";
        return 2;
    }
    const std::string inname = argv[1], outname = argv[2];
    file out;
    bool ours = false; // whether the output may be cut: it is not the design
    // Never a preview that looks whole: a file is left empty, a pipe gets nothing more.
    const auto fail = [&](const char* message) {
        if (out && ours) {
            (void)platform::truncate(out.get(), 0);
        }
        out.reset();
        err << "rastlin-preview: " << message << '\n';
        return 1;
    };
    try {
        const file in{platform::openread(argv[1])};
        if (!in) {
            throw failure{inname + ": cannot open for reading", 1};
        }
        padsreader r(in.get(), inname);
        // Only a design's first line lets the output be touched: names given the wrong
        // way round stop here, with the other file as it was.
        r.start();
        out.reset(platform::openwrite(argv[2]));
        if (!out) {
            throw failure{outname + ": cannot create", 1};
        }
        const auto same = platform::samefile(in.get(), out.get());
        const auto mine = platform::identity(out.get());
        if (same == true) {
            throw failure{outname + ": is the design itself; give the preview another name", 1};
        }
        if (!same || !platform::truncate(out.get())) {
            throw failure{outname + ": cannot create", 1};
        }
        ours = true;
        (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
        const bool regular = platform::cuttable(out.get());
        if (regular) {
            // The header's numbers are known at the end: room is kept for it, then filled.
            write(out.get(), std::string(svgheadersize, ' '), outname);
            const auto head = drawsvg(r, out.get());
            if (!head || std::fseek(out.get(), 0, SEEK_SET) != 0) {
                throw failure{outname + ": write error", 1};
            }
            write(out.get(), *head, outname);
        } else {
            // A pipe cannot be gone back over: the strokes wait in a temporary file.
            const file spool{platform::scratchfile()};
            if (!spool) {
                throw failure{outname + ": cannot make a temporary file for the preview", 1};
            }
            const auto head = drawsvg(r, spool.get());
            if (!head) {
                throw failure{outname + ": cannot write the temporary file for the preview", 1};
            }
            write(out.get(), *head, outname);
            if (!copyall(spool.get(), out.get())) {
                throw failure{outname + ": write error", 1};
            }
        }
        // A close may fail after every write went through (space or quota found short at
        // write-back, a network file system). The stream is gone by then: the file is found
        // again by its name and emptied, if it is still the one written.
        if (std::fclose(out.release()) != 0) {
            if (regular) {
                const file again{platform::openwrite(argv[2])};
                if (again && platform::identity(again.get()) == mine) {
                    (void)platform::truncate(again.get(), 0);
                }
            }
            throw failure{outname + ": write error", 1};
        }
    } catch (const failure& f) {
        return fail(f.message);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory");
    }
    return 0;
}

} // namespace rastlin
