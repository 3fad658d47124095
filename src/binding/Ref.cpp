/*
 * Holds Lua values from C++ by giving them registry slots. FromStack takes a slot and wraps it in
 * a Cell shared by the copies; when the last copy goes, the Cell gives the slot back through the
 * state's token. The accessors check the token's L before touching the registry, so a reference
 * held after its state is gone reads as empty.
 */
#include "binding/Ref.h"

#include "binding/StateData.h"

namespace binding {

std::string ScriptError::Describe() const {
  if (traceback_.empty()) return what();
  return std::string(what()) + "\n" + traceback_;
}

LuaRef::Cell::~Cell() {
  if (token) token->Unref(ref);
}

LuaRef LuaRef::FromStack(lua_State* L, int index) {
  LuaRef r;
  if (lua_isnoneornil(L, index)) return r;
  StateData& d = Data(L);
  d.token->DrainPending();
  // luaL_ref pops what it stores, so a copy is pushed and the caller's stack stays as it was.
  lua_pushvalue(L, index);
  r.cell_ = std::make_shared<Cell>();
  r.cell_->token = d.token;
  r.cell_->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return r;
}

bool LuaRef::Empty() const { return !cell_ || cell_->ref == LUA_NOREF || !cell_->token->L; }

lua_State* LuaRef::State() const { return Empty() ? nullptr : cell_->token->L; }

int LuaRef::Type() const {
  lua_State* L = State();
  if (!L) return LUA_TNIL;
  lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
  int t = lua_type(L, -1);
  lua_pop(L, 1);
  return t;
}

void LuaRef::Push(lua_State* L) const {
  if (Empty()) {
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
}

void LuaRef::Release() { cell_.reset(); }

void LuaRef::Free() {
  if (!cell_) return;
  cell_->token->Unref(cell_->ref);
  // The cell is shared, so this turns the other copies empty too, whereas Release only drops one
  // share.
  cell_->ref = LUA_NOREF;
  cell_.reset();
}

LuaTable LuaTable::FromStack(lua_State* L, int index) {
  LuaTable t;
  if (lua_type(L, index) == LUA_TTABLE) static_cast<LuaRef&>(t) = LuaRef::FromStack(L, index);
  return t;
}

size_t LuaTable::Length() const {
  lua_State* L = State();
  if (!L) return 0;
  Push(L);
  // lua_objlen ignores any __len metamethod, so no script code runs here.
  size_t n = lua_objlen(L, -1);
  lua_pop(L, 1);
  return n;
}

LuaFunction LuaFunction::FromStack(lua_State* L, int index, std::string name) {
  LuaFunction f;
  if (lua_type(L, index) == LUA_TFUNCTION) {
    static_cast<LuaRef&>(f) = LuaRef::FromStack(L, index);
    f.cell_->name = std::move(name);
  }
  return f;
}

const std::string& LuaFunction::Name() const {
  static const std::string kNone;
  return cell_ ? cell_->name : kNone;
}

LuaCallback LuaCallback::FromStack(lua_State* L, int index) {
  LuaCallback f;
  if (lua_type(L, index) == LUA_TFUNCTION) {
    static_cast<LuaRef&>(f) = LuaRef::FromStack(L, index);
    f.cell_->oneShot = true;
  }
  return f;
}

}  // namespace binding
