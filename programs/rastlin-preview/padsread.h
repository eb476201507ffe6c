// Reader of PADS PowerPCB ASCII designs of the kind RASTLIN writes: a LINES section of
// open or closed pieces with straight corners, 2D lines or copper, and parts: decals of
// such pieces (with terminals whose pads have no copper), part types that use them, and
// parts placed on the board. It hands out one piece, one corner
// or one part at a time, so that a design of any size is read in the same small memory,
// on the caller's thread; only the names of decals and part types are kept.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace rastlin {

struct padspiece {
    bool closed = false;
    bool copper = false; // COPOPN, COPCLS or COPCUT, not OPEN or CLOSED
    bool cutout = false; // COPCUT: a hole in the COPCLS shape before it, with it filled
    std::int64_t width = 0;
    std::int64_t level = 0;
    std::int64_t corners = 0; // how many corner() hands out, at least 2
    // 0 for a piece of the LINES section; else the number of the decal it belongs to,
    // counted from 1 in the order the decals come, its corners relative to the decal.
    std::uint32_t decal = 0;
};

// A part placed on the board: its decal's pieces turned by `ori` degrees counter-clockwise
// about the decal's origin, then, if mirrored, flipped left to right (X negated), then
// moved to (x, y).
struct padspart {
    std::uint32_t decal = 0; // a decal that came before the part, from 1
    std::int64_t x = 0, y = 0;
    std::int64_t ori = 0; // 0 to 359
    bool mirrored = false;
};

enum class padsthing { piece, part, end };

// What the reader keeps of the sections before the parts, which bounds its memory.
inline constexpr std::size_t padsnamemost = 64; // characters in a decal's or part type's name
inline constexpr std::size_t padsdecalsmost = 1024;
inline constexpr std::size_t padstypesmost = 1024;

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
    // The next piece (with its item's place taken into its corners) or part, or the end at
    // *END*. The corners of the piece before must all have been read. A part is part().
    padsthing read(padspiece& p);
    const padspart& part() const { return part_; }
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
    static constexpr std::size_t most = 13;   // words kept of a line: one more than any needs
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
    bool quickpiece(padspiece& p);
    void section();
    void item();
    void decal();
    void decalend();
    void parttype();
    void placepart();
    std::string name(std::size_t i, const char* what) const;
    void zero(std::size_t i, const char* what, const char* refusal) const;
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

    // Whether the version line says V3.0 or later, whose decals have 9 fields and parts 12.
    bool v3_ = false;
    enum class sections { none, lines, decals, types, parts };
    sections at_ = sections::none;
    bool inlines_ = false; // in the LINES section, where the quick reading is tried
    std::int64_t xloc_ = 0, yloc_ = 0;
    std::int64_t pieces_ = 0; // left in the current item or decal
    // Left of the current decal's terminals, its pad stacks and the current stack's lines,
    // which follow its pieces.
    std::int64_t terminals_ = 0, stacks_ = 0, stacklines_ = 0;
    std::string item_;        // "item NAME" or "decal NAME", as messages show it
    std::uint32_t decal_ = 0; // the pieces' decal, 0 in the LINES section
    // Decals by name with their numbers, and part types by name with their decals' numbers.
    std::unordered_map<std::string, std::uint32_t> decals_, types_;
    padspart part_;
    std::int64_t left_ = 0; // corners left in the current piece
    std::optional<std::int64_t> shapelevel_; // of the COPCLS shape a COPCUT may follow
    // Stretches of RASTLIN's items as quick() last read them, up to 96 bytes each: the
    // bytes (with room to be read 8 at a time) and the numbers in them. Empty until read.
    struct stretch {
        char bytes[104];
        std::size_t size = 0;
        std::int64_t values[6];
    };
    // The last few of a stretch that differs from one drawing to the next (their piece
    // lines), tried from the one after the last that matched: the drawings of a run come
    // one after the other, in the same order for every run.
    struct stretches {
        stretch kept[4];
        std::size_t last = 0;
    };
    stretch gap_, tail_, row_;
    stretches middle_, piece_;
    // Corners read ahead with their piece, the first of them handed out at 2.
    int ready_ = 0;
    std::pair<std::int64_t, std::int64_t> first_, second_;
};

} // namespace rastlin
