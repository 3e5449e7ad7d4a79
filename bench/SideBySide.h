// Measures the project's way of doing something beside its floor (the least that the same work can
// cost) in one run: every iteration runs one of each, in turn, timed by the calling thread's CPU
// clock, so that other processes' load and the GL driver's worker threads count for neither side.
// Reports per item the medians of both, the median of the per-iteration ratios and its quartiles.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

inline double threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The value at fraction q (0..1) of the sorted samples.
inline double quantile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[size_t(q * double(samples.size() - 1) + 0.5)];
}

// project() and floor() each do the work for `items` items once.
template <class Project, class Floor>
void sideBySide(benchmark::State& state, int64_t items, Project&& project, Floor&& floor) {
    std::vector<double> projectTimes, floorTimes, ratios;
    bool projectFirst = true;
    for (auto _ : state) {
        double p = 0, f = 0;
        // Alternate which side goes first, so neither always finds the caches warmed by the other.
        for (int side = 0; side < 2; ++side) {
            const bool runProject = (side == 0) == projectFirst;
            const double start = threadCpuNanoseconds();
            if (runProject) {
                project();
            } else {
                floor();
            }
            (runProject ? p : f) = threadCpuNanoseconds() - start;
        }
        projectFirst = !projectFirst;
        projectTimes.push_back(p / double(items));
        floorTimes.push_back(f / double(items));
        ratios.push_back(f > 0 ? p / f : 0);
    }
    state.counters["project_ns"] = quantile(projectTimes, 0.5);
    state.counters["floor_ns"] = quantile(floorTimes, 0.5);
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
    state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace bench
