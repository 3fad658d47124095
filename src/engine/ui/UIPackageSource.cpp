/*
 * Turns JSON text into a PackageDesc in one walk from the top down and stops at the first fault
 * with a DescriptionError. The small readers give a default for an absent member but fail on one
 * of the wrong type, and carry a `where` text so that the message names the place. Order matters
 * inside a component: its controllers are read before its children, and a child sees just the
 * siblings before it, so references resolve in the same pass. In the result the plain items come
 * first and the components follow.
 */
#include "engine/ui/UIPackageSource.h"

#include <nlohmann/json.hpp>

namespace engine::ui {

namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw DescriptionError("UI package source: " + where + ": " + what);
}

// A member that is present but null fails the type check; it does not count as absent. `required`
// asks for presence only, so an empty text passes.
std::string Str(const json& o, const char* key, const std::string& where, bool required = false) {
  auto it = o.find(key);
  if (it == o.end()) {
    if (required) Fail(where, std::string("\"") + key + "\" is missing");
    return {};
  }
  if (!it->is_string()) Fail(where, std::string("\"") + key + "\" must be a text");
  return it->get<std::string>();
}

double Num(const json& o, const char* key, double fallback, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  if (!it->is_number()) Fail(where, std::string("\"") + key + "\" must be a number");
  return it->get<double>();
}

// Hands out a reference into `o`, or to one shared empty array when the key is absent, so callers
// can loop without a check. The reference must not outlive `o`.
const json& Array(const json& o, const char* key, const std::string& where) {
  static const json empty = json::array();
  auto it = o.find(key);
  if (it == o.end()) return empty;
  if (!it->is_array()) Fail(where, std::string("\"") + key + "\" must be an array");
  return *it;
}

// Tries the values 0 to N-1 in turn, so the enumerators must run without gaps from 0 and N must be
// their count.
template <class Kind, int N>
Kind KindByName(const std::string& name, const char* (*nameOf)(Kind), const std::string& where) {
  for (int i = 0; i < N; ++i)
    if (name == nameOf(static_cast<Kind>(i))) return static_cast<Kind>(i);
  Fail(where, "unknown kind \"" + name + "\"");
}

ObjectDesc ParseChild(const json& c, const std::vector<ObjectDesc>& before, const ComponentDesc& component,
                      const std::string& where) {
  if (!c.is_object()) Fail(where, "a child must be an object");
  ObjectDesc o;
  o.kind = KindByName<ObjectKind, kObjectKindCount>(Str(c, "type", where, true), ObjectKindName, where);
  o.name = Str(c, "name", where, true);
  const std::string at = where + " \"" + o.name + "\"";
  o.x = static_cast<float>(Num(c, "x", 0, at));
  o.y = static_cast<float>(Num(c, "y", 0, at));
  o.width = static_cast<float>(Num(c, "width", 0, at));
  o.height = static_cast<float>(Num(c, "height", 0, at));
  if (auto v = c.find("visible"); v != c.end()) {
    if (!v->is_boolean()) Fail(at, "\"visible\" must be true or false");
    o.visible = v->get<bool>();
  }
  // A present "title" wins even when it is empty: "title": "" beside "text": "Go" gives an empty
  // text.
  o.text = c.contains("title") ? Str(c, "title", at) : Str(c, "text", at);
  o.value = Num(c, "value", 0, at);
  o.max = Num(c, "max", 100, at);
  o.src = Str(c, "src", at);
  if (std::string group = Str(c, "group", at); !group.empty()) {
    // The index into `before` is also the final child index, since children are appended in source
    // order. The loop runs on after a match, so of several earlier groups with this name the last
    // one is taken; a sibling of another kind is passed over.
    for (size_t i = 0; i < before.size(); ++i)
      if (before[i].name == group && before[i].kind == ObjectKind::Group) o.group = static_cast<uint16_t>(i);
    if (o.group == kNoGroup) Fail(at, "no group \"" + group + "\" before it");
  }
  if (auto s = c.find("showOn"); s != c.end()) {
    if (!s->is_object()) Fail(at, "\"showOn\" must be an object");
    o.gearController = Str(*s, "controller", at + " showOn", true);
    const ControllerDesc* controller = nullptr;
    for (auto& cd : component.controllers)
      if (cd.name == o.gearController) controller = &cd;
    if (!controller) Fail(at, "no controller \"" + o.gearController + "\"");
    for (const json& p : Array(*s, "pages", at)) {
      // The unsigned test comes first and turns away -1 and 1.0 before the conversion. A
      // controller with three pages accepts 0, 1 and 2. With no "pages" member the list just stays
      // empty.
      if (!p.is_number_unsigned() || p.get<uint64_t>() >= controller->pages.size())
        Fail(at, "\"showOn\" pages must be page numbers of the controller");
      o.gearPages.push_back(static_cast<uint16_t>(p.get<uint64_t>()));
    }
  }
  return o;
}

}  // namespace

PackageDesc ParseUIPackageSource(std::string_view text) {
  // The last argument turns off the library's own exceptions: malformed text yields a discarded
  // value, so callers meet DescriptionError here too.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw DescriptionError("UI package source is not a JSON object");
  PackageDesc desc;
  desc.name = Str(doc, "name", "package", true);
  for (const json& i : Array(doc, "items", "package")) {
    if (!i.is_object()) Fail("items", "an item must be an object");
    ItemDesc item;
    item.name = Str(i, "name", "items", true);
    item.kind = KindByName<ItemKind, kItemKindCount>(Str(i, "kind", "item \"" + item.name + "\"", true), ItemKindName,
                                                      "item \"" + item.name + "\"");
    // The name lookup knows the component kind, but an entry of this list carries no size,
    // controllers or children, so it is refused.
    if (item.kind == ItemKind::Component) Fail("item \"" + item.name + "\"", "components go under \"components\"");
    desc.items.push_back(std::move(item));
  }
  for (const json& c : Array(doc, "components", "package")) {
    if (!c.is_object()) Fail("components", "a component must be an object");
    ItemDesc item;
    item.kind = ItemKind::Component;
    item.name = Str(c, "name", "components", true);
    const std::string where = "component \"" + item.name + "\"";
    item.component.width = static_cast<float>(Num(c, "width", 0, where));
    item.component.height = static_cast<float>(Num(c, "height", 0, where));
    for (const json& cd : Array(c, "controllers", where)) {
      if (!cd.is_object()) Fail(where, "a controller must be an object");
      ControllerDesc controller;
      controller.name = Str(cd, "name", where + " controller", true);
      for (const json& p : Array(cd, "pages", where)) {
        if (!p.is_string()) Fail(where, "page names must be texts");
        controller.pages.push_back(p.get<std::string>());
      }
      item.component.controllers.push_back(std::move(controller));
    }
    // ParseChild has returned before push_back can move the vector, so its reference to the same
    // list stays valid during the call. The third child sees two siblings.
    for (const json& child : Array(c, "children", where))
      item.component.children.push_back(ParseChild(child, item.component.children, item.component, where));
    desc.items.push_back(std::move(item));
  }
  return desc;
}

std::string CompileUIPackageSource(std::string_view json) {
  return WritePackageDescription(ParseUIPackageSource(json));
}

}  // namespace engine::ui
