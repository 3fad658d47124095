#pragma once
// The per-frame looper (LuaLooper, a component) and what it runs each frame
// (FrameCalls): the scripts' global functions
//   FixedUpdate(fixedDeltaTime)   once per fixed step that is due (before Update)
//   Update(deltaTime, unscaledDeltaTime)
//   LateUpdate()
// when the scripts define them; a missing one is skipped without a log line. A script
// error is written to the log, at most one line per frame (later ones in the same frame
// are only counted).
#include <cstdint>
#include <memory>

#include <lua.hpp>

#include "engine/scene/Component.h"

namespace binding {

struct StateToken;

class FrameCalls {
 public:
  explicit FrameCalls(lua_State* L);
  // Starts a frame: the error-log limit counts per frame; references released on other
  // threads are freed.
  void BeginFrame();
  void Update(double deltaTime, double unscaledDeltaTime);
  void LateUpdate();
  void FixedUpdate(double fixedDeltaTime);
  // False once the state has been closed; the calls then do nothing.
  bool Alive() const;
  uint64_t ErrorCount() const { return errors_; }

 private:
  template <class... A>
  void CallGlobal(const char* name, const A&... args);

  std::shared_ptr<StateToken> token_;
  uint64_t frame_ = 0;
  uint64_t loggedFrame_ = UINT64_MAX;
  uint64_t errors_ = 0;
};

// The looper as a component: Update runs the fixed steps that are due (fixed step from
// the setting "fixedDeltaTime", default 0.02 s; at most 5 per frame), then Update;
// LateUpdate runs LateUpdate.
class LuaLooper : public engine::Component {
 public:
  void SetState(lua_State* L);
  void Update() override;
  void LateUpdate() override;
  const FrameCalls* calls() const { return calls_.get(); }

 private:
  std::unique_ptr<FrameCalls> calls_;
  double fixedTime_ = 0;
};

}  // namespace binding
