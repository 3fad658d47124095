// The version decision: outcome, deletion of the data directory and the texts shown.
#include <gtest/gtest.h>

#include <optional>

#include "hotupdate/VersionDecision.h"

using namespace GameHost::hotupdate;

namespace {

// Runs DecideVersion over a table of server, package and data version texts and checks the
// outcome, the flag for deleting the data directory and the current version shown. The tests
// themselves touch no disk: the texts and the directory's existence are passed in as values. Two
// further tests check the texts for a new package and the file named in the message after a bad
// input.
struct Case {
  const char* name;
  const char* server;
  const char* package;
  const char* data;  // nullptr: no version file in the data directory
  // Separate from data, because a directory can exist without a version file: in the table such a
  // leftover is deleted on Start but kept on ContentUpdate.
  bool dataDirExists;
  VersionOutcome outcome;
  bool deleteData;
  // nullptr skips the check of currentText, for the rows that end in Stop or Failed.
  const char* current;
};

class VersionDecisionTable : public ::testing::TestWithParam<Case> {};

TEST_P(VersionDecisionTable, Decides) {
  const Case& c = GetParam();
  // A null pointer has to become nullopt here, since a string_view must not be built from nullptr.
  VersionInputs in{c.server, c.package, c.data ? std::optional<std::string_view>(c.data) : std::nullopt,
                   c.dataDirExists};
  VersionDecision d = DecideVersion(in);
  EXPECT_EQ(d.outcome, c.outcome);
  EXPECT_EQ(d.deleteDataDirectory, c.deleteData);
  if (c.current) {
    EXPECT_EQ(d.currentText, c.current);
  }
}

using O = VersionOutcome;
// The second number decides on a new package and the third on a content update; a differing first
// number changes nothing. In newerPackageDiscardsData, package 1.21.0 beats data 1.20.9, so the
// data is deleted and 1.21.0 becomes current; server 1.21.2 has the same 21, but its 2 is above 0,
// giving ContentUpdate.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionDecisionTable,
    ::testing::Values(
        Case{"newPackage", "Version=1.21.0", "Version=1.20.5", "Version=1.20.5", true, O::NewPackage, false, "1.20.5"},
        Case{"contentUpdate", "Version=1.20.7", "Version=1.20.3", "Version=1.20.5", true, O::ContentUpdate, false,
             "1.20.5"},
        Case{"current", "Version=1.20.5", "Version=1.20.3", "Version=1.20.5", true, O::Start, false, "1.20.5"},
        Case{"aheadOfServer", "Version=1.20.5", "Version=1.20.3", "Version=1.20.9", true, O::Start, false, "1.20.9"},
        Case{"leftoverDirectoryDeleted", "Version=1.20.3", "Version=1.20.3", nullptr, true, O::Start, true, "1.20.3"},
        Case{"noDirectoryNothingToDelete", "Version=1.20.3", "Version=1.20.3", nullptr, false, O::Start, false,
             "1.20.3"},
        Case{"noDataVersionUpdates", "Version=1.20.7", "Version=1.20.3", nullptr, true, O::ContentUpdate, false,
             "1.20.3"},
        Case{"newerPackageDiscardsData", "Version=1.21.2", "Version=1.21.0", "Version=1.20.9", true,
             O::ContentUpdate, true, "1.21.0"},
        Case{"newerPackageContentNumber", "Version=1.20.6", "Version=1.20.6", "Version=1.20.5", true, O::Start, true,
             "1.20.6"},
        Case{"firstNumberIgnored", "Version=2.20.3", "Version=1.20.3", nullptr, false, O::Start, false, "1.20.3"},
        Case{"numbersNotText", "Version=1.10.0", "Version=1.9.3", nullptr, false, O::NewPackage, false, "1.9.3"},
        Case{"twoPartServerStops", "Version=1.20", "Version=1.20.3", "Version=1.20.3", true, O::Stop, false, nullptr},
        Case{"badServerNumberFails", "Version=1.x.3", "Version=1.20.3", nullptr, false, O::Failed, false, nullptr},
        Case{"badPackageFails", "Version=1.20.3", "Version=1.20", nullptr, false, O::Failed, false, nullptr},
        Case{"unreadableDataVersionIsAbsent", "Version=1.20.3", "Version=1.20.3", "garbage", true, O::Start, true,
             "1.20.3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionDecision, NewPackageBoxGetsCurrentAndServerTexts) {
  VersionDecision d = DecideVersion({"Version=1.21.0", "Version=1.20.5", std::nullopt, false});
  ASSERT_EQ(d.outcome, VersionOutcome::NewPackage);
  EXPECT_EQ(d.currentText, "1.20.5");
  EXPECT_EQ(d.serverText, "1.21.0");
}

TEST(VersionDecision, StopAndFailureSayWhichFile) {
  EXPECT_NE(DecideVersion({"Version=1.20", "Version=1.20.3", std::nullopt, false}).message.find("server version.txt"),
            std::string::npos);
  EXPECT_NE(DecideVersion({"Version=1.20.3", "x", std::nullopt, false}).message.find("package version.txt"),
            std::string::npos);
}

}  // namespace
