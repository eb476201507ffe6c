// Reader of PADS PowerPCB ASCII designs of the kind RASTLIN writes: a LINES section of
// open or closed pieces with straight corners. It hands out one piece and one corner at a
// time, so that a design of any size is read in the same small memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace rastlin {

struct padspiece {
    bool closed = false;
    std::int64_t width = 0;
    std::int64_t level = 0;
    std::int64_t corners = 0; // how many corner() hands out, at least 2
};

// Every failure is thrown as failure (status 1) with "NAME:LINE: what".
class padsreader {
  public:
    // `block` is how much is read at a time; lines longer than that are read as they pass.
    // With `helpers` threads, blocks of whole lines are split into words by them while the
    // caller goes on with the ones before.
    padsreader(std::FILE* in, std::string name, std::size_t block = std::size_t{1} << 18,
               unsigned helpers = 0);
    ~padsreader();
    padsreader(const padsreader&) = delete;
    padsreader& operator=(const padsreader&) = delete;

    // Reads up to the first line that says something; refuses anything but a PADS ASCII file.
    void start();
    // The next piece, with its item's place taken into its corners; false at *END*. The
    // corners of the piece before must all have been read.
    bool piece(padspiece& p);
    // The next corner of the current piece, absolute, in mils.
    std::pair<std::int64_t, std::int64_t> corner();

  private:
    static constexpr std::size_t most = 7;    // words kept of a line: one more than any needs
    static constexpr std::size_t keep = 1024; // bytes kept of a word on a line too long to hold
    static constexpr std::size_t slack = 16;  // after the data: a newline and room to read past

    [[noreturn]] void fail(const std::string& what) const;
    std::string shown(std::size_t i) const;
    std::string quoted(std::size_t i) const;
    bool fill();
    bool line();
    void splitlong();
    bool next();
    bool nextsplit();
    void expect(const char* what);
    std::int64_t number(std::size_t i, const char* what) const;
    std::int64_t othernumber(std::size_t i, const char* what) const;

    std::FILE* in_;
    std::string name_;
    std::size_t block_;
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    std::size_t lineno_ = 0;

    // A word of a line: where it starts after `base_`, its size with two flags, and its
    // value if it is a number (at most 18 digits, with a minus or not).
    struct word {
        std::uint32_t at;
        std::uint32_t size;
        std::int64_t value;
    };
    static constexpr std::uint32_t numeric = std::uint32_t{1} << 31;
    static constexpr std::uint32_t cut = std::uint32_t{1} << 30; // longer than `keep`
    static constexpr std::uint32_t sizes = cut - 1;
    std::string_view text(std::size_t i) const {
        return {base_ + words_[i].at, words_[i].size & sizes};
    }

    // The current line's words, in the buffer, in `long_` for a line longer than the
    // buffer (cut to `keep` bytes), or in a helper's block.
    const char* base_ = nullptr;
    const word* words_ = own_;
    word own_[most] = {};
    std::size_t count_ = 0;
    std::unique_ptr<char[]> long_;

    // The helpers, their blocks and the one being read; null while reading by itself.
    struct helping;
    std::unique_ptr<helping> help_;

    bool inlines_ = false;
    std::int64_t xloc_ = 0, yloc_ = 0;
    std::int64_t pieces_ = 0; // left in the current item
};

} // namespace rastlin
