// The update's choice of URL list entry: the application's own, then "publish", and how
// a list that cannot give the addresses is refused with the file named.
#include <gtest/gtest.h>

#include <string>

#include "hotupdate/UpdateLists.h"

using namespace GameHost::hotupdate;

namespace {

// Feeds small inline XML lists through ParseUrlConfig and then ApplyUrlConfig, always for the
// package com.demo.app, and checks the UrlList that comes out. The table-driven test covers which
// entry supplies the two addresses, starting from a preset list because ApplyUrlConfig changes its
// argument in place. A separate test covers lists that must raise UpdateInputError, plus an unused
// entry that may be incomplete.
struct UrlCase {
  const char* name;
  const char* xml;
  // Content of the list before the call; a non-empty value shows whether a config with no matching
  // entry leaves it alone.
  UrlList before;
  UrlList expected;
};

class UrlConfigChoice : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlConfigChoice, PicksTheApplicationEntryThenPublish) {
  const UrlCase& c = GetParam();
  UrlList list = c.before;
  ApplyUrlConfig(ParseUrlConfig(c.xml), "com.demo.app", list);
  EXPECT_EQ(list.hotUpdateUrl, c.expected.hotUpdateUrl);
  EXPECT_EQ(list.apkUrl, c.expected.apkUrl);
}

// Both addresses come as a pair from one entry. In emptyApkTakesBothFromPublish the own entry has
// a hotUpdateUrl but an empty apkUrl, so both values come from publish, not just the missing one;
// without a publish entry the own pair stands, empty apkUrl included. Of two own entries the first
// wins, even when publish is listed before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlConfigChoice,
    ::testing::Values(
        UrlCase{"own", R"(<UrlConfig>
          <a packageName="publish" hotUpdateUrl="http://p/" apkUrl="http://p/a.apk"/>
          <b packageName="com.demo.app" hotUpdateUrl="http://own/" apkUrl="http://own/a.apk"/>
          <c packageName="com.demo.app" hotUpdateUrl="http://second/" apkUrl="x"/></UrlConfig>)",
                {}, {"http://own/", "http://own/a.apk"}},
        UrlCase{"caseSensitive", R"(<UrlConfig>
          <b packageName="COM.DEMO.APP" hotUpdateUrl="http://own/" apkUrl="http://own/a.apk"/>
          <a packageName="publish" hotUpdateUrl="http://p/" apkUrl="http://p/a.apk"/></UrlConfig>)",
                {}, {"http://p/", "http://p/a.apk"}},
        UrlCase{"emptyApkTakesBothFromPublish", R"(<UrlConfig>
          <b packageName="com.demo.app" hotUpdateUrl="http://own/" apkUrl=""/>
          <a packageName="publish" hotUpdateUrl="http://p/" apkUrl="http://p/a.apk"/></UrlConfig>)",
                {}, {"http://p/", "http://p/a.apk"}},
        UrlCase{"emptyApkWithoutPublishKeepsOwn", R"(<UrlConfig>
          <b packageName="com.demo.app" hotUpdateUrl="http://own/" apkUrl=""/></UrlConfig>)",
                {}, {"http://own/", ""}},
        UrlCase{"noEntryKeepsEarlierValues", R"(<UrlConfig>
          <b packageName="other" hotUpdateUrl="http://o/" apkUrl="http://o/a.apk"/></UrlConfig>)",
                {"http://old/", "http://old/a.apk"}, {"http://old/", "http://old/a.apk"}},
        UrlCase{"commentsAreIgnored", R"(<UrlConfig><!-- note -->
          <b packageName="com.demo.app" hotUpdateUrl="http://own/" apkUrl="http://own/a.apk"/></UrlConfig>)",
                {}, {"http://own/", "http://own/a.apk"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlConfigErrors, MalformedListsAreRefusedNamingTheFile) {
  const char* bad[] = {
      "",
      "<UrlConfig><a packageName='x'",
      "<Other><a packageName='com.demo.app' hotUpdateUrl='h' apkUrl='a'/></Other>",
      "<UrlConfig>text<a packageName='com.demo.app' hotUpdateUrl='h' apkUrl='a'/></UrlConfig>",
      "<UrlConfig><a hotUpdateUrl='h' apkUrl='a'/></UrlConfig>",
      "<UrlConfig><a packageName='com.demo.app' apkUrl='a'/></UrlConfig>",    // used entry lacks an address
      "<UrlConfig><a packageName='com.demo.app' hotUpdateUrl=''/></UrlConfig>",
  };
  for (const char* xml : bad) {
    UrlList list;
    try {
      ApplyUrlConfig(ParseUrlConfig(xml), "com.demo.app", list);
      // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the remaining
      // lists are still tried.
      ADD_FAILURE() << "accepted: " << xml;
    } catch (const UpdateInputError& e) {
      EXPECT_NE(std::string(e.what()).find("UrlConfig.xml"), std::string::npos) << e.what();
    }
  }
  // An entry that is not used may lack its addresses.
  UrlList list;
  // The entry z has no address at all, yet this call must not throw, since the com.demo.app entry
  // is the one chosen.
  ApplyUrlConfig(ParseUrlConfig("<UrlConfig><z packageName='other'/>"
                                "<a packageName='com.demo.app' hotUpdateUrl='h' apkUrl='a'/></UrlConfig>"),
                 "com.demo.app", list);
  EXPECT_EQ(list.hotUpdateUrl, "h");
}

}  // namespace
