// The pending writes' bookkeeping without files: which writes stay after a failure, which
// a newer change replaces, and the bound on what failed writes without an owner hold.
#include "backend/deferred_writes.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log_capture.h"
#include "foundation/log_stream.h"
#include "io/event_list.h"

namespace vesk {
namespace {

TEST(DeferredWrites, AFailedWriteStaysUntilWrittenOrReplacedAndKeptOnesAreBounded) {
  constexpr size_t mib = size_t{1} << 20;
  struct step {
    const char* name;
    std::function<void(deferred_writes&, std::vector<std::string>& runs)> act;
    std::vector<std::string> pending;  // what a flush then runs, in order
    std::vector<std::string> lines;    // error lines said by the step
  };
  // A write that fails while `full`, logging as the real ones do.
  bool full = true;
  const auto writer = [&full](std::string what, std::vector<std::string>& runs) {
    return [&full, what, &runs] {
      runs.push_back(what);
      if (full) log_err << "Unable to save file: " << what << " (No space left on device)" << std::endl;
      return !full;
    };
  };
  const int owner = 0;
  const std::string full_line = " (No space left on device)";
  const std::vector<step> steps = {
      {"a dump fails and is kept", [&](deferred_writes& w, std::vector<std::string>& r) { w.write("/d/a", writer("a", r), 40 * mib); },
       {"a"}, {"Unable to save file: a" + full_line}},
      {"a newer dump of that file replaces it", [&](deferred_writes& w, std::vector<std::string>& r) { w.write("/d/a", writer("a2", r), 40 * mib); },
       {"a2"}, {"Unable to save file: a2" + full_line}},
      {"a second fits beside it, to the byte", [&](deferred_writes& w, std::vector<std::string>& r) { w.write("/d/b", writer("b", r), 24 * mib); },
       {"a2", "b"}, {"Unable to save file: b" + full_line}},
      {"one byte more drops the oldest", [&](deferred_writes& w, std::vector<std::string>& r) { w.write("/d/c", writer("c", r), 1); },
       {"b", "c"},
       {"Unable to save file: c" + full_line,
        "Unable to save file: /d/a (the writes that wait for room would hold more than 67108864 bytes); it is dropped."}},
      {"an owner's change of that file replaces the kept one, and waits for its timer",
       [&](deferred_writes& w, std::vector<std::string>& r) { w.mark(&owner, "/d/c", writer("owned c", r)); },
       {"b"}, {}},
  };
  io::event_list events;
  deferred_writes writes(events);
  std::vector<std::string> runs;
  for (const step& s : steps) {
    log_capture err(log_err);
    s.act(writes, runs);
    EXPECT_EQ(err.lines, s.lines) << s.name;
    // Each poll tries the failed ones again; a failure said once is not said again.
    for (int poll = 0; poll < 2; ++poll) {
      runs.clear();
      writes.retry();
      EXPECT_EQ(runs, s.pending) << s.name;
    }
    EXPECT_EQ(err.lines, s.lines) << s.name;
  }
  // Room again: the stop writes all, each failed one with a line, and nothing is left.
  full = false;
  log_capture info(log_info);
  runs.clear();
  writes.flush();
  EXPECT_EQ(runs, (std::vector<std::string>{"owned c", "b"}));  // a failed one goes behind at each try
  EXPECT_EQ(info.lines, std::vector<std::string>{"Saved file: /d/b (its write had failed before)"});
  runs.clear();
  writes.flush();
  EXPECT_TRUE(runs.empty());
}

}  // namespace
}  // namespace vesk
