// A benchmark beside its baseline: each iteration times the baseline (the
// same work done with the standard library, a plain loop or a plain read) and
// then the work, and the benchmark reports the work's time with the counters
// baseline_us (the baseline's mean time per iteration) and ratio (work time /
// baseline time over the whole run). Register with ->UseManualTime().
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace PlinthBench
{

// prepare runs untimed before each timed part (dropping a file's cached
// pages, building inputs), given whether the baseline or the work comes next.
template <class Prepare, class Baseline, class Work>
void RunBesideBaseline(benchmark::State& state, Prepare&& prepare, Baseline&& baseline, Work&& work)
{
    using Clock = std::chrono::steady_clock;
    double baselineSeconds = 0.0;
    double workSeconds = 0.0;
    for (auto _ : state)
    {
        prepare(true);
        const Clock::time_point baselineStart = Clock::now();
        baseline();
        const Clock::time_point baselineEnd = Clock::now();
        prepare(false);
        const Clock::time_point workStart = Clock::now();
        work();
        const Clock::time_point workEnd = Clock::now();
        const double seconds = std::chrono::duration<double>(workEnd - workStart).count();
        baselineSeconds += std::chrono::duration<double>(baselineEnd - baselineStart).count();
        workSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    if (state.iterations() != 0 && baselineSeconds > 0.0)
    {
        state.counters["baseline_us"] = benchmark::Counter(
            baselineSeconds * 1e6 / double(state.iterations()), benchmark::Counter::kDefaults);
        state.counters["ratio"] = benchmark::Counter(workSeconds / baselineSeconds);
    }
}

template <class Baseline, class Work>
void RunBesideBaseline(benchmark::State& state, Baseline&& baseline, Work&& work)
{
    RunBesideBaseline(
        state, [](bool) {}, baseline, work);
}

}  // namespace PlinthBench
