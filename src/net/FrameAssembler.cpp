/*
 * Turns arbitrary chunks of a byte stream into whole frame bodies. Each chunk is appended to one
 * accumulation stream, then a loop alternates between parsing a head through the NetBuffer and
 * waiting for the announced body. What is left over moves to the front for the next chunk.
 */
#include "net/FrameAssembler.h"

#include <stdexcept>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace GameHost {

FrameAssembler::FrameAssembler(uint64_t maxLength) : maxLength_(maxLength) {}

void FrameAssembler::OnReceive(const uint8_t* bytes, size_t length, const FrameSink& onFrame) {
  OnReceive(bytes, length, FrameViewSink([&onFrame](std::span<const uint8_t> body) {
              onFrame(std::vector<uint8_t>(body.begin(), body.end()));
            }));
}

void FrameAssembler::OnReceive(const uint8_t* bytes, size_t length, const FrameViewSink& onFrame) {
  // Appending needs the position at the end and parsing needs it at the first unread byte, which
  // the last call moved to offset 0.
  memStream_.Seek(memStream_.Length());
  memStream_.Write(bytes, length);
  memStream_.Seek(0);

  constexpr size_t kHead = NetBuffer::MessageHead::HeadSize;
  for (;;) {
    if (state_ == State::WAIT_HEAD) {
      if (memStream_.Remaining() < kHead) break;
      auto head = readerNetBuffer_.ReadHeader();
      if (!head) {
        // Two marker bytes are consumed by now, so the next chunk retries two bytes further on.
        engine::Log::Error("Header is null");
        break;
      }
      if (head->Length > maxLength_)
        throw std::length_error(
            engine::Format("received message length {0} exceeds the limit of {1} bytes", head->Length, maxLength_));
      header_ = head;
      state_ = State::WAIT_BODY;
    } else {
      if (!header_) {  // a close reset the state under us; start over with a head
        state_ = State::WAIT_HEAD;
        continue;
      }
      if (static_cast<uint64_t>(memStream_.Remaining()) < static_cast<uint64_t>(header_->Length)) break;
      // The body is read in place: the stream is not touched until the sink returns.
      const size_t at = memStream_.Position();
      const auto n = static_cast<size_t>(header_->Length);
      // Position, head and state already describe the next frame before the sink runs. A
      // zero-length body passes straight through as an empty span.
      memStream_.Seek(at + n);
      header_.reset();
      state_ = State::WAIT_HEAD;
      onFrame(std::span<const uint8_t>(memStream_.Data() + at, n));
    }
  }

  // Keep only the unread bytes, at the start of the stream, positioned at their end.
  const size_t keep = memStream_.Remaining();
  // Waiting for a head leaves under 10 bytes and waiting for a body under maxLength_, so a larger
  // rest means that mismatched markers ended the loop.
  if (keep > maxLength_ + kHead)
    throw std::length_error(engine::Format("unparsed receive backlog of {0} bytes exceeds the limit of {1} bytes",
                                           keep, maxLength_ + kHead));
  if (memStream_.Position() > 0) {
    const size_t from = memStream_.Position();
    memStream_.Seek(0);
    // The ranges may overlap, which Write's memmove allows; keep fits the existing storage, so no
    // reallocation invalidates the source.
    memStream_.Write(memStream_.Data() + from, keep);
    memStream_.SetLength(keep);
  }
  memStream_.Seek(keep);
}

void FrameAssembler::Close() {
  // This detaches the reader from the stream, so parsing another head afterwards throws
  // std::logic_error.
  readerNetBuffer_.Close();
  memStream_.Close();
  header_.reset();
  state_ = State::WAIT_HEAD;
}

}  // namespace GameHost
