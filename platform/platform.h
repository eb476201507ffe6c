// What the operating system decides: opening files by their names, telling whether two
// open files are one, writing and cutting them, the file-system hints the writer takes
// for speed, and handing the program its arguments and console. One implementation per
// platform; the conversion modules never call the system themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rastlin.h"

namespace rastlin::platform {

// Owns a stream, such as one opened here, and closes it unless it was released to be closed
// and checked by hand.
struct fcloser {
    void operator()(std::FILE* f) const { (void)std::fclose(f); }
};
using file = std::unique_ptr<std::FILE, fcloser>;

// Opens an existing file for binary reading; `name` is UTF-8. Returns nullptr if it
// cannot be opened or is a folder.
std::FILE* openread(const char* name);

// Opens a file for binary writing, creating it if need be but never truncating it, so
// that nothing is lost before the caller knows which file it is. nullptr on failure.
std::FILE* openwrite(const char* name);

// Names one file whatever path reached it: device and file number, or the platform's
// counterpart.
struct fileid {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const fileid&) const = default;
};

// The identity of an open file; nullopt if the system cannot tell it. A loop device
// (Linux) is named by the identity of the file it reads and writes.
std::optional<fileid> identity(std::FILE* f);

// Whether two open files are one, by whatever names, links, devices or pipes lead to
// them; nullopt if the system cannot tell. Both programs refuse to write over their input
// by this rule alone.
inline std::optional<bool> samefile(std::FILE* a, std::FILE* b) {
    const auto x = identity(a), y = identity(b);
    if (!x || !y) {
        return std::nullopt;
    }
    return *x == *y;
}

// Cuts a file opened by openwrite to `size` bytes and places the next write there. Files
// without a length (pipes, terminals, devices) are left as they are. false if a file that
// has a length cannot be cut.
bool truncate(std::FILE* f, std::uint64_t size = 0);

// Whether the file has a length that truncate cuts: a regular file, not a pipe, terminal
// or device.
bool cuttable(std::FILE* f);

// Whether reserving space ahead of the writes makes writing to this file faster: true on
// file systems whose delayed allocation costs more than the reservation. (Fallback: false.)
bool preallocates(std::FILE* f);

// Reserves [offset, offset + length) for the file without changing its size; best effort.
// (Fallback: does nothing.)
void preallocate(std::FILE* f, std::uint64_t offset, std::uint64_t length);

// Gives back space reserved past the end of the file; best effort. (Fallback: nothing.)
void trim(std::FILE* f);

// What a read brought: `n` bytes, fewer than were asked for only at the end of the file
// or when a read failed, which `failed` tells.
struct got {
    std::size_t n;
    bool failed;
};

// Reads up to n bytes from the stream's file, past the stream, which must hold no buffered
// input. Wherever the system can be interrupted or kept busy, as here and in every call of
// this seam, a call that a signal interrupts is made again, and a file with nothing to read
// yet (one another process made non-blocking) is waited for. A stream with no file behind
// it (fmemopen) is read through the stream. (Windows: fread.)
got readbytes(std::FILE* f, void* p, std::size_t n);

// Up to the first n bytes that the output `out`, opened by openwrite as `name` and not yet
// cut, holds: read through a second opening of the name, which must reach the same file.
// Lets a program refuse to empty a file of the wrong kind. Fewer, or none, for a file
// that holds fewer or cannot be read, and none for an output that truncate leaves alone
// (a pipe, a device).
inline std::size_t firstbytes(const char* name, std::FILE* out, void* p, std::size_t n) {
    if (!cuttable(out)) {
        return 0;
    }
    const file look{openread(name)};
    if (!look || samefile(look.get(), out) != true) {
        return 0;
    }
    return readbytes(look.get(), p, n).n;
}

// Writes the pieces in order, in as few system calls as the platform allows; `f` must
// hold no buffered output. Returns the bytes written, less than the pieces' sum only if
// a write failed; a file that takes nothing yet (non-blocking) is waited for. (Fallback:
// one fwrite per piece.)
std::size_t writepieces(std::FILE* f, const piece* v, std::size_t count);

// Writes `p` over the file from byte `at` on, all of which exists, and leaves the place of
// the next write as it was; `f` must hold no buffered output. false if that fails, or the
// file has no length (a pipe, a terminal, a device).
bool writeat(std::FILE* f, std::uint64_t at, piece p);

// The portable way to the same end, through the stream: one fwrite per piece.
inline std::size_t writeeach(std::FILE* f, const piece* v, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = std::fwrite(v[i].p, 1, v[i].n, f);
        total += n;
        if (n != v[i].n) {
            break;
        }
    }
    return total;
}

// Whether the write that just failed on this thread, through writepieces, failed for want
// of room: the disk, or the user's quota, full.
bool writefull();

// Copies `from`, from its start, to where `to` stands, through `buf` of `n` bytes; neither
// stream may hold buffered data. false if a read or a write fails.
inline bool copyall(std::FILE* from, std::FILE* to, char* buf, std::size_t n) {
    if (std::fseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    for (;;) {
        const got g = readbytes(from, buf, n);
        const piece p{buf, g.n};
        if (g.failed || writepieces(to, &p, 1) != g.n) {
            return false;
        }
        if (g.n < n) {
            return true;
        }
    }
}

// Closes the stream and tells whether all that was written reached the system: false if
// a write or the close failed. A close that a signal interrupts has closed the file with
// nothing lost (Linux): no failure.
bool close(std::FILE* f);

// Runs `program` with the arguments as UTF-8 and the console set to show UTF-8 text, and
// returns its status. Restores the console as it was before returning. A failed write is
// reported by the call that made it, never by a signal that ends the process (a pipe
// whose reader quit, a file size limit). Where the program got a console window of its own
// (Windows: a double-click or a drop) and no whole command, as `whole` decides (what the
// program needs where it needs it: numbers where numbers belong, not the names of files
// dropped there), the program runs with its name alone, so that it shows how it is used
// and does nothing, `note` is shown after it and the window stays until a key is pressed.
// A whole command, as a scheduled task gives, runs and ends as ever; without `whole`,
// every command is whole.
int entry(int argc, char** argv, int (*program)(int argc, const char* const argv[]),
          const char* note = nullptr, bool (*whole)(int argc, const char* const argv[]) = nullptr);

// The folder temporary files go to, as UTF-8: on Linux $TMPDIR where it is set and not
// empty, as sort takes it, else /tmp; on Windows the system's (TMP, TEMP, the profile's).
std::string scratchfolder();

// A new temporary file in scratchfolder() for reading and writing, removed when closed;
// nullptr if none can be made.
std::FILE* scratchfile();

// The characters that part a path's folders: '/', and on Windows '\' too.
std::string_view separators();

} // namespace rastlin::platform
