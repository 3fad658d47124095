/*
 * Encodes and decodes the frame head, using the owned stream for writing and a borrowed one for
 * reading. Which pointer is set decides the side, and the guarded calls throw std::logic_error on
 * the wrong one. Writers collect frames with WritePacket and take them with ToBytes; readers call
 * ReadHeader and may then call ReadBody.
 */
#include "net/NetBuffer.h"

#include <algorithm>
#include <stdexcept>

#include "engine/base/Format.h"
#include "engine/base/Log.h"

namespace GameHost {

NetBuffer::NetBuffer() : stream_(std::make_unique<MemoryStream>()) {}

NetBuffer::NetBuffer(MemoryStream* reader) : reader_(reader) {}

void NetBuffer::WritePacket(std::span<const uint8_t> buffer) {
  if (!stream_) throw std::logic_error("NetBuffer: not a write-side buffer");
  const size_t n = buffer.size();
  // The largest accepted body is 65536 - 10 = 65526 bytes.
  if (n > static_cast<size_t>(MAX_LENGTH - MessageHead::HeadSize)) {
    engine::Log::Error(engine::Format("Message length({0} is too long", n));
    return;
  }
  stream_->WriteByte(static_cast<uint8_t>(MAGIC_CODE_1));
  stream_->WriteByte(static_cast<uint8_t>(MAGIC_CODE_2));
  // The time stamp field is sent as zero; the field still has to be there to keep the head at 10
  // bytes.
  WriteUint32(0);
  WriteUint32(static_cast<uint32_t>(n));
  stream_->Write(buffer.data(), n);
}

std::vector<uint8_t> NetBuffer::ToBytes() {
  if (!stream_) throw std::logic_error("NetBuffer: not a write-side buffer");
  std::vector<uint8_t> out(stream_->Data(), stream_->Data() + stream_->Length());
  // Cutting the length to zero keeps the storage for the next frames.
  stream_->SetLength(0);
  stream_->Seek(0);
  return out;
}

std::optional<NetBuffer::MessageHead> NetBuffer::ReadHeader() {
  MessageHead head;
  // Callers should have 10 bytes ready, as FrameAssembler checks first: a short stream throws with
  // part of the head already consumed.
  head.Code1 = ReadByteOrThrow();
  head.Code2 = ReadByteOrThrow();
  if (head.Code1 != MAGIC_CODE_1 || head.Code2 != MAGIC_CODE_2) {
    engine::Log::Error("Invalid msg header");
    return std::nullopt;
  }
  head.TimeStamp = ReadUint32();
  head.Length = ReadUint32();
  // Stored for ReadBody; mismatched markers return earlier and leave the previous head in place.
  header_ = head;
  return head;
}

std::vector<uint8_t> NetBuffer::ReadBody() {
  if (!reader_) throw std::logic_error("NetBuffer: not a read-side buffer");
  const size_t want = header_ ? header_->Length : 0;
  // Sizing by what is present keeps a huge announced length from causing a huge allocation.
  // Without a head the body is empty.
  std::vector<uint8_t> body(std::min(want, reader_->Remaining()));
  reader_->Read(body.data(), body.size());
  return body;
}

uint8_t NetBuffer::ReadByteOrThrow() {
  if (!reader_) throw std::logic_error("NetBuffer: not a read-side buffer");
  int b = reader_->ReadByte();
  if (b < 0) throw std::out_of_range("Unable to read beyond the end of the stream.");
  return static_cast<uint8_t>(b);
}

uint32_t NetBuffer::ReadUint32() {
  if (!reader_) throw std::logic_error("NetBuffer: not a read-side buffer");
  uint8_t b[4];
  if (reader_->Read(b, 4) != 4) throw std::out_of_range("Unable to read beyond the end of the stream.");
  // Widening to uint32_t before shifting keeps a high first byte out of the sign bit of an int.
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

void NetBuffer::WriteUint32(uint32_t x) {
  // Most significant byte first: 300 is written as 0, 0, 1, 44.
  const uint8_t bytes[4] = {static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16),
                            static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x)};
  stream_->Write(bytes, 4);
}

void NetBuffer::Close() {
  if (stream_) stream_->Close();
  stream_.reset();
  reader_ = nullptr;
  header_.reset();
}

}  // namespace GameHost
