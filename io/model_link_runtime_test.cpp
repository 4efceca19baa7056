// The Linux runtime's link client against a stand-in back end: a hand-made model is built
// with the runtime's own build script and run with VESK_MODEL_PORT on a loopback port.

#include <cstdlib>
#include <map>
#include <random>
#include <tuple>
#include <utility>

#include "io/observer_adapter.h"
#include "io/runtime_link_test_util.h"

namespace runtime_link_test {
namespace {

namespace packet = vesk::rt::packet;

// fast (10 ms) counts by the parameter "step"; slow (100 ms) counts its runs. Besides them:
// values of several types, a port without value, an opaque text, a value of no raster, a
// name too long for the wire and enough names to need several definition batches; and one
// parameter of every type code that fast copies into a signal each run ("t.<k>" is used as
// "used.<k>", k from 0 for bool to 11 for long double). A file "zero_interval" in the
// working folder takes slow's interval away; a file "many_signals" adds 20000 signals of
// slow ("many.<k>", its float), more than fit into 256 KiB of records.
const char* const model_source = R"(#include <cstdint>
#include <fstream>
#include <string>
#include <tuple>
#include <vesk/rt/model.h>
namespace {
template <typename T>
struct kept {
  vesk::rt::parameter<T> p;
  T used{};
};
using typed = std::tuple<kept<bool>, kept<int8_t>, kept<uint8_t>, kept<int16_t>, kept<uint16_t>, kept<int32_t>,
                         kept<uint32_t>, kept<int64_t>, kept<uint64_t>, kept<float>, kept<double>, kept<long double>>;
struct params {
  vesk::rt::parameter<double> step{1};
  vesk::rt::parameter<int32_t> gain{2};
  vesk::rt::parameter<bool> on{true};
  typed t;
};
struct fast : vesk::rt::raster {
  params& p;
  double count = 0;
  int32_t scaled = 0;
  bool flag = false;
  uint8_t small = 0;
  explicit fast(params& q) : p(q) { name = "fast"; interval = vesk::time::ns(10000000); is_sync = true; }
  void init_tick() override { tick(); }
  void tick() override {
    count += p.step.get();
    scaled = static_cast<int32_t>(count) * p.gain.get();
    flag = !flag;
    ++small;
    std::apply([](auto&... k) { ((k.used = k.p.get()), ...); }, p.t);
  }
};
struct slow : vesk::rt::raster {
  uint64_t ticks = 0;
  float half = 0;
  slow() { name = "slow"; interval = vesk::time::ns(std::ifstream("zero_interval") ? 0 : 100000000); is_sync = true; }
  void init_tick() override { tick(); }
  void tick() override { ++ticks; half = static_cast<float>(ticks) / 2; }
};
struct the_model : vesk::rt::model {
  params p;
  fast f{p};
  slow s;
  std::string text = "opaque";
  int32_t answer = 42;
  std::string long_name = std::string(300, 'n');
  std::string bulk_names[300];
  vesk::rt::raster* r[2] = {&f, &s};
  vesk::rt::signal_exporter sig[323] = {};
  vesk::rt::parameter_list_element par[15] = {{"step", &p.step}, {"gain", &p.gain}, {"on", &p.on}};
  std::string typed_names[24];
  std::string many_names[20000];
  vesk::rt::signal_exporter all[323 + 20000] = {};
  the_model() {
    const vesk::rt::signal_exporter named[] = {
        {"fast.count", f.count, 0}, {"fast.scaled", f.scaled, 0}, {"fast.flag", f.flag, 0},
        {"fast.small", f.small, 0}, {"slow.ticks", s.ticks, 1}, {"slow.half", s.half, 1},
        {"port.unfed", vesk::serialize::type(), 0}, {"text", text, 1}, {"const.answer", answer, -1},
        {"gain.shown", p.gain, 0}, {long_name.c_str(), f.count, 0}};
    for (int i = 0; i < 11; ++i) sig[i] = named[i];
    for (int i = 0; i < 300; ++i) {
      bulk_names[i] = "bulk.signal_with_a_long_name_" + std::to_string(i);
      sig[11 + i] = {bulk_names[i].c_str(), s.half, 1};
    }
    int i = 0;
    std::apply([&](auto&... k) {
      ((typed_names[i] = "t." + std::to_string(i), typed_names[12 + i] = "used." + std::to_string(i),
        par[3 + i] = {typed_names[i].c_str(), &k.p}, sig[311 + i] = {typed_names[12 + i].c_str(), k.used, 0}, ++i), ...);
    }, p.t);
    rasters = {r};
    signals = {sig};
    parameters = {par};
    if (!std::ifstream("many_signals")) return;
    for (int k = 0; k < 323; ++k) all[k] = sig[k];
    for (int k = 0; k < 20000; ++k) {
      many_names[k] = "many." + std::to_string(k);
      all[323 + k] = {many_names[k].c_str(), s.half, 1};
    }
    signals = {all};
  }
};
}  // namespace
vesk::rt::model* vesk::rt::get_model() {
  static the_model m;
  return &m;
}
)";

/// Signal indices of the model above.
enum : uint32_t { fast_count, fast_scaled, fast_flag, fast_small, slow_ticks, slow_half, port_unfed, text,
                  const_answer, gain_shown, long_name, bulk0, used0 = bulk0 + 300 };
/// The first of the signals a file "many_signals" adds, and their count.
constexpr uint32_t many0 = used0 + 12, many = 20000;
/// Parameter index of "t.0", the first of the twelve typed ones ("used.<k>" from used0).
constexpr uint32_t typed0 = 3;

/// The model program, built once for all tests.
class RuntimeLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v g++ >/dev/null 2>&1") != 0) return;
    dir_ = new temp_dir;
    const fs::path rt = dir_->path / "rt";
    fs::copy(fs::path(VESK_SOURCE_DIR) / "runtimes" / "linux", rt, fs::copy_options::recursive);
    fs::copy(fs::path(VESK_SOURCE_DIR) / "shared", rt / "shared", fs::copy_options::recursive);
    dir_->put("rt/model/model.cpp", model_source);
    dir_->put("rt/model/compile_info.json", R"({"libs": [], "headers": [], "sources": ["model/model.cpp"]})");
    const std::string cmd = "cd '" + rt.string() + "' && ./build >build.log 2>&1";
    built_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "g++ is not installed";
    std::ifstream log(dir_->path / "rt" / "build.log");
    ASSERT_TRUE(built_) << std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  }

  /// A working folder with a config.json for one run of the model.
  fs::path run_dir(const std::string& config = R"({"print_signals": "", "print_interval_ms": 0})") {
    const fs::path d = dir_->path / ("run" + std::to_string(++runs_));
    dir_->put(d.lexically_relative(dir_->path) / "config.json", config);
    return d;
  }
  model_process start(const fs::path& d, const char* port, const char* host = nullptr) {
    return model_process(dir_->path / "rt" / "vesk-model", d, port, host);
  }

  static temp_dir* dir_;
  static bool built_;
  static int runs_;
};
temp_dir* RuntimeLink::dir_ = nullptr;
bool RuntimeLink::built_ = false;
int RuntimeLink::runs_ = 0;

