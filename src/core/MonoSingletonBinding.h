#pragma once
// The singleton base class of a manager, as the scripts see it.
#include <string>
#include <typeinfo>

#include <lua.hpp>

#include "binding/Binding.h"
#include "core/MonoSingleton.h"

namespace GameHost {

// "MonoSingleton_" + the manager's namespace-qualified name with "." as "_".
template <class T>
void BindSingletonBase(lua_State* L) {
  using Base = MonoSingleton<T>;
  const std::string name = "MonoSingleton_GameHost_" + engine::ShortTypeName(typeid(T));
  binding::Class<Base>(L, name)
      .StaticProperty("Instance", [] { return T::Instance(); })
      .Method("Startup", &Base::Startup)
      .Method("DestroySelf", &Base::DestroySelf)
      .Method("Dispose", &Base::Dispose);
}

}  // namespace GameHost
