#pragma once
// The publisher SDK as the Java-side substitute's activity offers it (android platform).
// Every SDK method is a method of kActivityClass taking Java strings:
//
//   posted (the caller goes through "runOnUiThread"; called anywhere but the UI thread
//   they throw CalledFromWrongThreadException):
//     Login QQLogin WxLogin Logout Quit AccountCenter SwitchAccount ShowHelpPage
//     QuitGame LevelUpReport                       no arguments
//     Pay CreateRoleReport LoginReport ShowWebView  one text
//     Helper EventReport Start GetChannelExtInfo    three texts
//     ShowPermissionTip                             two texts
//   direct (answer at once, on the calling thread):
//     GetDeviceInfo                                 no argument or one text
//     GetProperties                                 one property name
// Another argument count or kind throws java.lang.NoSuchMethodError.
//
// Answers go to the scene object kCallbackObject through JavaMessages:
//   Login, QQLogin, WxLogin -> "LoginCallBack"    Pay -> "PayCallBack"
//   Logout -> "LogoutCallBack"   Quit -> "QuitCallBack"   EventReport -> "EventReportCallBack"
//   Start, GetChannelExtInfo -> the callback name passed last; ShowPermissionTip -> the
//   callback name passed second. The other posted methods never answer.
//
// A scenario (SetScenario, `gamehost run --sdk FILE`) says what the SDK answers:
//   {"answers": {"<method>": [answer, ...], ...},
//    "properties": {"<property>": "text" | null, ...},
//    "deviceInfo": "text"}
// answer: {"answer": "success" | "failure" | "cancel" | "raw" | "none",
//          "payload": {...} | "text", "delay": frames}
// Each call of a method takes that method's next answer; when they are used up, or
// without a scenario, the default answer applies: success after kDefaultDelayFrames for
// every method that answers, except EventReport (no answer). A success, failure or cancel
// sends the SDK's payload for that outcome (login, payment, or a status object); the
// members of an object "payload" replace the members of the same name, in place, and
// the others are appended in the scenario's order. A raw answer sends the text "payload"
// as it is. A property given as null makes GetProperties throw. Login tokens are made up
// afresh for each login (unless the scenario gives one) and never logged.
#include <filesystem>

#include <nlohmann/json.hpp>

namespace engine::java {

class SdkActivity {
 public:
  static constexpr const char* kCallbackObject = "HarborSdk";
  static constexpr int kDefaultDelayFrames = 2;

  // Adds the SDK methods to the activity (once; kept across resets).
  static void InstallJavaClasses();
  // Validates and takes a scenario; throws std::runtime_error naming the offending
  // entry, leaving the previous scenario in place.
  static void SetScenario(const nlohmann::ordered_json& doc);
  static void LoadScenario(const std::filesystem::path& file);
  // Back to the default answers (also on engine reset).
  static void ClearScenario();
};

}  // namespace engine::java