struct definitions {
  std::vector<std::pair<std::string, int>> items;  ///< name, type code
  int batches = 0;
};

/// Requests definitions batch by batch until the empty batch ends the list.
definitions read_definitions(fake_back_end& be, uint8_t request, uint8_t reply) {
  definitions d;
  for (int guard = 0; guard < 100; ++guard) {
    be.send(request);
    const auto p = be.take(reply);
    if (!p) {
      ADD_FAILURE() << "no answer to request " << int(request);
      return d;
    }
    if (p->empty()) return d;
    ++d.batches;
    EXPECT_LE(p->size(), 4096u + 257u) << "batch too large";
    for (size_t pos = 0; pos < p->size();) {
      const size_t len = static_cast<uint8_t>((*p)[pos]);
      if (pos + 1 + len + 1 > p->size()) {
        ADD_FAILURE() << "record cut short at " << pos;
        return d;
      }
      d.items.emplace_back(p->substr(pos + 1, len), static_cast<uint8_t>((*p)[pos + 1 + len]));
      pos += len + 2;
    }
  }
  ADD_FAILURE() << "the list never ended";
  return d;
}

/// The back end's handshake: connect, then all signal and parameter definitions.
std::pair<definitions, definitions> handshake(fake_back_end& be) {
  be.send(packet::connect, std::string("\x11\x00", 2));
  definitions s = read_definitions(be, packet::request_signal_defs, packet::signal_defs);
  return {s, read_definitions(be, packet::request_parameter_defs, packet::parameter_defs)};
}

