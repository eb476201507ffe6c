// Writes the seeds of fuzz_prepare into the folder given: each format and depth the
// command line decodes, with options after it in the target's input form (the file, the
// options a line each, one byte giving their length).
#include "../tests/fixture.h"
#include "../tests/images.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeimages FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    using images::kind;
    const std::vector<std::string> art = {"##..##..#", "#.5.#.# .", "..##9#  #",
                                          "#.#.#.#.#", "  ###  ..", "#...#...#"};
    const std::pair<const char*, std::string> files[] = {
        {"grey.png", images::png(art, 1)},     {"rgb.png", images::png(art, 3)},
        {"rgba.png", images::png(art, 4)},     {"photo.jpg", images::write(kind::jpeg, art, 3)},
        {"grey.jpg", images::write(kind::jpeg, art, 1)},
        {"rgb.bmp", images::write(kind::bmp, art, 3)}, {"logo.gif", images::gif(art)},
        {"mono.bmp", fixture::bmp({"#..#.##.#", ".##.#..#.", "#.#.#.#.#"})},
    };
    const char* const options[] = {
        "", "threshold=auto", "threshold=100\ninvert", "dither=ordered",
        "dither=diffusion\ntransparent=no", "width=40", "width=3mm\nrotate=90",
        "rotate=270\nmirror\ntrim", "clean=3\nanchor=centre", "clean=1mm\nanchor=top-right",
    };
    int i = 0;
    for (const auto& [name, file] : files) {
        for (const std::string o : options) {
            const std::string seed = file + o + static_cast<char>(o.size());
            fixture::writefile(out / (std::to_string(i++) + '-' + name), seed);
        }
    }
    return 0;
}
