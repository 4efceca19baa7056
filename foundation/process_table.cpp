/*
 * Reads the fields of /proc/PID/stat that process bookkeeping needs. all_processes scans every
 * numeric /proc entry through read_stat, and groups_in_session filters that scan by session or
 * group. ticks_now gives a boot-time tick count that can be compared with proc_stat::start.
 */
#include "foundation/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vesk {

bool read_stat(const char* name, proc_stat& out) {
  char path[300];  // "/proc/", a name of up to 255 bytes, "/stat"
  char stat[512];
  std::snprintf(path, sizeof path, "/proc/%s/stat", name);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // At most 511 bytes are read, so stat[n] always has room for the terminator.
  const ssize_t n = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (n <= 0) return false;
  stat[n] = '\0';
  // "pid (name) state ppid pgrp session ... starttime (22nd)": the name may hold anything.
  const char* after_name = std::strrchr(stat, ')');
  // The pid comes from the leading digits, before the name that the scan after ')' skips.
  out.pid = std::atoi(stat);
  return after_name != nullptr &&
         std::sscanf(after_name + 1, " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                     &out.state, &out.ppid, &out.group, &out.session, &out.start) == 5;
}

std::vector<proc_stat> all_processes() {
  std::vector<proc_stat> all;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return all;
  proc_stat st;
  while (const dirent* e = ::readdir(proc)) {
    // Only entries whose name begins with 1 to 9 are read.
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    if (read_stat(e->d_name, st)) all.push_back(st);
  }
  ::closedir(proc);
  return all;
}

std::vector<pid_t> groups_in_session(pid_t sid, bool group_only) {
  std::vector<pid_t> groups;
  for (const proc_stat& st : all_processes()) {
    // Zombie ('Z') and dead ('X') processes are skipped. Each group appears once, in order of
    // first sight.
    if ((group_only ? st.group : st.session) != sid || st.state == 'Z' || st.state == 'X') continue;
    if (std::find(groups.begin(), groups.end(), st.group) == groups.end()) groups.push_back(st.group);
  }
  return groups;
}

unsigned long long ticks_now() {
  timespec t{};
  ::clock_gettime(CLOCK_BOOTTIME, &t);
  const long hz = ::sysconf(_SC_CLK_TCK);
  // With hz 100, 5 s and 250000000 ns give 5*100 + 250000000/10000000 = 525 ticks.
  return static_cast<unsigned long long>(t.tv_sec) * hz + static_cast<unsigned long long>(t.tv_nsec) / (1000000000 / hz);
}

}  // namespace vesk
