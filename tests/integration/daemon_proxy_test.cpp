#include "bridge/daemon_proxy.hpp"
#include "support/bridge_support.hpp"
#include "support/loopback_server.hpp"
#include "support/syscall_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <future>

namespace zolt::bridge {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::LoopbackServer;

// Only the address comes from the server; every limit keeps its DaemonLink default, and tests that
// need a shorter limit change that field on the returned copy.
DaemonLink link_to(const LoopbackServer& server) {
  DaemonLink link;
  link.address = server.address();
  return link;
}

// Folds a Result into one comparable string: a 200 with body {} gives "200 {}", an empty body
// still keeps the trailing space ("204 "), and a failure gives "error: " plus the message.
std::string outcome(const Result<DaemonResponse>& r) {
  return r ? std::to_string(r->status) + " " + r->body : "error: " + r.error();
}

// The handler runs on a server thread, so requests is guarded by mutex; the request is pushed
// before the answer is sent, so once daemon_exchange returns, requests.back() is this case's
// request.
TEST(DaemonExchange, SendsTheRequestByteForByte) {
  std::mutex mutex;
  std::vector<std::string> requests;
  LoopbackServer server([&](Connection& c) {
    auto request = c.read_request();
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(request));
    }
    c.send("HTTP/1.0 200 OK\r\n\r\n{}");
  });
  // Every request carries the same four headers, including Content-Length on a GET; nullopt and an
  // empty body both give 0. Content-Length counts bytes, not characters: the second body is 9 + 3
  // + 2 + 1 + 3 + 1 + 4 + 2 = 25 bytes. The last case shows that control bytes in a path are sent
  // unchanged.
  const std::vector<std::pair<DaemonRequest, std::string>> cases = {
      {{"GET", "/status", std::nullopt},
       "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
       "Content-Length: 0\r\n\r\n"},
      {{"POST", "/send?token=a%20b", "{\"note\":\"caf\u00e9 \u2014 \U0001F600\"}"},
       "POST /send?token=a%20b HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
       "Content-Length: 25\r\n\r\n{\"note\":\"caf\u00e9 \u2014 \U0001F600\"}"},
      {{"POST", "/x", ""},
       "POST /x HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
       "Content-Length: 0\r\n\r\n"},
      {{"GET", "/a\x01\x7f\u200B", std::nullopt},
       "GET /a\x01\x7f\u200B HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
       "Content-Length: 0\r\n\r\n"},
  };
  for (const auto& [request, bytes] : cases) {
    EXPECT_EQ(outcome(daemon_exchange(request, link_to(server))), "200 {}");
    std::lock_guard lock(mutex);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), bytes);
  }
}

// The method must match GET or POST exactly, with the same case and no trailing space. The error
// quotes it verbatim, so an empty method leaves two spaces. A path must start with '/' and may
// hold no ASCII or Unicode whitespace, which also keeps CR/LF from adding header lines.
TEST(DaemonExchange, RefusesMethodAndPathBeforeConnecting) {
  LoopbackServer server([](Connection& c) { c.send("HTTP/1.0 200 OK\r\n\r\n"); });
  const std::vector<std::pair<DaemonRequest, std::string>> cases = {
      {{"get", "/status", std::nullopt}, "method get not allowed"},
      {{"PUT", "/status", std::nullopt}, "method PUT not allowed"},
      {{"", "/status", std::nullopt}, "method  not allowed"},
      {{"GET ", "/status", std::nullopt}, "method GET  not allowed"},
      {{"GET", "", std::nullopt}, "bad path"},
      {{"GET", "status", std::nullopt}, "bad path"},
      {{"GET", "/a b", std::nullopt}, "bad path"},
      {{"GET", "/a\tb", std::nullopt}, "bad path"},
      {{"GET", "/status HTTP/1.0\r\nX-Injected: 1", std::nullopt}, "bad path"},
      {{"GET", "/a\nb", std::nullopt}, "bad path"},
      {{"POST", "/a\u0085", "{}"}, "bad path"},
      {{"POST", "/a\u00A0", "{}"}, "bad path"},
      {{"POST", "/a\u3000", "{}"}, "bad path"},
  };
  for (const auto& [request, error] : cases) EXPECT_EQ(outcome(daemon_exchange(request, link_to(server))), "error: " + error);
  // Gives any connection that was wrongly made time to be accepted before accepted() is read;
  // without the pause a late connect could go uncounted and the check would pass anyway.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.accepted(), 0);
}

