// Frame writing and the reassembly of frames from chunks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/base/Log.h"
#include "net/FrameAssembler.h"
#include "net/NetBuffer.h"
#include "NetTestSupport.h"

using namespace GameHost;
using nettest::Bytes;
using nettest::Concat;
using nettest::MakeFrame;

namespace {

Bytes Body(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

Bytes Framed(const Bytes& body) {
  NetBuffer w;
  w.WritePacket(body);
  return w.ToBytes();
}

// Feeds the chunks in order and collects the bodies.
std::vector<Bytes> Feed(FrameAssembler& a, const std::vector<Bytes>& chunks) {
  std::vector<Bytes> out;
  for (const auto& c : chunks) a.OnReceive(c.data(), c.size(), [&](Bytes&& b) { out.push_back(std::move(b)); });
  return out;
}

}  // namespace

TEST(NetBufferTest, HeadIsMarkersZeroStampAndBigEndianLength) {
  Bytes frame = Framed(Body(300));
  ASSERT_EQ(frame.size(), 310u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 10), (Bytes{0x4D, 0x5A, 0, 0, 0, 0, 0, 0, 0x01, 0x2C}));
  EXPECT_EQ(Bytes(frame.begin() + 10, frame.end()), Body(300));
  EXPECT_EQ(Framed({}), (Bytes{0x4D, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(NetBufferTest, SendLimitIs65526BodyBytes) {
  engine::Log::ClearEntries();
  EXPECT_EQ(Framed(Body(65526)).size(), 65536u);
  EXPECT_FALSE(engine::Log::Contains("too long"));

  NetBuffer w;
  w.WritePacket(Body(65527));
  EXPECT_TRUE(w.ToBytes().empty());
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "Message length(65527 is too long"));
  // The buffer is usable again right away.
  w.WritePacket(Body(3));
  EXPECT_EQ(w.ToBytes().size(), 13u);
}

TEST(NetBufferTest, ReadHeaderKeepsTimeStampAndReadsLengthUnsigned) {
  MemoryStream s;
  Bytes head = {0x4D, 0x5A, 0x01, 0x02, 0x03, 0x04, 0x80, 0x00, 0x00, 0x01};
  s.Write(head.data(), head.size());
  s.Seek(0);
  NetBuffer r(&s);
  auto h = r.ReadHeader();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->TimeStamp, 0x01020304u);
  EXPECT_EQ(h->Length, 0x80000001u);
}

// Three frames (one with an empty body) split into two chunks at every byte
// position, and delivered one byte per chunk: always the same three bodies.
TEST(FrameAssemblerTest, SplitAnywhereGivesTheSameFrames) {
  const std::vector<Bytes> bodies = {Body(5), {}, Body(40, 9)};
  const Bytes stream = Concat({MakeFrame(bodies[0]), MakeFrame(bodies[1]), MakeFrame(bodies[2])});
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    FrameAssembler a;
    auto out = Feed(a, {Bytes(stream.begin(), stream.begin() + cut), Bytes(stream.begin() + cut, stream.end())});
    EXPECT_EQ(out, bodies) << "cut at " << cut;
    EXPECT_EQ(a.Backlog(), 0u);
    EXPECT_EQ(a.GetState(), FrameAssembler::State::WAIT_HEAD);
  }
  FrameAssembler a;
  std::vector<Bytes> single;
  for (uint8_t b : stream) single.push_back({b});
  EXPECT_EQ(Feed(a, single), bodies);
}

TEST(FrameAssemblerTest, EmptyBodyCompletesWithItsHead) {
  FrameAssembler a;
  auto out = Feed(a, {MakeFrame({})});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].empty());
  EXPECT_EQ(a.GetState(), FrameAssembler::State::WAIT_HEAD);
}

