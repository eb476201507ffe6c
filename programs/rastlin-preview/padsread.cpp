#include "padsread.h"

#include "failure.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rastlin {

namespace {

// The separators of words on a line, as a stream's >> sees them in the C locale, and the
// same with the end of a line. All are at most ' ', which most bytes are not.
constexpr std::uint64_t blanks =
    1ull << ' ' | 1ull << '\t' | 1ull << '\r' | 1ull << '\v' | 1ull << '\f';
constexpr std::uint64_t ends = blanks | 1ull << '\n';

constexpr bool blank(char c) {
    return static_cast<unsigned char>(c) <= ' ' && (blanks >> static_cast<unsigned char>(c) & 1);
}
constexpr bool parts(char c) {
    return static_cast<unsigned char>(c) <= ' ' && (ends >> static_cast<unsigned char>(c) & 1);
}

// Splits the line starting at `p` into words, handing each to `take(word, length, numeric,
// value)`; returns where the line ends: its newline, or the one after the data. Numbers
// are read on the way: a word of up to 18 digits, with a minus or not, cannot overflow.
template <class Take> const char* split(const char* p, Take take) {
    for (;;) {
        // Runs of spaces, which the designs are mostly made of, eight bytes at a time: the
        // first byte that is not a space ends the run.
        for (;;) {
            std::uint64_t eight;
            std::memcpy(&eight, p, 8);
            const std::uint64_t x = eight ^ 0x2020202020202020;
            if (x != 0) {
                // Of each byte that is not a space, the top bit; in memory order on a
                // little-endian machine, so the lowest is the first.
                const std::uint64_t low = 0x7f7f7f7f7f7f7f7f;
                const std::uint64_t other = (((x & low) + low) | x) & ~low;
                p += std::endian::native == std::endian::little ? std::countr_zero(other) / 8
                                                                : std::countl_zero(other) / 8;
                break;
            }
            p += 8;
        }
        while (blank(*p)) {
            ++p;
        }
        if (*p == '\n') {
            return p;
        }
        const char* w = p;
        const bool minus = *p == '-';
        p += minus;
        const char* const digits = p;
        std::uint64_t u = 0;
        for (unsigned d; (d = static_cast<unsigned char>(*p - '0')) <= 9; ++p) {
            u = u * 10 + d;
        }
        const bool numeric = p > digits && p - digits <= 18 && parts(*p);
        while (!parts(*p)) {
            ++p;
        }
        take(w, static_cast<std::size_t>(p - w), numeric,
             minus ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u));
    }
}

} // namespace

// Blocks of whole lines, each split by a helper into the words of its lines that say
// something, and handed back in order.
struct padsreader::helping {
    struct line {
        std::uint32_t first, count; // its words
        std::uint32_t index;        // lines before it in the block
    };
    struct block {
        explicit block(std::size_t n)
            : bytes(new char[n + slack]()), words(new word[n / 2 + 2]), lines(new line[n / 2 + 2]) {
        }
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        // Holds no newline: a line longer than a block, which the reader reads by itself.
        bool alone = false;
        bool split = false;
        // Room for the most a block can hold, left as it is: pages never written take no
        // memory.
        std::unique_ptr<word[]> words;
        std::unique_ptr<line[]> lines;
        std::size_t nlines = 0, linecount = 0;
    };

    helping(std::size_t blocksize, unsigned helpers) : size(blocksize), carry(new char[blocksize]) {
        for (unsigned i = 0; i < helpers + 2; ++i) {
            blocks.emplace_back(size);
            free.push_back(&blocks.back());
        }
        // As many as the system gives; with none, the reader reads by itself.
        try {
            for (unsigned i = 0; i < helpers; ++i) {
                threads.emplace_back([this] { work(); });
            }
        } catch (const std::system_error&) {
        }
    }
    ~helping() {
        {
            const std::lock_guard<std::mutex> hold(m);
            stop = true;
        }
        wake.notify_all();
        for (auto& t : threads) {
            t.join();
        }
    }

