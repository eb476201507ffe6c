// Writes text blocks to the output on a thread of its own, strictly in the order their
// lanes are given turns, so that formatting goes on while the kernel copies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace rastlin {

class blockwriter {
  public:
    // Lanes 0 to lanes - 2 belong to the parallel path's workers; the last one to the
    // main writer.
    static constexpr int lanes = 8;
    static constexpr int mainlane = lanes - 1;

    explicit blockwriter(std::FILE* out);
    blockwriter(const blockwriter&) = delete;
    blockwriter& operator=(const blockwriter&) = delete;
    ~blockwriter();

    // Starts the thread; false, and nothing changed, if the system has no thread to give.
    // Throws std::bad_alloc if the thread's state cannot be had.
    bool start();
    bool running() const { return thread.joinable(); }
    // Awaits every block handed over, ends the thread, gives back reserved space.
    void stop() noexcept;

    // The lane's blocks are written next, after the turns given before, up to its block
    // marked last. `mark` remembers where the output stood when the turn began.
    void turn(int lane, bool mark = false);
    // Hands over a block; it must stay untouched until the lane's count of written
    // blocks passes it. The writer discards blocks once a write failed.
    void put(int lane, const char* p, std::size_t n, bool last);
    // Waits until the lane's first `blocks` blocks are written (or discarded).
    void reclaim(int lane, std::uint64_t blocks);
    // Waits until every block handed over is written (or discarded).
    void await();

    bool failed() const { return broken.load(std::memory_order_relaxed); }
    // Bytes that reached the file; valid after await().
    std::uint64_t written() const { return bytes; }
    // Where the output stood when the last marked turn began; valid after await().
    std::uint64_t marked() const { return markat; }
    // After the file was cut to `size`, while the thread is idle.
    void cut(std::uint64_t size) { bytes = size; }

  private:
    struct block {
        const char* p;
        std::size_t n;
        bool last;
    };
    static constexpr std::size_t depth = 4;   // blocks a lane may have outstanding
    static constexpr std::size_t turns = 256; // turns given and not yet finished
    struct lane {
        block q[depth];
        std::uint64_t put = 0;  // blocks handed over
        std::uint64_t done = 0; // blocks written or discarded
        std::condition_variable freed;
    };

    void loop();
    bool ready() const;

    std::FILE* out;
    std::mutex m;
    std::condition_variable work; // the writer waits here
    std::condition_variable idle; // await() waits here
    lane lane_[lanes];
    std::uint8_t order[turns]; // lane of each turn, bit 7: marked
    std::size_t first = 0, count = 0;
    bool begun = false;     // the first block of the current turn has been taken
    std::size_t offset = 0; // bytes of the next block already written
    std::uint64_t pending = 0;
    bool stopping = false;
    std::atomic<bool> broken{false};
    std::uint64_t bytes = 0;
    std::uint64_t markat = 0;
    bool reserve = false;
    std::uint64_t reserved = 0;
    std::thread thread;
};

} // namespace rastlin