/// One value record of packet 32: time stamp and value bytes.
struct record {
  uint64_t time;
  std::string value;
};

/// The records of every collected packet 32, by DAQ list position; checks their framing.
std::map<uint32_t, std::vector<record>> signal_records(fake_back_end& be) {
  std::map<uint32_t, std::vector<record>> out;
  while (auto p = be.take(packet::daq_data, 0)) {
    for (size_t pos = 0; pos < p->size();) {
      EXPECT_GE(p->size() - pos, 16u) << "record header cut short";
      if (p->size() - pos < 16) break;
      const uint32_t size = get_u32(*p, pos + 4);
      EXPECT_GE(p->size() - pos - 16, size) << "value cut short";
      if (p->size() - pos - 16 < size) break;
      out[get_u32(*p, pos)].push_back({get_u64(*p, pos + 8), p->substr(pos + 16, size)});
      pos += 16 + size;
    }
  }
  return out;
}

/// Parameter records of one packet 33, by PAQ list position.
std::map<uint32_t, std::string> parameter_records(const std::string& p) {
  std::map<uint32_t, std::string> out;
  for (size_t pos = 0; pos + 8 <= p.size() && p.size() - pos - 8 >= get_u32(p, pos + 4);) {
    out[get_u32(p, pos)] = p.substr(pos + 8, get_u32(p, pos + 4));
    pos += 8 + get_u32(p, pos + 4);
  }
  return out;
}

void expect_quit_ends_cleanly(fake_back_end& be, model_process& m) {
  be.send(packet::command, "quit");
  const int status = m.wait(5000);
  ASSERT_GE(status, 0) << "still running after quit\n" << m.output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << m.output();
  EXPECT_NE(std::string::npos, m.output().find("vesk-model: stopping on quit from the back end")) << m.output();
  EXPECT_FALSE(be.collect(1000)) << "the connection stayed open";
}

TEST_F(RuntimeLink, HandshakeDescribesEverySignalAndParameterAndCountsOnline) {
  fake_back_end be;
  const std::string port = std::to_string(be.port());
  model_process m = start(run_dir(), port.c_str());
  ASSERT_TRUE(be.accept(5000)) << m.output();
  const auto [signals, params] = handshake(be);

  const std::vector<std::pair<std::string, int>> first = {
      {"fast.count", 11}, {"fast.scaled", 6}, {"fast.flag", 1},    {"fast.small", 3},
      {"slow.ticks", 9},  {"slow.half", 10},  {"port.unfed", 0},   {"text", 0},
      {"const.answer", 6}, {"gain.shown", 6}, {std::string(255, 'n'), 11}};
  ASSERT_EQ(323u, signals.items.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], signals.items[i]) << "signal " << i;
  EXPECT_EQ(std::make_pair(std::string("bulk.signal_with_a_long_name_299"), 10), signals.items[used0 - 1]);
  EXPECT_EQ(std::make_pair(std::string("used.11"), 12), signals.items.back());
  EXPECT_GE(signals.batches, 3) << "definitions were not cut into batches";
  std::vector<std::pair<std::string, int>> expected_params = {{"step", 11}, {"gain", 6}, {"on", 1}};
  for (int k = 0; k < 12; ++k) expected_params.emplace_back("t." + std::to_string(k), k + 1);
  EXPECT_EQ(expected_params, params.items);

  // A new request after the end of the list starts again from the top.
  be.send(packet::request_signal_defs);
  const auto again = be.take(packet::signal_defs);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(std::string("\x0a") + "fast.count\x0b", again->substr(0, 12));

  // The counter starts at 0 with the connection and goes up by one, well within 2500 ms.
  for (uint32_t expected = 0; expected < 4; ++expected) {
    const auto online = be.take(packet::model_online, 2000);
    ASSERT_TRUE(online.has_value()) << "no online packet " << expected;
    ASSERT_EQ(4u, online->size());
    EXPECT_EQ(expected, get_u32(*online, 0));
  }
  expect_quit_ends_cleanly(be, m);
}

