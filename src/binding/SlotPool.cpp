/*
 * Hands out the slot blocks to states through an atomic bit mask. A block's bit is cleared once
 * its state is gone and its last slot is released, whichever comes second.
 */
#include "binding/SlotPool.h"

#include <atomic>

#include "binding/StateData.h"

namespace binding::detail {

namespace {

constexpr uint32_t kAllBlocks = (1u << kSlotBlocks) - 1;
std::atomic<uint32_t> g_claimed{0};  // states may live on different threads
SlotBlock g_blocks[kSlotBlocks];

SlotBlock* ClaimSlotBlock() {
  uint32_t bits = g_claimed.load(std::memory_order_acquire);
  while (bits != kAllBlocks) {
    // The lowest clear bit: mask 01 gives block 1. A failed exchange reloads bits, so the loop
    // picks again.
    const int k = std::countr_one(bits);
    if (g_claimed.compare_exchange_weak(bits, bits | (1u << k), std::memory_order_acq_rel)) {
      g_blocks[k] = SlotBlock{k, 0, false};
      return &g_blocks[k];
    }
  }
  return nullptr;
}

void FreeIfDone(SlotBlock* block) {
  if (block->stateGone && block->slotsTaken == 0)
    g_claimed.fetch_and(~(1u << block->index), std::memory_order_release);
}

}  // namespace

SlotBlock* StateSlotBlock(lua_State* L) {
  StateData& d = Data(L);
  if (!d.slotTrampolines) return nullptr;
  if (!d.slotBlockClaimed) {
    d.slotBlock = ClaimSlotBlock();
    // Set even when the claim gave null, so the state does not try again.
    d.slotBlockClaimed = true;
  }
  return d.slotBlock;
}

void LeaveSlotBlock(SlotBlock* block) {
  block->stateGone = true;
  FreeIfDone(block);
}

void SlotReleased(SlotBlock* block) {
  --block->slotsTaken;
  FreeIfDone(block);
}

}  // namespace binding::detail