// Concatenates unit count times, so a short sequence can be stretched across many read-buffer
// sizes.
std::string repeated(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// The status is a decimal from 0 to 65535, with an optional '+' and leading zeros, and may be
// separated by any whitespace, Unicode spaces included. The reason phrase is dropped. The body is
// everything after the first blank line, verbatim, with Content-Length and Transfer-Encoding
// ignored. Invalid UTF-8 in it becomes U+FFFD. A blank line before the status line leaves no
// status, and that is malformed.
TEST(DaemonExchange, ReadsStatusAndBodyFromWhatTheDaemonSends) {
  // 1 << 20 = 1048576 bytes, far more than one read, so the body must be gathered whole across
  // many reads.
  const std::string megabyte(1 << 20, 'x');
  // Sequences, valid and not, fall across every boundary the reading grows at.
  const std::string mixed = repeated("caf\xc3\xa9 \xe2\x80\x94 \xff\xc3(\xf0\x9f\x98\x80\xed\xa0\x80!", 300001);
  const std::string mixed_repaired = repeated("caf\u00e9 \u2014 \uFFFD\uFFFD(\U0001F600\uFFFD\uFFFD\uFFFD!", 300001);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{\"ok\":true}", "200 {\"ok\":true}"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}", "404 {}"},
      {"HTTP/1.0 500 Internal Server Error\r\n\r\noops", "500 oops"},
      {"HTTP/1.0 200 OK\r\n", "200 "},
      {"HTTP/1.0 204 No Content\r\n\r\n", "204 "},
      {"HTTP/1.0 200 OK\r\n\r\na\r\n\r\nb", "200 a\r\n\r\nb"},
      {"HTTP/1.0 200 OK\r\n\r\n\xff\xfe\xc3(ok\xe2\x82", "200 \uFFFD\uFFFD\uFFFD(ok\uFFFD"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       "200 2\r\nok\r\n0\r\n\r\n"},
      {"HTTP/1.0 +201 Created\r\n\r\n", "201 "},
      {"HTTP/1.0 00065535\r\n\r\n", "65535 "},
      {"HTTP/1.0 0\r\n\r\n", "0 "},
      {"\r\n  HTTP/1.0\r\n\t302\r\n\r\n", "302 "},
      {"HTTP/1.0\u00A0203\u3000OK\r\n\r\n", "203 "},
      {"HTTP/1.0 200 OK\r\n\r\n" + megabyte, "200 " + megabyte},
      {"HTTP/1.0 200 OK\r\n\r\n" + mixed, "200 " + mixed_repaired},
      {"HTTP/1.0 200 \xffOK\xe2\r\n\r\n\xe2\x82ok\xc3", "200 \uFFFDok\uFFFD"},
      {"", "error: malformed response from daemon"},
      {"HTTP/1.0", "error: malformed response from daemon"},
      {"HTTP/1.0 OK\r\n\r\n200", "error: malformed response from daemon"},
      {"HTTP/1.0 70000 Big\r\n\r\n", "error: malformed response from daemon"},
      {"HTTP/1.0 65536\r\n\r\n", "error: malformed response from daemon"},
      {"HTTP/1.0 -200\r\n\r\n", "error: malformed response from daemon"},
      {"HTTP/1.0 +\r\n\r\n", "error: malformed response from daemon"},
      {"HTTP/1.0 200x\r\n\r\n", "error: malformed response from daemon"},
      {"HTTP/1.0 \xd9\xa2\r\n\r\n", "error: malformed response from daemon"},
      {"\r\n\r\nHTTP/1.0 200 OK", "error: malformed response from daemon"},
  };
  // A new server per case, because each handler answers one fixed response; substr(0, 60) keeps
  // failure output short for the megabyte cases.
  for (const auto& [response, want] : cases) {
    LoopbackServer server([&](Connection& c) {
      c.read_request();
      c.send(response);
    });
    EXPECT_EQ(outcome(daemon_exchange({"GET", "/status", std::nullopt}, link_to(server))), want)
        << response.substr(0, 60);
  }
}

// The 28-byte response arrives one byte every 5 ms, about 140 ms in all, within the 1 s
// receive_timeout; the exchange must keep reading until the server closes, not stop at the first
// chunk.
TEST(DaemonExchange, WaitsForATricklingDaemonToClose) {
  const std::string response = "HTTP/1.0 200 OK\r\n\r\nslow body";
  LoopbackServer server([&](Connection& c) {
    c.read_request();
    for (const char ch : response) {
      c.send(std::string_view(&ch, 1));
      std::this_thread::sleep_for(5ms);
    }
  });
  auto link = link_to(server);
  link.receive_timeout = 1s;
  EXPECT_EQ(outcome(daemon_exchange({"GET", "/status", std::nullopt}, link)), "200 slow body");
}

