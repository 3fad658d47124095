#pragma once
// Inside a catch (...) block: whether the exception being handled is not a C++ one.
// A Lua error raised while C++ frames sit between it and its protected call crosses
// them as LuaJIT's own (foreign) exception; a handler that swallows it leaves the error
// message on the Lua stack and keeps it from the script's pcall, so such handlers
// rethrow it (`if (engine::IsForeignException()) throw;`).
#include <exception>

namespace engine {

// std::current_exception() holds no foreign exception: it is empty exactly for those.
inline bool IsForeignException() { return !std::current_exception(); }

}  // namespace engine
