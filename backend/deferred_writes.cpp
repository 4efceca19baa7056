#include "backend/deferred_writes.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "foundation/log_stream.h"
#include "foundation/written_path.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

/// A name as an entry keeps it: absolute, so that it names the same file wherever asked.
fs::path kept_name(const fs::path& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  return ec ? file.lexically_normal() : abs.lexically_normal();
}

}  // namespace

deferred_writes::deferred_writes(vesk::io::event_list& events)
    : timer_(events, 0, [this] { flush_where([](const entry& e) { return !e.failed; }); }) {}

// Nothing is run here: the owners are gone by now, each having written its own file (the
// controller's teardown flushes first, and an owner flushes its own as it goes).
deferred_writes::~deferred_writes() = default;

void deferred_writes::arm() {
  const bool fresh = std::any_of(pending_.begin(), pending_.end(), [](const entry& e) { return !e.failed; });
  if (!fresh) timer_.set_interval(0);
}

void deferred_writes::mark(const void* owner, const fs::path& file, write_fn write) {
  const fs::path real = written_path(file);
  // A failed write of this file kept without its owner would land over this newer change.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&real](const entry& e) { return e.owner == nullptr && written_path(e.file) == real; }),
                 pending_.end());
  // The first change starts the wait; the ones after it within the delay ride along.
  const bool waiting = std::any_of(pending_.begin(), pending_.end(), [](const entry& e) { return !e.failed; });
  auto it = std::find_if(pending_.begin(), pending_.end(), [owner](const entry& e) { return e.owner == owner; });
  if (it != pending_.end() && !it->failed) {
    // The newer write stands: it knows what the owner has read since the first mark.
    it->write = std::move(write);
    return;
  }
  if (!waiting) timer_.set_interval(delay_ms);
  if (it != pending_.end()) {
    // A newer change of a file whose write failed: written with the timer, and said again.
    it->failed = false;
    it->write = std::move(write);
    return;
  }
  pending_.push_back(entry{owner, kept_name(file), std::move(write)});
}

void deferred_writes::write(const fs::path& file, write_fn write, size_t bytes, std::function<void()> own_write_landed) {
  const fs::path real = written_path(file);
  // An older write of this file kept without an owner is replaced, never run over it.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&real](const entry& e) { return e.owner == nullptr && written_path(e.file) == real; }),
                 pending_.end());
  flush_file(real);
  entry e{nullptr, kept_name(file), std::move(write)};
  e.bytes = bytes;
  e.own_write_landed = std::move(own_write_landed);
  if (run(e, true) == outcome::failed) keep(std::move(e));
}

void deferred_writes::keep(entry e) {
  size_t held = e.bytes;
  for (const entry& p : pending_) held += p.owner ? 0 : p.bytes;
  // The oldest go first: a full disk must not make the back end hold every dump it is sent.
  for (auto it = pending_.begin(); held > max_kept_bytes && it != pending_.end();) {
    if (it->owner) {
      ++it;
      continue;
    }
    log_err << "Unable to save file: " << it->file.string() << " (the writes that wait for room would hold more than "
            << max_kept_bytes << " bytes); it is dropped." << std::endl;
    held -= it->bytes;
    it = pending_.erase(it);
  }
  pending_.push_back(std::move(e));
}

void deferred_writes::flush(const void* owner) {
  flush_where([owner](const entry& e) { return e.owner == owner; });
}

void deferred_writes::hand_over(const void* owner, write_fn instead, size_t bytes) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [owner](const entry& e) { return e.owner == owner; });
  if (it == pending_.end()) return;
  entry e{nullptr, it->file, std::move(instead), true, bytes};
  pending_.erase(it);
  arm();
  if (e.write) keep(std::move(e));
}

void deferred_writes::flush_file(const fs::path& file) {
  const fs::path real = written_path(file);
  flush_where([&real](const entry& e) { return written_path(e.file) == real; });
}

void deferred_writes::flush_except(const std::vector<const void*>& kept) {
  flush_where([&kept](const entry& e) { return std::find(kept.begin(), kept.end(), e.owner) == kept.end(); });
}

void deferred_writes::flush() {
  flush_where([](const entry&) { return true; }, true);
}

void deferred_writes::retry() {
  flush_where([](const entry& e) { return e.failed; });
}

void deferred_writes::flush_where(const std::function<bool(const entry&)>& now, bool say_again) {
  // Taken first: a write may mark again (its owner changes while it is stored).
  std::vector<entry> taken;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now(*it)) {
      taken.push_back(std::move(*it));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // The writes left keep the wait their first mark began.
  arm();
  for (size_t i = 0; i < taken.size(); ++i) {
    entry& e = taken[i];
    const outcome how = run(e, say_again);
    if (how == outcome::written && e.owner) {
      // The kept dump of this file that waits behind it is newer, and is to land over the
      // back end's own bytes, not be refused as if another program had written them.
      const fs::path real = written_path(e.file);
      const auto tell = [&real](entry& p) {
        if (!p.owner && p.own_write_landed && written_path(p.file) == real) p.own_write_landed();
      };
      for (size_t j = i + 1; j < taken.size(); ++j) tell(taken[j]);
      for (entry& p : pending_) tell(p);
    }
    if (how != outcome::failed) continue;
    // Failed: pending again, unless a newer change of its owner or file came meanwhile.
    const fs::path real = e.owner ? fs::path() : written_path(e.file);
    const bool newer = std::any_of(pending_.begin(), pending_.end(), [&e, &real](const entry& p) {
      return e.owner ? p.owner == e.owner : p.owner == nullptr && written_path(p.file) == real;
    });
    if (!newer) pending_.push_back(std::move(e));
  }
}

bool deferred_writes::pending(const void* owner) const {
  return std::any_of(pending_.begin(), pending_.end(), [owner](const entry& e) { return e.owner == owner; });
}

deferred_writes::outcome deferred_writes::run(entry& e, bool say_again) {
  // A failure said once is not said at every poll again, only when the back end ends.
  const bool quiet = e.failed && !say_again;
  const bool saved = log_err.enabled;
  if (quiet) log_err.enabled = false;
  outcome how = outcome::failed;
  try {
    how = e.write();
  } catch (const std::exception& x) {
    log_err << "A file was not written: " << x.what() << std::endl;
  }
  log_err.enabled = saved;
  // Only bytes that reached the file are "saved"; a write left says why on its own.
  if (how == outcome::written && e.failed)
    log_info << "Saved file: " << e.file.string() << " (its write had failed before)" << std::endl;
  e.failed = how == outcome::failed;
  return how;
}

}  // namespace vesk
