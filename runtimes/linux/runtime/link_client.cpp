/*
 * Runs the link thread: run() loops over connect_once(), serve() and pause(), so a lost or refused
 * connection is retried after reconnect_period_ms. serve() gathers the online counter, parameter
 * values, signal values and the session's answers into one `out` buffer whose first `head` bytes
 * are already sent, flushes it without blocking, and polls the socket together with a self-pipe.
 * The session and stop() write to that pipe to wake the thread. The session is reset after each
 * connection, and stop() sets stop_ before waking so every wait loop ends.
 */
#include "link_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <utility>

#include "link_codec.h"
#include "signal_printer.h"

namespace linux_runtime {
namespace link {

namespace {

constexpr int64_t ms_ns = 1000000;

/// Milliseconds from `now` until `t`, for poll(): rounded up, never negative.
int until_ms(vesk::time now, vesk::time t) {
  // Rounding up keeps poll from waking just before `t` and spinning: 1200000 ns gives (1200000 +
  // 999999) / 1000000 = 2 ms; a time already past gives 0.
  const int64_t ns = (t - now).ns();
  if (ns <= 0) return 0;
  return static_cast<int>((ns + ms_ns - 1) / ms_ns);
}

}  // namespace

// Null or empty text means the loopback address; inet_pton takes only dotted IPv4, and on failure
// `host` is left unchanged.
bool parse_host(const char* text, uint32_t& host) {
  if (text == nullptr || *text == '\0') {
    host = htonl(INADDR_LOOPBACK);
    return true;
  }
  in_addr a{};
  if (::inet_pton(AF_INET, text, &a) != 1) return false;
  host = a.s_addr;
  return true;
}

client::client(vesk::rt::model& m, uint32_t host, uint16_t port, vesk::time start)
    : session_(m, start), host_(host), port_(port) {
  // Without a pipe both ends are -1: wake() does nothing and waits end only on their time-outs.
  if (::pipe2(wake_fds_, O_NONBLOCK | O_CLOEXEC) != 0) wake_fds_[0] = wake_fds_[1] = -1;
  session_.set_wake([this] { wake(); });
}

client::~client() {
  // The thread is joined before the pipe is closed, so it never polls a closed descriptor.
  stop();
  for (int fd : wake_fds_)
    if (fd >= 0) ::close(fd);
}

void client::start(std::function<void()> on_quit) {
  // A second start() while the thread runs is ignored, keeping the first on_quit.
  if (thread_.joinable()) return;
  session_.on_quit = std::move(on_quit);
  thread_ = std::thread([this] { run(); });
}

void client::stop() {
  stop_ = true;
  wake();
  if (!thread_.joinable()) return;
  thread_.join();
  // Read after the join, so the count is final.
  const uint64_t dropped = session_.dropped();
  if (dropped > 0)
    std::cerr << "vesk-model: the link to the back end fell behind; values of " + std::to_string(dropped) +
                     " run(s) were not sent\n";
}

void client::note_dropped(vesk::time now) {
  const uint64_t dropped = session_.dropped();
  // The first drop is said at once; later ones only when the count changed and next_dropped_line_
  // is reached, so a steady stall prints one line every 10 s.
  if (dropped == dropped_said_ || (dropped_said_ > 0 && now < next_dropped_line_)) return;
  dropped_said_ = dropped;
  next_dropped_line_ = now + vesk::time::ns(dropped_line_period_ms * ms_ns);
  std::cerr << "vesk-model: the link to the back end falls behind; values of " + std::to_string(dropped) +
                   " run(s) were not sent so far\n";
}

void client::wake() {
  if (wake_fds_[1] < 0) return;
  const char c = 1;
  // A full pipe already says "look": the byte is not needed then.
  ssize_t n = ::write(wake_fds_[1], &c, 1);
  (void)n;
}

void client::drain_wake() {
  char buf[256];
  // The non-blocking read ends with EAGAIN once the pipe is empty, so the next poll does not
  // return at once.
  while (wake_fds_[0] >= 0 && ::read(wake_fds_[0], buf, sizeof buf) > 0) {
  }
}

void client::pause(int64_t ms) {
  const vesk::time end = vesk::time::now() + vesk::time::ns(ms * ms_ns);
  // Loops because poll returns early on a wake-up or signal; stop_ is checked each round.
  for (vesk::time now = vesk::time::now(); !stop_ && now < end; now = vesk::time::now()) {
    pollfd p{wake_fds_[0], POLLIN, 0};
    ::poll(&p, wake_fds_[0] >= 0 ? 1 : 0, until_ms(now, end));
    drain_wake();
  }
}

void client::run() {
  while (!stop_) {
    const int fd = connect_once();
    if (fd >= 0) {
      print_line(std::cout, "vesk-model: connected to the back end on port " + std::to_string(port_));
      serve(fd);
      ::close(fd);
      session_.reset();  // no values gather for a connection that is gone
      if (!stop_) print_line(std::cout, "vesk-model: lost the connection to the back end; reconnecting");
    }
    pause(reconnect_period_ms);
  }
}

int client::connect_once() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = host_;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Non-blocking connect: waits up to reconnect_period_ms for the socket to become writable, or
  // for stop().
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake_fds_[0], POLLIN, 0}};
    const vesk::time end = vesk::time::now() + vesk::time::ns(reconnect_period_ms * ms_ns);
    for (vesk::time now = vesk::time::now(); !stop_ && now < end; now = vesk::time::now()) {
      if (::poll(p, wake_fds_[0] >= 0 ? 2 : 1, until_ms(now, end)) > 0 && p[0].revents != 0) break;
      drain_wake();
    }
    // ETIMEDOUT stays when the socket never reported an event, so rc stays nonzero and the socket
    // is closed.
    int error = ETIMEDOUT;
    socklen_t len = sizeof error;
    if (p[0].revents != 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) rc = 0;
  }
  // A socket that connected just as stop() came is closed too.
  if (rc != 0 || stop_) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool client::flush(int fd, std::vector<uint8_t>& out, size_t& head) {
  while (head < out.size()) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, out.data() + head, out.size() - head, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full send buffer is no loss: the rest waits, with `head` marking where to resume.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    head += static_cast<size_t>(n);
  }
  out.clear();
  head = 0;
  return true;
}