    void work() {
        for (;;) {
            block* b;
            {
                std::unique_lock<std::mutex> hold(m);
                wake.wait(hold, [this] { return stop || !todo.empty(); });
                if (stop) {
                    return;
                }
                b = todo.front();
                todo.pop_front();
            }
            splitblock(*b);
            {
                const std::lock_guard<std::mutex> hold(m);
                b->split = true;
            }
            done.notify_all();
        }
    }

    static void splitblock(block& b) {
        const char* p = b.bytes.get();
        const char* const end = p + b.size;
        b.bytes[b.size] = '\n';
        std::size_t nwords = 0, nlines = 0, index = 0;
        for (; p < end; ++p, ++index) {
            const std::size_t first = nwords;
            std::size_t count = 0;
            p = split(p, [&](const char* w, std::size_t n, bool isnumber, std::int64_t v) {
                if (count++ < most) {
                    b.words[nwords++] = {static_cast<std::uint32_t>(w - b.bytes.get()),
                                         static_cast<std::uint32_t>(n) | (isnumber ? numeric : 0),
                                         v};
                }
            });
            if (count == 0 || std::string_view(b.bytes.get() + b.words[first].at,
                                               b.words[first].size & sizes) == "*REMARK*") {
                nwords = first;
                continue;
            }
            b.lines[nlines++] = {static_cast<std::uint32_t>(first),
                                 static_cast<std::uint32_t>(count),
                                 static_cast<std::uint32_t>(index)};
        }
        b.nlines = nlines;
        b.linecount = index;
    }

    const std::size_t size;
    std::unique_ptr<char[]> carry; // what followed the last newline of the block before
    std::size_t carried = 0;
    bool ended = false;  // nothing more is read into blocks
    bool failed = false; // because reading failed
    std::deque<block> blocks;
    std::vector<block*> free;
    std::deque<block*> order; // read, in the order of the file
    block* current = nullptr;
    std::size_t at = 0;   // the next of its lines
    std::size_t base = 0; // lines before it

    std::mutex m;
    std::condition_variable wake, done;
    std::deque<block*> todo;
    bool stop = false;
    std::vector<std::thread> threads;
};

padsreader::padsreader(std::FILE* in, std::string name, std::size_t block, unsigned helpers)
    : in_(in), name_(std::move(name)), block_(std::clamp<std::size_t>(block, 1, sizes)),
      buf_(new char[block_ + slack]()) {
    if (helpers > 0) {
        // Small enough that the words of a block of the shortest lines stay within bounds.
        help_ = std::make_unique<helping>(std::min<std::size_t>(block_, 1 << 17), helpers);
        if (help_->threads.empty()) {
            help_.reset();
        }
    }
}

padsreader::~padsreader() = default;

void padsreader::fail(const std::string& what) const {
    throw failure{name_ + ":" + std::to_string(lineno_) + ": " + what, 1};
}

// A word as messages show it: cut to `keep` bytes, as on a line too long to hold.
std::string padsreader::shown(std::size_t i) const {
    std::string w(text(i).substr(0, keep));
    if ((words_[i].size & cut) || text(i).size() > keep) {
        w += "...";
    }
    return w;
}

std::string padsreader::quoted(std::size_t i) const {
    return '\'' + shown(i) + '\'';
}

// Keeps what is left of the buffer and reads more after it; false at the end of the input.
bool padsreader::fill() {
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    const std::size_t n = std::fread(buf_.get() + end_, 1, block_ - end_, in_);
    if (n == 0) {
        if (std::ferror(in_)) {
            fail("read error");
        }
        eof_ = true;
        return false;
    }
    end_ += n;
    return true;
}