TEST_F(RuntimeLink, StreamsSubscribedValuesAndTakesParameterValues) {
  fake_back_end be;
  const std::string port = std::to_string(be.port());
  model_process m = start(run_dir(), port.c_str());
  ASSERT_TRUE(be.accept(5000)) << m.output();
  handshake(be);

  const std::vector<uint32_t> daq = {fast_count, slow_ticks, port_unfed, const_answer, text, 5000, gain_shown};
  std::string list;
  for (uint32_t i : daq) list += u32(i);
  be.send(packet::set_daq_list, list);
  ASSERT_TRUE(be.take(packet::daq_list_ack).has_value());
  ASSERT_TRUE(be.collect(800));
  auto recs = signal_records(be);

  // The fast counter: one record per 10 ms run, each one step (1) above the last.
  ASSERT_GE(recs[0].size(), 20u);
  for (size_t i = 1; i < recs[0].size(); ++i) {
    ASSERT_EQ(8u, recs[0][i].value.size());
    EXPECT_EQ(value_of<double>(recs[0][i - 1].value, 0) + 1, value_of<double>(recs[0][i].value, 0)) << i;
    EXPECT_EQ(recs[0][i - 1].time + 10000000, recs[0][i].time) << i;
  }
  ASSERT_GE(recs[1].size(), 3u);
  EXPECT_EQ(value_of<uint64_t>(recs[1][0].value, 0) + 1, value_of<uint64_t>(recs[1][1].value, 0));
  EXPECT_EQ(recs[1][0].time + 100000000, recs[1][1].time);
  struct row {
    uint32_t position;
    size_t size;  ///< of every record
    int value;    ///< as int32, -1: not checked
  };
  for (const row& r : std::vector<row>{{2, 0, -1}, {3, 4, 42}, {4, 0, -1}, {6, 4, 2}}) {
    ASSERT_FALSE(recs[r.position].empty()) << "position " << r.position;
    for (const record& x : recs[r.position]) {
      ASSERT_EQ(r.size, x.value.size()) << "position " << r.position;
      if (r.value >= 0) {
        EXPECT_EQ(r.value, value_of<int32_t>(x.value, 0)) << "position " << r.position;
      }
    }
  }
  EXPECT_EQ(0u, recs.count(5)) << "a position naming no signal was streamed";

  // PAQ list: gain, step and no parameter; acknowledged, then the values at once.
  be.send(packet::set_paq_list, u32(1) + u32(0) + u32(70));
  ASSERT_TRUE(be.take(packet::paq_list_ack).has_value());
  auto paq = be.take(packet::paq_data);
  ASSERT_TRUE(paq.has_value());
  auto values = parameter_records(*paq);
  EXPECT_EQ(bytes_of<int32_t>(2), values[0]);
  EXPECT_EQ(bytes_of<double>(1.0), values[1]);
  EXPECT_EQ(2u, values.size());

  // Bad records (no such parameter, wrong size) are skipped, each named in the packet's one
  // line; good ones in the same packet apply. The values are sent back at once (and
  // periodically: the last one counts).
  be.send(packet::parameter_values, u32(99) + u32(8) + bytes_of<double>(7) + u32(0) + u32(4) + bytes_of<int32_t>(7) +
                                        u32(1) + u32(8) + bytes_of<double>(7) + u32(0) + u32(8) + bytes_of<double>(3) +
                                        u32(1) + u32(4) + bytes_of<int32_t>(5));
  ASSERT_TRUE(be.collect(300));
  paq = be.last(packet::paq_data);
  ASSERT_TRUE(paq.has_value());
  values = parameter_records(*paq);
  EXPECT_EQ(bytes_of<int32_t>(5), values[0]);
  EXPECT_EQ(bytes_of<double>(3.0), values[1]);
  // A record cut short changes nothing.
  be.send(packet::parameter_values, u32(0) + u32(8) + bytes_of<float>(9));

  ASSERT_TRUE(be.collect(300));
  be.got.clear();
  ASSERT_TRUE(be.collect(400));
  recs = signal_records(be);
  ASSERT_GE(recs[0].size(), 10u);
  for (size_t i = 1; i < recs[0].size(); ++i)
    EXPECT_EQ(value_of<double>(recs[0][i - 1].value, 0) + 3, value_of<double>(recs[0][i].value, 0)) << i;
  ASSERT_FALSE(recs[6].empty());
  EXPECT_EQ(5, value_of<int32_t>(recs[6].back().value, 0));
  // Of a packet with many bad records, the line names the first few and counts the rest.
  std::string many;
  for (uint32_t i = 0; i < 10; ++i) many += u32(100 + i) + u32(0);
  be.send(packet::parameter_values, many);
  // The answer to a later request comes after the lines of the packets before it.
  be.send(packet::request_parameter_defs);
  ASSERT_TRUE(be.take(packet::parameter_defs).has_value());
  const std::string head = "vesk-model: parameter values from the back end: ";
  for (const std::string& line :
       {head + "no parameter has the index 99; parameter step takes 8 bytes, not 4 bytes; parameter gain takes 4 "
               "bytes, not 8 bytes; skipped\n",
        head + "a record is cut short; skipped\n",
        head + "no parameter has the index 100; no parameter has the index 101; no parameter has the index 102; "
               "no parameter has the index 103; no parameter has the index 104; no parameter has the index 105; "
               "no parameter has the index 106; no parameter has the index 107; and 2 more; skipped\n"}) {
    EXPECT_NE(std::string::npos, m.output().find(line)) << line << m.output();
  }

  // An empty DAQ list stops the stream.
  be.send(packet::set_daq_list);
  ASSERT_TRUE(be.take(packet::daq_list_ack).has_value());
  be.got.clear();
  ASSERT_TRUE(be.collect(300));
  EXPECT_TRUE(signal_records(be).empty());

  // A handshake restarted on the same connection (the back end resends only the DAQ
  // list then) keeps the PAQ list: the periodic parameter values go on.
  handshake(be);
  be.got.clear();
  ASSERT_TRUE(be.collect(1300));
  paq = be.last(packet::paq_data);
  ASSERT_TRUE(paq.has_value()) << "no parameter values after a restarted handshake";
  EXPECT_EQ(2u, parameter_records(*paq).size());
  expect_quit_ends_cleanly(be, m);
}

