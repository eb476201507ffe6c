/*
 * Turns a PADS design file into an SVG picture. The whole design is read into memory before the
 * output is opened and emptied, so a design that cannot be read leaves an existing output as it
 * was. The pieces are then gone over twice, first for the bounds that the SVG header needs and
 * then to write the shapes. Both files pass through stdiobuf, and a thrown failure ends as a
 * message and a status from preview.
 */
#include "preview.h"

#include "failure.h"
#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <streambuf>

namespace rastlin {

namespace {

constexpr const char* board = "#e8efe0";
constexpr const char* copper = "#1f5a3c";

using platform::file;

// A stream over a file the platform opened, so that names reach the system its own way
// (UTF-16 on Windows). One direction per instance.
class stdiobuf : public std::streambuf {
  public:
    // The FILE's own buffering is off because buf_ does that work. The caller keeps ownership of
    // f, which must outlive this object.
    explicit stdiobuf(std::FILE* f) : f_(f) {
        (void)std::setvbuf(f, nullptr, _IONBF, 0);
        setp(buf_, buf_ + sizeof buf_);
    }

  protected:
    int_type underflow() override {
        const std::size_t n = std::fread(buf_, 1, sizeof buf_, f_);
        if (n == 0) {
            return traits_type::eof();
        }
        setg(buf_, buf_, buf_ + n);
        return traits_type::to_int_type(*gptr());
    }
    // Runs when buf_ is full: sync empties it, which makes room for c. An eof argument stores
    // nothing, and not_eof keeps that case from reading as a failure.
    int_type overflow(int_type c) override {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    // Bytes leave buf_ only here and no destructor calls it, so a writer must flush its stream
    // before this object goes.
    int sync() override {
        const auto n = static_cast<std::size_t>(pptr() - pbase());
        if (n > 0 && std::fwrite(pbase(), 1, n, f_) != n) {
            return -1;
        }
        setp(buf_, buf_ + sizeof buf_);
        return 0;
    }

  private:
    std::FILE* f_;
    char buf_[1 << 16];
};

} // namespace

void writesvg(const padsdesign& d, std::ostream& out) {
    // Bounds of everything drawn, strokes included. SVG's Y grows downwards, so Y is
    // written negated and the board reads upwards.
    std::int64_t x0 = std::numeric_limits<std::int64_t>::max(), y0 = x0;
    std::int64_t x1 = std::numeric_limits<std::int64_t>::min(), y1 = x1;
    for (const auto& item : d.items) {
        for (const auto& p : item.pieces) {
            // Rounded up, so an odd width stays inside the bounds: width 5 gives 3.
            const std::int64_t half = (std::abs(p.width) + 1) / 2;
            for (const auto& [x, y] : p.corners) {
                x0 = std::min(x0, x - half);
                x1 = std::max(x1, x + half);
                y0 = std::min(y0, -y - half);
                y1 = std::max(y1, -y + half);
            }
        }
    }
    // Without corners the limits still hold their starting extremes, whose difference would
    // overflow; the unit square leads to a viewBox of -1 -1 3 3.
    if (x0 > x1) { // nothing drawn
        x0 = y0 = 0;
        x1 = y1 = 1;
    }
    // A margin of 2% around the drawing, at least one mil.
    const std::int64_t margin = std::max<std::int64_t>(1, std::max(x1 - x0, y1 - y0) / 50);
    x0 -= margin;
    y0 -= margin;
    // x0 has already moved out by one margin, so one more covers the far side. A line from 0,0 to
    // 1000,0 of width 10 gets margin 20, w 1050 and h 50, shown as 1000 by 48 pixels.
    const std::int64_t w = x1 - x0 + margin, h = y1 - y0 + margin;
    // Fit the longer side into 1000 pixels.
    const double px = 1000.0 / static_cast<double>(std::max(w, h));

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << static_cast<long>(w * px + 0.5)
        << "\" height=\"" << static_cast<long>(h * px + 0.5) << "\" viewBox=\"" << x0 << ' ' << y0
        << ' ' << w << ' ' << h << "\">\n"
        << "<rect x=\"" << x0 << "\" y=\"" << y0 << "\" width=\"" << w << "\" height=\"" << h
        << "\" fill=\"" << board << "\"/>\n"
        << "<g fill=\"none\" stroke=\"" << copper
        << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    for (const auto& item : d.items) {
        for (const auto& p : item.pieces) {
            const std::int64_t sw = std::abs(p.width);
            if (p.corners.size() == 2 && !p.closed) {
                out << "<line x1=\"" << p.corners[0].first << "\" y1=\"" << -p.corners[0].second
                    << "\" x2=\"" << p.corners[1].first << "\" y2=\"" << -p.corners[1].second
                    << "\" stroke-width=\"" << sw << "\"/>\n";
                continue;
            }
            out << '<' << (p.closed ? "polygon" : "polyline") << " points=\"";
            for (std::size_t i = 0; i < p.corners.size(); ++i) {
                out << (i ? " " : "") << p.corners[i].first << ',' << -p.corners[i].second;
            }
            out << "\" stroke-width=\"" << sw << "\"/>\n";
        }
    }
    out << "</g>\n</svg>\n";
}

int preview(int argc, const char* const argv[], std::ostream& err) {
    if (argc != 3) {
        err << "Usage: rastlin-preview DESIGN.asc PREVIEW.svg\n";
        return 2;
    }
    try {
        const file in{platform::openread(argv[1])};
        if (!in) {
            throw failure{std::string(argv[1]) + ": cannot open for reading", 1};
        }
        stdiobuf inbuf(in.get());
        std::istream instream(&inbuf);
        const padsdesign d = readdesign(instream, argv[1]);
        file out{platform::openwrite(argv[2])};
        if (!out || !platform::truncate(out.get())) {
            throw failure{std::string(argv[2]) + ": cannot create", 1};
        }
        bool written;
        {
            stdiobuf outbuf(out.get());
            std::ostream outstream(&outbuf);
            writesvg(d, outstream);
            // An earlier failed write leaves the stream bad, so this covers every write, not just
            // the last.
            written = static_cast<bool>(outstream.flush());
        }
        // fclose is tested first so that the file is closed even after a failed write; release
        // keeps out from closing it again.
        if (std::fclose(out.release()) != 0 || !written) {
            throw failure{std::string(argv[2]) + ": write error", 1};
        }
    } catch (const failure& f) {
        err << "rastlin-preview: " << f.message << '\n';
        return f.status;
    }
    return 0;
}

} // namespace rastlin
