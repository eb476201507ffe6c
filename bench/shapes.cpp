// Times a trace of runs against a trace of shapes of one bitmap, through the library's face
// alone: shapes FILE [runs|shapes] prints what each hands over and its wall time; run with
// one mode for that mode's peak memory alone.
#include "rastlin.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Reads through a stream it does not own: main sets f before the trace and closes it afterwards. A
// short count from fread can mean the end or a failure, and error() tells the two apart.
struct filesource final : rastlin::source {
    std::FILE* f;
    std::size_t read(std::uint8_t* p, std::size_t n) override { return std::fread(p, 1, n, f); }
    bool error() const override { return std::ferror(f) != 0; }
};

// One sink serves both traces, the overload of take deciding which totals grow, so a runs pass
// leaves the shape totals at zero.
struct counting final : rastlin::runsink, rastlin::shapesink {
    std::uint64_t runs = 0, shapes = 0, holes = 0, corners = 0;
    void take(const rastlin::run*, std::size_t n) override { runs += n; }
    void take(const rastlin::outline& o) override {
        ++shapes;
        // The first ring is the outer boundary, so an outline of three rings adds two holes; this
        // needs at least one ring, as the unsigned subtraction would wrap.
        holes += o.rings.size() - 1;
        corners += o.corners.size();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shapes FILE [runs|shapes]\n");
        return 2;
    }
    const std::string mode = argc > 2 ? argv[2] : "";
    for (const char* m : {"runs", "shapes"}) {
        if (!mode.empty() && mode != m) {
            continue;
        }
        // Opened afresh for each mode, because the trace before has consumed its stream.
        std::FILE* f = std::fopen(argv[1], "rb");
        if (!f) {
            std::perror(argv[1]);
            return 1;
        }
        filesource in;
        in.f = f;
        counting c;
        // Started after the open and read before the close, so the time covers reading and tracing
        // together.
        const auto t0 = std::chrono::steady_clock::now();
        const rastlin::fault e = std::string(m) == "runs" ? rastlin::trace(in, c)
                                                         : rastlin::traceshapes(in, c);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fclose(f);
        if (std::string(m) == "runs") {
            std::printf("runs %llu in %.3f s, fault %d\n", static_cast<unsigned long long>(c.runs), s,
                        static_cast<int>(e));
        } else {
            std::printf("shapes %llu holes %llu corners %llu in %.3f s, fault %d\n",
                        static_cast<unsigned long long>(c.shapes),
                        static_cast<unsigned long long>(c.holes),
                        static_cast<unsigned long long>(c.corners), s, static_cast<int>(e));
        }
    }
    return 0;
}
