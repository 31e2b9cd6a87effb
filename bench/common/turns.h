// A case measured against its floor and its peers in turn, so that a busy spell of a
// shared machine falls on all of them alike, and often enough that the spread shows.
//
//   Entrant       a name and one run of what it measures (false when that failed)
//   runInTurn     one repetition of a benchmark: every entrant runs once, the first one
//                 the one after the previous repetition's first, each timed on the wall
//                 clock. The case (the first entrant) gives the repetition's time; for each
//                 other entrant E the run has the counters "E_ms" (its time) and, unless E
//                 is not `compared` with the case, "x_E" (the case's time over it).
//                 Returns the times in seconds, in the entrants' order, or nothing after
//                 SkipWithError when a run failed.
//   inTurns       the settings of such a benchmark: one iteration per repetition, the time
//                 set by runInTurn, `repetitions` of them, and the mean, median, standard
//                 deviation, coefficient of variation, lowest and highest over them (only
//                 these on the console and in the display formats)
//   ratioColumns, ratioCells
//                 a ratio counter of such runs at the end of a table's row: its median
//                 over the repetitions, with the lowest and the highest
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "report.h"

namespace benchreport {

struct Entrant {
    std::string name;
    std::function<bool()> run;
    bool compared = true;
};

std::vector<double> runInTurn(benchmark::State& state, const std::vector<Entrant>& entrants);

void inTurns(benchmark::internal::Benchmark* b, int repetitions);

// The statistics "min" and "max" of a benchmark's repetitions, beside Google Benchmark's
// own.
void showRange(benchmark::internal::Benchmark* b);

// `columns`, then the columns of a ratio: `ratio` (its median), "lowest" and "highest",
// in `format`.
std::vector<Table::Column> ratioColumns(std::vector<Table::Column> columns, const std::string& ratio,
                                        const char* format = "%.2fx");
// `cells`, then the median, lowest and highest of the counter `counter` of the run `name`.
std::vector<Table::Cell> ratioCells(std::vector<Table::Cell> cells, const Figures& runs, const std::string& name,
                                    const std::string& counter);

}  // namespace benchreport