bool client::receive(int fd, std::vector<uint8_t>& out, size_t head) {
  // Small reads, a few per round, each only while the answers queued so far stay below the
  // limit: a request of 11 bytes may be answered with 4 KiB.
  uint8_t buf[16384];
  // At most four 16 KiB reads per call, each only while unsent bytes (answers included) stay below
  // send_hard_limit.
  for (int round = 0; round < 4 && out.size() - head < send_hard_limit; ++round) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // Zero bytes: the back end closed the connection.
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    reader_.feed(buf, static_cast<size_t>(n),
                 [this, &out](uint8_t type, const uint8_t* p, size_t len) { session_.handle(type, p, len, out); });
  }
  return true;
}

void client::serve(int fd) {
  // Nothing from an earlier connection, such as lists or unsent values, carries over into this
  // one.
  session_.reset();
  reader_.reset();
  std::vector<uint8_t> out;
  size_t head = 0;  // bytes of `out` already sent
  uint32_t counter = 0;
  vesk::time now = vesk::time::now();
  vesk::time next_online = now;
  vesk::time next_parameters = now + vesk::time::ns(parameter_period_ms * ms_ns);

  while (!stop_) {
    now = vesk::time::now();
    // Measured once per round; at send_hard_limit the online frame is skipped, but unscheduled
    // signals are still sampled.
    const size_t queued = out.size() - head;
    if (now >= next_online) {
      if (queued < send_hard_limit) {
        std::vector<uint8_t> payload;
        put_u32(payload, counter++);
        append_frame(out, packet::online, payload);
      }
      session_.sample_unscheduled(now);
      note_dropped(now);
      next_online += vesk::time::ns(online_period_ms * ms_ns);
      // After a stall longer than a period, the schedule restarts from now instead of sending a
      // burst of counters.
      if (next_online <= now) next_online = now + vesk::time::ns(online_period_ms * ms_ns);
    }
    if (now >= next_parameters) {
      if (queued < send_soft_limit) session_.append_parameter_values(out);
      next_parameters = now + vesk::time::ns(parameter_period_ms * ms_ns);
    }
    // Above send_soft_limit, values stay in the session, where later runs are dropped.
    if (out.size() - head < send_soft_limit) session_.take_signal_values(out);
    if (!flush(fd, out, head)) return;

    // Reading pauses at the hard limit until sending catches up; POLLOUT is asked for only while
    // bytes wait.
    const bool reading = out.size() - head < send_hard_limit;
    pollfd p[2] = {{fd, static_cast<short>((reading ? POLLIN : 0) | (out.empty() ? 0 : POLLOUT)), 0},
                   {wake_fds_[0], POLLIN, 0}};
    // Signal values need no deadline: tick() wakes the thread through the pipe.
    const vesk::time next = next_online < next_parameters ? next_online : next_parameters;
    if (::poll(p, wake_fds_[0] >= 0 ? 2 : 1, until_ms(now, next)) < 0 && errno != EINTR) return;
    if (p[1].revents != 0) drain_wake();
    if ((p[0].revents & POLLIN) != 0 && !receive(fd, out, head)) return;
    if ((p[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    // A hang-up with data still readable is read first; the next recv then returns 0.
    if ((p[0].revents & POLLHUP) != 0 && (p[0].revents & POLLIN) == 0) return;
    // Sent bytes are dropped from the front once they are the larger part.
    if (head > 0 && head >= out.size() / 2) {
      // E.g. head 300 of 500 bytes: the front is erased once sent bytes are at least half of the
      // buffer, so each erase moves no more bytes than it removes.
      out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(head));
      head = 0;
    }
  }
}

}  // namespace link
}  // namespace linux_runtime
