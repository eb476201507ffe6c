// libFuzzer target: the whole conversion, in process, checked against a plain model.
//
// Input: the bitmap file from byte 0, then the settings text, then one length byte n. The
// settings text is the n bytes before that last byte, but never any of the first 54 bytes:
// it is cut to what lies between them and the length byte. It holds four texts split at
// line feeds (scale, level, X offset, Y offset); missing texts are empty and each text ends
// at a NUL. What follows a fourth line feed describes the design: none, loose lines on the
// settings' level alone; else its first byte's lowest bit asks for a part, its next two
// bits for 0 to 3 more drawings, each a level and a width from the next two bytes (signed),
// the bit after those for copper levels as copper, the next for filled shapes rather than
// strokes, and the bytes after those name the part. The bitmap is everything before the
// settings text. So the header is at offset 0 and never taken for settings, where mutation
// and the comparison hints reach it from an empty corpus.
//
// For every input the model (tests/model.h) predicts the message, the status, the output
// byte for byte, the runs a trace hands over and the shapes a shape trace hands over (at
// every size); any difference is printed to stderr and aborts. The library runs on the
// bytes in memory at three sizes: its smallest buffers (text buffers of 4096 bytes, a read
// block of 8), so that a design of a few kilobytes crosses hand-overs to the writer thread
// and a row of more than 64 pixels comes in one-word pieces; a read block of 64, whose
// eight-word pieces let the tracer's skip over four clear or set words run; and a block
// that takes any row here whole. The second writes into a sink that keeps what it was
// given and cannot cut, as a pipe, and is also traced. The last two let a shapes design
// trace bands of 3 and 5 rows on threads of their own.
#include "../tests/memio.h"
#include "../tests/model.h"
#include "messages.h"
#include "rastlin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void differ(const char* what, const rastlin::sizes& size, const std::string& how) {
    std::fprintf(stderr,
                 "fuzz_rastlin: the %s differs from the model (text buffers %zu, read block "
                 "%zu)\n%s",
                 what, size.text, size.read, how.c_str());
    std::abort();
}

constexpr rastlin::sizes sizes[] = {
    {4096, 8}, {4096, 64, SIZE_MAX, 3, 2}, {8192, 4096, SIZE_MAX, 5, 3}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The settings never take the first 54 bytes: a mutated header always stays the header.
    const std::size_t body = size == 0 ? 0 : size - 1;
    const std::size_t n =
        std::min<std::size_t>(size == 0 ? 0 : data[size - 1], body > 54 ? body - 54 : 0);
    const std::size_t bitmapsize = body - n;
    std::vector<std::string> texts(4);
    std::string shape;
    for (std::size_t i = bitmapsize, k = 0; i < bitmapsize + n; ++i) {
        if (k == 4) {
            shape += input[i];
        } else if (input[i] == '\n') {
            ++k;
        } else {
            texts[k] += input[i];
        }
    }
    for (auto& t : texts) {
        t.resize(std::min(t.size(), t.find('\0'))); // the program sees C strings
    }
    const std::string bitmap = input.substr(0, bitmapsize);

    model::description m;
    std::vector<rastlin::drawing> more;
    if (!shape.empty()) {
        const auto flags = static_cast<unsigned char>(shape[0]);
        m.part = (flags & 1) != 0;
        m.copper = (flags & 8) != 0;
        m.shapes = (flags & 16) != 0;
        std::size_t at = 1;
        for (unsigned k = 0; k < (flags >> 1 & 3); ++k, at += 2) {
            const auto byte = [&](std::size_t i) {
                return static_cast<std::int16_t>(
                    i < shape.size() ? static_cast<signed char>(shape[i]) : 0);
            };
            more.push_back({byte(at), byte(at + 1)});
            m.more.emplace_back(more.back().level, more.back().width);
        }
        m.name = shape.substr(std::min(at, shape.size()));
    }
    const rastlin::design d{m.part ? rastlin::design::form::part : rastlin::design::form::lines,
                            more, m.name, m.copper,
                            m.shapes ? rastlin::design::art::shapes : rastlin::design::art::strokes};

    const rastlin::settings set{
        rastlin::readsetting(texts[0].c_str()), rastlin::readsetting(texts[1].c_str()),
        rastlin::readsetting(texts[2].c_str()), rastlin::readsetting(texts[3].c_str())};
    const model::outcome want = model::predict(bitmap, model::setting(texts[0]),
                                               model::setting(texts[1]), model::setting(texts[2]),
                                               model::setting(texts[3]), m);
    // The traces take no design, so none of its refusals: their prediction is the plain one.
    const model::outcome plain =
        m.shapes ? model::predict(bitmap, model::setting(texts[0]), model::setting(texts[1]),
                                  model::setting(texts[2]), model::setting(texts[3]))
                 : want;
    // The library's allocations do not depend on the input, and under AddressSanitizer an
    // allocation that fails ends the process with its own report: "Not enough memory." is
    // never right here.
    for (const rastlin::sizes& size : sizes) {
        const bool kept = &size == &sizes[1];
        fixture::bytesource in(bitmap);
        fixture::bytesink out;
        out.cuttable = !kept;
        model::result got = model::said(rastlin::convert(in, out, set, d, size));
        got.output = out.text;
        if (!model::matches(want, got, kept)) {
            differ(kept ? "conversion into a pipe" : "conversion", size,
                   model::differences(want, got));
        }
        fixture::bytesource forshapes(bitmap);
        model::shapelist shapes;
        const model::result outlined = model::said(rastlin::traceshapes(forshapes, shapes, size));
        if (outlined.status != plain.status || shapes.shapes != plain.shapes) {
            const auto [x, y] = std::mismatch(plain.shapes.begin(), plain.shapes.end(),
                                              shapes.shapes.begin(), shapes.shapes.end());
            differ("shape trace", size,
                   "  " + std::to_string(shapes.shapes.size()) + " shapes, status " +
                       std::to_string(outlined.status) + "; the model " +
                       std::to_string(plain.shapes.size()) + ", status " +
                       std::to_string(plain.status) + "\n  first different: expected" +
                       (x != plain.shapes.end() ? model::text(*x) : " none") + "\n  traced  " +
                       (y != shapes.shapes.end() ? model::text(*y) : " none") + "\n");
        }
        if (kept) {
            fixture::bytesource again(bitmap);
            model::runlist runs;
            const model::result traced = model::said(rastlin::trace(again, runs, size));
            if (!model::tracematches(plain, traced, runs.runs)) {
                differ("trace", size,
                       "  " + std::to_string(runs.runs.size()) + " runs, status " +
                           std::to_string(traced.status) + "; the model " +
                           std::to_string(plain.runs.size()) + " runs of whole rows, status " +
                           std::to_string(plain.status) + "\n");
            }
        }
    }
    return 0;
}
