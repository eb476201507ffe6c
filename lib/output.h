// The design's bytes on their way to the sink: text buffers, the writer thread that writes
// full ones while the next fills, flushing, and taking back a row that turned out short.
#pragma once

#include "heaparray.h"
#include "rastlin.h"
#include "tuning.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rastlin {

class output {
  public:
    // Room behind the end of a buffer: one whole item, the prologue or the trailer, so
    // text is checked for room once per item.
    static constexpr std::size_t slack = 512;

    // Buffers of `size` bytes (at least 4096). Throws nomemory if they cannot be had.
    output(sink& s, std::size_t size);
    ~output();
    output(const output&) = delete;
    output& operator=(const output&) = delete;

    // Where the next text goes, with at least `slack` bytes of room; used() takes it.
    char* room() {
        if (pos >= size) {
            handover(size);
        }
        return buf + pos;
    }
    // The same with room for `n` bytes, however many: an item longer than the slack
    // (a shape of many corners) is formatted whole, into a buffer of its own if it needs
    // more than one holds, and goes to the sink whole.
    char* room(std::size_t n) { return n <= slack ? room() : roomfor(n); }
    void used(char* end) {
        if (alone) {
            usedalone(end);
            return;
        }
        // Text only moves on, and never past the room it was given.
        assert(end >= buf + pos && static_cast<std::size_t>(end - buf) <= size + std::max(slack, given));
        pos = static_cast<std::size_t>(end - buf);
    }
    // `count` pieces of text, one item or more whole, after the text used so far: to the
    // sink in one write, from where they lie, so their bytes stay the caller's, unchanged,
    // until written(). Throws writeerror where a write failed before and no row is marked.
    void usewhole(const piece* p, std::size_t count);
    // Every piece given to usewhole() written, or dropped after a failed write. Never
    // throws.
    void written();
    // Whether the sink can cut text back off: else it gets whole items only.
    bool cancut() const { return !wholeitems; }
    // Where in the whole output the byte at `at`, in room() not yet used, will stand.
    std::uint64_t where(const char* at) const {
        return drained + static_cast<std::uint64_t>(at - buf);
    }

    // A row begins: remember where the output stands. Until settle() or rollback(), a
    // write that fails is not reported yet, and nothing more is written.
    void mark();
    // The row is complete; throws writeerror if a write failed.
    void settle();
    // The row turned out short: its text is dropped, and what of it reached the sink is
    // cut back off. Throws writeerror if a write failed before the mark, or if the cut
    // fails, or if the sink keeps text that a failed write cut in the middle.
    void rollback();

    // Everything to the sink, waiting until it is written; throws writeerror if any write
    // failed.
    void flush();

    // `p` written over the output from `at` on, all of which is text used so far: in the
    // buffer where it still is, else through the sink once every block before is written;
    // throws writeerror if the sink cannot, or a write failed.
    void rewrite(std::uint64_t at, piece p);

  private:
    char* roomfor(std::size_t n);
    void usedalone(char* end);
    struct block;
    // `count` pieces from `p`, block `b`, in one write from where they lie: here where there
    // is no writer thread, else queued as a block of its own, number `at`. Whether queued.
    bool inonewrite(const block& b, const piece* p, std::size_t count, std::uint64_t& at);
    void handover(std::size_t n);
    void send(std::size_t n);
    void await();
    bool broken();
    void loop();

    sink& out;
    // A sink that keeps all it is given gets whole items only (an item being the text of
    // one used()): a full buffer goes out up to the end of its last item, rather than
    // exactly full.
    bool wholeitems;
    std::size_t size;
    std::size_t stride; // from one buffer to the next, slack included
    std::unique_ptr<char[]> mem;
    char* base; // the first buffer, on a page boundary
    char* buf;  // the buffer being filled
    std::size_t pos = 0;
    std::uint64_t drained = 0; // bytes handed to the sink or the writer thread
    std::uint64_t marked = 0;
    bool holding = false;
    std::size_t given = 0;         // room promised past the end by roomfor
    std::unique_ptr<char[]> big;   // an item longer than a buffer holds
    std::size_t bigsize = 0;
    bool alone = false;            // the text being formatted is in `big`
    bool bigqueued = false;        // `big` went to the writer as block `bigblock`
    std::uint64_t bigblock = 0;
    bool wholequeued = false;      // pieces went to the writer as block `wholeblock`
    std::uint64_t wholeblock = 0;

    // The writer thread's queue: block k is buffer k % tuning::buffers, so a buffer is
    // filled again only once its last block was written. Guarded by m.
    struct block {
        const char* p;
        std::size_t n;
        // Instead of `p`: the caller's pieces, `n` bytes in all, whole.
        const piece* many = nullptr;
        std::size_t count = 0;
    };
    std::mutex m;
    std::condition_variable work;  // the writer waits here for blocks
    std::condition_variable freed; // the formatter waits here for a buffer
    block ring[tuning::buffers] = {};
    std::uint64_t put = 0;    // blocks handed over
    std::uint64_t done = 0;   // blocks written or discarded
    std::size_t offset = 0;   // bytes of block `done` already written
    std::uint64_t landed = 0; // bytes that reached the sink
    bool failed = false;      // a write failed: everything after it is discarded
    bool stopping = false;
    bool threadless = false; // no thread could be had: write for ourselves
    std::thread writer;      // started once the first buffer is full
};

// Items' text kept whole in memory, with where each ends: a band's shapes formatted on a
// thread of their own, for the design's output to take as they are. Throws bad_alloc.
class textbuf {
  public:
    static constexpr std::size_t slack = output::slack;
    char* room() { return room(slack); }
    char* room(std::size_t n) {
        if (text.capacity() - text.size() < n) {
            text.reserve(std::max(2 * text.capacity(), text.size() + n));
        }
        return text.data() + text.size();
    }
    void used(char* end) {
        text.resize(static_cast<std::size_t>(end - text.data()));
        ends.push_back(text.size());
    }
    bool cancut() const { return false; }
    void clear() {
        text.clear();
        ends.clear();
    }
    const char* data() const { return text.data(); }
    std::size_t size() const { return text.size(); }

    std::vector<std::uint64_t> ends; // of each item, from the first's start

  private:
    heaparray<char> text;
};

} // namespace rastlin
