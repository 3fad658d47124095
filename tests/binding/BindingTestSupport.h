#pragma once
// A Lua state per test, with the engine log captured.
#include <gtest/gtest.h>

#include <string>

#include "binding/Binding.h"
#include "engine/base/Log.h"

namespace bindingtest {

class LuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::ClearEntries();
    engine::Log::SetEchoToStderr(false);
  }
  void TearDown() override { engine::Log::SetEchoToStderr(true); }

  // Runs `code`; the script error's message, or "" when it ran.
  std::string Error(const std::string& code) {
    try {
      lua.DoString(code);
      return "";
    } catch (const binding::ScriptError& e) {
      return e.what();
    }
  }
  template <class T>
  T Eval(const std::string& code) {
    return lua.DoString<T>(code);
  }
  // Evaluates `expr` and gives tostring of its value.
  std::string Str(const std::string& expr) { return Eval<std::string>("return tostring(" + expr + ")"); }

  binding::LuaState lua;
};

}  // namespace bindingtest

// Expects `text` to contain `fragment`.
#define EXPECT_CONTAINS(text, fragment) EXPECT_NE(std::string(text).find(fragment), std::string::npos) << (text)
