// Every way a conversion or the command line ends early: the message line it prints and
// the status it ends with, each written once here and raised by name.
#pragma once

#include <memory>
#include <string>

namespace rastlin {

enum class fault {
    usage,      // not exactly six arguments
    noinput,    // the input cannot be opened, or is a folder
    nooutput,   // the output cannot be created, or is the input
    notwindows, // not a BMP with a 40-byte info header
    notmono,    // not one plane of one bit per pixel
    nomemory,   // a buffer cannot be had
    shortrows,  // the declared rows hold fewer bytes than the width needs
    readerror,  // the file ends inside a pixel row, or a read fails
    writeerror, // the output cannot take what is written
};

struct faultline {
    fault what;
    const char* message; // "%s" stands for the file name as typed
    int status;
};

inline constexpr faultline faults[] = {
    {fault::usage,
     "Usage:\nRASTLIN inputfilename outputfilename integerscale levelnumber integerXoffset "
     "integerYoffset",
     -1},
    {fault::noinput, "Unable to open input file <%s>.", -2},
    {fault::nooutput, "Unable to open output file <%s>.", -2},
    {fault::notwindows, "Not Windows 3.0 format!", -1},
    {fault::notmono, "Not a black and white (1 bit per pixel) image!", -1},
    {fault::nomemory, "Not enough memory.", -2},
    {fault::shortrows, "Bitmap rows are shorter than the image width needs.", -3},
    {fault::readerror, "Error reading file.", -3},
    {fault::writeerror, "Error writing file.", -3},
};

constexpr const faultline& lineof(fault f) {
    return faults[static_cast<int>(f)];
}

static_assert([] {
    for (int i = 0; i < static_cast<int>(std::size(faults)); ++i) {
        if (static_cast<int>(faults[i].what) != i) {
            return false;
        }
    }
    return true;
}());

// What is thrown where a failure is found, and turned into the status by the caller. A
// fixed message costs no allocation, so a failure found when memory is short is still
// reported as itself; one that names a file owns its text.
struct failure {
    failure(fault f) : line(&lineof(f)), message(line->message), status(line->status) {}
    failure(fault f, const std::string& name) : line(&lineof(f)), status(line->status) {
        std::string text = lineof(f).message;
        if (const auto at = text.find("%s"); at != std::string::npos) {
            text.replace(at, 2, name);
        }
        owned = std::make_shared<const std::string>(std::move(text));
        message = owned->c_str();
    }
    // A program of its own (the preview) with messages of its own.
    failure(std::string text, int st)
        : owned(std::make_shared<const std::string>(std::move(text))), message(owned->c_str()),
          status(st) {}

    bool is(fault f) const { return line == &lineof(f); }

    const faultline* line = nullptr; // nullptr for the preview's own
    std::shared_ptr<const std::string> owned;
    const char* message;
    int status;
};

} // namespace rastlin
