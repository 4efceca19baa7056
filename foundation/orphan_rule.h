#pragma once
// The rule that tells what comes back to this process (a child subreaper) as a swept
// child's, to be stopped with it, from what is the user's, to be left running: while a
// swept child runs, every look through /proc notes what is below it and what is
// elsewhere, so that a process that comes back later is judged by where it was seen.

#include <sys/types.h>

#include <vector>

namespace vesk {
namespace orphan_rule {

/// Looks through /proc once: keeps every process below one of `roots` (the swept children
/// and what came back of them) by pid and start time, those that started in the look's
/// own clock tick and were seen below one of `users` (this process's children that are
/// the user's: the editor, the version-control GUI, what came back of them), and since
/// when each child of this process is known to be one. Forgets what has ended since.
void look(const std::vector<pid_t>& roots, const std::vector<pid_t>& users);

/// Forgets what the looks saw: nothing swept runs any more.
void forget();

/// Whether our child `pid` (one that came back) was below a swept child: 1 seen there, 0
/// seen elsewhere, -1 unknown (no look saw it, or its line of parents was broken).
int was_below(pid_t pid);

}  // namespace orphan_rule
}  // namespace vesk
