// The output stage: text handed over in buffers to the writer thread, which gathers them
// into few large writes cut at fixed multiples and so sometimes in the middle of a buffer.
// Whatever the cuts, the sink must get every byte in order; a failed write must be reported
// and end the writing; a row taken back must leave exactly the rows before it.
#include "failcheck.h"
#include "fixture.h"
#include "memio.h"
#include "output.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using rastlin::output;

// Text that tells every byte's place apart.
std::string blocktext(std::size_t n, std::size_t seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>('a' + (seed * 7 + i) % 26);
    }
    return s;
}

// Puts `text` through the output in items of the given sizes, in turn.
void emit(output& o, const std::string& text, const std::vector<std::size_t>& items) {
    for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
        const std::size_t n = std::min(items[i % items.size()], text.size() - at);
        char* p = o.room(n);
        std::memcpy(p, text.data() + at, n);
        o.used(p + n);
        at += n;
    }
}

// A sink that takes its time now and then, so the formatter waits for buffers.
struct slowsink final : rastlin::sink {
    fixture::bytesink inner;
    int calls = 0;
    std::size_t write(const rastlin::piece* v, std::size_t count) override {
        if (++calls % 3 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return inner.write(v, count);
    }
    cut cutback(std::uint64_t size) override { return inner.cutback(size); }
};

TEST(Output, EveryByteInOrderWhateverTheBuffers) {
    struct tc {
        const char* what;
        std::size_t buffer;
        std::size_t bytes;
        std::vector<std::size_t> items;
    };
    const tc cases[] = {
        {"less than a buffer: no thread", 4096, 3000, {50}},
        {"exactly one buffer", 4096, 4096, {64}},
        {"items straddling every buffer", 4096, 300000, {1, 187, 511, 33, 400}},
        {"the default buffers, past a span", 1 << 18, 3 << 20, {188, 97}},
        {"many small buffers", 4096, 2 << 20, {500, 3}},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = blocktext(c.bytes, c.bytes);
        slowsink s;
        {
            output o(s, c.buffer);
            emit(o, text, c.items);
            o.flush();
        }
        EXPECT_TRUE(s.inner.text == text) << s.inner.text.size() << " of " << text.size();
    }
}

// A sink that keeps all it is given, as a pipe does, and notes where each write ended.
struct pipesink final : rastlin::sink {
    std::string text;
    std::vector<std::size_t> ends;
    std::size_t write(const rastlin::piece* v, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            text.append(v[i].p, v[i].n);
        }
        ends.push_back(text.size());
        return std::accumulate(v, v + count, std::size_t{0},
                               [](std::size_t t, const rastlin::piece& p) { return t + p.n; });
    }
    cut cutback(std::uint64_t) override { return cut::kept; }
    bool cancut() const override { return false; }
};

// Items of any length, longer than the slack and than a buffer: every byte in order, and
// one longer than a buffer in a single write. Into a sink that cannot cut every write ends
// where an item does, across many spans of the writer's, also where no item is longer than
// a buffer, so that a reader that quits between two writes leaves whole items only.
TEST(Output, ItemsOfAnyLengthGoOutWhole) {
    const std::vector<std::size_t> mixes[] = {{100, 600, 5000, 3, 70000, 4096, 4607, 4608, 300000, 17},
                                              {100, 600, 5000, 3, 47}};
    for (const std::vector<std::size_t>& items : mixes) {
        const std::string text = blocktext(items.size() > 5 ? 2000000 : 3000000, items.size());
        std::vector<std::size_t> bounds;
        for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
            at += std::min(items[i % items.size()], text.size() - at);
            bounds.push_back(at);
        }
        for (const std::size_t buffer : {std::size_t{4096}, std::size_t{1} << 18}) {
            SCOPED_TRACE(std::to_string(items.size()) + " sizes, buffer " + std::to_string(buffer));
            slowsink file;
            pipesink pipe;
            for (rastlin::sink* s : {static_cast<rastlin::sink*>(&file), static_cast<rastlin::sink*>(&pipe)}) {
                output o(*s, buffer);
                emit(o, text, items);
                o.flush();
            }
            EXPECT_TRUE(file.inner.text == text);
            EXPECT_TRUE(pipe.text == text);
            // An item longer than a buffer goes to the sink in one write.
            for (std::size_t k = 1; k < bounds.size(); ++k) {
                if (bounds[k] - bounds[k - 1] <= buffer + output::slack) {
                    continue;
                }
                for (const std::size_t e : pipe.ends) {
                    EXPECT_FALSE(e > bounds[k - 1] && e < bounds[k]) << "a write ends at " << e;
                }
            }
            for (const std::size_t e : pipe.ends) {
                EXPECT_TRUE(std::binary_search(bounds.begin(), bounds.end(), e)) << "a write ends at " << e;
            }
        }
    }
}

