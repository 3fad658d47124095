#include "engine/frame/Input.h"

#include <set>

namespace engine {

namespace {
struct InputState {
  std::set<std::string> held;
  std::set<std::string> wentDown;
  std::set<std::string> wentUp;
};
InputState g_input;
}  // namespace

bool Input::GetKey(const std::string& name) { return g_input.held.count(name) > 0; }
bool Input::GetKeyDown(const std::string& name) { return g_input.wentDown.count(name) > 0; }
bool Input::GetKeyUp(const std::string& name) { return g_input.wentUp.count(name) > 0; }
bool Input::anyKey() { return !g_input.held.empty(); }

void Input::InjectKey(const std::string& name, bool down) {
  if (down) {
    if (g_input.held.insert(name).second) g_input.wentDown.insert(name);
  } else if (g_input.held.erase(name) > 0) {
    g_input.wentUp.insert(name);
  }
}

void Input::EndFrame() {
  g_input.wentDown.clear();
  g_input.wentUp.clear();
}

void Input::Reset() { g_input = InputState{}; }

}  // namespace engine
