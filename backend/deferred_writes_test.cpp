// The pending writes' bookkeeping without files: a failed write stays until a newer change
// of its file replaces it, and the failed writes kept without an owner are bounded.
#include "backend/deferred_writes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log_capture.h"
#include "foundation/log_stream.h"

namespace vesk {
namespace {

TEST(DeferredWrites, AFailedWriteStaysUntilWrittenOrReplacedAndKeptOnesAreBounded) {
  constexpr size_t mib = size_t{1} << 20;
  io::event_list events;
  deferred_writes writes(events);
  bool full = true;
  std::vector<std::string> runs;  // the writes run, by their text
  const auto writer = [&](std::string text) {
    return [&, text] {
      runs.push_back(text);
      return full ? deferred_writes::outcome::failed : deferred_writes::outcome::written;
    };
  };
  const int owner = 0;
  log_capture err(log_err);
  // Each step, then the writes the next poll tries (the failed ones), in order.
  const struct {
    std::function<void()> step;
    std::vector<std::string> failed;
  } rows[] = {
      {[&] { writes.write("/d/a", writer("a"), 40 * mib); }, {"a"}},
      {[&] { writes.write("/d/a", writer("a2"), 40 * mib); }, {"a2"}},  // a newer dump replaces it
      {[&] { writes.write("/d/b", writer("b"), 24 * mib); }, {"a2", "b"}},  // the bound, to the byte
      {[&] { writes.write("/d/c", writer("c"), 1); }, {"b", "c"}},  // one byte more: the oldest goes
      {[&] { writes.mark(&owner, "/d/c", writer("owned c")); }, {"b"}},  // a change of the file replaces it
  };
  for (const auto& r : rows) {
    r.step();
    runs.clear();
    writes.retry();
    EXPECT_EQ(runs, r.failed);
  }
  EXPECT_EQ(err.lines, std::vector<std::string>{"Unable to save file: /d/a (the writes that wait for room would hold "
                                                "more than 67108864 bytes); it is dropped."});
  // Room again: the stop writes all, a failed one with a line, and nothing is left.
  full = false;
  log_capture info(log_info);
  runs.clear();
  writes.flush();
  writes.flush();
  EXPECT_EQ(runs, (std::vector<std::string>{"owned c", "b"}));  // a failed one goes behind at each try
  EXPECT_EQ(info.lines, std::vector<std::string>{"Saved file: /d/b (its write had failed before)"});
}

}  // namespace
}  // namespace vesk
