// Reassembly of frames from arbitrary chunks of arbitrary bytes, checked against a
// plain splitter over the whole byte sequence: the same frames, the same point of
// refusal (length or backlog over the limit), the same bytes left waiting.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "engine/base/Log.h"
#include "net/FrameAssembler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Splits what has arrived so far, with the rule that a wrong marker pair drops two
// bytes and ends the work on that chunk.
struct ReferenceSplitter {
  explicit ReferenceSplitter(uint64_t maxLength) : limit(maxLength) {}
  uint64_t limit;
  Bytes data;
  size_t pos = 0;
  bool waitBody = false;
  uint32_t length = 0;

  // False when the receiver must refuse the stream at this chunk.
  bool Feed(const Bytes& chunk, std::vector<Bytes>& frames) {
    data.insert(data.end(), chunk.begin(), chunk.end());
    for (;;) {
      if (!waitBody) {
        if (data.size() - pos < 10) break;
        if (data[pos] != 0x4D || data[pos + 1] != 0x5A) {
          pos += 2;
          break;
        }
        length = (uint32_t{data[pos + 6]} << 24) | (uint32_t{data[pos + 7]} << 16) | (uint32_t{data[pos + 8]} << 8) |
                 data[pos + 9];
        pos += 10;
        if (length > limit) return false;
        waitBody = true;
      } else {
        if (data.size() - pos < length) break;
        frames.emplace_back(data.begin() + pos, data.begin() + pos + length);
        pos += length;
        waitBody = false;
      }
    }
    return data.size() - pos <= limit + 10;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetEchoToStderr(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  FuzzedDataProvider in(input, size);
  const uint64_t limit = in.ConsumeIntegralInRange<uint32_t>(0, 70000);
  GameHost::FrameAssembler assembler(limit);
  ReferenceSplitter reference(limit);
  engine::Log::ClearEntries();

  while (in.remaining_bytes() > 0) {
    const size_t want = in.ConsumeIntegralInRange<size_t>(1, 2048);
    Bytes chunk = in.ConsumeBytes<uint8_t>(want);
    if (chunk.empty()) break;

    std::vector<Bytes> expected, got;
    const bool accepted = reference.Feed(chunk, expected);
    bool refused = false;
    try {
      assembler.OnReceive(chunk.data(), chunk.size(), [&](Bytes&& body) { got.push_back(std::move(body)); });
    } catch (const std::length_error&) {
      refused = true;
    }
    if (got != expected || refused == accepted) std::abort();
    if (refused) break;
    if (assembler.Backlog() != reference.data.size() - reference.pos) std::abort();
  }
  return 0;
}
