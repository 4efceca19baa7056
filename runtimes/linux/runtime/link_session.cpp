#include "link_session.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <utility>

#include "link_codec.h"

// Values go on the wire in the machine's own byte order, which the link fixes as
// little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the link sends values little-endian");

namespace linux_runtime {
namespace link {

namespace {

/// Names longer than a u8 can count are cut, at a character boundary of UTF-8 text.
std::string wire_name(const char* name) {
  std::string s = name != nullptr ? name : "";
  if (s.size() <= 255) return s;
  size_t cut = 255;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

void put_definition(std::vector<uint8_t>& out, const char* name, const vesk::serialize::type& value) {
  const std::string n = wire_name(name);
  out.push_back(static_cast<uint8_t>(n.size()));
  out.insert(out.end(), n.begin(), n.end());
  out.push_back(value.code());
}

/// A value handle of a parameter (an empty one for a missing parameter).
vesk::serialize::type parameter_value(const vesk::rt::parameter_list_element& e) {
  return e.param != nullptr ? e.param->value() : vesk::serialize::type();
}

/// The line's list of refused records names this many; the rest are counted.
constexpr size_t named_refusals = 8;

/// The refusals of one packet, the first few named, the rest only counted: one line says
/// them all, whatever a packet's number of records.
class refusals {
 public:
  /// Counts one refusal; `say` makes its text, and is called only while it is named.
  template <typename Say>
  void add(Say say) {
    if (count_++ < named_refusals) text_ += (text_.empty() ? "" : "; ") + say();
  }
  bool empty() const { return count_ == 0; }
  /// Every refusal named, or the first few and how many more.
  std::string text() const {
    if (count_ <= named_refusals) return text_;
    return text_ + "; and " + std::to_string(count_ - named_refusals) + " more";
  }

 private:
  std::string text_;
  size_t count_ = 0;
};

}  // namespace

session::session(vesk::rt::model& m, vesk::time start)
    : model_(m), start_(start), daq_by_raster_(m.rasters.size()) {}

void session::reset() {
  next_signal_def_ = 0;
  next_parameter_def_ = 0;
  paq_.clear();
  std::vector<uint8_t>().swap(spare_);
  std::lock_guard<std::mutex> g(lock_);
  for (auto& group : daq_by_raster_) group = daq_group();
  daq_unscheduled_ = daq_group();
  std::vector<uint8_t>().swap(pending_);
  pending_limit_ = pending_daq_bytes;
  streaming_ = false;
}

void session::handle(uint8_t type, const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  switch (type) {
    case packet::connect: {
      // Also a handshake restarted on the same connection: the back end sends the DAQ
      // list again once it has the definitions, but the PAQ list only once per
      // connection, so that one is kept until the connection is gone.
      std::vector<uint32_t> paq = std::move(paq_);
      reset();
      paq_ = std::move(paq);
      break;
    }
    case packet::request_signal_defs: send_definitions(true, out); break;
    case packet::request_parameter_defs: send_definitions(false, out); break;
    case packet::set_daq_list:
      set_daq_list(p, n);
      append_frame(out, packet::daq_list_ack, nullptr, 0);
      break;
    case packet::set_paq_list:
      set_paq_list(p, n);
      append_frame(out, packet::paq_list_ack, nullptr, 0);
      append_parameter_values(out);
      break;
    case packet::parameter_values:
      if (apply_parameter_values(p, n)) append_parameter_values(out);
      break;
    case packet::command: command(p, n); break;
    default: break;
  }
}

void session::send_definitions(bool signals, std::vector<uint8_t>& out) {
  size_t& next = signals ? next_signal_def_ : next_parameter_def_;
  const size_t count = signals ? model_.signals.size() : model_.parameters.size();
  std::vector<uint8_t> batch;
  while (next < count && batch.size() < definition_batch_bytes) {
    if (signals)
      put_definition(batch, model_.signals[next].name, model_.signals[next].value);
    else
      put_definition(batch, model_.parameters[next].name, parameter_value(model_.parameters[next]));
    ++next;
  }
  // The empty batch ends the list; a later request starts it again from the top.
  if (batch.empty()) next = 0;
  append_frame(out, signals ? packet::signal_defs : packet::parameter_defs, batch);
}

void session::set_daq_list(const uint8_t* p, size_t n) {
  std::vector<daq_group> by_raster(model_.rasters.size());
  daq_group unscheduled;
  size_t round = 0;  // bytes of one run of every raster
  const size_t count = n / 4;
  size_t pos = 0;
  for (; pos < count; ++pos) {
    const size_t signal = get_u32(p + 4 * pos);
    if (signal >= model_.signals.size()) continue;  // no such signal: never streamed
    const vesk::serialize::type& v = model_.signals[signal].value;
    const uint32_t size = v.numeric() ? static_cast<uint32_t>(v.size()) : 0;
    if (round + 16 + size > max_round_bytes) break;
    round += 16 + size;
    const int r = model_.signals[signal].raster;
    daq_group& group = r >= 0 && static_cast<size_t>(r) < by_raster.size() ? by_raster[static_cast<size_t>(r)]
                                                                             : unscheduled;
    group.entries.push_back({static_cast<uint32_t>(pos), signal, size});
    group.bytes += 16 + size;
  }
  if (pos < count) {
    std::cerr << "vesk-model: the DAQ list asks for " + std::to_string(count) + " values, more than the " +
                     std::to_string(max_round_bytes) + " bytes that the records of one run of every raster may " +
                     "take; positions " + std::to_string(pos) + " to " + std::to_string(count - 1) +
                     " are not streamed\n";
  }
  // Room for two runs of every raster, so that the next runs find room while the link
  // thread sends one; a smaller list gives back what a larger one took.
  const size_t limit = std::max(pending_daq_bytes, 2 * round);
  if (limit < pending_limit_) std::vector<uint8_t>().swap(spare_);
  std::lock_guard<std::mutex> g(lock_);
  daq_by_raster_ = std::move(by_raster);
  daq_unscheduled_ = std::move(unscheduled);
  // Waiting records carry positions of the old list; the acknowledgement must not be
  // followed by any of them.
  pending_.clear();
  if (limit < pending_limit_) pending_.shrink_to_fit();
  pending_limit_ = limit;
  streaming_ = round > 0;
}

void session::set_paq_list(const uint8_t* p, size_t n) {
  paq_.clear();
  for (size_t pos = 0; pos + 4 <= n; pos += 4) paq_.push_back(get_u32(p + pos));
}

bool session::apply_parameter_values(const uint8_t* p, size_t n) {
  bool applied = false;
  refusals refused;
  size_t pos = 0;
  while (pos < n) {
    if (n - pos < 8 || get_u32(p + pos + 4) > n - pos - 8) {
      refused.add([] { return std::string("a record is cut short"); });
      break;
    }
    const uint32_t index = get_u32(p + pos);
    const uint32_t size = get_u32(p + pos + 4);
    const uint8_t* bytes = p + pos + 8;
    pos += 8 + size;
    if (index >= model_.parameters.size() || model_.parameters[index].param == nullptr) {
      refused.add([&] { return "no parameter has the index " + std::to_string(index); });
      continue;
    }
    const vesk::serialize::type v = parameter_value(model_.parameters[index]);
    if (!v.numeric() || v.size() != size) {
      refused.add([&] {
        return std::string("parameter ") + wire_name(model_.parameters[index].name) + " takes " +
               (v.numeric() ? std::to_string(v.size()) + " bytes" : std::string("no value")) + ", not " +
               std::to_string(size) + " bytes";
      });
      continue;
    }
    // The value's own bytes: a double on the way would change 64-bit integers, long
    // doubles and signalling NaNs.
    applied = model_.parameters[index].param->set_bytes(bytes, size) || applied;
  }
  if (!refused.empty())
    std::cerr << "vesk-model: parameter values from the back end: " + refused.text() + "; skipped\n";
  return applied;
}

void session::command(const uint8_t* p, size_t n) {
  if (quit_sent_ || !is_quit(std::string(reinterpret_cast<const char*>(p), n))) return;
  quit_sent_ = true;
  on_quit();
}

void session::store_values(const daq_group& group, vesk::time when) {
  if (group.entries.empty()) return;
  if (pending_.size() + group.bytes > pending_limit_) {
    ++dropped_;
    return;
  }
  const int64_t offset = (when - start_).ns();
  const uint64_t stamp = offset > 0 ? static_cast<uint64_t>(offset) : 0;
  size_t at = pending_.size();
  pending_.resize(at + group.bytes);
  uint8_t* const out = pending_.data();
  for (const daq_entry& e : group.entries) {
    // The link's byte order is the machine's (little-endian, checked above).
    std::memcpy(out + at, &e.position, 4);
    std::memcpy(out + at + 4, &e.size, 4);
    std::memcpy(out + at + 8, &stamp, 8);
    if (e.size > 0) model_.signals[e.signal].value.copy_to(out + at + 16, e.size);
    at += 16 + e.size;
  }
}

void session::tick(size_t raster, vesk::time when) {
  if (!streaming_.load(std::memory_order_relaxed)) return;
  bool woke;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (raster >= daq_by_raster_.size() || daq_by_raster_[raster].entries.empty()) return;
    const bool was_empty = pending_.empty();
    store_values(daq_by_raster_[raster], when);
    woke = was_empty && !pending_.empty();
  }
  if (woke) wake_();
}

void session::sample_unscheduled(vesk::time now) {
  std::lock_guard<std::mutex> g(lock_);
  store_values(daq_unscheduled_, now);
}

bool session::take_signal_values(std::vector<uint8_t>& out) {
  // Two buffers change places, so a steady stream allocates nothing.
  spare_.clear();
  {
    std::lock_guard<std::mutex> g(lock_);
    if (pending_.empty()) return false;
    spare_.swap(pending_);
  }
  // Cut at whole records, so every packet stays within what the back end takes in one.
  const uint8_t* const p = spare_.data();
  size_t begin = 0;
  for (size_t pos = 0; pos < spare_.size(); pos += 16 + get_u32(p + pos + 4)) {
    if (pos > begin && pos + 16 + get_u32(p + pos + 4) - begin > daq_packet_bytes) {
      append_frame(out, packet::daq_data, p + begin, pos - begin);
      begin = pos;
    }
  }
  append_frame(out, packet::daq_data, p + begin, spare_.size() - begin);
  return true;
}

void session::append_parameter_values(std::vector<uint8_t>& out) {
  std::vector<uint8_t> payload;
  for (size_t pos = 0; pos < paq_.size(); ++pos) {
    if (paq_[pos] >= model_.parameters.size()) continue;
    const vesk::serialize::type v = parameter_value(model_.parameters[paq_[pos]]);
    const size_t size = v.numeric() ? v.size() : 0;
    if (!payload.empty() && payload.size() + 8 + size > paq_packet_bytes) {
      append_frame(out, packet::paq_data, payload);
      payload.clear();
    }
    put_u32(payload, static_cast<uint32_t>(pos));
    put_u32(payload, static_cast<uint32_t>(size));
    const size_t at = payload.size();
    payload.resize(at + size);
    if (size > 0) v.copy_to(payload.data() + at, size);
  }
  if (!payload.empty()) append_frame(out, packet::paq_data, payload);
}

uint64_t session::dropped() const {
  std::lock_guard<std::mutex> g(lock_);
  return dropped_;
}

bool is_quit(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\0' || text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  return text.compare(0, end, "quit") == 0 && end == 4;
}

int parse_port(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  long v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || c - text >= 5) return -1;
    v = v * 10 + (*c - '0');
  }
  return v >= 1 && v <= 65535 ? static_cast<int>(v) : -1;
}

}  // namespace link
}  // namespace linux_runtime
