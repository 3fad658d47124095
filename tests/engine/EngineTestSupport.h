#pragma once
// Shared pieces of the engine tests: a fixture that resets the engine around each test
// and a component that records its lifecycle calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/scene/GameObject.h"
#include "engine/base/Log.h"

namespace enginetest {

inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

class Recorder : public engine::Component {
 public:
  explicit Recorder(std::string tag = "") : tag_(std::move(tag)) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationFocus(bool f) override { Note(f ? "Focus(true)" : "Focus(false)"); }
  void OnApplicationPause(bool p) override { Note(p ? "Pause(true)" : "Pause(false)"); }

 protected:
  void Note(const char* what) { Calls().push_back((tag_.empty() ? GetName() : tag_) + ":" + what); }
  std::string tag_;
};

// A fresh directory under the system temp folder, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gh-engine-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::ClearEntries();
    engine::Log::SetEchoToStderr(false);
    Calls().clear();
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::SetEchoToStderr(true);
  }
  engine::Engine& eng() { return engine::Engine::Instance(); }
  // Calls recorded since the last Take, then cleared.
  std::vector<std::string> Take() {
    auto out = Calls();
    Calls().clear();
    return out;
  }
};

}  // namespace enginetest
