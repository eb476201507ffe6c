// The conversion: bitmap in, design out, one row at a time.
//
// How a row travels. The reader (bmpread) reads the headers and the colour table past,
// then hands over the rows in file order, each as one or more pieces of its pixel bytes:
// a row that fits the read block comes whole, many rows per read; a wider one in pieces
// of at most one block. The tracer finds the runs of set pixels in the pieces and gives
// each run, as it ends, to the PADS text, which formats one item straight into the
// output's current buffer. A full buffer goes to the writer thread, which writes it to
// the sink while the next one fills; there are as many buffers as the queue holds, and a
// buffer fills again only once the writer is done with it.
//
// What a failure leaves in the output. Every buffer is had before the first byte is
// written, so a run short of memory leaves nothing. The prologue goes out before the rows
// are looked at. Each row begins with a mark: if the row turns out short, its text is
// dropped, and what of it already reached the sink is cut back off, so the output holds
// the whole rows before it (a sink that cannot cut, a pipe, keeps what it was given). A
// write that fails while a row is being read is held until the row's end is known: if
// the row is short and the failed write struck only its text, the cut takes that text
// away and the read failure is what is reported; otherwise it is "Error writing file.".
#include "bmpread.h"
#include "output.h"
#include "padstext.h"
#include "rastlin.h"
#include "tracer.h"

#include <new>

namespace rastlin {

void convert(source& in, sink& out, const settings& set, const sizes& size) {
    try {
        bmpheaders hdr = readheaders(in);
        checkheaders(hdr);
        const std::uint16_t table = palettebytes(hdr);

        const std::uint32_t bytewidth = getbytewidth(hdr);
        const std::uint32_t rows = rowcount(hdr.bih);
        const std::uint32_t pixels = pixelcount(hdr.bih);
        const std::uint64_t rowpixelbytes = rows == 0 ? 0 : pixelbytes(hdr.bih);
        const bool flip = topdown(hdr.bih);

        rowreader reader(in, bytewidth, std::min<std::uint64_t>(rowpixelbytes, bytewidth), rows,
                         size.read);
        reader.skip(table);
        output o(out, size.text);
        padstext text(o, set);
        text.writeheader();
        try {
            o.mark();
            if (rowpixelbytes > bytewidth) {
                throw failure{fault::shortrows};
            }
            // Rows of no bytes hold no pixels and always read: however many, they add nothing.
            for (std::uint32_t i = 0; bytewidth > 0 && i < rows; ++i) {
                o.mark();
                text.row(flip ? rows - 1 - i : i);
                rowtracer t(text, pixels);
                rowpiece p;
                do {
                    p = reader.readpiece();
                    t.feed(p.bytes);
                } while (!p.last);
                t.finish();
                o.settle();
            }
        } catch (const failure& f) {
            if (f.is(fault::writeerror)) {
                throw;
            }
            // The whole rows before go out, and a write that fails on them is what is
            // reported.
            o.rollback();
            o.flush();
            throw;
        }
        text.writetrailer();
        o.flush();
    } catch (const std::bad_alloc&) {
        // The writer's thread is the one thing had after the buffers; it starts before
        // anything is written.
        throw failure{fault::nomemory};
    }
}

std::int16_t readsetting(const char* text) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-') {
        ++text;
    }
    std::uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = static_cast<std::uint16_t>(value * 10 + (*text - '0'));
    }
    if (negative) {
        value = static_cast<std::uint16_t>(0 - value);
    }
    return static_cast<std::int16_t>(value);
}

} // namespace rastlin
