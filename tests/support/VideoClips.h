#pragma once
// Video clips for tests, made on the spot with Debian's ffmpeg program, and damaged
// copies of them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Command.h"

namespace testsupport {

struct ClipKind {
  const char* name;       // file name, its extension picks the container
  const char* encoder;    // ffmpeg's -c:v
  const char* extra = "";  // more output options
};

// The kinds the tests play: four containers, four codecs.
inline const ClipKind kClipKinds[] = {
    {"clip.mp4", "libx264", "-pix_fmt yuv420p"},
    {"clip.webm", "libvpx", "-b:v 200k"},
    {"clip.avi", "mjpeg", "-q:v 5"},
    {"clip.mkv", "mpeg4", "-q:v 5"},
};

// Makes `seconds` of `source` (an ffmpeg lavfi source, e.g. "testsrc" or "color=c=red")
// at `fps` frames a second and WxH pixels; true when ffmpeg succeeded.
inline bool MakeClip(const std::filesystem::path& file, const ClipKind& kind, double seconds = 2, int fps = 25,
                     int width = 160, int height = 96, const std::string& source = "testsrc") {
  const char* separator = source.find('=') == std::string::npos ? "=" : ":";  // "testsrc=size" / "color=c=red:size"
  const std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i '" + source + separator + "size=" +
                              std::to_string(width) + "x" + std::to_string(height) + ":rate=" + std::to_string(fps) +
                              "' -t " + std::to_string(seconds) + " -c:v " + kind.encoder + " " + kind.extra + " '" +
                              file.string() + "' 2>&1";
  return RunCommand(command).exitCode == 0 && std::filesystem::exists(file);
}

inline std::vector<char> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& file, const std::vector<char>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first `share` of `source`'s bytes.
inline void Truncate(const std::filesystem::path& source, const std::filesystem::path& out, double share) {
  auto bytes = ReadAll(source);
  bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * share));
  WriteAll(out, bytes);
}

// `source` with every byte from `from` (a share of the size) on replaced by a fixed
// pseudo-random pattern: the container's head survives, its frames are garbage.
inline void Corrupt(const std::filesystem::path& source, const std::filesystem::path& out, double from) {
  auto bytes = ReadAll(source);
  uint32_t x = 2463534242u;
  for (size_t i = static_cast<size_t>(static_cast<double>(bytes.size()) * from); i < bytes.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  WriteAll(out, bytes);
}

}  // namespace testsupport
