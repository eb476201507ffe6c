// The library's byte source and sink over memory, for tests and fuzzers.
#pragma once

#include "rastlin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace fixture {

struct bytesource final : rastlin::source {
    explicit bytesource(std::string_view d) : data(d) {}
    std::size_t read(std::uint8_t* p, std::size_t n) override {
        n = std::min(n, data.size() - pos);
        std::memcpy(p, data.data() + pos, n);
        pos += n;
        return n;
    }
    bool error() const override { return false; }

    std::string_view data;
    std::size_t pos = 0;
};

// Keeps what it is given. `room` bytes in all fit, as on a disk that fills up; a cut
// frees what it takes back. An uncuttable sink says it cannot cut and keeps everything, as
// a pipe does; one that is not rewritable cannot have a piece count filled in.
struct bytesink final : rastlin::sink {
    std::size_t write(const rastlin::piece* v, std::size_t count) override {
        ++writes;
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = std::min(v[i].n, room - std::min(room, text.size()));
            text.append(v[i].p, n);
            total += n;
            if (n < v[i].n) {
                break;
            }
        }
        return total;
    }
    cut cutback(std::uint64_t size) override {
        if (!cuttable) {
            return cut::kept;
        }
        if (cutfails) {
            return cut::failed;
        }
        text.resize(static_cast<std::size_t>(size));
        return cut::done;
    }

    bool cancut() const override { return cuttable; }

    bool rewrite(std::uint64_t at, rastlin::piece p) override {
        if (!rewritable || at + p.n > text.size()) {
            return false;
        }
        text.replace(static_cast<std::size_t>(at), p.n, p.p, p.n);
        return true;
    }

    std::string text;
    std::size_t room = std::string::npos;
    bool cuttable = true;
    bool cutfails = false;
    bool rewritable = true;
    int writes = 0;
};

} // namespace fixture
