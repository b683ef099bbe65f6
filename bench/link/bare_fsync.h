// A bare fsync, for the figures of a commit under "full" to stand beside in
// the same run: what this disk asks at least for making one appended page
// durable, with no SQLite at all.
#ifndef BENCH_LINK_BARE_FSYNC_H
#define BENCH_LINK_BARE_FSYNC_H

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "bench/link/latency.h"
#include "tests/support/temp_dir.h"

namespace bench {

// One 4 KiB page appended to a file and the file synced, per iteration; the
// file starts over every 4 MiB, as a write-ahead log does after a checkpoint.
inline void BM_BareFsync(benchmark::State& state) {
    test_support::TempDir folder;
    const int fd = ::open(folder.file("bare.log").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    constexpr off_t kPage = 4096;
    constexpr off_t kRestart = 4 << 20;
    const std::vector<char> page(kPage, 'o');
    std::vector<double> micros;
    off_t at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (::pwrite(fd, page.data(), page.size(), at) != kPage || ::fsync(fd) != 0) {
            state.SkipWithError("cannot write or sync the file");
            break;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        at = (at + kPage) % kRestart;
    }
    ::close(fd);
    reportLatency(state, micros);
}

} // namespace bench

#endif
