/*
 * Checks how the network state and the test-device answer follow from the device profile and the
 * settings. Both stores are static and shared between tests, so each test clears what it uses
 * before and after its checks.
 */
#include <gtest/gtest.h>

#include "engine/platform/DeviceProfile.h"
#include "engine/base/Settings.h"
#include "util/Util.h"

namespace GameHost {
namespace {

TEST(UtilNetwork, StateFollowsTheDeviceProfile) {
  struct Case {
    const char* type;  // nullptr: key absent
    bool available, wifi, carrier;
  };
  // An absent key is treated like wifi; "none" is what makes the network unavailable.
  const Case cases[] = {{nullptr, true, true, false},
                        {"wifi", true, true, false},
                        {"mobile", true, false, true},
                        {"none", false, false, false}};
  for (const Case& c : cases) {
    // Removes the previous row's value, so that a row without a type really sees an absent key.
    engine::DeviceProfile::Clear();
    if (c.type) engine::DeviceProfile::SetValue("networkType", c.type);
    EXPECT_EQ(Util::NetAvailable(), c.available) << (c.type ? c.type : "absent");
    EXPECT_EQ(Util::IsWifi(), c.wifi);
    EXPECT_EQ(Util::IsNet(), c.carrier);
  }
  engine::DeviceProfile::Clear();
}

TEST(UtilNetwork, TestDeviceMatchesTheSetting) {
  const char* id = "0123456789abcdef0123456789abcdef";
  engine::Settings::Clear();
  engine::DeviceProfile::Clear();
  EXPECT_FALSE(Util::IsWithinDomain());  // no setting, no device id
  engine::DeviceProfile::SetValue("deviceUniqueIdentifier", id);
  EXPECT_FALSE(Util::IsWithinDomain());
  engine::Settings::SetValue("testDeviceId", id);
  EXPECT_TRUE(Util::IsWithinDomain());
  // The same id in capitals does not match: the comparison is case-sensitive.
  engine::DeviceProfile::SetValue("deviceUniqueIdentifier", "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_FALSE(Util::IsWithinDomain());
  engine::Settings::Clear();
  engine::DeviceProfile::Clear();
}

}  // namespace
}  // namespace GameHost
