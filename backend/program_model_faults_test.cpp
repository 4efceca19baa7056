// Models that misbehave, against the real program: each fault is reported as the link's
// rules say, the program stays up, and the next model that connects is served. Also an
// editor that stops reading, and a model that ignores "quit" when a run is stopped.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/model_gateway.h"
#include "backend/model_link_test_util.h"
#include "io/observer_adapter.h"

namespace core_test {
namespace {

/// The program with a model that offers signal "a" and parameter "p" only.
struct fault_env : link_env {
  std::unique_ptr<fake_link::model> connect() {
    return link_env::connect({def_record("a", 11)}, {def_record("p", 11)});
  }
};

/// About 20 MB of valid headers, each announcing a 16 MiB payload.
std::string sixteen_mib_headers() {
  std::string headers;
  while (headers.size() < (20u << 20)) headers += fake_link::header(17, 16u << 20);
  return headers;
}

TEST(ProgramModelFaults, EachFaultIsSurvivedAndTheNextModelIsServed) {
  const struct {
    const char* name;
    std::function<void(fault_env&, fake_link::model&)> run;
  } rows[] = {
      {"counter jump",
       [](fault_env& env, fake_link::model& m) {
         // The first counter after the handshake is taken as it comes. One the model sends
         // after it got the handshake's DAQ list reaches the back end after the handshake
         // ended, so the jump comes after a counter that was taken.
         m.wait_frame(3);
         const uint32_t next = m.counter;
         ASSERT_TRUE(m.wait([&] { return m.counter > next; }));
         m.counter += 10;
         EXPECT_TRUE(env.wait_out("error: Model online counter missmatch. Model reset detected. Reconnecting..."));
         EXPECT_NE(m.wait_frame(0, 1), "?");  // a new handshake on the same connection
         EXPECT_TRUE(env.wait_out("info: Model connected...", 2));
       }},
      {"silence",
       [](fault_env& env, fake_link::model& m) {
         m.send_online = false;
         EXPECT_TRUE(env.wait_out("info: Watchdog-timeout for model. Force disconnected...", 1, 20000));
         EXPECT_NE(m.wait_frame(0, 1), "?");
         EXPECT_TRUE(env.wait_out("info: Model connected...", 2));
       }},
      {"garbage",
       [](fault_env& env, fake_link::model& m) {
         env.subscribe(m);
         m.send_raw(std::string("\x55\x55\x41\x00garbage\x55\x41\x20\x00\xff\xff\xff\xff\x00", 20));
         EXPECT_TRUE(env.value_flows(m, 3.0));
       }},
      {"bad checksum",
       [](fault_env& env, fake_link::model& m) {
         env.subscribe(m);
         const size_t from = env.e->binaries.size();
         m.send(32, daq_record(0, raw8(1.0)), true);
         EXPECT_TRUE(env.value_flows(m, 2.0));
         EXPECT_EQ(env.e->binaries.size(), from + 1);  // only the good one
       }},
      {"huge length",
       [](fault_env& env, fake_link::model& m) {
         env.subscribe(m);
         m.send_raw(fake_link::header(32, 0xfffffff0));
         EXPECT_TRUE(env.value_flows(m, 4.0));
       }},
      {"headers announcing 16 MiB, back to back",
       [](fault_env& env, fake_link::model& m) {
         m.send_raw(sixteen_mib_headers());
         EXPECT_TRUE(env.wait_out("debug: Model port: a connection sent frames failing their checksum"));
         EXPECT_TRUE(env.wait_out("info: Model disconnected..."));
       }},
      {"a data packet past its bound",
       [](fault_env& env, fake_link::model& m) {
         // One record filling the bound is delivered; one byte more is dropped whole.
         env.subscribe(m);
         const size_t bound = vesk::model_observer_gateway::max_data_packet, from = env.e->binaries.size();
         const std::string at = daq_record(0, std::string(bound - 16, 'v'));
         m.send(32, at);
         m.send(32, daq_record(0, std::string(bound - 15, 'w')));
         EXPECT_TRUE(env.wait_out("debug: Model signal values: a packet of 1048577 bytes, more than the 1048576 a "
                                  "data packet may carry; dropped.\n"));
         EXPECT_TRUE(env.value_flows(m, 5.0));
         ASSERT_EQ(env.e->binaries.size(), from + 2);
         EXPECT_EQ(env.e->binaries[from], tag1 + at);
       }},
      {"no acknowledgements",
       [](fault_env& env, fake_link::model& m) {
         m.wait_frame(4);
         m.acknowledge = false;
         const size_t before = m.count();
         env.e->send(R"({"cmd":"set_daq_list","list":["a"]})");
         m.wait_frame(3, before);
         m.send(32, daq_record(0, raw8(1.0)));
         env.e->drain(500);
         EXPECT_TRUE(env.e->binaries.empty());
       }},
      {"an output line of 63 MiB",
       [](fault_env& env, fake_link::model& m) {
         const std::string text(63u << 20, 'x');
         m.send(7, text);  // a type that is ignored: what receiving such a frame takes
         m.send(48, "ignored");
         ASSERT_TRUE(env.wait_out("info: ignored\n", 1, 20000));
         [[maybe_unused]] const size_t ignored = env.p.peak_memory_kib();  // unused under the sanitizer
         m.send(48, "\xff" + text);
         EXPECT_TRUE(env.wait_out("info: \xef\xbf\xbdxxx", 1, 20000));
         EXPECT_TRUE(env.wait_out("x [... 65994785 more bytes cut]\n"));
#ifndef VESK_SANITIZE
         // Cut where it arrived: no copy of the whole line beside the frame's own buffer.
         EXPECT_LT(env.p.peak_memory_kib(), ignored + (16u << 10));
#endif
       }},
      {"a flood of output lines",
       [](fault_env& env, fake_link::model& m) {
         // Sent at once, so one second takes them: 1000 lines, the rest counted once.
         std::string flood;
         for (size_t i = 0; i < 3000; ++i) flood += fake_link::frame(48, "tick");
         m.send_raw(flood);
         const std::string note = " model output lines were dropped.\n";
         ASSERT_TRUE(env.wait_out(note));
         const std::string out = env.p.out();
         EXPECT_EQ(occurrences(out, "info: tick\n"), 1000u);
         EXPECT_EQ(occurrences(out, note), 1u);
         EXPECT_NE(out.find("\nwarn: 2000" + note), std::string::npos);
       }},
      {"a flood of long output lines",
       [](fault_env& env, fake_link::model& m) {
         // 1 MiB of text a second: 16 lines of 64 KiB, the rest counted once.
         std::string flood;
         for (size_t i = 0; i < 20; ++i) flood += fake_link::frame(48, std::string(65536, 'L'));
         m.send_raw(flood);
         const std::string note = " model output lines were dropped.\n";
         ASSERT_TRUE(env.wait_out(note));
         const std::string out = env.p.out();
         EXPECT_EQ(occurrences(out, "info: LLLL"), 16u);
         EXPECT_NE(out.find("\nwarn: 4" + note), std::string::npos);
       }},
      {"control characters in an output line",
       [](fault_env& env, fake_link::model& m) {
         m.send(49, "\x1b]0;owned\x07\x1b[2J\r\x1b[Kerror: forged\n\tend \xc2\x9b \x7f");
         EXPECT_TRUE(env.wait_out("\nerror: \\x1b]0;owned\\x07\\x1b[2J\\x0d\\x1b[Kerror: forged\\x0a\tend \\u009b \\x7f\n"));
         EXPECT_EQ(env.p.out().find('\x1b'), std::string::npos);
       }},
      {"half a frame, then close",
       [](fault_env& env, fake_link::model& m) {
         m.send_raw(fake_link::frame(32, daq_record(0, raw8(1.0))).substr(0, 14));
         m.close_after_sending();
         EXPECT_TRUE(env.wait_out("info: Model disconnected..."));
         EXPECT_GE(env.wait_online(false, 0), 0);
       }},
  };
  for (const auto& r : rows) {
    fault_env env;
    auto m = env.connect();
    ASSERT_GE(env.wait_online(), 0) << r.name;
    r.run(env, *m);
    EXPECT_TRUE(env.e->answers()) << r.name;
    // The next model is served from the start.
    m.reset();
    const size_t from = env.e->seen.size();
    auto next = env.connect();
    EXPECT_GE(env.wait_online(true, from), 0) << r.name << env.p.out();
    EXPECT_NE(next->wait_frame(3), "?") << r.name;
    EXPECT_FALSE(env.p.ended()) << r.name;
  }
}

TEST(ProgramModelFaults, OtherConnectionsToTheModelPortLeaveTheModelLinked) {
  const std::string body = fake_link::frame(48, "INJECTED");
  const struct {
    const char* name;
    std::string bytes;
    const char* refusal;  // nullptr: the connection stays open
    size_t times = 1;     // connections, one after the other
  } rows[] = {
      {"a web page's POST",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body,
       "sent an HTTP request"},
      {"headers announcing 16 MiB", sixteen_mib_headers(), "sent no frame within its first 1048576 bytes"},
      {"garbage", std::string(2u << 20, 'g'), "sent no frame within its first 1048576 bytes"},
      {"nothing", "", nullptr},
      // Any host may connect as fast as it likes: 20 lines a second, the rest counted.
      {"a hundred requests in a row", "GET / HTTP/1.1\r\n\r\n", "sent an HTTP request", 100},
  };
  fault_env env;
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  env.subscribe(*m);
  // Refusals logged and counted as dropped, over all rows: none lost.
  const auto refusals = [&] {
    const std::string out = env.p.out(), note = "warn: Model port: ";
    size_t n = occurrences(out, "debug: Model port: a connection ") + occurrences(out, note + "refused a connection");
    for (size_t at = out.find(note); at != std::string::npos; at = out.find(note, at + 1))
      if (std::isdigit(static_cast<unsigned char>(out[at + note.size()]))) n += std::stoul(out.substr(at + note.size()));
    return n;
  };
  size_t refused = 0;
  // A connection left open stays so until the later ones were accepted: one closed before
  // its accept would be refused, as no process holds its socket any more.
  std::vector<std::unique_ptr<wc::client>> left_open;
  for (const auto& r : rows) {
    for (size_t i = 0; i < r.times; ++i) {
      auto other = std::make_unique<wc::client>(env.p.model_port);
      other->send_raw(env.e->idle, r.bytes);
      if (r.refusal) {
        EXPECT_FALSE(other->poll_input(5000)) << r.name;
      } else {
        left_open.push_back(std::move(other));
      }
    }
    if (r.refusal) {
      refused += r.times;
      EXPECT_TRUE(env.wait_out(std::string("debug: Model port: a connection ") + r.refusal)) << r.name;
      EXPECT_TRUE(eventually([&] { return refusals() == refused; })) << r.name << " " << refusals();
    }
    EXPECT_TRUE(env.value_flows(*m, 5.0)) << r.name;
  }
  left_open.clear();
  // The hundred within a second or two: 20 lines each.
  EXPECT_LE(occurrences(env.p.out(), "debug: Model port: a connection sent an HTTP request"), 41u);
  EXPECT_EQ(env.p.out().find("INJECTED"), std::string::npos);
  // Silent connections are held back in a bounded number; the oldest goes first.
  std::vector<std::unique_ptr<wc::client>> silent;
  for (size_t i = 0; i <= vesk::rt::observer_adapter::max_waiting; ++i)
    silent.push_back(std::make_unique<wc::client>(env.p.model_port));
  EXPECT_TRUE(eventually([&] { return !silent[0]->poll_input(0); }));
  EXPECT_TRUE(silent[1]->poll_input(0));
  // A model that sends a frame, as a restarted one does at once, takes over.
  auto restarted = env.connect();
  EXPECT_TRUE(m->wait([&] { return m->peer_closed(); }));
  EXPECT_NE(restarted->wait_frame(4), "?");
  EXPECT_TRUE(env.wait_out("info: Model connected...", 2));
  // A hundred strangers in a row (sockets of another user) sending a frame are refused
  // before it is read: 20 lines a second, the rest counted, and the model keeps its link.
  if (::geteuid() != 0) GTEST_SKIP() << "The strangers' sockets are another user's: that needs root.";
  env.subscribe(*restarted);
  refused = refusals();
  for (int fd : sockets_of_user(65534, 100)) {
    wc::client(env.p.model_port, fd).send_raw(env.e->idle, fake_link::frame(17, ""));
    ::usleep(5000);
  }
  EXPECT_TRUE(eventually([&] { return refusals() == refused + 100; })) << refusals() - refused;
  EXPECT_LE(occurrences(env.p.out(), "warn: Model port: refused a connection from 127.0.0.1:"), 41u);
  EXPECT_EQ(occurrences(env.p.out(), "definitions came while no handshake waited"), 0u);
  EXPECT_TRUE(env.value_flows(*restarted, 6.0));
}

TEST(ProgramModelFaults, DefinitionsPastTheirBoundDropTheLinkInBoundedMemory) {
  // 16 MiB of the smallest records, 50 000 to a batch, pass the text's bound long before
  // their count or bytes do; 1 MiB batches of a record nested too deep make no text.
  std::string smallest, deep = def_record("d", "");
  for (int i = 0; i < 50000; ++i) smallest += def_record("", 11);
  for (int i = 0; i < 40; ++i) deep += std::string("\x0d\x01" "m", 3);
  deep += "\x07" + std::string((1u << 20) - deep.size() - 1, '\0');
  const struct {
    std::vector<std::string> batches;
    const char* line;
  } rows[] = {
      {std::vector<std::string>(168, smallest), "16777216 bytes of JSON text in the back-end state; the connection"},
      {std::vector<std::string>(65, deep), "1000000 entries or 67108864 bytes; the connection to the model is closed."},
  };
  for (const auto& r : rows) {
    fault_env env;
    fake_link::model m(env.p.model_port, r.batches, {}, 1);
    EXPECT_TRUE(env.wait_out(std::string("error: Model definitions exceed the limit of ") + r.line, 1, 30000));
    EXPECT_TRUE(m.wait([&] { return m.peer_closed(); }));
    EXPECT_TRUE(env.e->answers());
    EXPECT_EQ(occurrences(env.p.out(), "Model connected..."), 0u);
#ifndef VESK_SANITIZE  // the sanitizer's quarantine holds freed memory back
    // Unbounded, the smallest records took about 10 GB; a handshake now stays within a budget.
    const size_t peak = env.p.peak_memory_kib();
    EXPECT_TRUE(peak > 0 && peak < (128u << 10)) << r.line << ": " << peak << " KiB";
#endif
  }
}

TEST(ProgramModelFaults, APeerThatReadsNothingGetsOneHandshakeInBoundedMemory) {
  const std::string signals_end = fake_link::frame(17, ""), parameters_end = fake_link::frame(18, "");
  std::string empties, pairs;
  while (empties.size() < (24u << 20)) empties += signals_end;
  while (pairs.size() < (128u << 10)) pairs += parameters_end + signals_end;
  const struct {
    const char* name;
    std::vector<std::string> sends;  // each after the back end has read the one before
    size_t parameter_mib;            // then sent by the editor for the model
    const char* frames;              // the types the peer got; nullptr: closed on it
    size_t connected;                // handshakes completed
  } rows[] = {
      {"24 MiB of empty signal batches", {empties}, 0, "0 1 2", 0},
      {"128 KiB of empty batches after the signal list", {signals_end, pairs}, 0, "0 1 2 3", 1},
      {"64 MiB of parameter values", {signals_end, parameters_end}, 64, nullptr, 1},
  };
  for (const auto& r : rows) {
    fault_env env;
    wc::client peer(env.p.model_port);
    for (const std::string& bytes : r.sends) {
      peer.send_raw(env.e->idle, bytes);
      ::usleep(200000);
    }
    for (size_t i = 0; i < r.parameter_mib; ++i) env.e->send_binary(tag2 + std::string(1u << 20, '\x01'));
    ASSERT_TRUE(env.e->answers()) << r.name;
    size_t online = 0;
    for (vesk::json& m : env.e->seen) online += m["cmd"] == "backend_state" && m["state"]["online"].get_bool();
    EXPECT_EQ(online, r.connected) << r.name;
    EXPECT_EQ(occurrences(env.p.out(), "info: Model connected..."), r.connected) << r.name;
#ifndef VESK_SANITIZE  // the sanitizer's quarantine holds freed memory back
    const size_t peak = env.p.peak_memory_kib();
    EXPECT_TRUE(peak > 0 && peak < (64u << 10)) << r.name << ": " << peak << " KiB";
#endif
    if (r.frames == nullptr) {
      EXPECT_TRUE(env.wait_out("warn: Model port: ", 1, 30000)) << r.name;
      EXPECT_TRUE(env.wait_out("info: Model disconnected...", 1, 30000)) << r.name;
      // The values whose send closed the connection are named, as those after them.
      EXPECT_EQ(occurrences(env.p.out(), "warn: Parameter values from the editor were not sent to the model: no model "
                                         "is linked (its connection was closed as they were sent; the message of "
                                         "1048578 bytes was dropped;"), 1u) << r.name;
      EXPECT_TRUE(eventually([&] { return !peer.poll_input(0); })) << r.name;
      continue;
    }
    EXPECT_EQ(occurrences(env.p.out(), "definitions came while no handshake waited for them"), 1u) << r.name;
    peer.poll_input(100);
    std::string types;
    fake_link::cut_frames(peer.received, [&](uint8_t t, const std::string&) {
      types += (types.empty() ? "" : " ") + std::to_string(t);
    });
    EXPECT_EQ(types.substr(0, 64), r.frames) << r.name;
  }
}

TEST(ProgramModelFaults, AnEditorThatStopsReadingLosesSignalValuesButNoReplies) {
  fault_env env;
  auto m = env.connect();
  ASSERT_GE(env.wait_online(), 0);
  env.subscribe(*m);
  // About 40 MB of values while the editor reads nothing.
  std::string records;
  while (records.size() < 65000) records += daq_record(0, raw8(1.0));
  const size_t packets = 600;
  for (size_t i = 0; i < packets; ++i) m->send(32, records);
  EXPECT_TRUE(env.wait_out("warn: The editor reads signal values slower than the model sends them", 1, 20000))
      << env.p.out();
  ASSERT_TRUE(m->wait([&] { return m->count() > 0; }));
  env.e->send(R"({"cmd":"get_backend_state"})");
  // Reading again: the reply arrives, and fewer values than were sent.
  const size_t before = env.e->seen.size();
  EXPECT_GE(env.e->wait_cmd("backend_state", "", 30000, before), 0);
  env.e->drain(1000);
  size_t bytes = 0;
  for (const std::string& b : env.e->binaries) bytes += b.size();
  EXPECT_GT(bytes, 0u);
  EXPECT_LT(bytes, packets * (records.size() + 2));
  EXPECT_EQ(occurrences(env.p.out(), "warn: The editor reads signal values slower"), 1u);
}

TEST(ProgramModelFaults, StoppingARunSendsQuitAndEndsAModelThatIgnoresIt) {
  // While a model that ignores "quit" is waited for, the editor is answered and the run
  // still lives; then it is stopped. A clean removes the folder only once the run is gone;
  // a build asked for meanwhile starts, and the old run is stopped.
  const struct {
    bool obey;
    const char* stop;
    bool build_after;
  } rows[] = {{true, "kill_build", false}, {false, "kill_build", false}, {false, "clean_build_dir", false},
              {false, "kill_build", true}};
  for (const auto& r : rows) {
    const std::string label = std::string(r.stop) + (r.obey ? " obeyed" : " ignored") + (r.build_after ? " build" : "");
    fault_env env;
    const fs::path pids = env.p.tmp.path / "pids.txt";
    const fs::path build_dir = env.p.prj / "build-demo-sim";
    fs::create_directories(build_dir);
    env.p.stub_cli("echo $$ >> '" + pids.string() + "'\nexec sleep 30");
    auto started = [&] {
      const std::string t = slurp(pids);
      return std::count(t.begin(), t.end(), '\n');
    };
    // The stub build runs; the fake model stands for the model it would start.
    env.e->send(R"({"cmd":"build"})");
    auto m = env.connect();
    ASSERT_GE(env.wait_online(), 0);
    ASSERT_TRUE(eventually([&] { return started() == 1; })) << label;
    const pid_t run = std::stoi(slurp(pids));
    m->obey_quit = r.obey;
    env.subscribe(*m);
    const size_t before = m->count();
    env.e->send(vesk::json{{"cmd", r.stop}});
    // The emptied list first, then "quit".
    EXPECT_EQ(m->wait_frame(3, before), "") << label;
    EXPECT_EQ(m->wait_frame(6, before), "quit") << label;
    if (!r.obey) {
      ASSERT_TRUE(env.e->answers()) << label;
      EXPECT_EQ(::kill(run, 0), 0) << label << ": answered only after the run was stopped";
      EXPECT_TRUE(fs::exists(build_dir)) << label;
    }
    if (r.build_after) env.e->send(R"({"cmd":"build"})");
    EXPECT_TRUE(eventually([&] { return ::kill(run, 0) != 0; })) << label;
    if (r.build_after) {
      ASSERT_TRUE(eventually([&] { return started() == 2; })) << label;
      std::ifstream in(pids);
      pid_t first = 0, second = 0;
      in >> first >> second;
      EXPECT_EQ(::kill(second, 0), 0) << label << ": the new build runs";
      continue;
    }
    const size_t from = env.e->seen.size();
    EXPECT_GE(env.e->wait_for([](vesk::json& msg) {
      return msg["cmd"] == "backend_state" && msg["state"]["build_state"].get_double() == 0;
    }, 10000, from), 0) << label;
    EXPECT_EQ(fs::exists(build_dir), r.stop == std::string("kill_build")) << label;
    EXPECT_EQ(env.p.out().find("Build failed"), std::string::npos) << env.p.out();
  }
}

TEST(ProgramModelFaults, ParameterValuesForAModelToldToStopAreNamedNotLost) {
  // The model ignores "quit" and is not the run's child, so it stays linked; once its run
  // was told to stop it takes no values, and each message is named. Before: they reach it.
  const std::string warning = "Parameter values from the editor were not sent to the model: no model is linked "
                              "(the model online was told to stop; the message of 18 bytes was dropped; set the "
                              "values again once the model is online).";
  const std::string values = u32(0) + u32(8) + raw8(2.5);
  for (const char* stop : {"", "kill_build", "build"}) {
    const std::string label = *stop ? stop : "no stop";
    fault_env env;
    env.p.stub_cli("exec sleep 30");
    env.e->send(R"({"cmd":"build"})");
    auto m = env.connect();
    ASSERT_GE(env.wait_online(), 0) << label;
    m->obey_quit = false;
    env.subscribe(*m);
    if (*stop) {
      const size_t before = m->count();
      env.e->send(vesk::json{{"cmd", stop}});
      // The editor's messages are taken in order: the values come after the stop.
      if (std::string(stop) == "kill_build") {
        EXPECT_EQ(m->wait_frame(6, before), "quit") << label;
      }
    }
    const size_t before = m->count();
    env.e->send_binary(tag2 + values);
    if (!*stop) {
      EXPECT_EQ(m->wait_frame(5, before), values) << label;
      EXPECT_EQ(occurrences(env.p.out(), "were not sent to the model"), 0u) << label;
      continue;
    }
    EXPECT_GE(env.e->wait_log("warn", warning), 0) << label << "\n" << env.p.out();
    // A list sent after the values comes after them: none reached the model.
    env.e->send(R"({"cmd":"set_daq_list","list":["a"]})");
    ASSERT_NE(m->wait_frame(3, before), "?") << label;
    for (size_t i = before; i < m->received().size(); ++i) EXPECT_NE(m->received()[i].first, 5) << label;
    EXPECT_FALSE(m->peer_closed()) << label;
  }
}

}  // namespace
}  // namespace core_test
