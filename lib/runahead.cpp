#include "runahead.h"

#include "fail.h"
#include "tracer.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>

namespace rastlin {

namespace {

// A row's runs as their ends.
struct endlist {
    std::vector<std::uint32_t>& ends;
    void run(std::uint64_t d, std::uint64_t n) {
        ends.push_back(static_cast<std::uint32_t>(d));
        ends.push_back(static_cast<std::uint32_t>(d + n));
    }
};

} // namespace

runahead::runahead(const layout& lay, rowreader& r, std::uint32_t from, std::size_t most,
                   std::size_t runs)
    : l(lay), reader(r), row(from), block(most), lead(2 * runs) {
    try {
        worker = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

runahead::~runahead() {
    stop();
    if (worker.joinable()) {
        worker.join();
    }
}

bool runahead::roomy(unsigned spare) const {
    return filled - freed + spare <= slots && (lead == 0 || queued < lead);
}

const runbatch* runahead::next() {
    assert(started());
    std::unique_lock<std::mutex> lock(m);
    freed = taken;
    if (filled == taken && !ended) {
        // The thread never waits while there is no batch for this side, but it may have
        // been waiting for the one given back.
        if (threadwaits) {
            room.notify_one();
        }
        callerwaits = true;
        ready.wait(lock, [&] { return filled != taken || ended; });
        callerwaits = false;
    }
    if (filled == taken) {
        return nullptr;
    }
    const runbatch* b = &batches[taken++ % slots];
    queued -= b->ends.size();
    // The thread, if it waits, goes on once there is room for a few batches.
    if (threadwaits && roomy(woken)) {
        room.notify_one();
    }
    return b;
}

void runahead::unbound() {
    const std::lock_guard<std::mutex> lock(m);
    lead = 0;
    room.notify_one();
}

void runahead::stop() {
    const std::lock_guard<std::mutex> lock(m);
    stopped = true;
    room.notify_one();
}

void runahead::loop() {
    std::uint32_t rows = 1;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
        if (!stopped && !roomy(1)) {
            // The caller has batches to take, and is woken for them before this waits.
            if (callerwaits) {
                ready.notify_one();
            }
            threadwaits = true;
            room.wait(lock, [&] { return stopped || roomy(1); });
            threadwaits = false;
        }
        if (stopped) {
            break;
        }
        runbatch& b = batches[filled % slots];
        const std::size_t most = lead == 0 ? SIZE_MAX : lead - queued;
        lock.unlock();
        const bool more = fill(b, rows, most);
        lock.lock();
        ++filled;
        queued += b.ends.size();
        if (!more) {
            break;
        }
        // While batches grow, each is as long as all before it: the caller has it at once.
        // Held back to a few runs ahead, this side still tells the caller before it waits,
        // so a batch is not handed over alone (the ring's rows took one wake each).
        if (callerwaits && (filled - taken >= woken || b.count == rows)) {
            ready.notify_one();
        }
        rows = rows < l.rows / 2 ? 2 * rows : l.rows;
    }
    // The reader is not touched after this.
    ended = true;
    ready.notify_one();
}

bool runahead::fill(runbatch& b, std::uint32_t rows, std::size_t room) {
    b.first = row;
    b.count = 0;
    b.ends.clear();
    b.starts.clear();
    b.why = fault::none;
    try {
        b.starts.push_back(0);
        while (row < l.rows && b.count < rows &&
               (b.count == 0 || (b.count * l.pixelbytes < block && b.ends.size() < room &&
                                 b.ends.size() * sizeof(std::uint32_t) +
                                         b.count * sizeof(std::size_t) <
                                     block))) {
            endlist to{b.ends};
            tracerow(to, l.pixels, [&] { return reader.readpiece(); });
            b.starts.push_back(b.ends.size());
            ++b.count;
            ++row;
        }
    } catch (const failed& f) {
        b.why = f.why;
    } catch (const std::bad_alloc&) {
        b.why = fault::nomemory;
    }
    if (b.why != fault::none) {
        // What the row that failed had found goes.
        b.ends.resize(b.starts.empty() ? 0 : b.starts[b.count]);
        return false;
    }
    assert(b.starts.size() == b.count + std::size_t{1});
    return row < l.rows;
}

} // namespace rastlin
