#include "script/DebugConsole.h"

#include <cstdio>
#include <stdexcept>

#include "binding/Binding.h"
#include "engine/base/AsciiText.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "script/LuaManager.h"

namespace GameHost {

namespace {

// A Lua string literal holding exactly `text`: the command reaches the scripts as data,
// whatever quotes, brackets or backslashes it holds.
std::string QuotedLiteral(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03u", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool DebugConsole::Enabled() { return engine::Settings::GetBool(kSetting, false); }

void DebugConsole::Init() {
  RegisterMessageHandler("RunCommand", [this](const std::string& arg) { RunCommand(arg); });
  RegisterMessageHandler("SwitchConsole", [this](const std::string&) { SwitchConsole(); });
}

std::string DebugConsole::ScriptText(std::string_view command) {
  if (command.starts_with('\'')) return "print(tostringex(" + std::string(command.substr(1)) + "))";
  return "ExecuteConsoleCmd(" + QuotedLiteral(command) + ")";
}

// Lua prefixes an error raised at a known place with "chunk:line: ".
std::string DebugConsole::ErrorSource(std::string_view message) {
  // The name of a chunk run from text may hold colons itself: [string "..."].
  size_t from = 0;
  if (message.starts_with("[string \"")) {
    const size_t close = message.find("\"]:");
    if (close != std::string_view::npos) from = close + 2;
  }
  for (size_t colon = message.find(':', from); colon != std::string_view::npos; colon = message.find(':', colon + 1)) {
    size_t end = colon + 1;
    while (end < message.size() && IsDigit(message[end])) ++end;
    if (end > colon + 1 && message.substr(end).starts_with(": ")) {
      const std::string_view where = message.substr(0, end + 2);  // the prefix as Lua wrote it
      if (where.size() >= 2) return std::string(where.substr(0, where.size() - 2));
    }
  }
  return "<no source>";
}

void DebugConsole::RunCommand(const std::string& code) {
  try {
    if (code.size() > kMaxCommandBytes)
      throw std::runtime_error(engine::Format("console command of {0} bytes refused: the limit is {1} bytes",
                                              code.size(), kMaxCommandBytes));
    // The composite-format step with no arguments: "{{" and "}}" become single braces,
    // a lone brace fails and nothing runs.
    const std::string text = engine::Format(ScriptText(engine::AsciiTrim(code)));
    if (!LuaManager::HasInstance()) throw std::runtime_error("the Lua host has no state");
    LuaManager::Instance()->DoString(text);
  } catch (const binding::ScriptError& e) {
    engine::Log::Error(engine::Format("{0}\nLua (at {2})", e.what(), "", ErrorSource(e.what())));
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
  }
}

void DebugConsole::SwitchConsole() { RunCommand("DebugSwitchConsole()"); }

}  // namespace GameHost
