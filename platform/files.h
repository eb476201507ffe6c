// Files as the library's byte source and sink, through the platform seam: what the command
// line converts.
#pragma once

#include "rastlin.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace rastlin {

// Reads an open stream that holds no buffered input from where it stands, straight from
// its file. Its first bytes can be looked at before the conversion reads them: they are
// read ahead and handed out first, so that a pipe loses none.
class filesource final : public source {
  public:
    static constexpr std::size_t ahead = 2; // what tells a file by its first bytes

    explicit filesource(std::FILE* f) : f(f) {}
    // Reads up to n <= ahead bytes ahead, before any other read, and returns what arrived:
    // fewer only at the end of the file or when the read failed.
    std::string_view peek(std::size_t n);
    std::size_t read(std::uint8_t* p, std::size_t n) override;
    bool error() const override { return failed; }

  private:
    std::FILE* f;
    char held[ahead] = {};
    std::size_t heldn = 0; // bytes read ahead
    std::size_t given = 0; // of those, handed out
    bool failed = false;   // a read failed: nothing more is read
};

// Writes an open stream that holds no buffered output, straight to its file; reserves
// space ahead where the file system pays for it, and gives back what is left over in
// finish().
class filesink final : public sink {
  public:
    explicit filesink(std::FILE* f);
    filesink(const filesink&) = delete;
    filesink& operator=(const filesink&) = delete;
    ~filesink() { finish(); }

    std::size_t write(const piece* v, std::size_t count) override;
    cut cutback(std::uint64_t size) override;
    bool cancut() const override { return cuttable; }
    bool rewrite(std::uint64_t at, piece p) override;
    void finish();
    // Whether a write failed for want of room (read once the conversion has ended).
    bool full() const { return nospace; }

  private:
    std::FILE* f;
    bool reserve;
    bool cuttable;
    bool nospace = false;
    std::uint64_t written = 0;
    std::uint64_t reserved = 0;
};

} // namespace rastlin
