#include "engine/frame/Input.h"

#include <set>
#include "engine/base/ProcessState.h"

namespace engine {

namespace {
struct InputState {
  std::set<std::string> held;
  std::set<std::string> wentDown;
  std::set<std::string> wentUp;
};
InputState& TheInput() { return ProcessState::Get<InputState>(); }
}  // namespace

bool Input::GetKey(const std::string& name) { return TheInput().held.count(name) > 0; }
bool Input::GetKeyDown(const std::string& name) { return TheInput().wentDown.count(name) > 0; }
bool Input::GetKeyUp(const std::string& name) { return TheInput().wentUp.count(name) > 0; }
bool Input::anyKey() { return !TheInput().held.empty(); }

void Input::InjectKey(const std::string& name, bool down) {
  if (down) {
    if (TheInput().held.insert(name).second) TheInput().wentDown.insert(name);
  } else if (TheInput().held.erase(name) > 0) {
    TheInput().wentUp.insert(name);
  }
}

void Input::EndFrame() {
  TheInput().wentDown.clear();
  TheInput().wentUp.clear();
}

}  // namespace engine
