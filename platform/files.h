// Files as the library's byte source and sink, through the platform seam: what the command
// line converts.
#pragma once

#include "rastlin.h"

#include <cstdint>
#include <cstdio>

namespace rastlin {

// Reads an open stream from where it stands.
class filesource final : public source {
  public:
    explicit filesource(std::FILE* f) : f(f) {}
    std::size_t read(std::uint8_t* p, std::size_t n) override;
    bool error() const override;

  private:
    std::FILE* f;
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
    bool rewrite(std::uint64_t at, piece p) override;
    void finish();

  private:
    std::FILE* f;
    bool reserve;
    bool cuttable;
    std::uint64_t written = 0;
    std::uint64_t reserved = 0;
};

} // namespace rastlin
