#pragma once
// One frame on the game-server connection: a 10-byte head (markers 'M' 'Z', a
// big-endian time stamp and a big-endian body length) followed by the body.
// A NetBuffer is either a write side (builds frames into its own stream) or a read
// side (reads heads and bodies from the connection's accumulation stream).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "net/MemoryStream.h"

namespace GameHost {

class NetBuffer {
 public:
  struct MessageHead {
    uint8_t Code1 = 0;
    uint8_t Code2 = 0;
    uint32_t TimeStamp = 0;
    uint32_t Length = 0;
    static constexpr int HeadSize = 10;
  };

  static constexpr int MAX_LENGTH = 65536;  // largest frame the client sends, head included
  static constexpr uint32_t MAGIC_CODE_1 = 77;  // 'M'
  static constexpr uint32_t MAGIC_CODE_2 = 90;  // 'Z'

  NetBuffer();                                // write side
  explicit NetBuffer(MemoryStream* reader);   // read side; the stream is not owned

  // Appends one frame carrying `buffer`; a body over MAX_LENGTH - HeadSize is
  // refused with an error log and nothing is appended.
  void WritePacket(std::span<const uint8_t> buffer);
  // Everything appended since the last call, as one array; empties the stream.
  std::vector<uint8_t> ToBytes();

  // Reads a head; none (after logging) when the two markers do not match, in which
  // case exactly the two marker bytes have been consumed.
  std::optional<MessageHead> ReadHeader();
  // Reads Header().Length bytes (fewer only if the stream ends first).
  std::vector<uint8_t> ReadBody();
  const std::optional<MessageHead>& Header() const { return header_; }

  void Close();

 private:
  uint32_t ReadUint32();
  uint8_t ReadByteOrThrow();
  void WriteUint32(uint32_t x);

  std::unique_ptr<MemoryStream> stream_;  // write side only
  MemoryStream* reader_ = nullptr;        // read side only
  std::optional<MessageHead> header_;
};

}  // namespace GameHost
