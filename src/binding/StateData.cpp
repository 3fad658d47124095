/*
 * Ties one StateData to each Lua state through a registry userdata whose finalizer deletes it.
 * Data creates it on first use and makes the calling thread the owner; FindData only looks.
 * References may outlive it through the shared token: the destructor nulls the token's L, after
 * which Unref and DrainPending free nothing.
 */
#include "binding/StateData.h"

#include "binding/ObjectBox.h"
#include "binding/ScriptReader.h"
#include "binding/SlotPool.h"

namespace binding {

namespace {
// Its address is the registry key, so no script string can collide with it; the value is never
// read.
const char kStateKey = 0;

int StateDataGc(lua_State* L) {
  auto* d = static_cast<StateData**>(lua_touserdata(L, 1));
  if (d && *d) {
    // Nulling the slot afterwards makes a later FindData return null instead of a dangling
    // pointer.
    delete *d;
    *d = nullptr;
  }
  return 0;
}
}  // namespace

void StateToken::Unref(int ref) {
  if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
  if (std::this_thread::get_id() == owner) {
    if (L) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    return;
  }
  std::lock_guard<std::mutex> lock(pendingMutex);
  // Registry calls are left to the owner thread, so another thread only queues the number; after
  // the close it is dropped.
  if (L) pendingUnrefs.push_back(ref);
}

void StateToken::DrainPending() {
  std::vector<int> refs;
  {
    std::lock_guard<std::mutex> lock(pendingMutex);
    refs.swap(pendingUnrefs);
  }
  if (!L) return;
  for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

StateData::~StateData() {
  if (slotBlock) detail::LeaveSlotBlock(slotBlock);
  if (token) {
    std::lock_guard<std::mutex> lock(token->pendingMutex);
    token->L = nullptr;
    token->pendingUnrefs.clear();
  }
}

StateData* FindData(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* d = static_cast<StateData**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return d ? *d : nullptr;
}

StateData& Data(lua_State* L) {
  if (StateData* d = FindData(L)) return *d;
  auto* d = new StateData();
  d->token = std::make_shared<StateToken>();
  // The main thread is the one that owns the registry's first thread reference; a state
  // is always set up from its main thread.
  d->token->L = L;
  d->token->owner = std::this_thread::get_id();
  lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
  auto** slot = static_cast<StateData**>(lua_newuserdata(L, sizeof(StateData*)));
  *slot = d;
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, StateDataGc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return *d;
}

bool RunLazy(lua_State* L, std::string_view fullName) {
  StateData& d = Data(L);
  auto it = d.lazy.find(fullName);
  if (it == d.lazy.end()) return false;
  auto registrar = std::move(it->second);
  // Erased before the call, so a nested request for the same name returns false instead of
  // registering twice.
  d.lazy.erase(it);
  registrar(L);
  return true;
}

}  // namespace binding
