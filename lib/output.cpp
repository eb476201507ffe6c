#include "output.h"

#include "fail.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <system_error>

namespace rastlin {

namespace {

std::size_t pageup(std::size_t n) {
    return (n + tuning::page - 1) / tuning::page * tuning::page;
}

} // namespace

output::output(sink& s, std::size_t n)
    : out(s), wholeitems(!s.cancut()), size(pageup(std::max<std::size_t>(n, tuning::page))),
      stride(size + pageup(slack)) {
    mem.reset(new (std::nothrow) char[tuning::buffers * stride + tuning::page]);
    if (!mem) {
        fail(fault::nomemory);
    }
    const auto a = reinterpret_cast<std::uintptr_t>(mem.get()) % tuning::page;
    base = mem.get() + (tuning::page - a) % tuning::page;
    buf = base;
}

output::~output() {
    if (writer.joinable()) {
        {
            std::lock_guard lk(m);
            stopping = true;
        }
        work.notify_one();
        writer.join();
    }
}

bool output::broken() {
    std::lock_guard lk(m);
    return failed;
}

void output::mark() {
    marked = drained + pos;
    holding = true;
}

void output::settle() {
    holding = false;
    if (broken()) {
        fail(fault::writeerror);
    }
}

char* output::roomfor(std::size_t n) {
    if (pos + n > size + slack && pos > 0) {
        handover(pos); // what is there goes out, though the buffer is not full
    }
    if (pos + n <= size + slack) {
        given = n;
        return buf + pos;
    }
    // More than a buffer holds: the item is formatted alone, into a buffer of its own that
    // goes to the writer as a block, once the writer is done with the one before.
    if (bigqueued && writer.joinable()) {
        std::unique_lock lk(m);
        freed.wait(lk, [&] { return done > bigblock; });
    }
    bigqueued = false;
    if (bigsize < n) {
        big.reset(new (std::nothrow) char[n]);
        bigsize = big ? n : 0;
        if (!big) {
            fail(fault::nomemory);
        }
    }
    alone = true;
    return big.get();
}

void output::usedalone(char* end) {
    alone = false;
    assert(end >= big.get() && static_cast<std::size_t>(end - big.get()) <= bigsize);
    const auto n = static_cast<std::size_t>(end - big.get());
    const piece p{big.get(), n};
    bigqueued = inonewrite({big.get(), n}, &p, 1, bigblock);
}

void output::usewhole(const piece* p, std::size_t count) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        n += p[i].n;
    }
    if (n == 0) {
        return;
    }
    if (pos > 0) {
        handover(pos); // what is there goes first, though the buffer is not full
    }
    wholequeued = inonewrite({nullptr, n, p, count}, p, count, wholeblock) || wholequeued;
}

void output::written() {
    if (wholequeued && writer.joinable()) {
        std::unique_lock lk(m);
        freed.wait(lk, [&] { return done > wholeblock; });
    }
    wholequeued = false;
}

bool output::inonewrite(const block& b, const piece* p, std::size_t count, std::uint64_t& at) {
    if (!writer.joinable()) {
        if (failed) {
            if (!holding) {
                fail(fault::writeerror);
            }
            return false; // nothing more is written after a failed write
        }
        const std::size_t wrote = out.write(p, count);
        drained += b.n;
        landed += wrote;
        failed = wrote != b.n;
        return false;
    }
    // The buffer being filled is empty: the block takes its turn in the ring.
    assert(pos == 0 && buf == base + put % tuning::buffers * stride);
    std::unique_lock lk(m);
    if (failed) {
        if (!holding) {
            fail(fault::writeerror);
        }
        return false;
    }
    assert(put - done < tuning::buffers);
    ring[put % tuning::buffers] = b;
    at = put++;
    drained += b.n;
    work.notify_one();
    buf = base + put % tuning::buffers * stride;
    freed.wait(lk, [&] { return done + tuning::buffers > put; });
    return true;
}

void output::handover(std::size_t full) {
    if (broken()) {
        if (!holding) {
            fail(fault::writeerror);
        }
        pos = 0; // nothing more is written after a failed write
        return;
    }
    // The thread pays only for text that fills more than one buffer.
    if (!writer.joinable() && !threadless) {
        try {
            writer = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            threadless = true;
        }
    }
    // A full buffer goes out as exactly one block; the item that overflowed it moves on,
    // unless the sink could never take it back.
    send(wholeitems ? pos : full);
}

void output::send(std::size_t n) {
    assert(n <= pos && pos - n <= slack);
    drained += n;
    const std::size_t rest = pos - n;
    if (!writer.joinable()) {
        const piece p{buf, n};
        const std::size_t wrote = out.write(&p, 1);
        landed += wrote;
        failed = failed || wrote != n;
        std::memmove(buf, buf + n, rest);
        pos = rest;
        return;
    }
    char* next;
    {
        std::unique_lock lk(m);
        // A buffer is handed over only once its last block was written; block k is buffer
        // k % tuning::buffers.
        assert(put - done < tuning::buffers);
        assert(buf == base + put % tuning::buffers * stride);
        ring[put % tuning::buffers] = {buf, n};
        ++put;
        // The writer is woken for two blocks at a time: waking it costs the formatter more
        // than the writer takes to write a block. What waits for it wakes it too.
        if (put - done >= 2) {
            work.notify_one();
        }
        next = base + put % tuning::buffers * stride;
        // The next buffer's last block must be written before it fills again.
        freed.wait(lk, [&] { return done + tuning::buffers > put; });
    }
    // The writer reads only the block's first n bytes, so the rest can be taken along.
    std::memcpy(next, buf + n, rest);
    buf = next;
    pos = rest;
}

