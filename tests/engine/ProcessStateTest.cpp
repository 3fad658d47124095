// The owner of the process state: pieces made on first use, returned to fresh by one
// reset, newest first, at the same address.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/base/ProcessState.h"

namespace engine {
namespace {

std::vector<std::string>& ResetLog() {
  static std::vector<std::string> log;  // test scratch
  return log;
}

// A plain piece: made anew by the reset.
struct Plain {
  int count = 7;
  std::vector<int> items;
};

// A piece that cannot be moved (it holds a lock): made anew in place.
struct Unmovable {
  std::mutex mutex;
  int count = 3;
};

// A piece with its own reset, which the owner calls.
struct WithReset {
  int count = 1;
  void Reset() {
    ResetLog().push_back("WithReset");
    count = 1;
  }
};

struct Later {
  bool used = false;
  void Reset() {
    ResetLog().push_back("Later");
    used = false;
  }
};

// The old content of a plain piece is destroyed after the piece is fresh again.
struct Watcher;
struct Watched {
  std::vector<std::shared_ptr<Watcher>> watchers;
};
struct Watcher {
  ~Watcher();
};
std::vector<size_t> g_seenSizes;  // test scratch
Watcher::~Watcher() { g_seenSizes.push_back(ProcessState::Get<Watched>().watchers.size()); }

TEST(ProcessStateTest, ResetMakesEveryPieceFreshAtTheSameAddress) {
  Plain& plain = ProcessState::Get<Plain>();
  Unmovable& unmovable = ProcessState::Get<Unmovable>();
  WithReset& withReset = ProcessState::Get<WithReset>();
  for (int round = 0; round < 2; ++round) {  // after use, and used again after a reset
    plain.count = 99;
    plain.items = {1, 2, 3};
    unmovable.count = 42;
    withReset.count = 5;
    ProcessState::Reset();
    EXPECT_EQ(&ProcessState::Get<Plain>(), &plain);
    EXPECT_EQ(&ProcessState::Get<Unmovable>(), &unmovable);
    EXPECT_EQ(&ProcessState::Get<WithReset>(), &withReset);
    EXPECT_EQ(plain.count, 7);
    EXPECT_TRUE(plain.items.empty());
    EXPECT_EQ(unmovable.count, 3);
    EXPECT_EQ(withReset.count, 1);
  }
  ProcessState::Reset();  // twice in a row: still fresh
  EXPECT_EQ(plain.count, 7);
  EXPECT_EQ(unmovable.count, 3);
}

TEST(ProcessStateTest, PiecesAreResetNewestFirst) {
  ProcessState::Get<WithReset>();
  ProcessState::Get<Later>().used = true;
  ResetLog().clear();
  ProcessState::Reset();
  std::vector<std::string> order;
  for (auto& name : ResetLog())
    if (name == "WithReset" || name == "Later") order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"Later", "WithReset"}));
  EXPECT_FALSE(ProcessState::Get<Later>().used);
}

TEST(ProcessStateTest, OldContentIsDestroyedAfterThePieceIsFresh) {
  ProcessState::Get<Watched>().watchers = {std::make_shared<Watcher>(), std::make_shared<Watcher>()};
  g_seenSizes.clear();
  ProcessState::Reset();
  EXPECT_EQ(g_seenSizes, (std::vector<size_t>{0, 0}));
}

TEST(ProcessStateTest, EachPieceIsMadeOnceAndListedByName) {
  ProcessState::Get<Plain>();
  ProcessState::Get<Plain>();
  int listed = 0;
  for (const char* name : ProcessState::PieceNames())
    if (std::string(name) == typeid(Plain).name()) ++listed;
  EXPECT_EQ(listed, 1);
}

}  // namespace
}  // namespace engine