// Destroying the server frees the port before the connect, so the connect is refused and the error
// carries the system's message for it.
TEST(DaemonExchange, NobodyListeningIsUnreachable) {
  std::uint16_t port;
  {
    LoopbackServer gone(nullptr);
    port = gone.port();
  }
  DaemonLink link;
  link.address = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(outcome(daemon_exchange({"GET", "/status", std::nullopt}, link)),
            "error: daemon unreachable: Connection refused");
}

// Connects nonblocking, at most 16 times, until one does not complete within 200 ms; the next
// connect then sits in the handshake, and the exchange must fail at the connect limit rather than
// at a send or receive.
TEST(DaemonExchange, AFullAcceptQueueRunsIntoTheConnectLimit) {
  LoopbackServer server(nullptr, 0);
  // Fill the backlog: connections that complete are queued, the first that does not is dropped.
  std::vector<platform::TcpSocket> fillers;
  auto address = platform::parse_socket_address(server.address());
  for (int i = 0; i < 16; ++i) {
    auto s = platform::TcpSocket::create();
    ASSERT_TRUE(s && s->set_nonblocking(true));
    auto pending = s->start_connect(*address);
    ASSERT_TRUE(pending);
    const bool connected = !*pending || (*s->wait_writable(200ms) && s->pending_error());
    fillers.push_back(std::move(*s));
    if (!connected) break;
  }
  auto link = link_to(server);
  link.connect_limit = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(daemon_exchange({"GET", "/status", std::nullopt}, link)),
            "error: daemon unreachable: connection timed out");
  // At least 250 ms against a 300 ms limit shows the limit was waited out rather than the connect
  // failing early, with room for timer granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

// The server never reads, so a 16 << 20 = 16 MiB body overfills the socket buffers; the blocked
// send gives up after 200 ms with the EAGAIN message rather than a timed-out message of its own.
TEST(DaemonExchange, ADaemonThatStopsReadingRunsIntoTheSendTimeout) {
  LoopbackServer server([](Connection& c) { c.stall(); }, 128, 4096);
  auto link = link_to(server);
  link.send_timeout = 200ms;
  const DaemonRequest request{"POST", "/big", std::string(16 << 20, 'b')};
  EXPECT_EQ(outcome(daemon_exchange(request, link)), "error: Resource temporarily unavailable");
}

// Same as the send case, but the server reads the request and never answers, so the receive limit
// produces the EAGAIN message.
TEST(DaemonExchange, ASilentDaemonRunsIntoTheReceiveTimeout) {
  LoopbackServer server([](Connection& c) {
    c.read_request();
    c.stall();
  });
  auto link = link_to(server);
  link.receive_timeout = 200ms;
  EXPECT_EQ(outcome(daemon_exchange({"GET", "/status", std::nullopt}, link)),
            "error: Resource temporarily unavailable");
}

// The server closes without reading the 16 MiB body; depending on timing the kernel reports a
// reset or a broken pipe, so either message is accepted.
TEST(DaemonExchange, AHangUpDuringTheRequestIsAnIoError) {
  LoopbackServer server([](Connection& c) { c.close(); });
  const DaemonRequest request{"POST", "/big", std::string(16 << 20, 'b')};
  auto got = daemon_exchange(request, link_to(server));
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error(), ::testing::AnyOf("Connection reset by peer", "Broken pipe"));
}

// The servers live in an inner scope so their own sockets are closed before the second count. Each
// round takes four paths: success, an empty reply, a receive timeout, and a path refused before
// connecting. A leak on any path shows as a difference of 5.
TEST(DaemonExchange, ClosesItsSocketOnEveryPath) {
  const auto before = testing::open_fd_count();
  {
    LoopbackServer ok([](Connection& c) {
      c.read_request();
      c.send("HTTP/1.0 200 OK\r\n\r\n");
    });
    LoopbackServer malformed([](Connection& c) { c.read_request(); });
    LoopbackServer silent([](Connection& c) {
      c.read_request();
      c.stall();
    });
    auto quick = link_to(silent);
    quick.receive_timeout = 100ms;
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(daemon_exchange({"GET", "/", std::nullopt}, link_to(ok)));
      EXPECT_FALSE(daemon_exchange({"GET", "/", std::nullopt}, link_to(malformed)));
      EXPECT_FALSE(daemon_exchange({"GET", "/", std::nullopt}, quick));
      EXPECT_FALSE(daemon_exchange({"GET", "bad", std::nullopt}, link_to(ok)));
    }
  }
  EXPECT_EQ(testing::open_fd_count(), before);
}

