/*
 * The constructor spawns the binary with port 0 and the path of a port file, then polls that file
 * until it can read a number. Construction therefore blocks, and once it succeeds port() is
 * nonzero and ready to connect to.
 */
#pragma once
// Runs the demo game server (tools/demoserver) as a child process on a free
// loopback port for the length of a test or benchmark.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nettest {

class DemoServerProcess {
 public:
  explicit DemoServerProcess(const std::string& binary) {
    portFile_ = std::filesystem::temp_directory_path() / ("demoserver-port-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(reinterpret_cast<uintptr_t>(this)));
    // A leftover file of the same name would be read as this child's port.
    std::filesystem::remove(portFile_);
    std::vector<std::string> args = {binary, "--port", "0", "--quiet", "--port-file", portFile_.string()};
    std::vector<char*> argv;
    // These pointers refer into args, so args must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " + binary);
    for (int i = 0; i < 5000 && port_ == 0; ++i) {
      std::ifstream in(portFile_);
      // A missing or empty file leaves port_ at 0, so the loop tries again, up to 5000 times.
      if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (port_ == 0) throw std::runtime_error("the demo server did not report its port");
  }
  ~DemoServerProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::filesystem::remove(portFile_);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path portFile_;
};

}  // namespace nettest