// Splits the next line into words; false at the end of the input. A line is whatever ends
// in a newline, or the bytes after the last one.
bool padsreader::line() {
    for (;;) {
        // A newline after the data ends every scan below without a bound to test; the
        // bytes after it are there to be read eight at a time.
        char* const e = buf_.get() + end_;
        *e = '\n';
        const char* p = buf_.get() + pos_;
        count_ = 0;
        base_ = buf_.get();
        words_ = own_;
        p = split(p, [this](const char* w, std::size_t n, bool isnumber, std::int64_t v) {
            if (count_ < most) {
                own_[count_] = {static_cast<std::uint32_t>(w - buf_.get()),
                                static_cast<std::uint32_t>(n) | (isnumber ? numeric : 0), v};
            }
            ++count_;
        });
        if (p < e) {
            pos_ = static_cast<std::size_t>(p + 1 - buf_.get());
            ++lineno_;
            return true;
        }
        if (eof_) {
            if (pos_ == end_) {
                return false;
            }
            pos_ = end_;
            ++lineno_;
            return true;
        }
        if (pos_ == 0 && end_ == block_) {
            splitlong();
            ++lineno_;
            return true;
        }
        (void)fill();
    }
}

// A line longer than the buffer, split as it streams past: its first words are kept, each
// cut to `keep` bytes, which is more than anything this reader can accept.
void padsreader::splitlong() {
    if (!long_) {
        long_.reset(new char[most * keep]);
    }
    base_ = long_.get();
    words_ = own_;
    count_ = 0;
    bool inword = false;
    std::size_t len = 0;
    for (;;) {
        if (pos_ == end_ && !fill()) {
            return;
        }
        const char c = buf_[pos_++];
        if (c == '\n') {
            return;
        }
        if (blank(c)) {
            inword = false;
            continue;
        }
        if (!inword) {
            inword = true;
            len = 0;
            if (count_ < most) {
                own_[count_] = {static_cast<std::uint32_t>(count_ * keep), 0, 0};
            }
            ++count_;
        }
        const std::size_t i = count_ - 1;
        if (i < most) {
            if (len < keep) {
                long_[i * keep + len++] = c;
                own_[i].size = static_cast<std::uint32_t>(len);
            } else {
                own_[i].size |= cut;
            }
        }
    }
}

// The next line that is neither blank nor a remark; false at the end.
bool padsreader::next() {
    if (help_ && nextsplit()) {
        return true;
    }
    if (help_) {
        return false;
    }
    while (line()) {
        if (count_ > 0 && text(0) != "*REMARK*") {
            return true;
        }
    }
    return false;
}

// The next line that says something from the helpers' blocks; false at the end. A block
// that holds no newline ends their part: the rest is read here by line().
bool padsreader::nextsplit() {
    helping& h = *help_;
    for (;;) {
        if (h.current && h.at < h.current->nlines) {
            const helping::line& l = h.current->lines[h.at++];
            count_ = l.count;
            base_ = h.current->bytes.get();
            words_ = h.current->words.get() + l.first;
            lineno_ = h.base + l.index + 1;
            return true;
        }
        if (h.current) {
            h.base += h.current->linecount;
            lineno_ = h.base;
            h.free.push_back(h.current);
            h.current = nullptr;
        }
        // Keep every helper busy: read blocks of whole lines while there is room.
        while (!h.ended && !h.free.empty()) {
            helping::block* b = h.free.back();
            h.free.pop_back();
            std::memcpy(b->bytes.get(), h.carry.get(), h.carried);
            std::size_t n = h.carried;
            n += std::fread(b->bytes.get() + n, 1, h.size - n, in_);
            h.carried = 0;
            b->split = false;
            b->alone = false;
            if (std::ferror(in_)) {
                h.ended = h.failed = true;
                h.free.push_back(b);
                break;
            }
            std::size_t cut = n;
            if (n < h.size) {
                h.ended = true; // the end of the file
            } else {
                while (cut > 0 && b->bytes[cut - 1] != '\n') {
                    --cut;
                }
                if (cut == 0) {
                    b->alone = true;
                    h.ended = true;
                    cut = n;
                }
            }
            h.carried = n - cut;
            std::memcpy(h.carry.get(), b->bytes.get() + cut, h.carried);
            b->size = cut;
            if (cut == 0) {
                h.free.push_back(b);
                continue;
            }
            h.order.push_back(b);
            if (!b->alone) {
                {
                    const std::lock_guard<std::mutex> hold(h.m);
                    h.todo.push_back(b);
                }
                h.wake.notify_one();
            }
        }
        if (h.order.empty()) {
            if (h.failed) {
                fail("read error");
            }
            return false;
        }
        helping::block* b = h.order.front();
        h.order.pop_front();
        if (b->alone) {
            // From here on this reader reads by itself, starting with the block's bytes.
            std::memcpy(buf_.get(), b->bytes.get(), b->size);
            pos_ = 0;
            end_ = b->size;
            lineno_ = h.base;
            help_.reset();
            return next();
        }
        {
            std::unique_lock<std::mutex> hold(h.m);
            h.done.wait(hold, [b] { return b->split; });
        }
        h.current = b;
        h.at = 0;
    }
}

