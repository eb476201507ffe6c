#include "writer.h"

#include "platform.h"

#include <algorithm>
#include <system_error>

namespace rastlin {

namespace {
// Space is reserved this far ahead of the writes: large enough that the reservations cost
// nothing next to the writes, small enough to waste little if the run ends.
constexpr std::uint64_t ahead = std::uint64_t{8} << 20;
} // namespace

blockwriter::blockwriter(std::FILE* o) : out(o) {}

blockwriter::~blockwriter() {
    stop();
}

bool blockwriter::start() {
    reserve = platform::preallocates(out);
    try {
        thread = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
        return false; // the caller writes for itself
    }
    return true;
}

void blockwriter::stop() noexcept {
    if (!thread.joinable()) {
        return;
    }
    await();
    {
        std::lock_guard lk(m);
        stopping = true;
    }
    work.notify_one();
    thread.join();
    if (reserved > 0) {
        platform::trim(out);
        reserved = 0;
    }
}

void blockwriter::turn(int l, bool mark) {
    std::unique_lock lk(m);
    // Turns are given by one thread, which holds no more than the bound in flight.
    order[(first + count) % turns] = static_cast<std::uint8_t>(l | (mark ? 0x80 : 0));
    ++count;
    work.notify_one();
}

void blockwriter::put(int l, const char* p, std::size_t n, bool last) {
    std::lock_guard lk(m);
    lane& ln = lane_[l];
    ln.q[ln.put % depth] = {p, n, last};
    ++ln.put;
    ++pending;
    work.notify_one();
}

void blockwriter::reclaim(int l, std::uint64_t blocks) {
    std::unique_lock lk(m);
    lane& ln = lane_[l];
    ln.freed.wait(lk, [&] { return ln.done >= blocks; });
}

void blockwriter::await() {
    std::unique_lock lk(m);
    idle.wait(lk, [&] { return pending == 0; });
}

void blockwriter::loop() {
    std::unique_lock lk(m);
    for (;;) {
        work.wait(lk, [&] {
            return stopping ||
                   (count > 0 && lane_[order[first] & 0x7f].put > lane_[order[first] & 0x7f].done);
        });
        if (count == 0 || lane_[order[first] & 0x7f].put == lane_[order[first] & 0x7f].done) {
            return; // stopping, and nothing is left to write
        }
        const int l = order[first] & 0x7f;
        lane& ln = lane_[l];
        const block b = ln.q[ln.done % depth];
        if (!begun && (order[first] & 0x80) != 0) {
            markat = bytes;
        }
        begun = true;
        const bool skip = broken.load(std::memory_order_relaxed);
        lk.unlock();

        bool ok = true;
        if (!skip && b.n > 0) {
            // Files smaller than one reservation never pay for reserving and trimming.
            if (reserve && bytes >= ahead && bytes + b.n > reserved) {
                reserved = std::max(reserved, bytes);
                platform::preallocate(out, reserved, ahead);
                reserved += ahead;
            }
            ok = std::fwrite(b.p, 1, b.n, out) == b.n;
        }

        lk.lock();
        if (!ok) {
            // Nothing more is written after a failed write.
            broken.store(true, std::memory_order_relaxed);
        } else if (!skip) {
            bytes += b.n;
        }
        ++ln.done;
        if (b.last) {
            first = (first + 1) % turns;
            --count;
            begun = false;
        }
        ln.freed.notify_all();
        if (--pending == 0) {
            idle.notify_all();
        }
    }
}

} // namespace rastlin
