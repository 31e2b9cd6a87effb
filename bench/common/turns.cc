/*
 * Runs several entrants in rotating order within each benchmark repetition and times each one on
 * the steady clock. The case's time becomes the manual iteration time, and the other entrants'
 * times and ratios become counters. gTurn is shared by every call, so the first entrant moves on
 * by one with each repetition of any benchmark. The other helpers register the repetition settings
 * and the min and max statistics, and build table columns and cells that read those statistics
 * back through Figures.
 */
#include "turns.h"

#include <algorithm>
#include <chrono>

namespace benchreport {

namespace {

// Which entrant goes first: the next one with every repetition.
unsigned gTurn = 0;

double lowest(const std::vector<double>& values) {
    // No values give 0 rather than dereferencing an end iterator.
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double highest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

std::vector<double> runInTurn(benchmark::State& state, const std::vector<Entrant>& entrants) {
    typedef std::chrono::steady_clock Clock;
    std::vector<double> seconds(entrants.size(), 0.0);
    // With three entrants, successive calls start with entrants 0, 1 and 2, so the third call runs
    // them in the order 2, 0, 1.
    const size_t first = gTurn++ % entrants.size();
    for (auto _ : state) {
        for (size_t k = 0; k < entrants.size(); ++k) {
            const size_t e = (first + k) % entrants.size();
            // Only the case counts as the run's CPU time.
            if (e != 0) state.PauseTiming();
            const auto start = Clock::now();
            const bool ran = entrants[e].run();
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            if (e != 0) state.ResumeTiming();
            if (!ran) {
                state.SkipWithError(("failed: " + entrants[e].name).c_str());
                // An empty result tells the caller that the run failed.
                return {};
            }
            seconds[e] += took;
            // Only the case's time becomes the iteration time, which UseManualTime in inTurns
            // makes the reported real time.
            if (e == 0) state.SetIterationTime(took);
        }
    }
    // A floor of 1 keeps the division defined when no iteration ran.
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (double& s : seconds) s /= iterations;
    for (size_t e = 1; e < entrants.size(); ++e) {
        state.counters[entrants[e].name + "_ms"] = 1e3 * seconds[e];
        // x_E above 1 means E was faster: 3 ms for the case over 1.5 ms for E gives 2.
        if (entrants[e].compared && seconds[e] > 0) state.counters["x_" + entrants[e].name] = seconds[0] / seconds[e];
    }
    return seconds;
}

void showRange(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", lowest)->ComputeStatistics("max", highest);
}

void inTurns(benchmark::internal::Benchmark* b, int repetitions) {
    b->Iterations(1)->Repetitions(repetitions)->UseManualTime()->DisplayAggregatesOnly(true);
    showRange(b);
}

std::vector<Table::Column> ratioColumns(std::vector<Table::Column> columns, const std::string& ratio,
                                        const char* format) {
    columns.insert(columns.end(),
                   {Table::figure(ratio, format), Table::figure("lowest", format), Table::figure("highest", format)});
    return columns;
}

std::vector<Table::Cell> ratioCells(std::vector<Table::Cell> cells, const Figures& runs, const std::string& name,
                                    const std::string& counter) {
    cells.insert(cells.end(), {runs.counter(name, counter), runs.statistic(name, "min", counter),
                               runs.statistic(name, "max", counter)});
    return cells;
}

}  // namespace benchreport
