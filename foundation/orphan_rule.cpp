#include "foundation/orphan_rule.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "foundation/process_table.h"

namespace vesk {
namespace orphan_rule {

namespace {

/// A process seen at a look, by pid and start time.
struct known {
  pid_t pid;
  unsigned long long start;
  /// Below: its line of parents ended in one that had gone before it was read.
  bool unsure;
};

/// What was seen below the swept children, kept while those processes live.
std::vector<known>& below() {
  static std::vector<known> list;
  return list;
}

/// What a look saw below a process of the user's although it started in the look's own
/// clock tick, where its start time alone cannot tell whether the look saw it; kept while
/// it lives.
std::vector<known>& elsewhere_in_tick() {
  static std::vector<known> list;
  return list;
}

/// A child of ours at the last look through /proc.
struct back {
  pid_t pid;
  /// When the last look that saw it elsewhere began: where it was is known from then.
  unsigned long long seen_before;
};
std::vector<back>& back_at_look() {
  static std::vector<back> list;
  return list;
}

/// When the last look through /proc began, in clock ticks after boot.
unsigned long long last_look = 0;

template <typename List>
auto find(const List& list, pid_t pid) -> decltype(&*list.begin()) {
  auto it = std::lower_bound(list.begin(), list.end(), pid, [](const auto& x, pid_t p) { return x.pid < p; });
  return it != list.end() && it->pid == pid ? &*it : nullptr;
}

/// Whether `list` holds the process `pid` that started at `start`.
bool holds(const std::vector<known>& list, pid_t pid, unsigned long long start) {
  return std::any_of(list.begin(), list.end(), [&](const known& k) { return k.pid == pid && k.start == start; });
}

}  // namespace

void look(const std::vector<pid_t>& roots, const std::vector<pid_t>& users) {
  const unsigned long long look_before = last_look;
  last_look = ticks_now();
  std::vector<proc_stat> all = all_processes();
  const auto by_pid = [](const auto& a, const auto& b) { return a.pid < b.pid; };
  std::sort(all.begin(), all.end(), by_pid);
  std::vector<known> old;
  old.swap(below());
  std::sort(old.begin(), old.end(), by_pid);
  std::vector<known> old_elsewhere;
  old_elsewhere.swap(elsewhere_in_tick());
  std::vector<back> came;
  came.swap(back_at_look());
  std::sort(came.begin(), came.end(), by_pid);
  const pid_t self = ::getpid();
  for (const known& k : old_elsewhere) {
    const proc_stat* p = find(all, k.pid);
    if (p != nullptr && p->start == k.start) elsewhere_in_tick().push_back(k);
  }
  for (const proc_stat& p : all) {
    const known* was = find(old, p.pid);
    if (was != nullptr && was->start != p.start) was = nullptr;  // a reused pid
    if (p.ppid == self) {
      const back* b = find(came, p.pid);
      back_at_look().push_back({p.pid, b != nullptr ? b->seen_before : look_before});
    }
    bool in = was != nullptr && !was->unsure, unsure = was != nullptr && was->unsure, users_own = false;
    // Up the line of parents, at most once through every process (reads taken at
    // different moments may make a loop).
    const proc_stat* at = &p;
    for (size_t steps = 0; !in && steps <= all.size(); ++steps) {
      const proc_stat* parent = find(all, at->ppid);
      const known* k = find(old, at->ppid);
      if (std::find(roots.begin(), roots.end(), at->ppid) != roots.end() ||
          (k != nullptr && !k->unsure && (parent == nullptr || parent->start == k->start))) {
        in = true;
      } else if (at->ppid <= 1 || at->ppid == self) {
        users_own = at->ppid == self && std::find(users.begin(), users.end(), at->pid) != users.end();
        break;
      } else if (parent == nullptr) {
        unsure = true;  // it ended while we looked
        break;
      } else {
        at = parent;
      }
    }
    if (in || unsure)
      below().push_back({p.pid, p.start, !in});
    else if (users_own && p.start >= last_look && !holds(elsewhere_in_tick(), p.pid, p.start))
      elsewhere_in_tick().push_back({p.pid, p.start, false});
  }
}

void forget() {
  below().clear();
  elsewhere_in_tick().clear();
  back_at_look().clear();
}

int was_below(pid_t pid) {
  proc_stat st;
  const std::string name = std::to_string(pid);
  if (!read_stat(name.c_str(), st)) return -1;
  const std::vector<known>& list = below();
  const auto k = std::find_if(list.begin(), list.end(), [&](const known& x) { return x.pid == pid && x.start == st.start; });
  if (k != list.end()) return k->unsure ? -1 : 1;
  // Seen elsewhere by a look, though in the tick in which that look began.
  if (holds(elsewhere_in_tick(), pid, st.start)) return 0;
  // Started before the look that could have seen it began: that look saw it elsewhere.
  const std::vector<back>& came = back_at_look();
  const auto b = std::find_if(came.begin(), came.end(), [pid](const back& x) { return x.pid == pid; });
  return st.start >= (b != came.end() ? b->seen_before : last_look) ? -1 : 0;
}

}  // namespace orphan_rule
}  // namespace vesk
