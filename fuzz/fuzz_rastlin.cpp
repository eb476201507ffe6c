// libFuzzer target: the whole conversion, in process, on arbitrary bytes and settings.
// Input: one byte n, then n bytes of settings text (four texts split at line feeds), then
// the bitmap file. Besides the sanitizers' findings, a run that ends in a way the program
// never should (an unknown status, a second console line, an output file that does not
// hold what its status says) aborts.
#include "../tests/padsparse.h"
#include "rastlin.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string banner_end = "drop me an email.\n\n";

void require(bool ok) {
    if (!ok) {
        std::abort();
    }
}

const std::filesystem::path& workdir() {
    static const std::filesystem::path dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "rastlin-fuzz-XXXXXX").string();
        require(::mkdtemp(t.data()) != nullptr);
        return std::filesystem::path(t);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(data[0], size - 1);
    const std::string prefix(reinterpret_cast<const char*>(data + 1), n);
    std::vector<std::string> settings(4);
    for (std::size_t i = 0, k = 0; i < prefix.size(); ++i) {
        if (prefix[i] == '\n') {
            if (++k == 4) {
                break;
            }
        } else {
            settings[k] += prefix[i];
        }
    }
    const std::string bitmap(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
    const std::filesystem::path in = workdir() / "in.bmp", out = workdir() / "out.asc";
    fixture::writefile(in, bitmap);
    std::filesystem::remove(out);

    const std::string ins = in.string(), outs = out.string();
    const char* argv[] = {"rastlin",           ins.c_str(),         outs.c_str(),
                          settings[0].c_str(), settings[1].c_str(), settings[2].c_str(),
                          settings[3].c_str()};
    std::ostringstream console;
    const int status = rastlin::run(7, argv, console);
    const std::string text = console.str();
    const std::size_t b = text.find(banner_end);
    require(b != std::string::npos);
    const std::string message = text.substr(b + banner_end.size());
    const std::string output = fixture::readfile(out);

    switch (status) {
    case 0:
        require(message.empty());
        require(padsparse::parse(output).complete);
        break;
    case -1:
        require(message == "Not Windows 3.0 format!\n" ||
                message == "Not a black and white (1 bit per pixel) image!\n");
        require(output.empty());
        break;
    case -2:
        require(message == "Not enough memory.\n");
        require(output == fixture::prologue);
        break;
    case -3:
        if (message == "Error reading file.\n") {
            require(!padsparse::parse(output).complete);
        } else {
            require(message == "Bitmap rows are shorter than the image width needs.\n");
            require(output == fixture::prologue);
        }
        break;
    default:
        require(false);
    }
    return 0;
}
