// The model link against the real program: a fake model on the model port and an editor
// on the GUI port. Handshake, subscriptions and values in both directions, packets that
// break the rules, models that misbehave, a replaced editor, a slow editor, and stopping
// a model that ignores "quit".
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/model_gateway.h"
#include "backend/model_link_test_util.h"
#include "io/observer_adapter.h"

namespace core_test {
namespace {

TEST(ProgramModelLink, HandshakePublishesTheDefinitionsAndSendsTheListsInOrder) {
  link_env env;
  auto m = env.connect();
  const int at = env.wait_online();
  ASSERT_GE(at, 0) << env.p.out();
  vesk::json& st = env.e->seen[size_t(at)]["state"];
  EXPECT_EQ(st["signal_def"].dump(),
            R"([{"type":11.000000,"name":"a"},{"type":13.000000,"member":[{"type":7.000000,"name":"x"}],"name":"b"},)"
            R"({"type":9.000000,"name":"c"}])");
  EXPECT_EQ(st["parameter_def"].dump(), R"([{"type":11.000000,"name":"p"}])");
  EXPECT_TRUE(env.wait_out("info: Model connected..."));
  // Connect with the version, one request per batch and the end of each list, the DAQ
  // list, and the PAQ list only once the model acknowledged the DAQ list.
  ASSERT_TRUE(m->wait([&] { return m->count() >= 8; }));
  EXPECT_EQ(m->types(), "0 1 1 1 2 2 3 4");
  EXPECT_EQ(m->received()[0].second, std::string("\x11\x00", 2));
  EXPECT_EQ(m->received()[6].second, "");  // nothing subscribed yet
  // The counter is checked from now on: steady counting keeps it online.
  ::usleep(1500000);
  EXPECT_EQ(occurrences(env.p.out(), "missmatch"), 0u) << env.p.out();
}

TEST(ProgramModelLink, ValuesReachEachSubscribedNameUnderItsPositionBothWays) {
  link_env env;
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  // The handshake's own (empty) lists come first: the PAQ list follows the DAQ list's
  // acknowledgement, which may still be on its way when "online" is published.
  ASSERT_NE(m->wait_frame(4), "?");
  const size_t lists = m->count();
  // "nope" is no signal: no entry, and the other names keep their positions; one line names
  // it. A list misspelt or of the wrong type is refused, and the one before stays.
  env.e->send(R"({"cmd":"set_daq_list","list":["nope","a","c","a"]})");
  EXPECT_EQ(m->wait_frame(3, lists), u32(0) + u32(2));  // table order: a, c
  EXPECT_GE(env.e->wait_log("warn", "set_daq_list: 1 name the online model does not define get no values: \"nope\"."), 0);
  env.e->send(R"({"cmd":"set_daq_list","lst":["c"]})");
  env.e->send(R"({"cmd":"set_daq_list","list":"c"})");
  env.e->send(R"({"cmd":"set_paq_list","list":["p"]})");
  EXPECT_EQ(m->wait_frame(4, lists), u32(0));
  ::usleep(200000);  // the acknowledgements
  const std::string a = raw8(1.5), c = raw8(uint64_t(42));
  // Records with an index past the table are skipped.
  m->send(32, daq_record(1, c, 9) + daq_record(5, a) + daq_record(0, a, 8));
  const int got = env.e->wait_binary([](const std::string&) { return true; });
  ASSERT_GE(got, 0);
  EXPECT_EQ(env.e->binaries[size_t(got)], tag1 + gui_record(2, c, 9) + gui_record(1, a, 8) + gui_record(3, a, 8));
  m->send(33, u32(0) + u32(8) + raw8(2.5));
  const int par = env.e->wait_binary([](const std::string& b) { return b.compare(0, 2, tag2) == 0; });
  ASSERT_GE(par, 0);
  EXPECT_EQ(env.e->binaries[size_t(par)], tag2 + u32(0) + u32(8) + raw8(2.5));
  // From the editor: tag 2 goes on as packet 5 without its tag; other tags do not.
  const size_t before = m->count();
  env.e->send_binary(std::string("\x01\x00\x99", 3));
  env.e->send_binary(tag2 + "\xAA\xBB");
  env.e->send_binary(tag2);
  ASSERT_TRUE(m->wait([&] {
    size_t fives = 0;
    for (const auto& f : m->received()) fives += f.first == 5;
    return fives >= 2;
  }));
  std::vector<std::string> fives;
  auto all = m->received();
  for (size_t i = before; i < all.size(); ++i) {
    if (all[i].first == 5) fives.push_back(all[i].second);
  }
  EXPECT_EQ(fives, (std::vector<std::string>{"\xAA\xBB", ""}));
  // Whole records are no news: an ordinary stream logs nothing about what was dropped.
  EXPECT_EQ(env.p.out().find("the rest of the packet was dropped"), std::string::npos) << env.p.out();
}

TEST(ProgramModelLink, OutputLineWithControlCharactersReachesTheEditorAsStrictJson) {
  link_env env;
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  const std::string line = "\x1b[31mred\x1b[0m \x01\x1f";
  m->send(48, line);
  const int at = env.e->wait_cmd("log", line);
  ASSERT_GE(at, 0) << env.p.out();
  EXPECT_EQ(nlohmann::json::parse(env.e->raw[size_t(at)]).at("msg"), line);  // strict: no raw control characters
}

TEST(ProgramModelLink, BrokenDataIsDroppedAfterTheWholeRecordsBeforeIt) {
  link_env env;
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  env.e->send(R"({"cmd":"set_daq_list","list":["a"]})");
  m->wait_frame(3, 8);
  ::usleep(200000);
  const std::string whole = daq_record(0, raw8(1.0));
  const struct {
    std::string name;
    uint8_t type;
    std::string payload;
    std::string delivered;  // the editor's message, "" for none
    std::string debug;      // the debug line's start
  } rows[] = {
      {"header cut short", 32, whole + std::string(10, '\0'), tag1 + whole, "debug: Model signal values: a record header"},
      {"value runs past", 32, whole + u32(0) + u32(100) + raw8(uint64_t(0)) + "xyz", tag1 + whole,
       "debug: Model signal values: the 100 value bytes"},
      {"size near 4 GiB", 32, u32(0) + u32(0xfffffff8u) + raw8(uint64_t(0)), "", "debug: Model signal values: the 4294967288"},
      {"parameter header cut short", 33, u32(0) + "\x01", "", "debug: Model parameter values: a record header"},
      {"online without counter", 16, "\x01\x02", "", "debug: Model online packet of 2 bytes"},
  };
  const std::string good = tag1 + daq_record(0, raw8(99.0));
  for (const auto& r : rows) {
    const size_t from = env.e->binaries.size();
    m->send(r.type, r.payload);
    EXPECT_TRUE(env.wait_out(r.debug)) << r.name << "\n" << env.p.out();
    m->send(32, daq_record(0, raw8(99.0)));  // the link goes on
    ASSERT_GE(env.e->wait_binary([&](const std::string& b) { return b == good; }, 10000, from), 0) << r.name;
    std::vector<std::string> expected;
    if (!r.delivered.empty()) expected.push_back(r.delivered);
    expected.push_back(good);
    EXPECT_EQ(std::vector<std::string>(env.e->binaries.begin() + long(from), env.e->binaries.end()), expected)
        << r.name;
  }
  // Ten thousand broken packets in a row cost a bounded number of lines.
  std::string flood;
  for (int i = 0; i < 10000; ++i) flood += fake_link::frame(16, "\x01");
  m->send_raw(flood);
  m->send(32, daq_record(0, raw8(99.0)));
  ASSERT_GE(env.e->wait_binary([&](const std::string& b) { return b == good; }, 10000, env.e->binaries.size()), 0);
  EXPECT_LE(occurrences(env.p.out(), "bytes has no counter"), 2 * vesk::model_observer_gateway::max_reports_per_second);
  EXPECT_TRUE(env.e->answers());
  EXPECT_EQ(occurrences(env.p.out(), "Model connected..."), 1u);
}

TEST(ProgramModelLink, BrokenDefinitionsKeepTheRecordsBeforeThem) {
  std::string deep;  // a structure nested 40 levels deep
  for (int i = 0; i < 40; ++i) deep += std::string("\x0d\x01" "m", 3);
  deep += "\x07";
  const struct {
    std::string name;
    std::vector<std::string> signals;
    std::string published;
    std::string debug;
  } rows[] = {
      {"nested too deep", {def_record("ok", 11), def_record("deep", deep)},
       R"([{"type":11.000000,"name":"ok"}])", "debug: Model signal definitions: the record \"deep\""},
      {"name runs past", {def_record("ok", 11), std::string("\x09" "abc", 4)}, R"([{"type":11.000000,"name":"ok"}])",
       "debug: Model signal definitions: the record at byte 4 runs past"},
      {"no type code", {def_record("ok", 11), std::string("\x02" "ab", 3)}, R"([{"type":11.000000,"name":"ok"}])",
       "debug: Model signal definitions: the record at byte 4 runs past"},
      {"members cut short", {def_record("s", std::string("\x0d\x01" "x\x07\x05" "ab", 7))},
       R"([{"type":13.000000,"member":[{"type":7.000000,"name":"x"}],"name":"s"}])", "debug: error def"},
  };
  for (const auto& r : rows) {
    link_env env;
    auto m = env.connect(r.signals);
    const int at = env.wait_online();
    ASSERT_GE(at, 0) << r.name << env.p.out();
    EXPECT_EQ(env.e->seen[size_t(at)]["state"]["signal_def"].dump(), r.published) << r.name;
    EXPECT_TRUE(env.wait_out(r.debug)) << r.name << env.p.out();
  }
}

TEST(ProgramModelLink, UnsolicitedAcknowledgementsDoNotStopLaterData) {
  link_env env;
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  m->wait_frame(4);
  ::usleep(200000);
  m->send(19, "");
  m->send(19, "");
  m->send(20, "");
  env.e->send(R"({"cmd":"set_daq_list","list":["c"]})");
  m->wait_frame(3, 8);
  ::usleep(200000);
  m->send(32, daq_record(0, raw8(uint64_t(5))));
  EXPECT_GE(env.e->wait_binary([](const std::string&) { return true; }), 0);
}

TEST(ProgramModelLink, DataWhileAListIsUnacknowledgedIsDropped) {
  link_env env;
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  m->wait_frame(4);
  m->acknowledge = false;
  env.e->send(R"({"cmd":"set_daq_list","list":["a"]})");
  m->wait_frame(3, 8);
  m->send(32, daq_record(0, raw8(1.0)));
  env.e->drain(500);
  EXPECT_TRUE(env.e->binaries.empty());
  m->send(19, "");  // now the list holds
  m->send(32, daq_record(0, raw8(2.0)));
  ASSERT_GE(env.e->wait_binary([](const std::string&) { return true; }), 0);
  EXPECT_EQ(env.e->binaries.back(), tag1 + daq_record(0, raw8(2.0)));
}

TEST(ProgramModelLink, AReplacedEditorGetsNoValuesOfTheOldOnesSubscriptions) {
  link_env env;
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  env.e->send(R"({"cmd":"set_daq_list","list":["a"]})");
  m->wait_frame(3, 8);
  const size_t before = m->count();
  editor second(env.p.gui_port);
  ASSERT_TRUE(second.open());
  // The tables follow the new session list: both lists go out again, now empty.
  EXPECT_EQ(m->wait_frame(3, before), "");
  EXPECT_EQ(m->wait_frame(4, before), "");
  ::usleep(200000);
  m->send(32, daq_record(0, raw8(1.0)));  // stale data for the old list
  second.drain(500);
  EXPECT_TRUE(second.binaries.empty());
  const size_t now = m->count();
  second.send(R"({"cmd":"set_daq_list","list":["b","c"]})");
  EXPECT_EQ(m->wait_frame(3, now), u32(1) + u32(2));
  ::usleep(200000);
  m->send(32, daq_record(1, raw8(uint64_t(3))));
  ASSERT_GE(second.wait_binary([](const std::string&) { return true; }), 0);
  EXPECT_EQ(second.binaries.back(), tag1 + daq_record(1, raw8(uint64_t(3))));
}

TEST(ProgramModelLink, TheLargestDefinitionsReachAReadingEditorAsOneSharedText) {
  // About 15 MiB of state text, near the bound: 150 000 signals of 40-character names.
  std::vector<std::string> signals;
  for (int i = 0; i < 150000; ++i) {
    std::string name = "block_" + std::to_string(i) + ".out";
    name.resize(40, 'x');
    signals.push_back(def_record(name, 11));
  }
  link_env env;
  fake_link::model m(env.p.model_port, signals, parameter_records(), 1000);
  const int at = env.wait_online(true, 0, 60000);
  ASSERT_GE(at, 0) << env.p.out();
  const std::string pushed = env.e->raw[size_t(at)];
  EXPECT_GT(pushed.size(), 14u << 20);
  EXPECT_EQ(env.e->seen[size_t(at)]["state"]["signal_def"].size(), signals.size());
  // Laid out as the writer lays out its own value, and the reply to a request is the same text.
  EXPECT_TRUE(pushed == env.e->seen[size_t(at)].dump("  "));
  const size_t before = env.e->seen.size();
  env.e->send(R"({"cmd":"get_backend_state"})");
  const int reply = env.e->wait_cmd("backend_state", "", 30000, before);
  ASSERT_GE(reply, 0);
  EXPECT_TRUE(env.e->raw[size_t(reply)] == pushed);
#ifndef VESK_SANITIZE  // the sanitizer's quarantine holds freed memory back
  const size_t peak = env.p.peak_memory_kib();
  EXPECT_TRUE(peak > 0 && peak < (128u << 10)) << peak << " KiB";
#endif
}

TEST(ProgramModelLink, ARestartAskedForWithinTheGapWaitsForTheNextOnlinePacketAfterIt) {
  link_env env;
  wc::client peer(env.p.model_port);
  // The frame types the peer got, once they are `want` (polled closely: the test races the gap).
  const auto got = [&](const std::string& want) {
    std::string types;
    for (int i = 0; i < 5000 && types != want; ++i) {
      peer.poll_input(1);
      std::string bytes = peer.received;
      types.clear();
      fake_link::cut_frames(bytes, [&](uint8_t t, const std::string&) { types += std::to_string(t) + " "; });
    }
    return types;
  };
  const auto online = [](uint32_t n) { return fake_link::frame(16, u32(n)); };
  const auto start = std::chrono::steady_clock::now();  // before the handshake's start
  peer.send_raw(env.e->idle, online(0));
  ASSERT_EQ(got("0 1 "), "0 1 ");
  const auto started_by = std::chrono::steady_clock::now();
  peer.send_raw(env.e->idle, fake_link::frame(17, ""));
  ASSERT_EQ(got("0 1 2 "), "0 1 2 ");
  peer.send_raw(env.e->idle, fake_link::frame(18, ""));
  const int up = env.wait_online(true);
  ASSERT_GE(up, 0);
  // The first counter is taken, the next one jumps: a restart is asked for.
  peer.send_raw(env.e->idle, online(1) + online(9));
  ASSERT_GE(env.wait_online(false, size_t(up) + 1), 0);
  if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(150)) {
    GTEST_SKIP() << "the restart was not asked for within the gap on this machine";
  }
  // Handled after the restart: a handshake it started would show before this list.
  env.e->send(R"({"cmd":"set_daq_list","list":[]})");
  EXPECT_EQ(got("0 1 2 3 3 "), "0 1 2 3 3 ");
  std::this_thread::sleep_until(started_by + vesk::model_observer_gateway::handshake_gap);
  peer.send_raw(env.e->idle, online(10));
  EXPECT_EQ(got("0 1 2 3 3 0 1 "), "0 1 2 3 3 0 1 ");
}

TEST(ProgramModelLink, AParameterMessageThatCouldNeverBeSentIsRefusedAndTheModelKeepsItsLink) {
  link_env env;
  // No model linked: the values would name positions of a list that no model has given.
  const std::string no_model = "Parameter values from the editor were not sent to the model: no model is linked";
  env.e->send_binary(tag2 + u32(0) + u32(8) + raw8(77.5));
  EXPECT_GE(env.e->wait_log("warn", no_model), 0);
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  ASSERT_NE(m->wait_frame(4), "?");
  for (const auto& f : m->received()) EXPECT_NE(f.first, 5) << "the values sent before the model came reached it";
  // The payload whose packet is exactly as large as may wait to be sent to the model.
  const size_t largest = vesk::rt::observer_adapter::max_unsent - vesk::io::frame::overhead;
  // Refused first: its marker is then in before the next row counts the frames.
  const struct {
    size_t payload;
    bool sent;
  } rows[] = {{largest + 1, false}, {largest, true}};
  for (const auto& r : rows) {
    const size_t before = m->count();
    env.e->send_binary(tag2 + std::string(r.payload, '\x01'));
    env.e->send_binary(tag2 + "after");
    EXPECT_EQ(m->wait_frame(5, before, 30000).size(), r.sent ? r.payload : 5u) << r.sent;
    EXPECT_EQ(occurrences(env.p.out(), "error: Parameter values from the editor were not sent to the model: the "
                                       "message of 16777208 bytes makes a packet of 16777217 bytes, more than the "
                                       "16777216 bytes that may wait to be sent to it."), 1u);
  }
  EXPECT_FALSE(m->peer_closed());
  EXPECT_EQ(occurrences(env.p.out(), "Model disconnected"), 0u);
  EXPECT_EQ(occurrences(env.p.out(), no_model), 1u);
}

}  // namespace
}  // namespace core_test