void padsreader::expect(const char* what) {
    if (!next()) {
        fail(std::string("file ends where ") + what + " was expected");
    }
}

std::int64_t padsreader::number(std::size_t i, const char* what) const {
    const std::int64_t v = words_[i].value;
    // Far beyond any board; keeps every sum of two of them in range.
    constexpr std::int64_t far = std::int64_t{1} << 60;
    if (!(words_[i].size & numeric) || v > far || v < -far) [[unlikely]] {
        return othernumber(i, what);
    }
    return v;
}

std::int64_t padsreader::othernumber(std::size_t i, const char* what) const {
    const std::string_view w = text(i);
    std::int64_t v = words_[i].value;
    if (!(words_[i].size & numeric)) {
        const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        // A word too long to be held whole is no number, however it is read.
        if ((words_[i].size & cut) || w.size() > keep || ec != std::errc{} ||
            p != w.data() + w.size()) {
            fail(std::string("bad ") + what + " " + quoted(i));
        }
    }
    if (v > (std::int64_t{1} << 60) || v < -(std::int64_t{1} << 60)) {
        fail(std::string(what) + " out of range " + quoted(i));
    }
    return v;
}

void padsreader::start() {
    if (!next() || text(0).substr(0, 6) != "!PADS-") {
        fail("not a PADS ASCII file");
    }
}

bool padsreader::piece(padspiece& p) {
    while (pieces_ == 0) {
        if (!next()) {
            fail("no *END* line: the design is incomplete");
        }
        const std::string_view w = text(0);
        if (w == "*END*") {
            return false;
        }
        if (w == "*LINES*") {
            inlines_ = true;
            continue;
        }
        if (w.front() == '*') {
            fail("unsupported section " + shown(0));
        }
        if (!inlines_) {
            fail("item outside the LINES section");
        }
        if (count_ < 5 || count_ > 6) {
            fail("expected an item: NAME TYPE XLOC YLOC PIECES");
        }
        xloc_ = number(2, "XLOC");
        yloc_ = number(3, "YLOC");
        const std::int64_t n = number(4, "piece count");
        if (n < 0) {
            fail("bad piece count " + quoted(4));
        }
        if (count_ == 6 && number(5, "text count") != 0) {
            fail("texts in line items are not supported");
        }
        pieces_ = n;
    }
    expect("a piece");
    if (count_ < 4 || count_ > 5) {
        fail("expected a piece: TYPE CORNERS WIDTH LEVEL");
    }
    if (text(0) == "CLOSED") {
        p.closed = true;
    } else if (text(0) == "OPEN") {
        p.closed = false;
    } else {
        fail("unsupported piece type " + quoted(0));
    }
    p.corners = number(1, "corner count");
    if (p.corners < 2) {
        fail("a piece needs at least two corners");
    }
    p.width = number(2, "width");
    p.level = number(3, "level");
    --pieces_;
    return true;
}

std::pair<std::int64_t, std::int64_t> padsreader::corner() {
    expect("a corner");
    if (count_ != 2) {
        fail("expected a corner: X Y");
    }
    const std::int64_t x = xloc_ + number(0, "X");
    const std::int64_t y = yloc_ + number(1, "Y");
    return {x, y};
}

} // namespace rastlin
