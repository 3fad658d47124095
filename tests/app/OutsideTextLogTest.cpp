// Texts from outside (the events file, the Java side's messages) reach the log cut to an
// excerpt with their byte count and with bytes that are not UTF-8 escaped, however long
// they are.
#include <gtest/gtest.h>

#include "support/HostFixture.h"

#include <functional>
#include <string>

#include "app/EventReplay.h"
#include "engine/scene/SendMessage.h"

namespace {

class OutsideTextLogTest : public testsupport::HostFixture {};

TEST_F(OutsideTextLogTest, LongOutsideTextsAreLoggedAsExcerpts) {
  WriteScript("Main.lua", "function Main() end\n");
  Boot();
  const std::string big = std::string(1 << 20, 'x') + "\xFF";
  const std::string count = "(" + std::to_string(big.size()) + " bytes)";
  const struct {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"a click on a path", [&] { app::PressButton(big); }},
      {"a message to no object", [&] { engine::SendMessage(big, "Method", ""); }},
      {"a message to no method", [&] { engine::SendMessage("InteractManager", big, ""); }},
      {"a network-change message", [&] { engine::SendMessage("InteractManager", "NetConnectStateCallBack", big); }},
  };
  for (const auto& c : cases) {
    engine::Log::ClearEntries();
    c.act();
    RunFrames(1);
    const auto entries = engine::Log::Entries();
    ASSERT_FALSE(entries.empty()) << c.what;
    bool cut = false;
    for (const auto& e : entries) {
      EXPECT_LT(e.text.size(), 3 * engine::Log::kExcerptBytes) << c.what << ": " << e.text.substr(0, 200);
      EXPECT_EQ(e.text.find('\xFF'), std::string::npos) << c.what;
      cut = cut || e.text.find(count) != std::string::npos;
    }
    EXPECT_TRUE(cut) << c.what << ": no line names the text's size";
  }
}

}  // namespace
