#include "writer.h"

#include "platform.h"

#include <algorithm>
#include <system_error>

namespace rastlin {

namespace {
// Space is reserved this far ahead of the writes: large enough that the reservations cost
// nothing next to the writes, small enough to waste little if the run ends.
constexpr std::uint64_t ahead = std::uint64_t{8} << 20;
// Writes that start and end on multiples of this measured faster: the kernel then fills
// whole pages, and larger pages, of the file.
constexpr std::uint64_t span = std::uint64_t{1} << 18;
} // namespace

blockwriter::blockwriter(std::FILE* o) : out(o) {}

blockwriter::~blockwriter() {
    stop();
}

bool blockwriter::start() {
    reserve = platform::preallocates(out);
    // The thread writes past the stream's buffer, so nothing may wait in it.
    if (std::fflush(out) != 0) {
        broken.store(true, std::memory_order_relaxed);
    }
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

bool blockwriter::ready() const {
    if (count == 0) {
        return false;
    }
    const lane& ln = lane_[order[first] & 0x7f];
    return ln.put > ln.done;
}

void blockwriter::loop() {
    struct taken {
        int lane;
        block b;
        std::size_t from; // bytes of it already written
    };
    taken got[lanes * depth];
    platform::piece v[lanes * depth];
    std::unique_lock lk(m);
    for (;;) {
        work.wait(lk, [&] { return stopping || ready(); });
        if (!ready()) {
            return; // stopping, and nothing is left to write
        }
        // Everything handed over so far, in the order of the turns.
        std::size_t k = 0;
        std::uint64_t total = 0;
        std::uint64_t seen[lanes] = {};
        for (std::size_t t = 0; t < count;) {
            const int l = order[(first + t) % turns] & 0x7f;
            const lane& ln = lane_[l];
            if (ln.done + seen[l] >= ln.put) {
                break;
            }
            const block& b = ln.q[(ln.done + seen[l]) % depth];
            got[k] = {l, b, k == 0 ? offset : 0};
            total += b.n - got[k].from;
            ++k;
            ++seen[l];
            t += b.last ? 1 : 0;
        }
        const bool skip = broken.load(std::memory_order_relaxed);
        // Where enough is at hand, the write stops at a multiple of `span`, so the next
        // one starts there too.
        std::uint64_t n = total;
        if (const std::uint64_t edge = (bytes + total) / span * span; edge > bytes) {
            n = edge - bytes;
        }
        lk.unlock();

        bool ok = true;
        if (!skip && n > 0) {
            // Files smaller than one reservation never pay for reserving and trimming.
            if (reserve && bytes >= ahead && bytes + n > reserved) {
                reserved = std::max(reserved, bytes);
                platform::preallocate(out, reserved, ahead);
                reserved += ahead;
            }
            std::size_t pieces = 0;
            for (std::uint64_t left = n; left > 0; ++pieces) {
                const std::size_t len = got[pieces].b.n - got[pieces].from;
                v[pieces] = {got[pieces].b.p + got[pieces].from,
                             static_cast<std::size_t>(std::min<std::uint64_t>(len, left))};
                left -= v[pieces].n;
            }
            ok = platform::writepieces(out, v, pieces) == n;
        }

        lk.lock();
        if (!ok) {
            // Nothing more is written after a failed write.
            broken.store(true, std::memory_order_relaxed);
        }
        // After a failure or with nothing to write, all that was taken is discarded.
        const std::uint64_t used = skip || !ok ? total : n;
        std::uint64_t left = used;
        for (std::size_t i = 0; i < k; ++i) {
            const block& b = got[i].b;
            const std::size_t rest = b.n - got[i].from;
            if (left == 0 && rest > 0) {
                break;
            }
            if (!begun && (order[first] & 0x80) != 0) {
                markat = bytes + (used - left);
            }
            begun = true;
            if (left < rest) {
                offset = got[i].from + static_cast<std::size_t>(left);
                break;
            }
            left -= rest;
            offset = 0;
            lane& ln = lane_[got[i].lane];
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
        if (ok && !skip) {
            bytes += n;
        }
    }
}

} // namespace rastlin
