/*
 * Checks that a MessageBatch returns its bodies unchanged and in order, and that batches of one
 * MessageBatchPool pass storage on. The pool tests destroy batches, take new ones from the same
 * pool and detect reuse by address or by HeapBytes().
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/MessageBatch.h"

using GameHost::MessageBatch;
using GameHost::MessageBatchPool;
using Bytes = std::vector<uint8_t>;

TEST(MessageBatchTest, BodiesComeOutAsAddedEmptyOnesIncluded) {
  // An empty body must still take up an index, or the bodies after it would shift.
  const std::vector<Bytes> bodies{{1, 2, 3}, {}, {4}, {}, Bytes(300, 7)};
  MessageBatch batch(bodies);
  ASSERT_EQ(batch.Count(), bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    const auto body = batch.Body(i);
    EXPECT_EQ(Bytes(body.begin(), body.end()), bodies[i]) << i;
  }
}

// A released batch leaves its storage to the next one taken from the same pool (no
// allocation, no page faults per read); a block too large to keep is freed.
TEST(MessageBatchTest, ReleasedStorageServesTheNextBatchOfItsPool) {
  auto pool = std::make_shared<MessageBatchPool>();
  struct Case {
    size_t bytes;
    bool kept;
  };
  for (const Case c : {Case{65536, true}, Case{MessageBatchPool::kMaxKeptBytes + 1, false}}) {
    SCOPED_TRACE(c.bytes);
    const uint8_t* first = nullptr;
    {
      MessageBatch batch(pool);
      batch.Add(Bytes(c.bytes, 1));
      // The address is only compared later, never read through, since its batch is gone by then.
      first = batch.Body(0).data();
    }
    MessageBatch next(pool);
    next.Add(Bytes(10, 2));
    EXPECT_EQ(next.Body(0).data() == first, c.kept);
    EXPECT_EQ(Bytes(next.Body(0).begin(), next.Body(0).end()), Bytes(10, 2));
  }
}

TEST(MessageBatchTest, APoolKeepsOnlyAFewBlocks) {
  auto pool = std::make_shared<MessageBatchPool>();
  {
    std::vector<MessageBatch> batches;
    // All these batches are alive together, so none can reuse another's block, and the pool is
    // offered three more than it keeps.
    for (size_t i = 0; i < MessageBatchPool::kKept + 3; ++i) {
      batches.emplace_back(pool);
      batches.back().Add(Bytes(1000, 1));
    }
  }
  size_t reused = 0;
  std::vector<MessageBatch> again;
  for (size_t i = 0; i < MessageBatchPool::kKept + 3; ++i) {
    again.emplace_back(pool);
    // Nothing has been added yet, so heap bytes here can only come from the pool.
    reused += again.back().HeapBytes() > 0;
  }
  EXPECT_EQ(reused, MessageBatchPool::kKept);
}