// Pieces that lie elsewhere, given whole between items, before the writer thread starts and
// after: every byte in order, each such block in one write of its own, and a failed write
// before them leaves them out and is reported.
TEST(Output, PiecesGivenWholeGoOutInOneWrite) {
    const std::string text = blocktext(400000, 5);
    const std::string kept = blocktext(90000, 9);
    std::string far = kept;
    const rastlin::piece pieces[] = {{far.data(), 10}, {far.data() + 10, 0}, {far.data() + 10, 50000},
                                     {far.data() + 50010, 39990}};
    pipesink pipe;
    std::string want;
    std::vector<std::pair<std::size_t, std::size_t>> blocks; // where each block lies
    {
        output o(pipe, 4096);
        // The first before any buffer is full: no writer thread yet.
        for (std::size_t at = 0, n = 1000; at < text.size(); at += n, n = 40000) {
            emit(o, text.substr(at, n), {700, 3000, 5});
            want += text.substr(at, n);
            std::copy(kept.begin(), kept.end(), far.begin());
            o.usewhole(pieces, std::size(pieces));
            blocks.emplace_back(want.size(), want.size() + far.size());
            want += far;
            if (at % 80000 == 0) {
                // Then the caller's pieces are its own again.
                o.written();
                std::fill(far.begin(), far.end(), '#');
            }
        }
        o.flush();
        o.written();
    }
    EXPECT_TRUE(pipe.text == want);
    for (const auto& [from, to] : blocks) {
        EXPECT_TRUE(std::find(pipe.ends.begin(), pipe.ends.end(), from) != pipe.ends.end()) << from;
        for (const std::size_t e : pipe.ends) {
            EXPECT_FALSE(e > from && e < to) << "a write ends at " << e << " inside " << from;
        }
    }
    for (const std::size_t room : {std::size_t{0}, std::size_t{30000}}) {
        SCOPED_TRACE(room);
        fixture::bytesink s;
        s.room = room;
        output o(s, 4096);
        EXPECT_TRUE(fixture::fails(
            [&] {
                emit(o, text, {100});
                o.usewhole(pieces, std::size(pieces));
                o.flush();
            },
            rastlin::fault::writeerror));
        o.written();
        EXPECT_EQ(s.text, text.substr(0, room));
    }
}

TEST(Output, NothingMoreAfterAFailedWrite) {
    for (std::size_t room : {std::size_t{0}, std::size_t{5000}, std::size_t{70000}}) {
        SCOPED_TRACE(room);
        fixture::bytesink s;
        s.room = room;
        output o(s, 4096);
        const std::string text = blocktext(200000, 1);
        EXPECT_TRUE(fixture::fails(
            [&] {
                emit(o, text, {100});
                o.flush();
            },
            rastlin::fault::writeerror));
        const int writes = s.writes;
        EXPECT_EQ(s.text, text.substr(0, room));
        EXPECT_TRUE(fixture::fails([&] { o.flush(); }, rastlin::fault::writeerror));
        EXPECT_EQ(s.writes, writes);
    }
}

// The rows before, then a row taken back; what the sink holds, and what is reported.
struct rollbackcase {
    const char* what;
    std::size_t before; // bytes of whole rows
    std::size_t row;    // bytes of the row taken back
    std::size_t room;   // what the sink takes
    bool cuttable;
    bool cutfails;
    bool fails;       // rollback or the flush after it reports a write error
    std::size_t kept; // what the sink holds then (a pipe: at least)
};

