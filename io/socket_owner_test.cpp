#include "io/socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::io {
namespace {

TEST(SocketOwner, ProcNetTcpLinesNameTheOwnerOfOneConnection) {
  // 127.0.0.1:40000 (0x9C40) to 127.0.0.1:8001 (0x1F41), as this machine prints them.
  const socket_end own{htonl(INADDR_LOOPBACK), 40000}, other{htonl(INADDR_LOOPBACK), 8001};
  char v4[9], mapped[33];
  std::snprintf(v4, sizeof v4, "%08X", own.address);
  std::snprintf(mapped, sizeof mapped, "0000000000000000%08X%08X", htonl(0xffff), own.address);
  const std::string head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
  const auto line = [](const std::string& local, const std::string& remote, const char* uid,
                       const char* state = "01", const char* inode = "123") {
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " + uid + " 0 " +
           inode + " 1\n";
  };
  const std::string a = std::string(v4) + ":9C40", b = std::string(v4) + ":1F41";
  const std::string a6 = std::string(mapped) + ":9C40", b6 = std::string(mapped) + ":1F41";
  const struct {
    std::string text;
    long uid;  // -1: none found
    bool live;
  } rows[] = {
      {head + line(a, b, "1000"), 1000, true},
      {head + line(b, a, "1000") + line(a, b, "65534"), 65534, true},  // the other end's socket is not it
      {head + line(a6, b6, "0"), 0, true},                              // an IPv6 socket's IPv4 connection
      {head + line(a, b, "1000", "08"), 1000, true},                    // CLOSE_WAIT: only our end closed
      // Closed before it was looked at: the kernel's uid 0 of a socket no process holds is no owner.
      {head + line(a, b, "0", "06", "0"), 0, false},   // TIME_WAIT
      {head + line(a, b, "0", "05", "0"), 0, false},   // FIN_WAIT2 of an orphan
      {head + line(a, b, "1000", "04", "0"), 1000, false},  // FIN_WAIT1, closed by its process
      {head + line(a, b, "1000", "05", "77"), 1000, false},  // held, but its end shut
      {head + line(a, std::string(v4) + ":1F42", "7"), -1, false},
      {head + line(a, b, "x7"), -1, false},
      {head + line(a, b, "7", "01", "12x"), -1, false},
      {line(a, b, "5"), -1, false},  // the first line is the column heads
      {head, -1, false},
  };
  for (const auto& r : rows) {
    const std::optional<socket_entry> found = owner_in_proc_net_tcp(r.text, own, other);
    EXPECT_EQ(found ? static_cast<long>(found->uid) : -1L, r.uid) << r.text;
    EXPECT_EQ(found && is_live(*found), r.live) << r.text;
  }
}

TEST(SocketOwner, SockDiagRepliesNameTheSocketOrItsAbsence) {
  // One message of the kernel: a header and its payload.
  const auto message = [](uint16_t type, const void* payload, size_t size) {
    nlmsghdr h{};
    h.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(size));
    h.nlmsg_type = type;
    std::string m(NLMSG_SPACE(size), '\0');
    std::memcpy(&m[0], &h, sizeof h);
    std::memcpy(&m[NLMSG_HDRLEN], payload, size);
    return m;
  };
  const auto socket = [&](uint8_t state, uint32_t uid, uint32_t inode) {
    inet_diag_msg m{};
    m.idiag_family = AF_INET;
    m.idiag_state = state;
    m.idiag_uid = uid;
    m.idiag_inode = inode;
    return message(SOCK_DIAG_BY_FAMILY, &m, sizeof m);
  };
  const auto error = [&](int code) {
    nlmsgerr e{};
    e.error = -code;
    return message(NLMSG_ERROR, &e, sizeof e);
  };
  const struct {
    std::string reply;
    socket_answer answer;
    long uid;  // -1: none found
    bool live;
  } rows[] = {
      {socket(TCP_ESTABLISHED, 1000, 4711), socket_answer::found, 1000, true},
      {socket(TCP_TIME_WAIT, 0, 0), socket_answer::found, 0, false},      // closed before the accept
      {socket(TCP_FIN_WAIT1, 65534, 0), socket_answer::found, 65534, false},
      {error(ENOENT), socket_answer::absent, -1, false},
      {error(EPERM), socket_answer::unavailable, -1, false},
      {socket(TCP_ESTABLISHED, 1000, 4711).substr(0, 20), socket_answer::unavailable, -1, false},
  };
  for (const auto& r : rows) {
    socket_entry entry{static_cast<uid_t>(-1), 0, 0};
    std::string why;
    EXPECT_EQ(entry_in_sock_diag_reply(r.reply, entry, why), r.answer) << r.reply.size();
    EXPECT_EQ(r.answer == socket_answer::found ? static_cast<long>(entry.uid) : -1L, r.uid);
    EXPECT_EQ(r.answer == socket_answer::found && is_live(entry), r.live) << state_name(entry.state);
    EXPECT_EQ(why.empty(), r.answer == socket_answer::found) << why;
  }
}

TEST(SocketOwner, TheKernelTellsTheOwnerOfTheOtherEnd) {
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), n), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &n);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), n), 0);
  int accepted = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  std::string why;
  EXPECT_TRUE(peer_is_own(accepted, why)) << why;
  // An IPv6 socket that connects to the IPv4-mapped address is found as well.
  int client6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  mapped.sin6_port = a.sin_port;
  ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr), 1);
  ASSERT_EQ(::connect(client6, reinterpret_cast<sockaddr*>(&mapped), sizeof mapped), 0);
  int accepted6 = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_TRUE(peer_is_own(accepted6, why)) << why;
  ::close(client6);
  ::close(accepted6);
  socket_end local, peer;
  ASSERT_TRUE(connection_ends(accepted, local, peer, why));
  EXPECT_EQ(socket_owner(local, peer, why), std::optional<uid_t>(::geteuid())) << why;
  // Once the other end is gone, no owner can be told, and the connection is not served.
  ::close(client);
  ::close(accepted);
  EXPECT_FALSE(socket_owner(local, {peer.address, static_cast<uint16_t>(peer.port ^ 1)}, why));
  EXPECT_NE(why.find("no socket of this machine"), std::string::npos) << why;
  // A socket closed before its accept is still listed, as root's: its owner cannot be told,
  // and what it sent before it closed is not served.
  int gone = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(gone, reinterpret_cast<sockaddr*>(&a), n), 0);
  ASSERT_EQ(::send(gone, "x", 1, 0), 1);
  ::close(gone);
  int late = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  why.clear();
  EXPECT_FALSE(peer_is_own(late, why));
  EXPECT_NE(why.find("cannot be told (no process holds that socket ("), std::string::npos) << why;
  ASSERT_TRUE(connection_ends(late, local, peer, why));
  EXPECT_TRUE(peer_is_other_users(local, peer, why)) << why;
  ::close(late);
  ::close(server);
}

}  // namespace
}  // namespace vesk::io