void output::await() {
    std::unique_lock lk(m);
    work.notify_one();
    freed.wait(lk, [&] { return done == put; });
}

void output::loop() {
    piece v[tuning::buffers];
    std::unique_lock lk(m);
    for (;;) {
        work.wait(lk, [&] { return stopping || done < put; });
        if (done == put) {
            return;
        }
        // Everything handed over so far, in order, up to the caller's pieces, which go out
        // alone.
        assert(put - done <= tuning::buffers && offset < ring[done % tuning::buffers].n);
        const block& head = ring[done % tuning::buffers];
        const piece* const many = head.many;
        const std::size_t pieces = head.count;
        std::uint64_t taken = many != nullptr ? 1 : 0;
        std::uint64_t total = many != nullptr ? head.n : 0;
        assert(many == nullptr || offset == 0);
        for (; many == nullptr && taken < put - done; ++taken) {
            const block& b = ring[(done + taken) % tuning::buffers];
            if (b.many != nullptr) {
                break;
            }
            const std::size_t from = taken == 0 ? offset : 0;
            v[taken] = {b.p + from, b.n - from};
            total += v[taken].n;
        }
        // Where enough is at hand, the write stops at a multiple of the span, so that the
        // next one starts there too; never where the sink gets whole items only, whose
        // blocks end where an item does.
        std::uint64_t n = total;
        if (const std::uint64_t edge = (landed + total) / tuning::span * tuning::span;
            edge > landed && !wholeitems) {
            n = edge - landed;
        }
        const bool skip = failed;
        lk.unlock();

        std::size_t wrote = 0;
        if (!skip && many != nullptr) {
            wrote = out.write(many, pieces);
        } else if (!skip) {
            std::size_t count = 0;
            for (std::uint64_t left = n; left > 0; ++count) {
                v[count].n = static_cast<std::size_t>(std::min<std::uint64_t>(v[count].n, left));
                left -= v[count].n;
            }
            wrote = out.write(v, count);
        }

        lk.lock();
        if (skip || wrote != n) {
            // Nothing more is written after a failed write: all that was taken is dropped.
            landed += wrote;
            failed = true;
            done += taken;
            offset = 0;
        } else {
            assert(wrote == n);
            landed += n;
            for (std::uint64_t left = n; left > 0;) {
                const std::size_t rest = ring[done % tuning::buffers].n - offset;
                if (left < rest) {
                    offset += static_cast<std::size_t>(left);
                    break;
                }
                left -= rest;
                offset = 0;
                ++done;
            }
        }
        freed.notify_all();
    }
}

void output::rollback() {
    holding = false;
    if (writer.joinable()) {
        await();
    }
    std::lock_guard lk(m); // the writer is idle; the lock only orders what it wrote
    assert(done == put && landed <= drained);
    if (failed && landed < marked) {
        fail(fault::writeerror); // a write failed on the rows before
    }
    if (marked >= drained) {
        pos = static_cast<std::size_t>(marked - drained); // none of the row went out
        return;
    }
    pos = 0;
    switch (out.cutback(marked)) {
    case sink::cut::done:
        // A failure that struck only the row's text went with it.
        drained = landed = marked;
        failed = false;
        return;
    case sink::cut::kept:
        if (failed) {
            fail(fault::writeerror); // what it keeps ends inside a failed write
        }
        return;
    case sink::cut::failed:
        failed = true;
        fail(fault::writeerror);
    }
}

void output::flush() {
    if (pos > 0 && !broken()) {
        send(pos);
    }
    if (writer.joinable()) {
        await();
    }
    if (broken()) {
        fail(fault::writeerror);
    }
}

void output::rewrite(std::uint64_t at, piece p) {
    assert(at + p.n <= drained + pos);
    // What is still in the buffer is patched there; the rest once the writer has written
    // it, the buffer staying as it is, so that the blocks the sink gets keep their size.
    const std::size_t given =
        at < drained ? static_cast<std::size_t>(std::min<std::uint64_t>(p.n, drained - at)) : 0;
    if (writer.joinable()) {
        await();
    }
    // A sink that cannot write over what it was given fails here whatever has reached it,
    // and gets the rest of the text before, so that the design ends as it would have had
    // the count reached it: blank.
    if (broken() || !out.rewrite(given > 0 ? at : 0, {p.p, given})) {
        flush();
        fail(fault::writeerror);
    }
    if (given < p.n) {
        std::memcpy(buf + (at + given - drained), p.p + given, p.n - given);
    }
}

} // namespace rastlin
