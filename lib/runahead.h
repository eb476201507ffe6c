// Runs found ahead: a thread of its own reads the rows and finds their runs, a batch of rows
// at a time, while the calling thread traces the shapes of the batch before. Tracing shapes
// costs about as much a run as reading the row and finding its runs, so on two cores the
// rows go through at the pace of the slower half rather than of both.
//
// What a failure leaves. The thread puts only whole rows in a batch. A row that cannot be
// read, or whose runs find no memory, ends its batch with that fault after the rows before
// it, and the thread stops there. The caller traces those rows, then fails as it would
// have had it read the row itself.
#pragma once

#include "bmpread.h"
#include "rastlin.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace rastlin {

// Rows first to first + count - 1 in file order, each as its run ends (a run's first column
// and the column past its last), left to right; then, unless it is none, the fault that
// stopped the rows at row first + count.
struct runbatch {
    std::uint32_t first = 0, count = 0;
    std::vector<std::uint32_t> ends;
    std::vector<std::size_t> starts{0}; // row k's ends are [starts[k], starts[k + 1])
    fault why = fault::none;

    std::span<const std::uint32_t> row(std::uint32_t k) const {
        return {ends.data() + starts[k], starts[k + 1] - starts[k]};
    }
};

class runahead {
  public:
    // The rows of `l` from row `from` on, read through `reader` on a thread of its own, up
    // to `slots` batches ahead of the caller, each about `block` bytes of pixels or of run
    // ends and row starts at most (or one row): the first a row, each after twice the
    // one before, so that the caller has its first rows soon. Never throws: where no
    // thread can be had, started() is false and the reader is untouched.
    // While `runs` is not 0, the thread begins no row while there are that many runs in
    // the batches the caller has not taken: so that the caller, should it stop, has few rows
    // read ahead to trace.
    runahead(const layout& l, rowreader& reader, std::uint32_t from, std::size_t block,
             std::size_t runs);
    // The thread ends after the batch it is reading.
    ~runahead();
    runahead(const runahead&) = delete;
    runahead& operator=(const runahead&) = delete;

    bool started() const { return worker.joinable(); }
    // The next batch, once it is read; the one it returned before is given back. nullptr
    // once every batch has been returned: after the last row, a fault, or stop().
    const runbatch* next();
    // As many rows ahead as there is room for.
    void unbound();
    // No batch begins after the one being read. Those read are still returned by next(),
    // and the reader is the caller's again once it has returned nullptr.
    void stop();

  private:
    void loop();
    bool roomy(unsigned spare) const;
    bool fill(runbatch& b, std::uint32_t rows, std::size_t room);

    // Enough that the thread reads on through the rows where tracing is slow, and the
    // caller through those where reading is.
    static constexpr unsigned slots = 16;
    // A side that sleeps is woken only once there are this many batches for it, read or
    // given back: a wake costs about what tracing a batch of the ring does.
    static constexpr unsigned woken = 4;
    const layout& l;
    rowreader& reader;
    std::uint32_t row; // the next row the thread reads
    std::size_t block;
    // Batch n is in slot n % slots. The thread fills batch n once the caller has given back
    // those before n - slots + 1: the one it holds and those it has not taken are not
    // filled again.
    runbatch batches[slots];
    std::mutex m;
    std::condition_variable ready, room; // the caller waits for a batch, the thread for room
    std::uint32_t filled = 0, freed = 0; // batches put out, batches given back
    std::size_t lead;                    // run ends the thread may hold ahead; 0 for any
    std::size_t queued = 0;              // run ends in the batches not taken yet
    std::uint32_t taken = 0;             // batches the caller has had
    bool ended = false, stopped = false, callerwaits = false, threadwaits = false;
    std::thread worker;
};

} // namespace rastlin