TEST(DaemonExchange, ManyExchangesRunAtOnce) {
  constexpr int kCalls = 50;
  std::mutex mutex;
  std::condition_variable all_in;
  int open = 0, peak = 0;
  // Each answer waits until every call holds its connection: calls that waited for one another
  // would never get there.
  LoopbackServer server([&](Connection& c) {
    const auto request = c.read_request();
    {
      std::unique_lock lock(mutex);
      peak = std::max(peak, ++open);
      all_in.notify_all();
      // The 20 s bound keeps a client that serializes its calls from hanging the test; in that
      // case peak stays below kCalls and the EXPECT after the joins fails.
      all_in.wait_for(lock, 20s, [&] { return peak == kCalls; });
    }
    std::this_thread::sleep_for(100ms);
    // The request starts "GET ", so the path runs from offset 4 to the next space; echoing it lets
    // call 7 check it got "/call/7" and not another call's answer.
    const auto path = request.substr(4, request.find(' ', 4) - 4);
    c.send("HTTP/1.0 200 OK\r\n\r\n" + path);
  });
  std::vector<std::string> answers(kCalls);
  std::vector<std::thread> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.emplace_back([&, i] {
      answers[i] = outcome(daemon_exchange({"GET", "/call/" + std::to_string(i), std::nullopt}, link_to(server)));
    });
  for (auto& t : calls) t.join();
  EXPECT_EQ(peak, kCalls);
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(answers[i], "200 /call/" + std::to_string(i));
}

}  // namespace
}  // namespace zolt::bridge

namespace zolt::bridge {
namespace {

// The command itself always talks to the daemon's own port; skipped when something holds it.
TEST(DaemonRequestCommand, AnswersStatusThenBodyForEachCall) {
  // Port 6684 is the one the command connects to; when it cannot be bound the constructor throws
  // runtime_error and the test is skipped.
  std::unique_ptr<LoopbackServer> daemon;
  try {
    daemon = std::make_unique<LoopbackServer>(
        [](Connection& c) {
          const auto request = c.read_request();
          // Offset 5 skips "POST ": only POST requests reach the server, because the DELETE call
          // is refused before connecting.
          const auto path = request.substr(5, request.find(' ', 5) - 5);
          // The trailing lone 0xff byte comes back as U+FFFD in the body, and the 201 status is
          // passed through as it is.
          c.send("HTTP/1.1 201 Created\r\n\r\n{\"path\":\"" + path + "\"}\xff");
        },
        128, 0, 6684);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << e.what();
  }
  testing::Answers answers;
  {
    testing::ThreadedApp app;
    for (int i = 0; i < 10; ++i) {
      auto call = testing::invocation(
          "daemon_request", Json{{"path", "/n" + std::to_string(i)}, {"method", "POST"}, {"body", "{}"}}, answers);
      ASSERT_TRUE(handle_invoke(app, call));
    }
    auto bad = testing::invocation("daemon_request", Json{{"method", "DELETE"}, {"path", "/n"}}, answers);
    ASSERT_TRUE(handle_invoke(app, bad));
  }
  std::vector<std::string> got;
  // Eleven answers: ten POSTs and the refused DELETE, whose error comes back through the same
  // channel.
  for (const auto& a : answers.wait(11)) got.push_back(a ? a->dump() : "error: " + a.error());
  std::vector<std::string> want{"error: method DELETE not allowed"};
  for (int i = 0; i < 10; ++i)
    want.push_back("{\"status\":201,\"body\":\"{\\\"path\\\":\\\"/n" + std::to_string(i) + "\\\"}\uFFFD\"}");
  EXPECT_THAT(got, ::testing::UnorderedElementsAreArray(want));
}

// An error status is the page's to judge: a 503 taken for a 200 shows its body as a report.
TEST(DaemonRequestCommand, KeepsEveryStatusAndBodyTheDaemonAnswered) {
  std::unique_ptr<LoopbackServer> daemon;
  try {
    daemon = std::make_unique<LoopbackServer>(
        [](Connection& c) {
          const auto request = c.read_request();
          // The status to answer is the last path segment: "/status/404" gives 404, and 204 is
          // sent with no body at all.
          const auto path_end = request.find(' ', 4);
          const auto from = request.rfind('/', path_end) + 1;
          const auto status = request.substr(from, path_end - from);
          const std::string body = status == "204" ? "" : "{\"said\":" + status + "}";
          c.send("HTTP/1.0 " + status + " Reason\r\n\r\n" + body);
        },
        128, 0, 6684);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << e.what();
  }
  // Includes 499, 599 and 65535, outside the usual classes, to show that every status the parser
  // accepts reaches the page unchanged.
  const std::vector<int> statuses = {200, 204, 404, 409, 499, 500, 503, 599, 65535};
  testing::Answers answers;
  {
    testing::ThreadedApp app;
    for (const int status : statuses) {
      auto call = testing::invocation(
          "daemon_request", Json{{"method", "GET"}, {"path", "/status/" + std::to_string(status)}}, answers);
      ASSERT_TRUE(handle_invoke(app, call));
    }
  }
  std::vector<std::string> got;
  for (const auto& a : answers.wait(statuses.size())) got.push_back(a ? a->dump() : "error: " + a.error());
  std::vector<std::string> want;
  for (const int status : statuses) {
    const auto s = std::to_string(status);
    want.push_back("{\"status\":" + s + ",\"body\":\"" + (status == 204 ? "" : "{\\\"said\\\":" + s + "}") + "\"}");
  }
  EXPECT_THAT(got, ::testing::UnorderedElementsAreArray(want));
}

// The socket of this process connected to port, when there is exactly one.
int socket_connected_to(std::uint16_t port) {
  int found = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename());
    struct stat st {};
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port)
      continue;
    if (found >= 0) return -1;
    found = fd;
  }
  return found;
}

