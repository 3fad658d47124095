#pragma once
// Trampolines: for each call shape (one bound signature) a fixed set of C functions,
// each finding its Function (or Accessor) in a static slot, so that a one-overload
// closure is called without reading its upvalue (bench_binding: 10-15% on a bound
// call). The closure still holds its target as upvalue, which keeps it alive.
//
// The slots are per state: a state claims one block of every shape's slots at its first
// bound closure and holds it for its lifetime, so states never compete for slots and a
// block is taken and given back without locking. A state without a block (all in use),
// or a shape whose block is full, gets closures that read the upvalue: same behaviour.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <lua.hpp>

namespace binding::detail {

inline constexpr int kSlotBlocks = 2;      // states served at once
inline constexpr int kSlotsPerBlock = 16;  // closures of one shape in one state

// One state's block. It belongs to the pool rather than to the state's bookkeeping:
// lua_close may collect closures after that bookkeeping, so the block goes back to the
// pool once the state is gone and its last slot is released. Touched only by the
// thread that runs the state.
struct SlotBlock {
  int index = 0;
  int slotsTaken = 0;
  bool stateGone = false;
};

// This state's block, claimed on first use; null when none is free or the state's
// trampolines are off (StateData::slotTrampolines).
SlotBlock* StateSlotBlock(lua_State* L);
// The state is gone: its block is free once its slots are.
void LeaveSlotBlock(SlotBlock* block);
void SlotReleased(SlotBlock* block);

// A slot held by one Function or Accessor, given back when its holder is destroyed.
struct SlotLease {
  SlotBlock* block = nullptr;
  int slot = -1;
  void (*release)(SlotBlock*, int) = nullptr;

  SlotLease() = default;
  SlotLease(SlotLease&& o) noexcept : block(std::exchange(o.block, nullptr)), slot(o.slot), release(o.release) {}
  SlotLease& operator=(SlotLease&&) = delete;
  ~SlotLease() {
    if (block) release(block, slot);
  }
};

template <class Inv, class Target>
struct SlotPool {
  static constexpr int kSlots = kSlotBlocks * kSlotsPerBlock;
  static constexpr uint32_t kFull = (1u << kSlotsPerBlock) - 1;
  static inline const Target* targets[kSlots] = {};
  static inline uint32_t used[kSlotBlocks] = {};  // one bit per slot of each block

  template <size_t K>
  static int Trampoline(lua_State* L) {
    return Inv::Run(L, targets[K]);
  }
  template <size_t... K>
  static constexpr std::array<lua_CFunction, kSlots> MakeTable(std::index_sequence<K...>) {
    return {&Trampoline<K>...};
  }
  static constexpr std::array<lua_CFunction, kSlots> kTable = MakeTable(std::make_index_sequence<kSlots>{});

  // The trampoline of a free slot of `block` now holding `target`, or null when the
  // block's slots of this shape are all taken.
  static lua_CFunction Acquire(SlotBlock* block, const Target* target, SlotLease& lease) {
    uint32_t& bits = used[block->index];
    if (bits == kFull) return nullptr;
    const int slot = block->index * kSlotsPerBlock + std::countr_one(bits);
    bits |= 1u << (slot % kSlotsPerBlock);
    targets[slot] = target;
    ++block->slotsTaken;
    lease.block = block;
    lease.slot = slot;
    lease.release = &Release;
    return kTable[slot];
  }
  static void Release(SlotBlock* block, int slot) {
    targets[slot] = nullptr;
    used[block->index] &= ~(1u << (slot % kSlotsPerBlock));
    SlotReleased(block);
  }
};

}  // namespace binding::detail
