#pragma once
// nginx for end-to-end tests, benchmarks and demos: serves a folder on a loopback port,
// run in the foreground as a single process from a configuration written into its own
// temporary folder (configuration, pid file, logs, temp paths), stopped by its process
// id. Extra directives for the server block (say "location /slow/ { limit_rate 50k; }")
// can be passed in, and the connections one worker takes at once (also the listen
// backlog, which the kernel caps at its somaxconn) raised for many clients at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

class Nginx {
 public:
  explicit Nginx(std::filesystem::path root, std::string serverExtra = "", int connections = kDefaultConnections)
      : root_(std::move(root)), extra_(std::move(serverExtra)), connections_(connections) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gh-nginx-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("nginx: no temporary folder");
    dir_ = pattern;
    // The port is chosen free and then bound by nginx; a rare loss of that race to
    // another program is retried on a new port.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) Start(FreePort());
    if (pid_ <= 0) throw std::runtime_error("nginx did not start: " + ErrorLog());
  }
  ~Nginx() {
    Stop(SIGTERM);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Ends the server at once, as a crash would.
  void Kill() { Stop(SIGKILL); }
  std::string ErrorLog() const {
    std::ifstream in(dir_ / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static constexpr int kDefaultConnections = 1024;

  static const char* Program() { return ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx"; }

 private:
  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

  void WriteConfig(int port) {
    const std::string d = dir_.string();
    std::filesystem::create_directories(dir_ / "tmp");
    std::ofstream conf(dir_ / "nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
         << "events { worker_connections " << connections_ << "; }\n"
         << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
         << "  client_body_temp_path " << d << "/tmp/body;\n  proxy_temp_path " << d << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
         << "  sendfile on;\n  keepalive_requests 100000;\n"
         << "  server {\n    listen 127.0.0.1:" << port
         << (connections_ > kDefaultConnections ? " backlog=" + std::to_string(connections_) : std::string()) << ";\n    root " << root_.string() << ";\n"
         << "    " << extra_ << "\n  }\n}\n";
  }

  void Start(int port) {
    WriteConfig(port);
    const std::string prefix = dir_.string() + "/", conf = (dir_ / "nginx.conf").string(),
                      log = (dir_ / "error.log").string();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(Program(), "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", log.c_str(),
              static_cast<char*>(nullptr));
      ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", log.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid < 0) return;
    // Ready once it accepts a connection; gone when it exited (port taken, bad config).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;
      if (Accepts(port)) {
        pid_ = pid;
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  static bool Accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  void Stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::filesystem::path root_;
  std::string extra_;
  int connections_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
