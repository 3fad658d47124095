#pragma once
// Reading an object template's settings into a component's fields: a setting that is a
// finite number (or a boolean, for a bool field) sets the member; any other keeps its
// default (templates come with content).
#include <algorithm>
#include <cmath>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "engine/scene/GameObject.h"
#include "engine/scene/ObjectTemplate.h"

namespace presentation {

template <class Field>
void Read(const nlohmann::json& settings, const char* name, Field& member) {
  auto it = settings.find(name);
  if (it == settings.end()) return;
  if constexpr (std::is_same_v<Field, bool>) {
    if (it->is_boolean()) member = it->get<bool>();
  } else if (it->is_number() && std::isfinite(it->get<double>())) {
    member = static_cast<Field>(std::clamp(it->get<double>(), -1e9, 1e9));
  }
}

// A component factory that adds a T and hands the settings object to `setup`.
template <class T, class Setup>
engine::ComponentFactory::Make Maker(Setup setup) {
  return [setup](engine::GameObject& go, const nlohmann::json& settings) {
    auto component = go.AddComponent<T>();
    if (component && settings.is_object()) setup(*component, settings);
  };
}

}  // namespace presentation
