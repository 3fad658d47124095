#pragma once
// Key state of the headless engine, driven by events the executable injects (its event
// replay) or tests. Key names are free text ("space", "escape", "a"), compared as given.
// GetKeyDown/GetKeyUp hold from the change until the end of that frame (a change
// injected between frames counts for the next one).
#include <string>

namespace engine {

class Input {
 public:
  static bool GetKey(const std::string& name);
  static bool GetKeyDown(const std::string& name);
  static bool GetKeyUp(const std::string& name);
  static bool anyKey();
  // A key went down or up; repeated downs of a held key are no new edge.
  static void InjectKey(const std::string& name, bool down);

 private:
  friend class Engine;
  static void EndFrame();  // edges last until the end of the frame
};

}  // namespace engine