TEST_F(RuntimeLink, EverySubscribedSignalIsStreamedUpToTheBoundOfARound) {
  // Records of one run of every raster: at most 8 MiB (8388608 bytes). The value of
  // "const.answer" (no raster, sampled every 500 ms) makes records of 20 bytes.
  constexpr uint32_t fit = 8388608 / 20;
  struct row {
    const char* what;
    bool many;                      ///< the model has the 20000 signals of slow
    std::vector<uint32_t> signals;  ///< the DAQ list
    uint32_t streamed;              ///< positions streamed: 0 to streamed - 1
    std::string line;               ///< said when the list is taken ("" none)
  };
  std::vector<uint32_t> slow_and_fast = {fast_count};
  for (uint32_t k = 0; k < many; ++k) slow_and_fast.push_back(many0 + k);
  const std::string past = "vesk-model: the DAQ list asks for 419431 values, more than the 8388608 bytes that the "
                           "records of one run of every raster may take; positions 419430 to 419430 are not "
                           "streamed\n";
  const std::vector<row> rows = {
      {"a run of 400 KB, past the 256 KiB once held", true, slow_and_fast, many + 1, ""},
      {"a round of exactly the bound", false, std::vector<uint32_t>(fit, const_answer), fit, ""},
      {"a round one record past it", false, std::vector<uint32_t>(fit + 1, const_answer), fit, past},
  };
  for (const row& r : rows) {
    fake_back_end be;
    const std::string port = std::to_string(be.port());
    const fs::path d = run_dir();
    if (r.many) std::ofstream(d / "many_signals").put('\n');
    model_process m = start(d, port.c_str());
    ASSERT_TRUE(be.accept(5000)) << r.what << "\n" << m.output();
    std::string list;
    for (uint32_t i : r.signals) list += u32(i);
    be.send(packet::set_daq_list, list);
    ASSERT_TRUE(be.take(packet::daq_list_ack, 10000).has_value()) << r.what << "\n" << m.output();
    // Until every position streamed has two values (one, of the signal sampled alone): the
    // records of a run or a sample keep the list's order, so the last one closes it.
    const size_t wanted = r.many ? 2 : 1;
    std::vector<size_t> got(r.signals.size(), 0);
    size_t complete = 0;
    const auto end = steady::now() + std::chrono::seconds(30);
    while (complete < r.streamed) {
      const auto p = be.take(packet::daq_data, 10000);
      ASSERT_TRUE(p.has_value() && steady::now() < end)
          << r.what << ": " << complete << " positions complete\n" << m.output();
      EXPECT_LE(p->size(), 262144u) << r.what;
      for (size_t pos = 0; pos + 16 <= p->size(); pos += 16 + get_u32(*p, pos + 4)) {
        const uint32_t at = get_u32(*p, pos);
        ASSERT_LT(at, r.streamed) << r.what << ": a position past the bound was streamed";
        if (++got[at] == wanted) ++complete;
      }
    }
    const std::string out = m.output();
    EXPECT_EQ(r.line.empty() ? std::string::npos : out.find(r.line), out.find("vesk-model: the DAQ list"))
        << r.what << "\n" << out;
    EXPECT_EQ(std::string::npos, out.find("fell behind")) << r.what << "\n" << out;
    EXPECT_EQ(std::string::npos, out.find("falls behind")) << r.what << "\n" << out;
    be.send(packet::set_daq_list);
    ASSERT_TRUE(be.take(packet::daq_list_ack, 10000).has_value()) << r.what;
    expect_quit_ends_cleanly(be, m);
  }
  // A back end that stops reading: the runs that find no room are dropped, and the model
  // says so while it happens, not only when it ends.
  fake_back_end be;
  const std::string port = std::to_string(be.port());
  const fs::path d = run_dir();
  std::ofstream(d / "many_signals").put('\n');
  model_process m = start(d, port.c_str());
  ASSERT_TRUE(be.accept(5000)) << m.output();
  std::string list;
  for (uint32_t i : slow_and_fast) list += u32(i);
  be.send(packet::set_daq_list, list);
  ASSERT_TRUE(be.take(packet::daq_list_ack, 10000).has_value()) << m.output();
  const std::string line = "vesk-model: the link to the back end falls behind; values of ";
  for (const auto end = steady::now() + std::chrono::seconds(60);
       m.output().find(line) == std::string::npos && steady::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(std::string::npos, m.output().find(line)) << m.output();
}

TEST_F(RuntimeLink, EveryTypeIsUsedAsTheBytesSent) {
  fake_back_end be;
  const std::string port = std::to_string(be.port());
  model_process m = start(run_dir(), port.c_str());
  ASSERT_TRUE(be.accept(5000)) << m.output();
  handshake(be);
  // Position k of both lists: parameter t.<type> and the signal the model makes of it.
  std::string daq, paq;
  for (uint32_t k = 0; k < 12; ++k) {
    daq += u32(used0 + k);
    paq += u32(typed0 + k);
  }
  be.send(packet::set_daq_list, daq);
  be.send(packet::set_paq_list, paq);
  ASSERT_TRUE(be.take(packet::paq_list_ack).has_value());
  const auto bits = [](uint64_t v, size_t n) { return std::string(reinterpret_cast<const char*>(&v), n); };
  // 1/3 as x87 extended with all 64 mantissa bits, and padded to its 16 bytes.
  const std::string third("\xab\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xfd\x3f\0\0\0\0\0\0", 16);
  const uint64_t two53p1 = (uint64_t(1) << 53) + 1;
  struct row {
    uint32_t k;        ///< position: 0 bool ... 11 long double
    std::string sent;  ///< value bytes of packet 5
    std::string used;  ///< what the model uses; empty: the bytes sent
  };
  const std::vector<row> rows = {
      {0, bits(1, 1), ""}, {0, bits(0, 1), ""}, {0, bits(2, 1), bits(1, 1)},
      {1, bits(0x80, 1), ""}, {1, bits(0x7f, 1), ""}, {2, bits(0xff, 1), ""}, {2, bits(0, 1), ""},
      {3, bits(0x8000, 2), ""}, {3, bits(0x7fff, 2), ""}, {4, bits(0xffff, 2), ""},
      {5, bits(0x80000000, 4), ""}, {5, bits(0x7fffffff, 4), ""}, {6, bits(0xffffffff, 4), ""},
      {7, bits(0x7fffffffffffffff, 8), ""}, {7, bits(0x8000000000000000, 8), ""},
      {7, bits(0x8000000000000001, 8), ""}, {7, bits(two53p1, 8), ""}, {7, bits(-two53p1, 8), ""},
      {8, bits(~uint64_t(0), 8), ""}, {8, bits(two53p1, 8), ""}, {8, bits(0, 8), ""},
      {9, bits(0x7f800001, 4), ""}, {9, bits(0xff800001, 4), ""}, {9, bits(0x7f7fffff, 4), ""},
      {9, bits(0x00000001, 4), ""}, {9, bits(0x80000000, 4), ""},
      {10, bits(0x7ff0000000000001, 8), ""}, {10, bits(0x7fefffffffffffff, 8), ""}, {10, bits(two53p1, 8), ""},
      {11, third, ""}, {11, bits(0xffffffffffffffff, 8) + bits(0x7ffe, 8), ""},
      {11, bits(0x8000000000000001, 8) + bits(0x0001, 8), ""},
  };
  for (const row& r : rows) {
    const std::string want = r.used.empty() ? r.sent : r.used;
    be.send(packet::parameter_values, u32(typed0 + r.k) + u32(uint32_t(r.sent.size())) + r.sent);
    // The echo holds the parameter's bytes; the signal what a raster got from it (of a
    // long double only the 10 bytes of the value: the rest is padding).
    bool echoed = false, used = false;
    const auto end = steady::now() + std::chrono::seconds(5);  // values of other rows keep coming
    while (!(echoed && used) && steady::now() < end) {
      const auto p = be.take(echoed ? packet::daq_data : packet::paq_data);
      if (!p) break;
      if (!echoed) echoed = parameter_records(*p)[r.k] == want;
      for (size_t pos = 0; !used && echoed && pos + 16 <= p->size(); pos += 16 + get_u32(*p, pos + 4))
        used = get_u32(*p, pos) == r.k && p->substr(pos + 16, std::min<size_t>(want.size(), 10)) == want.substr(0, 10);
    }
    EXPECT_TRUE(echoed && used) << "position " << r.k << ", row " << &r - rows.data() << (echoed ? ": not used" : "");
  }
  expect_quit_ends_cleanly(be, m);
}

TEST_F(RuntimeLink, GarbageFromTheBackEndIsSkipped) {
  fake_back_end be;
  const std::string port = std::to_string(be.port());
  model_process m = start(run_dir(), port.c_str());
  ASSERT_TRUE(be.accept(5000)) << m.output();

  std::mt19937 random(7);
  std::string noise;
  for (int i = 0; i < 8192; ++i) noise += static_cast<char>(random() % 4 == 0 ? 0x55 : random());
  auto header = [](uint8_t type, uint32_t length) { return frame(type, "").substr(0, 4) + u32(length); };
  auto checked = [](std::string h) {
    char x = 0;
    for (char c : h) x ^= c;
    return h + x;
  };
  std::string bad_sum = frame(packet::request_signal_defs, "");
  bad_sum.back() ^= 1;
  const std::string request = frame(packet::request_signal_defs, "");
  struct row {
    const char* what;
    std::string before;  ///< sent ahead of a valid request
    int answers;         ///< requests found in all of it
  };
  const std::vector<row> rows = {
      {"noise", noise, 1},
      {"bad header check", header(1, 0) + "\x01", 1},
      {"payload above 64 MiB", checked(header(1, (64u << 20) + 1)), 1},
      {"payload of 4 GiB", checked(header(1, 0xffffffffu)), 1},
      {"wrong checksum", bad_sum, 1},
      {"a frame inside a damaged one", checked(header(9, 20)) + request + std::string(9, '\0') + "\xee\xee", 2},
      {"unknown types", frame(7, "abc") + frame(200, ""), 1},
      {"short lists and values", frame(packet::set_daq_list, "1234567") + frame(packet::set_paq_list, "x") +
                                     frame(packet::parameter_values, "\x01\x02") + frame(packet::connect, ""), 1},
      {"other commands",
       frame(packet::command, "quitx") + frame(packet::command, "") + frame(packet::command, "stop"), 1},
  };
  for (const row& r : rows) {
    be.send_raw(r.before);
    be.send_raw(request);
    for (int i = 0; i < r.answers; ++i) EXPECT_TRUE(be.take(packet::signal_defs, 3000).has_value()) << r.what;
    ASSERT_TRUE(be.collect(100)) << r.what << ": connection lost\n" << m.output();
    // Damaged requests got no answer.
    EXPECT_FALSE(be.take(packet::signal_defs, 0).has_value()) << r.what;
    be.got.clear();
  }
  // A frame arriving byte by byte is answered once it is whole.
  for (char c : request) be.send_raw(std::string(1, c));
  EXPECT_TRUE(be.take(packet::signal_defs, 3000).has_value());
  ASSERT_TRUE(m.running()) << m.output();
  expect_quit_ends_cleanly(be, m);
}

TEST_F(RuntimeLink, ConnectsWhenTheBackEndComesAndAgainAfterALoss) {
  uint16_t port = 0;
  {
    fake_back_end probe;  // a free port, closed again
    port = probe.port();
  }
  const std::string port_text = std::to_string(port);
  model_process m = start(run_dir(), port_text.c_str(), "127.0.0.1");  // the host named as a model elsewhere names it
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(m.running()) << m.output();

  fake_back_end be(port);
  for (int connection = 0; connection < 2; ++connection) {
    ASSERT_TRUE(be.accept(4000)) << "connection " << connection << "\n" << m.output();
    const auto online = be.take(packet::model_online);
    ASSERT_TRUE(online.has_value());
    EXPECT_EQ(0u, get_u32(*online, 0)) << "the counter starts again with each connection";
    be.send(packet::connect, std::string("\x11\x00", 2));
    be.send(packet::request_signal_defs);
    EXPECT_TRUE(be.take(packet::signal_defs).has_value());
    if (connection == 0) be.drop();
  }
  expect_quit_ends_cleanly(be, m);
  const std::string out = m.output();
  EXPECT_NE(std::string::npos, out.find("vesk-model: lost the connection to the back end; reconnecting")) << out;
}

TEST_F(RuntimeLink, RunsAloneWithoutAUsablePort) {
  struct row {
    const char* port;  ///< VESK_MODEL_PORT, null: unset
    bool complaint;
    const char* host = nullptr;  ///< VESK_MODEL_HOST, null: unset; a complaint is then about it
  };
  for (const row& r : std::vector<row>{{nullptr, false}, {"", false}, {"abc", true}, {"0", true}, {"70000", true},
                                       {"123456", true}, {"80x", true}, {"1", true, "backend.local"},
                                       {"1", true, "127.0.0.256"}, {"1", false, "127.0.0.2"}}) {
    const std::string label = std::string(r.port ? r.port : "(unset)") + " " + (r.host ? r.host : "");
    model_process m = start(run_dir(R"({"run_time_s": 0.3, "print_signals": "fast.count"})"), r.port, r.host);
    const int status = m.wait(5000);
    const std::string out = m.output();
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << label << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("final fast.count=30")) << label << "\n" << out;
    EXPECT_EQ(r.complaint, out.find(r.host ? "is no IPv4 address" : "is no port number") != std::string::npos)
        << label << "\n" << out;
    EXPECT_EQ(std::string::npos, out.find("connected")) << label << "\n" << out;
  }
}

