#pragma once
// The demo game's messages as the demo server speaks them: the 10-byte frame and
// packet bodies (a big-endian command number, then the members). The same
// definitions are registered by the demo scripts (content/demo/Lua).
//   1001 void login(string account, uint32 zone)                      client -> server
//   1002 void login_reply(int32 result, uint32 playerId, string welcome)  server -> client
//   1003 void echo(string2 text)                                       both ways, echoed unchanged
//   1005 void server_push(uint32 seq, string text)                     server -> client
//   1006 void push_request(uint32 count, uint16 size)                  client -> server: `count`
//        server_push messages whose bodies are `size` bytes each (7 to 262)
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLogin = 1001, kLoginReply = 1002, kEcho = 1003, kServerPush = 1005, kPushRequest = 1006;

constexpr size_t kHeadSize = 10;
constexpr uint32_t kMaxBody = 65536;  // the server refuses larger frames

// Big-endian body writer.
class BodyWriter {
 public:
  explicit BodyWriter(uint16_t cmd) { U16(cmd); }
  BodyWriter& U16(uint16_t v) { return Put(v, 2); }
  BodyWriter& U32(uint32_t v) { return Put(v, 4); }
  BodyWriter& I32(int32_t v) { return Put(static_cast<uint32_t>(v), 4); }
  BodyWriter& String(std::string_view s) {  // 1-byte length
    if (s.size() > 255) s = s.substr(0, 255);
    bytes_.push_back(static_cast<uint8_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  BodyWriter& String2(std::string_view s) {  // 2-byte length
    if (s.size() > 65535) s = s.substr(0, 65535);
    U16(static_cast<uint16_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  BodyWriter& Put(uint32_t v, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  Bytes bytes_;
};

// Big-endian body reader; throws std::out_of_range past the end.
class BodyReader {
 public:
  explicit BodyReader(const Bytes& b) : b_(b) {}
  uint16_t U16() { return static_cast<uint16_t>(Get(2)); }
  uint32_t U32() { return Get(4); }
  std::string String() { return Text(Get(1)); }
  std::string String2() { return Text(Get(2)); }

 private:
  uint32_t Get(size_t width) {
    Need(width);
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | b_[pos_++];
    return v;
  }
  std::string Text(size_t n) {
    Need(n);
    std::string s(b_.begin() + pos_, b_.begin() + pos_ + n);
    pos_ += n;
    return s;
  }
  void Need(size_t n) const {
    if (b_.size() - pos_ < n) throw std::out_of_range("body too short");
  }
  const Bytes& b_;
  size_t pos_ = 0;
};

inline void AppendFrame(Bytes& out, const Bytes& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  const uint8_t head[kHeadSize] = {0x4D, 0x5A, 0, 0, 0, 0, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                   static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  out.insert(out.end(), head, head + kHeadSize);
  out.insert(out.end(), body.begin(), body.end());
}

// A server_push body of exactly `size` bytes (clamped to what the message can hold).
inline Bytes PushBody(uint32_t seq, size_t size) {
  constexpr size_t kFixed = 2 + 4 + 1;
  size = size < kFixed ? kFixed : (size > kFixed + 255 ? kFixed + 255 : size);
  std::string text(size - kFixed, 'p');
  return BodyWriter(kServerPush).U32(seq).String(text).bytes();
}

}  // namespace demo
