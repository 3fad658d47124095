/*
 * Keeps recent log lines in memory, echoes them to stderr and answers searches over them. Info(),
 * Warning() and Error() all go through Write(), and one mutex guards both the stored lines and the
 * echo switch, so lines from several threads do not mix. Excerpt() stands apart: it touches no
 * shared state and only shortens text.
 */
#include "engine/base/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "engine/base/Utf8Sequence.h"

namespace engine {

namespace {
// The sink keeps at most this many lines so a chatty long run stays bounded.
constexpr size_t kMaxEntries = 100000;
std::mutex g_mutex;
std::vector<LogEntry> g_entries;
bool g_echo = true;

const char* Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "[info] ";
    case LogLevel::Warning: return "[warning] ";
    case LogLevel::Error: return "[error] ";
  }
  return "";
}
}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
  std::lock_guard lock(g_mutex);
  // The length is passed along because a string_view need not end in a null character.
  if (g_echo) std::fprintf(stderr, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
  if (g_entries.size() >= kMaxEntries) g_entries.erase(g_entries.begin(), g_entries.begin() + kMaxEntries / 2);
  g_entries.push_back({level, std::string(text)});
}

// The limit counts bytes of the input; the result can be longer, as an invalid byte takes four
// characters and the closing note is extra.
std::string Log::Excerpt(std::string_view text, size_t limit) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  std::string out;
  out.reserve(std::min(n, limit) + 32);
  size_t i = 0;
  while (i < n && i < limit) {
    const size_t run = utf8::AsciiPrefix(p + i, std::min(n, limit) - i);
    out.append(text.data() + i, run);
    i += run;
    if (i == n || i == limit) break;
    bool valid;
    // Looks at all remaining bytes, not just those up to the limit, so a character that crosses it
    // is still recognised. With limit 4, "abc" and a two-byte character stop at 3, giving "abc...
    // (5 bytes)".
    const size_t length = utf8::SequenceAt(p + i, n - i, valid);
    if (valid && i + length > limit) break;  // a character is never split
    if (valid) {
      out.append(text.data() + i, length);
      i += length;
      continue;
    }
    // Invalid bytes are shown as \xNN, so the line stays valid UTF-8.
    static constexpr char kHex[] = "0123456789ABCDEF";
    // An invalid run, unlike a character, may be cut at the limit.
    for (size_t k = 0; k < length && i < limit; ++k, ++i) {
      out += "\\x";
      out += kHex[p[i] >> 4];
      out += kHex[p[i] & 0xF];
    }
  }
  if (i < n) out += "... (" + std::to_string(n) + " bytes)";
  return out;
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

// Returns a copy, so the caller can go through it while other threads log.
std::vector<LogEntry> Log::Entries() {
  std::lock_guard lock(g_mutex);
  return g_entries;
}

void Log::ClearEntries() {
  std::lock_guard lock(g_mutex);
  g_entries.clear();
}

// Searches only the lines still kept; those dropped by Write() or ClearEntries() are not found.
bool Log::Contains(std::string_view fragment) {
  std::lock_guard lock(g_mutex);
  for (const auto& e : g_entries)
    if (e.text.find(fragment) != std::string::npos) return true;
  return false;
}

bool Log::Contains(LogLevel level, std::string_view fragment) {
  std::lock_guard lock(g_mutex);
  for (const auto& e : g_entries)
    if (e.level == level && e.text.find(fragment) != std::string::npos) return true;
  return false;
}

void Log::SetEchoToStderr(bool echo) {
  std::lock_guard lock(g_mutex);
  g_echo = echo;
}

}  // namespace engine
