// Demo game server: accepts game clients on loopback, answers login and echo, and
// pushes messages (one after login, or as many as a push_request asks for).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <CLI/CLI.hpp>

#include "DemoProtocol.h"

namespace {

using asio::ip::tcp;
using demo::Bytes;
// Errors come back as the first tuple element instead of being thrown, so a dropped connection is
// an ordinary branch in each coroutine.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Silences only Note; the listening line and a fatal error in main are still printed.
bool g_quiet = false;

void Note(const std::string& text) {
  if (!g_quiet) std::fprintf(stderr, "demoserver: %s\n", text.c_str());
}

// The caller's buffer is held by reference across the suspension, so it must stay alive and
// unchanged until this returns. False means the write failed.
asio::awaitable<bool> Write(tcp::socket& s, const Bytes& bytes) {
  auto [ec, n] = co_await asio::async_write(s, asio::buffer(bytes), kTuple);
  co_return !ec;
}

// Sends `count` pushes of `size` bytes: one frame is built, then copied with its
// sequence number patched into writes of about 256 KiB.
asio::awaitable<bool> Flood(tcp::socket& s, uint32_t count, size_t size) {
  Bytes frame;
  demo::AppendFrame(frame, demo::PushBody(0, size));
  // The sequence number sits after the frame head and the body's two-byte command.
  constexpr size_t kSeqAt = demo::kHeadSize + 2;
  // With a 1000-byte frame this gives 262144 / 1000 = 262 copies per write; the max keeps at least
  // one when a frame exceeds 256 KiB.
  const size_t perBatch = std::max<size_t>(1, (256 * 1024) / frame.size());
  Bytes batch;
  batch.reserve(perBatch * frame.size());
  for (uint32_t seq = 1; seq <= count; ++seq) {
    batch.insert(batch.end(), frame.begin(), frame.end());
    // Points into the copy just appended, so it must be computed after the insert.
    uint8_t* at = batch.data() + batch.size() - frame.size() + kSeqAt;
    // Big-endian: sequence 258 is stored as 0, 0, 1, 2.
    at[0] = static_cast<uint8_t>(seq >> 24);
    at[1] = static_cast<uint8_t>(seq >> 16);
    at[2] = static_cast<uint8_t>(seq >> 8);
    at[3] = static_cast<uint8_t>(seq);
    // Flushes when another frame would outgrow the reserved memory, and after the last frame so a
    // partial batch is not left behind.
    if (batch.size() + frame.size() > batch.capacity() || seq == count) {
      if (!co_await Write(s, batch)) co_return false;
      batch.clear();
    }
  }
  co_return true;
}

// The reply to one message; false ends the session.
asio::awaitable<bool> Handle(tcp::socket& s, const Bytes& body, uint32_t& pushSeq) {
  try {
    demo::BodyReader in(body);
    const uint16_t cmd = in.U16();
    Bytes out;
    switch (cmd) {
      case demo::kLogin: {
        const std::string account = in.String();
        const uint32_t zone = in.U32();
        Note("login " + account + " zone " + std::to_string(zone));
        // Zone 7 yields the number 10007. Reply and push share one buffer, so the client gets the
        // reply first.
        demo::AppendFrame(out, demo::BodyWriter(demo::kLoginReply).I32(0).U32(10000 + zone).String("welcome, " + account).bytes());
        // The counter belongs to the connection: a second login gets push 2, while Flood numbers
        // its own pushes from 1.
        demo::AppendFrame(out, demo::BodyWriter(demo::kServerPush).U32(++pushSeq).String("the demo world is open").bytes());
        co_return co_await Write(s, out);
      }
      case demo::kEcho:
        in.String2();  // checks the body
        demo::AppendFrame(out, body);
        co_return co_await Write(s, out);
      case demo::kPushRequest: {
        const uint32_t count = in.U32();
        const uint16_t size = in.U16();
        co_return co_await Flood(s, count, size);
      }
      default:
        Note("ignoring message " + std::to_string(cmd));
        co_return true;
    }
  } catch (const std::out_of_range&) {
    // The whole body was already taken off the socket, so the next read still starts at a frame
    // head.
    Note("ignoring a malformed message body");
    co_return true;
  }
}

// Owns its socket and finishes each message before reading the next, so replies keep request
// order.
asio::awaitable<void> Session(tcp::socket s) {
  s.set_option(tcp::no_delay(true));
  uint32_t pushSeq = 0;
  for (;;) {
    uint8_t head[demo::kHeadSize];
    auto [ec, n] = co_await asio::async_read(s, asio::buffer(head), kTuple);
    if (ec) break;
    if (head[0] != 0x4D || head[1] != 0x5A) {
      Note("bad frame head, closing");
      break;
    }
    // Big-endian length: bytes 0, 0, 1, 2 mean 258. Widening to unsigned first keeps a high top
    // byte from shifting into a sign bit.
    const uint32_t len = (uint32_t{head[6]} << 24) | (uint32_t{head[7]} << 16) | (uint32_t{head[8]} << 8) | head[9];
    // Must precede the allocation below, since the length comes from the client.
    if (len > demo::kMaxBody) {
      Note("frame of " + std::to_string(len) + " bytes refused, closing");
      break;
    }
    Bytes body(len);
    auto [ec2, n2] = co_await asio::async_read(s, asio::buffer(body), kTuple);
    if (ec2) break;
    if (!co_await Handle(s, body, pushSeq)) break;
  }
  std::error_code ignored;
  s.close(ignored);
}

asio::awaitable<void> Listen(tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kTuple);
    if (ec) co_return;
    asio::co_spawn(acceptor.get_executor(), Session(std::move(socket)), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Demo game server: login, echo and pushed messages over the 10-byte frame"};
  std::string bind = "127.0.0.1";
  uint16_t port = 8091;  // the demo settings' socketPort
  std::string portFile;
  app.add_option("--bind", bind, "address to listen on")->capture_default_str();
  app.add_option("--port", port, "port to listen on (0 picks a free one)")->capture_default_str();
  app.add_option("--port-file", portFile, "write the port to this file once listening");
  app.add_flag("--quiet", g_quiet, "no per-message notes on standard error");
  CLI11_PARSE(app, argc, argv);

  try {
    asio::io_context context(1);
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address(bind), port));
    const uint16_t actual = acceptor.local_endpoint().port();
    if (!portFile.empty()) {
      // The temporary stream closes at the end of this statement, so the rename exposes a fully
      // written file.
      std::ofstream(portFile + ".tmp") << actual << "\n";
      std::rename((portFile + ".tmp").c_str(), portFile.c_str());
    }
    std::printf("demoserver listening on %s:%u\n", bind.c_str(), actual);
    std::fflush(stdout);

    asio::signal_set signals(context, SIGINT, SIGTERM);
    // Stopping makes run return without waiting for open sessions. The pending wait also keeps run
    // going if Listen ends.
    signals.async_wait([&](const std::error_code&, int) { context.stop(); });
    asio::co_spawn(context, Listen(acceptor), asio::detached);
    context.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demoserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
