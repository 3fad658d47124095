#pragma once
// HTTP servers inside tests.
//
// HttpTestServer: a cpp-httplib server on an ephemeral loopback port, running on its own
// thread, with the usual endpoints (below) plus whatever a test adds before it starts:
//   /hello        200 "hello"             /empty       200 ""
//   /status/N     status N, a short page  /redirect    302 to /hello
//   /chunked      200, chunked body "chunk-0 chunk-1 chunk-2 "
//   /bytes/N      200, N bytes of a fixed pattern (PatternBytes(N))
//   /cut/N        Content-Length N, then the connection closes after N/2 bytes
//
// RawTcpServer: a loopback listener that hands each accepted connection to a test's
// function, for answers no HTTP server sends: garbage, endless headers, a reset in the
// middle of a body, dripping bytes, silence. Helpers below write those.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A client of ours opens up to 100 connections at once: the library's default listen
// backlog of 5 overflows under load, and the kernel's SYN-ACK retries then stall
// connections for many seconds. poll() instead of select() has no descriptor limit.
#define CPPHTTPLIB_LISTEN_BACKLOG 1024
#define CPPHTTPLIB_USE_POLL
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// N bytes of a fixed, not-too-regular pattern.
inline std::string PatternBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

class HttpTestServer {
 public:
  using Setup = std::function<void(httplib::Server&)>;
  explicit HttpTestServer(const Setup& extra = {}) {
    // Stopping waits for idle keep-alive connections to time out: keep that short.
    server_.set_keep_alive_timeout(1);
    // One thread per connection of a client's whole in-flight set (an idle keep-alive
    // connection holds its thread).
    server_.new_task_queue = [] { return new httplib::ThreadPool(128); };
    AddStandardEndpoints();
    if (extra) extra(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: could not bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    // One answer means the worker threads exist, so tests that count threads see them all.
    httplib::Client("127.0.0.1", port_).Get("/empty");
  }
  ~HttpTestServer() {
    server_.stop();
    thread_.join();
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void AddStandardEndpoints() {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status page", "text/plain");
    });
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    server_.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        const size_t index = offset / 8;
        if (index == 3) {
          sink.done();
          return true;
        }
        const std::string piece = "chunk-" + std::to_string(index) + " ";
        sink.write(piece.data(), piece.size());
        return true;
      });
    });
    server_.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(PatternBytes(std::stoul(req.matches[1])), "application/octet-stream");
    });
    server_.Get(R"(/cut/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const size_t length = std::stoul(req.matches[1]);
      res.set_content_provider(length, "application/octet-stream",
                               [length](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= length / 2) return false;  // drops the connection
                                 const std::string half = PatternBytes(length / 2);
                                 sink.write(half.data(), half.size());
                                 return true;
                               });
    });
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

class RawTcpServer {
 public:
  // `serve` runs on its own thread per connection with the connected socket and a
  // predicate that turns true when the server stops (long-running answers poll it).
  using Serve = std::function<void(int fd, const std::function<bool()>& stopping)>;
  explicit RawTcpServer(Serve serve) : serve_(std::move(serve)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 64) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("raw server: could not listen on loopback");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~RawTcpServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listen_);
  }
  RawTcpServer(const RawTcpServer&) = delete;
  RawTcpServer& operator=(const RawTcpServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Reads one request head (GET requests only: no body). False when the peer closed
  // first or the server stops.
  static bool ReadRequestHead(int fd, const std::function<bool()>& stopping) {
    std::string head;
    char c;
    while (!head.ends_with("\r\n\r\n")) {
      if (stopping()) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (::recv(fd, &c, 1, 0) <= 0) return false;
      head += c;
    }
    return true;
  }
  // Writes all of `bytes`; false when the peer is gone.
  static bool Send(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Closes with a reset instead of an orderly end.
  static void Reset(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  // Sleeps up to `duration`, waking early when the server stops; false then.
  static bool Pause(std::chrono::milliseconds duration, const std::function<bool()>& stopping) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      if (stopping()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping();
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] {
        serve_(fd, [this] { return stop_.load(); });
        ::close(fd);
      });
    }
  }

  Serve serve_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

// A loopback port held bound without listening: connecting to it is refused, and no
// other program can take it while this lives.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("could not hold a loopback port");
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