TEST_F(RuntimeLink, SettingsAndRastersAreCheckedBeforeTheRun) {
  const std::string no_text = R"("print_signals" must be a text of signal names)", run = R"({"run_time_s": 0.3, )";
  const std::tuple<std::string, int, std::string> rows[] = {  // config.json, exit status, expected output
      {R"({"run_time_s": -1})", 1, R"(config.json: "run_time_s" must be a number >= 0)"},
      {R"({"run_time_s": .5})", 1, "line 1: unexpected character '.'"},
      {R"({"run_time_s": +1})", 1, "line 1: unexpected character '+'"},
      {R"({"run_time_s": 0x1})", 1, "line 1: ',' or '}' is expected in an object"},
      {R"({"print_signals": 5})", 1, no_text},
      {R"({"print_signals": {}})", 1, no_text},
      {run + R"("print_interval_ms": 0, "print_signals": null})", 0, "final fast.count=30 "},
      {run + R"("print_signals": "\ud800\udc00"})", 0, "names no signal '\xF0\x90\x80\x80'"},
      {run + R"("zero_interval": 1})", 1, "vesk-model: periodic raster slow has no interval"}};
  for (const auto& [config, want_status, want] : rows) {
    const fs::path d = run_dir(config);
    if (config.find("zero_interval") != std::string::npos) std::ofstream(d / "zero_interval").put('\n');
    model_process m = start(d, nullptr);
    const int status = m.wait(5000);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == want_status) << config << "\n" << m.output();
    EXPECT_NE(std::string::npos, m.output().find(want)) << config << "\n" << m.output();
  }
}

}  // namespace
}  // namespace runtime_link_test
