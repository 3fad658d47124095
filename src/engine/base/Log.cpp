#include "engine/base/Log.h"

#include <cstdio>
#include <mutex>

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
  if (g_echo) std::fprintf(stderr, "%s%.*s\n", Prefix(level), static_cast<int>(text.size()), text.data());
  if (g_entries.size() >= kMaxEntries) g_entries.erase(g_entries.begin(), g_entries.begin() + kMaxEntries / 2);
  g_entries.push_back({level, std::string(text)});
}

std::string Log::Excerpt(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t cut = limit;
  // Step back over continuation bytes so a multi-byte character is not split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

std::vector<LogEntry> Log::Entries() {
  std::lock_guard lock(g_mutex);
  return g_entries;
}

void Log::ClearEntries() {
  std::lock_guard lock(g_mutex);
  g_entries.clear();
}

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