// Returns -1 µs when getsockopt fails; otherwise seconds plus microseconds, so {5, 0} gives 5 s.
std::chrono::microseconds socket_time_limit(int fd, int option) {
  timeval tv{};
  socklen_t len = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, option, &tv, &len) != 0) return std::chrono::microseconds(-1);
  return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
}

// The limits the command works within, as the system gets them: the wait for the connection, and
// the time-outs on the socket it made.
TEST(DaemonRequestCommand, ConnectsWithinTwoSecondsSendsWithinFiveReceivesWithin330) {
  struct SocketLimits {
    int fd;
    std::chrono::microseconds send, receive;
  };
  std::promise<SocketLimits> seen;
  std::unique_ptr<LoopbackServer> daemon;
  try {
    daemon = std::make_unique<LoopbackServer>(
        [&](Connection& c) {
          c.read_request();
          const int fd = socket_connected_to(6684);
          // Runs inside the handler, after the request arrived and while the client socket is
          // still open, so its options can be read before it closes.
          seen.set_value({fd, socket_time_limit(fd, SO_SNDTIMEO), socket_time_limit(fd, SO_RCVTIMEO)});
          c.send("HTTP/1.0 200 OK\r\n\r\n{}");
        },
        128, 0, 6684);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << e.what();
  }
  std::atomic<int> connect_fd = -1, connect_limit_ms = -1;
  // Records the descriptor and timeout of the next poll for writability, which is the wait for the
  // nonblocking connect.
  testing::before_next_poll_for_output([&](int fd, int limit_ms) {
    connect_fd = fd;
    connect_limit_ms = limit_ms;
  });
  testing::Answers answers;
  {
    testing::ThreadedApp app;
    auto call = testing::invocation("daemon_request", Json{{"path", "/status"}, {"method", "GET"}}, answers);
    ASSERT_TRUE(handle_invoke(app, call));
  }
  const auto got = answers.wait(1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got.front()) << got.front().error();
  const auto limits = seen.get_future().get();
  ASSERT_GE(limits.fd, 0) << "one socket of this process connected to the daemon";
  EXPECT_EQ(connect_fd, limits.fd) << "the connection was waited for";
  // Accepts any wait above 1000 ms and up to 2000 ms.
  EXPECT_LE(connect_limit_ms, 2000);
  EXPECT_GT(connect_limit_ms, 1000);
  EXPECT_EQ(limits.send, 5s);
  EXPECT_EQ(limits.receive, 330s);
}

}  // namespace
}  // namespace zolt::bridge