TEST(Output, RollbackKeepsTheWholeRowsBefore) {
    const std::size_t big = 100000, huge = 1 << 20;
    const std::size_t none = std::string::npos;
    const rollbackcase cases[] = {
        {"row still in the buffer", 3000, 500, none, true, false, false, 3000},
        {"row partly written, cut back", 3000, big, none, true, false, false, 3000},
        {"row past several spans", huge, huge, none, true, false, false, huge},
        {"a pipe keeps what it got", 3000, big, none, false, false, false, 3000},
        {"the cut fails", 3000, big, none, true, true, true, 0},
        {"disk full inside the row: cut, no write error", 3000, big, 50000, true, false, false,
         3000},
        {"disk full inside the row of a pipe", 3000, big, 50000, false, false, true, 50000},
        {"disk full before the row", 30000, big, 20000, true, false, true, 20000},
    };
    for (const rollbackcase& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::bytesink s;
        s.room = c.room;
        s.cuttable = c.cuttable;
        s.cutfails = c.cutfails;
        const std::string rows = blocktext(c.before, 2), row = blocktext(c.row, 3);
        bool failed = false;
        {
            output o(s, 4096);
            try {
                emit(o, rows, {120});
                o.mark();
                emit(o, row, {120});
                o.rollback();
                o.flush();
            } catch (const rastlin::failed& f) {
                EXPECT_EQ(f.why, rastlin::fault::writeerror);
                failed = true;
            }
        }
        EXPECT_EQ(failed, c.fails);
        if (!c.cuttable) {
            // What reached the pipe stays: whole buffers of the row, or up to the failure.
            EXPECT_TRUE((rows + row).compare(0, s.text.size(), s.text) == 0);
            EXPECT_GE(s.text.size(), c.kept);
        } else if (!c.cutfails) {
            EXPECT_TRUE(s.text == (rows + row).substr(0, c.kept)) << s.text.size();
        }
    }
}

TEST(Output, AFailureInsideACompleteRowIsReportedAtItsEnd) {
    fixture::bytesink s;
    s.room = 10000;
    output o(s, 4096);
    o.mark();
    emit(o, blocktext(50000, 4), {100}); // fails inside, but goes on quietly
    EXPECT_TRUE(fixture::fails([&] { o.settle(); }, rastlin::fault::writeerror));
    EXPECT_EQ(s.text.size(), 10000u);
}

// A pipe of one page, drained slowly, takes each gathered write in many parts.
TEST(WritePieces, PartialWritesGoOnWhereTheyStopped) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    std::string received;
    std::thread drain([&] {
        char b[1000];
        for (ssize_t n; (n = ::read(fds[0], b, sizeof b)) > 0;) {
            received.append(b, static_cast<std::size_t>(n));
        }
    });
    std::vector<std::string> texts;
    std::vector<rastlin::piece> v;
    std::string expected;
    for (std::size_t i = 0; i < 150; ++i) { // more pieces than one system call takes
        texts.push_back(blocktext(i % 7 == 0 ? 0 : i * 131 % 5000, i));
    }
    for (const std::string& t : texts) {
        v.push_back({t.data(), t.size()});
        expected += t;
    }
    fixture::file out{::fdopen(fds[1], "wb")};
    ASSERT_TRUE(out);
    EXPECT_EQ(rastlin::platform::writepieces(out.get(), v.data(), v.size()), expected.size());
    out.reset();
    drain.join();
    ::close(fds[0]);
    EXPECT_TRUE(received == expected);
}

TEST(WritePieces, EmptyPiecesAnywhere) {
    // More empty pieces in a row than one system call takes, at the start, between and at
    // the end.
    const std::string a = blocktext(100, 3), b = blocktext(7, 4);
    std::vector<rastlin::piece> v(70, rastlin::piece{a.data(), 0});
    v.push_back({a.data(), a.size()});
    v.insert(v.end(), 130, rastlin::piece{b.data(), 0});
    v.push_back({b.data(), b.size()});
    v.insert(v.end(), 65, rastlin::piece{b.data(), 0});
    fixture::file out{std::tmpfile()};
    ASSERT_TRUE(out);
    EXPECT_EQ(rastlin::platform::writepieces(out.get(), v.data(), v.size()), a.size() + b.size());
    std::rewind(out.get());
    std::string got(a.size() + b.size() + 1, '\0');
    got.resize(std::fread(got.data(), 1, got.size(), out.get()));
    EXPECT_EQ(got, a + b);
}

TEST(WritePieces, FailuresAndStreamsWithoutAFile) {
    const std::string a = blocktext(5000, 1), b = blocktext(3, 2);
    const rastlin::piece v[] = {{a.data(), a.size()}, {b.data(), 0}, {b.data(), b.size()}};

    fixture::file full{std::fopen("/dev/full", "wb")};
    ASSERT_TRUE(full);
    EXPECT_EQ(rastlin::platform::writepieces(full.get(), v, 3), 0u);

    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* mem = ::open_memstream(&text, &size); // a stream with no file number
    ASSERT_TRUE(mem);
    EXPECT_EQ(rastlin::platform::writepieces(mem, v, 3), a.size() + b.size());
    std::fclose(mem);
    EXPECT_EQ(std::string(text, size), a + b);
    std::free(text);
}

} // namespace
