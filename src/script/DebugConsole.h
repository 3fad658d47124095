#pragma once
// Developer commands run as script text. Reached from outside the host through the
// send-message facility: the object "DebugConsole", methods "RunCommand" (the command as
// the argument) and "SwitchConsole". The boot creates it only while the setting
// `debugConsole` is on; otherwise there is no object to reach.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/MonoSingleton.h"

namespace GameHost {

class DebugConsole : public MonoSingleton<DebugConsole> {
 public:
  // The setting that lets the console exist (default off).
  static constexpr const char* kSetting = "debugConsole";
  static bool Enabled();
  // Longest command run; a longer one is refused with an error in the log.
  static constexpr size_t kMaxCommandBytes = 64 * 1024;

  // Runs one command. "'expr" prints tostringex(expr); anything else reaches the
  // scripts' ExecuteConsoleCmd as a string with the command's exact text. Failures are
  // logged, never raised.
  void RunCommand(const std::string& code);
  void SwitchConsole();

  // The script text of a trimmed command, before the format step.
  static std::string ScriptText(std::string_view command);
  // The location a Lua error message begins with ("chunk:line"), or "<no source>".
  static std::string ErrorSource(std::string_view message);

 protected:
  void Init() override;
};

}  // namespace GameHost
