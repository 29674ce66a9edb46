// Cost of one line of the trend per redraw: reading the points in view from its history and
// reducing them to an 800-pixel plot, against the number of points stored. What reaches the chart
// (points_drawn) stays at a few per pixel however many are stored. Also the whole trend, eight
// channels of four lines, fed up to a day of scan cycles: the time of a redraw and the memory its
// histories hold.
#include "modbus/link_state.h"
#include "trend/decimating_series.h"
#include "trend/pixel_reduction.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

namespace {

using namespace qlx8::trend;

constexpr int kPlotWidth = 800;
constexpr double kPace = 100; // ms between points: ten scan cycles a second

// A history of `count` points, kPace apart, kept as the trend window keeps it (`limits`).
DecimatingSeries history(std::int64_t count, DecimationLimits limits) {
    DecimatingSeries series(limits);
    for (std::int64_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        series.add({t * kPace, 200 + 50 * std::sin(t / 3000) + static_cast<double>(i % 7)});
    }
    return series;
}

// The redraw of the last `span` of the history, or of all of it.
void redraw(benchmark::State& state, const DecimatingSeries& series, std::optional<double> span) {
    const auto [first, last] = *series.timeSpan();
    const PixelColumns columns{span ? last - *span : first, last, kPlotWidth};
    std::size_t drawn = 0;
    for (auto _ : state) {
        PixelReduction reduction(columns);
        series.visit(columns.from, columns.to,
                     [&](const TrendPoint& point, bool afterBreak) { reduction.add(point, afterBreak); });
        const TrendLine line = reduction.take();
        drawn = line.points.size();
        benchmark::DoNotOptimize(line.points.data());
    }
    state.counters["stored"] = static_cast<double>(series.size());
    state.counters["points_drawn"] = static_cast<double>(drawn);
}

// Every stored point in view and at full resolution: the reduction is linear in them, the points
// drawn are bounded by the plot.
void BM_RedrawAllInView(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const DecimatingSeries series = history(
        count, {std::chrono::hours(1000), static_cast<std::size_t>(count), 4000, std::chrono::seconds(5)});
    redraw(state, series, std::nullopt);
    state.SetComplexityN(count);
}
BENCHMARK(BM_RedrawAllInView)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

// The trend window's own history (full resolution for 15 minutes, then buckets) viewed over a
// span of 1 min, 15 min or 24 h: the cost follows the points in view, not the points ever added.
void BM_RedrawSpan(benchmark::State& state) {
    const DecimatingSeries series = history(state.range(0), {});
    redraw(state, series, static_cast<double>(state.range(1)) * 60 * 1000);
}
BENCHMARK(BM_RedrawSpan)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {1, 15, 1440}})
    ->ArgNames({"added", "span_min"});

// The reference: a copy of the whole line of the history, as a redraw took before it read in place.
void BM_CopyWholeLine(benchmark::State& state) {
    const DecimatingSeries series = history(state.range(0), {});
    for (auto _ : state) {
        const TrendLine line = series.line();
        benchmark::DoNotOptimize(line.points.data());
    }
    state.counters["stored"] = static_cast<double>(series.size());
}
BENCHMARK(BM_CopyWholeLine)->RangeMultiplier(10)->Range(1000, 1000000)->ArgName("added");

// Scan cycles a second at RTU 115200 with eight channels (the rows of the CSV log).
constexpr double kCyclesPerSecond = 20;
constexpr int kDayPlotWidth = 1000;
constexpr int kLines = qlx8::modbus::kMaxChannels * 4;

// What the trend window keeps of `minutes` of scan cycles: every channel's present and set value
// and its two outputs, each a history with the window's own limits; and the heap bytes they hold.
struct TrendHistories {
    std::array<DecimatingSeries, kLines> lines;
    std::size_t heapBytes = 0;
};

const TrendHistories& historiesOf(std::int64_t minutes) {
    static std::map<std::int64_t, std::unique_ptr<TrendHistories>> made;
    std::unique_ptr<TrendHistories>& histories = made[minutes];
    if (histories)
        return *histories;
    const std::size_t heapBefore = mallinfo2().uordblks;
    histories = std::make_unique<TrendHistories>();
    const auto cycles = static_cast<std::int64_t>(static_cast<double>(minutes) * 60 * kCyclesPerSecond);
    for (std::int64_t i = 0; i < cycles; ++i) {
        const double t = static_cast<double>(i) * 1000 / kCyclesPerSecond;
        for (int line = 0; line < kLines; ++line) {
            const double wave = std::sin(static_cast<double>(i) / (3000 + 100 * line));
            histories->lines[static_cast<std::size_t>(line)].add(
                {t, 200 + 50 * wave + static_cast<double>((i + line) % 7) * 0.1});
        }
    }
    histories->heapBytes = mallinfo2().uordblks - heapBefore;
    return *histories;
}

// One redraw of the whole trend over the last `span` minutes of a history of `history` minutes
// at the production scan rate: what a redraw costs and what the histories hold stop growing once
// the history outgrows its full-resolution span, however long it runs.
void BM_TrendDay(benchmark::State& state) {
    const TrendHistories& histories = historiesOf(state.range(0));
    // Every line has a point at each scan cycle.
    const double last = histories.lines.front().timeSpan()->second;
    const PixelColumns columns{last - static_cast<double>(state.range(1)) * 60 * 1000, last, kDayPlotWidth};
    std::size_t drawn = 0;
    std::size_t stored = 0;
    for (const DecimatingSeries& line : histories.lines)
        stored += line.size();
    for (auto _ : state) {
        drawn = 0;
        for (const DecimatingSeries& history : histories.lines) {
            PixelReduction reduction(columns);
            history.visit(columns.from, columns.to, [&](const TrendPoint& point, bool afterBreak) {
                reduction.add(point, afterBreak);
            });
            const TrendLine line = reduction.take();
            drawn += line.points.size();
            benchmark::DoNotOptimize(line.points.data());
        }
    }
    state.counters["stored"] = static_cast<double>(stored);
    state.counters["points_drawn"] = static_cast<double>(drawn);
    state.counters["heap_mb"] = static_cast<double>(histories.heapBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_TrendDay)
    ->ArgsProduct({{1, 15, 60, 360, 1440}, {1, 15, 60, 1440}})
    ->ArgNames({"history_min", "span_min"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
