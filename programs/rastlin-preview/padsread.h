// Reader of PADS PowerPCB ASCII designs of the kind RASTLIN writes: a LINES section of
// open or closed pieces with straight corners. It hands out one piece and one corner at a
// time, so that a design of any size is read in the same small memory, on the caller's
// thread.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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
    padsreader(std::FILE* in, std::string name, std::size_t block = std::size_t{1} << 18);
    padsreader(const padsreader&) = delete;
    padsreader& operator=(const padsreader&) = delete;

    // Reads up to the first line that says something; refuses anything but a PADS ASCII
    // file, from the first bytes of that line's first word.
    void start();
    // The next piece, with its item's place taken into its corners; false at *END*. The
    // corners of the piece before must all have been read.
    bool piece(padspiece& p);
    // The next corner of the current piece, absolute, in mils.
    std::pair<std::int64_t, std::int64_t> corner() {
        assert(left_ > 0); // only the corners the piece has
        --left_;
        if (ready_ > 0) {
            return ready_-- == 2 ? first_ : second_;
        }
        return readcorner();
    }

  private:
    static constexpr std::size_t most = 7;    // words kept of a line: one more than any needs
    static constexpr std::size_t keep = 1024; // bytes kept of a word on a line too long to hold
    static constexpr std::size_t slack = 16;  // after the data: a newline and room to read past

    [[noreturn]] void fail(const std::string& what) const;
    std::string shown(std::size_t i) const;
    std::string quoted(std::size_t i) const;
    bool fill(std::size_t upto = ~std::size_t{0});
    bool line();
    void splitlong();
    bool next();
    void expect(const char* what);
    bool quick(padspiece& p);
    bool digitword(std::size_t i) const;
    std::int64_t number(std::size_t i, const char* what) const;
    std::int64_t othernumber(std::size_t i, const char* what) const;
    std::pair<std::int64_t, std::int64_t> readcorner();

    std::FILE* in_;
    std::string name_;
    std::size_t block_;
    // The data is buf_[pos_, end_), followed by a newline of the reader's own and the rest
    // of `slack`, all set; a read keeps what is left of the data and moves it to the start.
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool held() const { return pos_ <= end_ && end_ <= block_ && buf_[end_] == '\n'; }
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
        assert(i < count_ && i < most);
        return {base_ + words_[i].at, words_[i].size & sizes};
    }

    // The current line's words, in the buffer or, for a line longer than the buffer, in
    // `long_` (cut to `keep` bytes); `count_` may be more than the `most` kept.
    const char* base_ = nullptr;
    word words_[most] = {};
    std::size_t count_ = 0;
    std::unique_ptr<char[]> long_;

    bool inlines_ = false;
    std::int64_t xloc_ = 0, yloc_ = 0;
    std::int64_t pieces_ = 0; // left in the current item
    std::string item_;        // its name, as messages show it
    std::int64_t left_ = 0;   // corners left in the current piece
    // Stretches of RASTLIN's items as quick() last read them, up to 64 bytes each: the
    // bytes and the numbers in them. Empty until read.
    struct stretch {
        char bytes[64];
        std::size_t size = 0;
        std::int64_t values[4];
    };
    stretch gap_, middle_, tail_;
    // Corners read ahead with their piece, the first of them handed out at 2.
    int ready_ = 0;
    std::pair<std::int64_t, std::int64_t> first_, second_;
};

} // namespace rastlin
