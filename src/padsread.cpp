#include "padsread.h"

#include "failure.h"

#include <charconv>
#include <sstream>

namespace rastlin {

namespace {

class reader {
  public:
    reader(std::istream& i, const std::string& n) : in(i), name(n) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw failure{name + ":" + std::to_string(lineno) + ": " + what, 1};
    }

    // The next line that is neither blank nor a remark, split into words; false at the end.
    bool next(std::vector<std::string>& words) {
        std::string text;
        while (std::getline(in, text)) {
            ++lineno;
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            words.clear();
            std::istringstream split(text);
            for (std::string w; split >> w;) {
                words.push_back(w);
            }
            if (!words.empty() && words[0] != "*REMARK*") {
                return true;
            }
        }
        if (in.bad()) {
            fail("read error");
        }
        return false;
    }

    std::vector<std::string> expect(const char* what) {
        std::vector<std::string> words;
        if (!next(words)) {
            fail(std::string("file ends where ") + what + " was expected");
        }
        return words;
    }

    std::int64_t number(const std::string& word, const char* what) const {
        std::int64_t v = 0;
        const auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (ec != std::errc{} || p != word.data() + word.size()) {
            fail(std::string("bad ") + what + " '" + word + "'");
        }
        // Far beyond any board; keeps every sum of two of them in range.
        if (v > (std::int64_t{1} << 60) || v < -(std::int64_t{1} << 60)) {
            fail(std::string(what) + " out of range '" + word + "'");
        }
        return v;
    }

  private:
    std::istream& in;
    const std::string& name;
    std::size_t lineno = 0;
};

padspiece readpiece(reader& r, std::int64_t xloc, std::int64_t yloc) {
    const auto head = r.expect("a piece");
    if (head.size() < 4 || head.size() > 5) {
        r.fail("expected a piece: TYPE CORNERS WIDTH LEVEL");
    }
    padspiece p;
    if (head[0] == "CLOSED") {
        p.closed = true;
    } else if (head[0] != "OPEN") {
        r.fail("unsupported piece type '" + head[0] + "'");
    }
    const std::int64_t corners = r.number(head[1], "corner count");
    if (corners < 2) {
        r.fail("a piece needs at least two corners");
    }
    p.width = r.number(head[2], "width");
    p.level = r.number(head[3], "level");
    for (std::int64_t i = 0; i < corners; ++i) {
        const auto c = r.expect("a corner");
        if (c.size() != 2) {
            r.fail("expected a corner: X Y");
        }
        p.corners.emplace_back(xloc + r.number(c[0], "X"), yloc + r.number(c[1], "Y"));
    }
    return p;
}

} // namespace

padsdesign readdesign(std::istream& in, const std::string& name) {
    reader r(in, name);
    std::vector<std::string> words;
    if (!r.next(words) || words[0].rfind("!PADS-", 0) != 0) {
        r.fail("not a PADS ASCII file");
    }
    padsdesign d;
    bool inlines = false;
    while (r.next(words)) {
        if (words[0] == "*END*") {
            return d;
        }
        if (words[0] == "*LINES*") {
            inlines = true;
            continue;
        }
        if (words[0].front() == '*') {
            r.fail("unsupported section " + words[0]);
        }
        if (!inlines) {
            r.fail("item outside the LINES section");
        }
        if (words.size() < 5 || words.size() > 6) {
            r.fail("expected an item: NAME TYPE XLOC YLOC PIECES");
        }
        padsitem item{words[0], {}};
        const std::int64_t xloc = r.number(words[2], "XLOC");
        const std::int64_t yloc = r.number(words[3], "YLOC");
        const std::int64_t pieces = r.number(words[4], "piece count");
        if (pieces < 0) {
            r.fail("bad piece count '" + words[4] + "'");
        }
        if (words.size() == 6 && r.number(words[5], "text count") != 0) {
            r.fail("texts in line items are not supported");
        }
        for (std::int64_t i = 0; i < pieces; ++i) {
            item.pieces.push_back(readpiece(r, xloc, yloc));
        }
        d.items.push_back(std::move(item));
    }
    r.fail("no *END* line: the design is incomplete");
}

} // namespace rastlin
