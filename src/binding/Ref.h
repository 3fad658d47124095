#pragma once
// References from C++ to Lua values, kept in the registry of their state.
//
//   LuaRef      any value; copies share one registry slot, freed with the last copy or
//               by Release(). Safe to destroy after the state closed, and on any
//               thread (the slot is then freed on the game thread later).
//   LuaTable    a table (with raw, non-raising element access).
//   LuaFunction a persistent function reference (network event handlers): call it any
//               number of times, Release() it when done.
//   LuaCallback a one-shot function: the first call releases it, later calls do nothing
//               and return false (results of loads, requests, tweens).
//
// Calls are protected; a script error becomes binding::ScriptError (see Call.h).
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace binding {

struct StateToken;

// A script error caught at a protected call: the message and the Lua traceback.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(std::string message, std::string traceback)
      : std::runtime_error(std::move(message)), traceback_(std::move(traceback)) {}
  const std::string& Traceback() const { return traceback_; }
  // Message followed by the traceback, as written to the log.
  std::string Describe() const;

 private:
  std::string traceback_;
};

class LuaRef {
 public:
  LuaRef() = default;
  // References the value at `index` (nil or none gives an empty reference).
  static LuaRef FromStack(lua_State* L, int index);

  bool Empty() const;
  explicit operator bool() const { return !Empty(); }
  // The Lua type of the referenced value (LUA_TNIL when empty or closed).
  int Type() const;
  // Pushes the value (nil when empty or the state is gone) onto L's stack.
  void Push(lua_State* L) const;
  // The main state of the referenced value, or null when empty or closed.
  lua_State* State() const;
  // Drops this copy's share; the slot is freed with the last copy.
  void Release();
  // Same registry slot (copies of one reference).
  bool SameAs(const LuaRef& other) const { return cell_ == other.cell_; }

 protected:
  // Frees the slot for every copy (one-shot callbacks after their call).
  void Free();
  struct Cell {
    std::shared_ptr<StateToken> token;
    int ref = LUA_NOREF;
    std::string name;   // for log lines: the dotted name it was found under, if any
    bool oneShot = false;
    ~Cell();
  };
  std::shared_ptr<Cell> cell_;
};

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  static LuaTable FromStack(lua_State* L, int index);  // table or empty
  // Raw element access; T converted with Converter<T> (throws std::runtime_error on a
  // wrong kind). Defined in Call.h.
  template <class T> std::optional<T> Get(std::string_view key) const;
  template <class T> std::optional<T> Get(lua_Integer index) const;
  template <class T> void Set(std::string_view key, const T& value) const;
  template <class T> void Set(lua_Integer index, const T& value) const;
  size_t Length() const;
};

class LuaFunction : public LuaRef {
 public:
  LuaFunction() = default;
  static LuaFunction FromStack(lua_State* L, int index, std::string name = {});  // function or empty
  const std::string& Name() const;
  // Protected call; throws ScriptError. Defined in Call.h.
  template <class R = void, class... A> R Call(const A&... args) const;
  // Protected call; a script error is logged with the function's name; false then (or
  // when empty).
  template <class... A> bool PCall(const A&... args) const;
};

class LuaCallback : public LuaRef {
 public:
  LuaCallback() = default;
  static LuaCallback FromStack(lua_State* L, int index);  // function or empty
  // Calls the function once and releases it; a script error is logged. False when
  // empty, already called or the state is gone.
  template <class... A> bool Invoke(const A&... args);
};

}  // namespace binding
