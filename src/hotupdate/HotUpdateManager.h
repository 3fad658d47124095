#pragma once
// The hot update driver: at start-up it brings the installed content up to date, then
// opens the `updateFinished` gate and starts the game. Each round of the update is one
// hotupdate::UpdateRound run as one frame task on this component:
//   URL list -> version decision -> file list and scan -> confirmation -> downloads
//     -> finishing step
// and this component shows its outcome on the update screen (HotUpdateUI): the game's
// start, the new-package box, or the failure box, whose retry starts a fresh round.
// Begin and CheckNet stop the running round before they start one, so two rounds never
// run at once.
#include <functional>
#include <memory>

#include "binding/Binding.h"
#include "core/MonoSingleton.h"
#include "engine/frame/FrameTask.h"
#include "hotupdate/UpdateRound.h"

namespace GameHost {

class HotUpdateUI;

class HotUpdateManager : public MonoSingleton<HotUpdateManager> {
 public:
  using GameStarter = std::function<void()>;
  // True while a manager lives whose update is under way (the device bridge is made
  // with it: it drops network-change messages meanwhile).
  static bool UpdateRunning() { return HasInstance() && !Instance()->updateFinished(); }

  // Starts the flow once (the boot calls it when Main starts; Init only binds the screen,
  // so a manager that a script or test made earlier does not run ahead of the boot).
  // `startGame` is called each time a round ends with current content.
  void Begin(GameStarter startGame);

  // A fresh round from the URL list (the scripts, the failure box's retry).
  void CheckNet();
  // The confirmation box's button: starts this round's downloads (once).
  void OnContinueUpdate();
  void ClickContinueUpdate() { OnContinueUpdate(); }
  // A round of the finishing step alone.
  void UpdateComplete();
  void NetworkTest(binding::LuaCallback func);
  void ClosePanel();
  void ClearUpdateCache();
  void RebuildUpdatePackage();

  // False while a content update is under way (scripts may set it too).
  bool updateFinished() const { return updateFinished_; }
  void SetUpdateFinished(bool finished) { updateFinished_ = finished; }
  const std::shared_ptr<HotUpdateUI>& screen() const { return screen_; }
  // The running round, else the last one; null before the first.
  const hotupdate::UpdateRound* round() const { return round_.get(); }

  // `gamehost run --yes`: the confirmation box is answered at once.
  static void SetAutoConfirm(bool yes);

 protected:
  void Init() override;

 private:
  void StartRound(bool compare);
  void StopRound();
  engine::FrameTask RunRound(std::shared_ptr<hotupdate::UpdateRound> round);
  void ShowOutcome(const hotupdate::RoundOutcome& outcome);
  void ShowFailure(const std::string& key);
  engine::FrameTask UpdatePackageForNetworkTest(binding::LuaCallback func);

  bool begun_ = false;
  bool updateFinished_ = true;
  GameStarter startGame_;
  std::shared_ptr<HotUpdateUI> screen_;
  std::shared_ptr<hotupdate::UpdateRound> round_;
  engine::TaskId roundTask_ = 0;
};

// GameHost.HotUpdateManager for the scripts.
void BindHotUpdateManager(lua_State* L);

}  // namespace GameHost
