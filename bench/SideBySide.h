// Measures the project's way of doing something beside its floor (the least that the same work can
// cost) in one run: every iteration runs one of each, in turn, timed by the calling thread's CPU
// clock, so that other processes' load and the GL driver's worker threads count for neither side.
// Reports per item the medians of both, the median of the per-iteration ratios and its quartiles.
// Reading that clock is a system call (about 2 us of an interval on a virtual machine): each side
// runs often enough per interval that the clock's cost stays under a hundredth of it, and its
// measured cost is taken off, so that short work is not pulled towards a ratio of 1.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

inline double threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// What an empty interval of threadCpuNanoseconds() measures: the median of many.
inline double threadCpuClockCost() {
    static const double cost = [] {
        std::vector<double> empty;
        for (int i = 0; i < 201; ++i) {
            const double start = threadCpuNanoseconds();
            empty.push_back(threadCpuNanoseconds() - start);
        }
        std::sort(empty.begin(), empty.end());
        return empty[empty.size() / 2];
    }();
    return cost;
}

// The value at fraction q (0..1) of the sorted samples.
inline double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[size_t(q * double(samples.size() - 1) + 0.5)];
}

// project() and floor() each do the work for `items` items once; they may be run many times in a row.
template <class Project, class Floor>
void sideBySide(benchmark::State& state, int64_t items, Project&& project, Floor&& floor) {
    const double clockCost = threadCpuClockCost();
    // Runs `side` `runs` times in one interval; answers its time less the clock's own.
    const auto timed = [clockCost](auto& side, int runs) {
        const double start = threadCpuNanoseconds();
        for (int run = 0; run < runs; ++run) side();
        return std::max(threadCpuNanoseconds() - start - clockCost, 0.0);
    };
    // Sized by a few single runs of each, left out of the results: an interval of the shorter side
    // takes at least a hundred times the clock's cost.
    double shorter = INFINITY;
    for (int warm = 0; warm < 3; ++warm) shorter = std::min({shorter, timed(project, 1), timed(floor, 1)});
    const int runs = int(std::clamp(std::ceil(100 * clockCost / std::max(shorter, 1.0)), 1.0, 1000.0));
    std::vector<double> projectTimes, floorTimes, ratios;
    bool projectFirst = true;
    for (auto _ : state) {
        double p = 0, f = 0;
        // Alternate which side goes first, so neither always finds the caches warmed by the other.
        for (int side = 0; side < 2; ++side) {
            const bool runProject = (side == 0) == projectFirst;
            (runProject ? p : f) = runProject ? timed(project, runs) : timed(floor, runs);
        }
        projectFirst = !projectFirst;
        projectTimes.push_back(p / double(items * runs));
        floorTimes.push_back(f / double(items * runs));
        ratios.push_back(f > 0 ? p / f : 0);
    }
    state.counters["project_ns"] = quantile(projectTimes, 0.5);
    state.counters["floor_ns"] = quantile(floorTimes, 0.5);
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
    state.SetItemsProcessed(state.iterations() * items * runs);
}

}  // namespace bench
