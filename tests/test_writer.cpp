// The writer thread gathers the blocks of many lanes into few large writes, cut at fixed
// multiples and so sometimes in the middle of a block: whatever the cuts, the file must
// hold the blocks in the order of their turns, and a marked turn must know where it began.
#include "fixture.h"
#include "platform.h"
#include "writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using rastlin::blockwriter;
using rastlin::platform::piece;

// Text that tells every byte's block and place apart.
std::string blocktext(std::size_t n, std::size_t seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>('a' + (seed * 7 + i) % 26);
    }
    return s;
}

struct turnplan {
    int lane;
    std::vector<std::size_t> sizes; // its blocks, the last one ends the turn
    bool mark = false;
};

// Gives the turns in order from one thread, handing each lane's blocks over as the writer
// frees room for them, the way the serial writer does; returns the text the file must hold
// and, for the last marked turn, where it begins.
std::string play(blockwriter& bw, const std::vector<turnplan>& plan, std::vector<std::string>& keep,
                 std::uint64_t& markat) {
    std::string expected;
    std::uint64_t handed[blockwriter::lanes] = {};
    for (const turnplan& t : plan) {
        if (t.mark) {
            markat = expected.size();
        }
        bw.turn(t.lane, t.mark);
        for (std::size_t i = 0; i < t.sizes.size(); ++i) {
            keep.push_back(blocktext(t.sizes[i], keep.size()));
            expected += keep.back();
            if (handed[t.lane] >= 4) {
                bw.reclaim(t.lane, handed[t.lane] - 3); // at most four outstanding
            }
            bw.put(t.lane, keep.back().data(), keep.back().size(), i + 1 == t.sizes.size());
            ++handed[t.lane];
        }
    }
    return expected;
}

TEST(BlockWriter, BlocksOfAnySizeLandInTurnOrder) {
    constexpr std::size_t k = 1024, block = 256 * k;
    struct tc {
        const char* what;
        std::vector<turnplan> plan;
    };
    const tc cases[] = {
        {"whole blocks of one lane", {{7, {block, block, block, block, block, block, 17}}}},
        {"odd sizes straddle every cut",
         {{7, {block + 5, 3, block - 1, 0, 2 * block / 3, block, 1}},
          {0, {4095, 4097}, true},
          {7, {block * 2 + 13}}}},
        {"short turns of many lanes",
         [] {
             std::vector<turnplan> p;
             for (int i = 0; i < 120; ++i) {
                 p.push_back({i % 6, {static_cast<std::size_t>(1 + i * 977 % 9000)}, i == 77});
             }
             return p;
         }()},
        {"empty turns and empty blocks",
         {{3, {0}}, {7, {0, 0, 5}}, {2, {0}, true}, {7, {block}}, {1, {0}}}},
        {"past the reservation, with a mark beyond it",
         [] {
             std::vector<turnplan> p;
             for (int i = 0; i < 50; ++i) {
                 p.push_back({i % 2 == 0 ? 7 : i % 5, {block - 100, block + 100 + i, 33}, i == 40});
             }
             return p;
         }()},
    };
    for (const tc& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::file out{std::tmpfile()};
        ASSERT_TRUE(out);
        std::vector<std::string> keep;
        keep.reserve(1000);
        std::uint64_t markat = 0;
        std::string expected;
        {
            blockwriter bw(out.get());
            ASSERT_TRUE(bw.start());
            expected = play(bw, c.plan, keep, markat);
            bw.await();
            EXPECT_FALSE(bw.failed());
            EXPECT_EQ(bw.written(), expected.size());
            EXPECT_EQ(bw.marked(), markat);
        } // stopping gives back what was reserved past the end
        std::fflush(out.get());
        std::rewind(out.get());
        std::string got(expected.size() + 1, '\0');
        got.resize(std::fread(got.data(), 1, got.size(), out.get()));
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

TEST(BlockWriter, NothingMoreAfterAFailedWrite) {
    fixture::file full{std::fopen("/dev/full", "wb")};
    ASSERT_TRUE(full);
    std::setvbuf(full.get(), nullptr, _IONBF, 0);
    blockwriter bw(full.get());
    ASSERT_TRUE(bw.start());
    std::vector<std::string> keep;
    keep.reserve(100);
    std::uint64_t markat = 0;
    (void)play(bw, {{7, {300000, 5, 300000, 300000, 300000, 300000}}, {0, {9}, true}}, keep,
               markat);
    bw.await(); // every block is discarded, none is left waiting
    EXPECT_TRUE(bw.failed());
    EXPECT_EQ(bw.written(), 0u);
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
    std::vector<piece> v;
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
    std::vector<piece> v(70, piece{a.data(), 0});
    v.push_back({a.data(), a.size()});
    v.insert(v.end(), 130, piece{b.data(), 0});
    v.push_back({b.data(), b.size()});
    v.insert(v.end(), 65, piece{b.data(), 0});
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
    const piece v[] = {{a.data(), a.size()}, {b.data(), 0}, {b.data(), b.size()}};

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
