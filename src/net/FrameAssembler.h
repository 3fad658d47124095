#pragma once
// The receive side of one connection: bytes arrive in chunks of any size, complete
// frames come out in stream order. Bytes not yet consumed wait in the accumulation
// stream between chunks; the state says whether a head or a body is awaited.
//
// Bounds: a head announcing more than `maxLength` body bytes, or a backlog that can
// no longer belong to any acceptable frame (a stream that lost its alignment keeps
// growing by a chunk while it drops two bytes per chunk), throws std::length_error;
// the socket client turns that into a close of the connection.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "net/MemoryStream.h"
#include "net/NetBuffer.h"

namespace GameHost {

class FrameAssembler {
 public:
  enum class State : int32_t { WAIT_HEAD = 0, WAIT_BODY = 1 };
  static const char* StateName(State s) { return s == State::WAIT_BODY ? "WAIT_BODY" : "WAIT_HEAD"; }

  static constexpr uint64_t kDefaultMaxLength = 16u * 1024 * 1024;

  using FrameSink = std::function<void(std::vector<uint8_t>&& body)>;
  // A view of the body in the assembler's own stream, valid during the call only.
  using FrameViewSink = std::function<void(std::span<const uint8_t> body)>;

  explicit FrameAssembler(uint64_t maxLength = kDefaultMaxLength);

  // Reassembles one chunk; `onFrame` runs once per completed frame, in stream order.
  void OnReceive(const uint8_t* bytes, size_t length, const FrameViewSink& onFrame);
  // The same, each body copied into a vector of its own.
  void OnReceive(const uint8_t* bytes, size_t length, const FrameSink& onFrame);

  // Not thread-safe: the owner serialises every call (the socket client under its
  // receive lock).
  State GetState() const { return state_; }
  // Back to awaiting a head (a close does); the accumulated bytes stay.
  void ResetState() { state_ = State::WAIT_HEAD; }
  size_t RemainingBytes() const { return memStream_.Remaining(); }
  size_t Backlog() const { return memStream_.Length(); }
  uint64_t MaxLength() const { return maxLength_; }
  void Close();

 private:
  MemoryStream memStream_;
  NetBuffer readerNetBuffer_{&memStream_};
  State state_ = State::WAIT_HEAD;
  std::optional<NetBuffer::MessageHead> header_;
  uint64_t maxLength_;
};

}  // namespace GameHost
