// What the ostrel benchmarks share: running a program as a process of its own, and a
// console reporter that keeps every run's time for the ratios printed at the end.
#ifndef OSTREL_BENCH_PROCESS_RUNS_H
#define OSTREL_BENCH_PROCESS_RUNS_H

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel::bench {

// Runs a program with its output streams closed to /dev/null; returns false when it does not
// exit with status 0. Raises `peakRss` (KiB) to the child's peak RSS when given.
inline bool Spawn(const std::vector<std::string>& args, long* peakRss = nullptr) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  if (peakRss != nullptr && usage.ru_maxrss > *peakRss) *peakRss = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keeps the real time per iteration of every run, by name: the median when the runs are
// repeated (--benchmark_repetitions), which the machine's noise disturbs least.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  TimesReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_.insert(name);
      else if (run.run_type == Run::RT_Aggregate || medians_.count(name) != 0)
        continue;
      times_[name] = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) counters_[name][counter] = value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of the run of that name (with its "/real_time" suffix, if any); 0 when absent.
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

  // The value of a counter of the run of that name; 0 when absent.
  double Counter(const std::string& name, const std::string& counter) const {
    auto run = counters_.find(name);
    if (run == counters_.end()) return 0.0;
    auto it = run->second.find(counter);
    return it == run->second.end() ? 0.0 : static_cast<double>(it->second);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, std::map<std::string, double>> counters_;
  std::set<std::string> medians_;
};

// Reads Google Benchmark's flags from the command line before any work is done: --help
// prints them and exits with status 0; returns false (after naming it) on an argument
// that is not one of them.
inline bool ParseBenchmarkFlags(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

// Runs the benchmarks the command line selected (see ParseBenchmarkFlags) with a
// `Reporter` (a TimesReporter with a PrintRatios() member), then prints its ratios;
// returns the program's exit status.
template <typename Reporter>
int RunWithRatios() {
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace ostrel::bench

#endif  // OSTREL_BENCH_PROCESS_RUNS_H