TEST(FrameAssemblerTest, PartialThirdFrameWaitsForTheNextChunk) {
  const Bytes third = MakeFrame(Body(20, 3));
  FrameAssembler a;
  auto out = Feed(a, {Concat({MakeFrame(Body(4)), MakeFrame(Body(6)), Bytes(third.begin(), third.begin() + 3)})});
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(a.Backlog(), 3u);
  out = Feed(a, {Bytes(third.begin() + 3, third.end())});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Body(20, 3));
}

TEST(FrameAssemblerTest, PartialBodyKeepsWaitBodyAcrossChunks) {
  const Bytes f = MakeFrame(Body(100));
  FrameAssembler a;
  EXPECT_TRUE(Feed(a, {Bytes(f.begin(), f.begin() + 50)}).empty());
  EXPECT_EQ(a.GetState(), FrameAssembler::State::WAIT_BODY);
  EXPECT_EQ(Feed(a, {Bytes(f.begin() + 50, f.end())}).size(), 1u);
}

TEST(FrameAssemblerTest, WrongMarkersDropTwoBytesPerChunk) {
  engine::Log::ClearEntries();
  FrameAssembler a;
  // Fewer than 10 bytes are only stored.
  Feed(a, {Bytes{'X', 'Y', 1, 2}});
  EXPECT_FALSE(engine::Log::Contains("Invalid msg header"));
  EXPECT_EQ(a.Backlog(), 4u);

  // Now a head can be tried: the pair XY is dropped and the chunk's processing stops,
  // although a whole frame follows the four stray bytes.
  const Bytes good = MakeFrame(Body(3));
  Bytes rest = Concat({Bytes{1, 2}, good});  // stream: X Y 1 2 1 2 <frame>
  std::vector<Bytes> out = Feed(a, {rest});
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "Invalid msg header"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "Header is null"));
  EXPECT_EQ(a.Backlog(), 4u + rest.size() - 2);
  EXPECT_EQ(a.GetState(), FrameAssembler::State::WAIT_HEAD);

  // Each further chunk drops one more pair: "1 2", then "1 2", then the frame parses.
  out = Feed(a, {Bytes{}});
  EXPECT_TRUE(out.empty());
  out = Feed(a, {Bytes{}});
  EXPECT_TRUE(out.empty());
  out = Feed(a, {Bytes{}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Body(3));
}

TEST(FrameAssemblerTest, LengthWithTopBitWaitsWhenAllowed) {
  FrameAssembler a(0xFFFFFFFFull);
  Bytes head = {0x4D, 0x5A, 0, 0, 0, 0, 0x80, 0, 0, 0};
  EXPECT_TRUE(Feed(a, {head, Body(1000)}).empty());
  EXPECT_EQ(a.GetState(), FrameAssembler::State::WAIT_BODY);
  EXPECT_EQ(a.Backlog(), 1000u);
}

TEST(FrameAssemblerTest, LengthOverTheLimitThrowsNamingIt) {
  FrameAssembler a;  // 16 MiB by default
  Bytes head = {0x4D, 0x5A, 0, 0, 0, 0, 0x80, 0, 0, 0};
  try {
    Feed(a, {head});
    FAIL() << "no error for a length of 2^31";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "received message length 2147483648 exceeds the limit of 16777216 bytes");
  }
  // Exactly the limit is still accepted.
  FrameAssembler b(100);
  EXPECT_EQ(Feed(b, {MakeFrame(Body(100))}).size(), 1u);
  EXPECT_THROW(Feed(b, {MakeFrame(Body(101))}), std::length_error);
}

TEST(FrameAssemblerTest, MisalignedBacklogIsBounded) {
  FrameAssembler a(1000);
  Bytes garbage(600, 0xEE);
  size_t chunks = 0;
  EXPECT_THROW(
      {
        for (; chunks < 100; ++chunks) Feed(a, {garbage});
      },
      std::length_error);
  EXPECT_LT(chunks, 3u);  // the backlog passed 1010 bytes with the second chunk
}
