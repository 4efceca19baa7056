#pragma once
// What /proc tells of the processes of this machine: the few fields the stops of child
// processes and the rule for what comes back to this process need.

#include <sys/types.h>

#include <vector>

namespace vesk {

/// What /proc/PID/stat tells of a process.
struct proc_stat {
  pid_t pid = 0, ppid = 0, group = 0, session = 0;
  char state = 0;
  /// Clock ticks after boot at which it started: with the pid, names it for good.
  unsigned long long start = 0;
};

/// Reads /proc/`name`/stat; false when the process is gone or the line is not understood.
bool read_stat(const char* name, proc_stat& out);

/// The stat of every process that could be read, in the order /proc lists them.
std::vector<proc_stat> all_processes();

/// The process groups of the processes of session `sid` that have not ended; with
/// `group_only`, only group `sid` itself, when it has such a member.
std::vector<pid_t> groups_in_session(pid_t sid, bool group_only);

/// Clock ticks after boot now, counted as /proc counts a process's start: a process that
/// started at or after this moment has a start of at least this value.
unsigned long long ticks_now();

}  // namespace vesk
