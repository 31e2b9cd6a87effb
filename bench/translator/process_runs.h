// What the ostrel benchmarks share: running a program as a process of its own.
#ifndef OSTREL_BENCH_PROCESS_RUNS_H
#define OSTREL_BENCH_PROCESS_RUNS_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace ostrel::bench

#endif  // OSTREL_BENCH_PROCESS_RUNS_H
