#pragma once
// GameObjectRef: authored scene objects found by name. nameList[i] names objList[i];
// the map is built when the component is created and again whenever scripts replace
// either list. A name that occurs twice is warned about and keeps its first object; an
// objList shorter than nameList registers the pairs it has and warns. Destroying the
// component destroys every object of objList.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"

namespace GameHost {

class GameObjectRef : public engine::Component {
 public:
  const char* TypeName() const override { return "GameObjectRef"; }

  std::vector<std::string> nameList;
  std::vector<std::shared_ptr<engine::GameObject>> objList;

  void Awake() override { Build(); }
  void OnDestroy() override;

  // The object registered under `name`; null when none is (or it was destroyed).
  std::shared_ptr<engine::GameObject> GetObjByName(const std::string& name) const;
  // Rebuilds the map from the two lists (the setters of the lists call it).
  void Build();
  size_t registeredCount() const { return objDic_.size(); }

 private:
  std::unordered_map<std::string, engine::Handle<engine::GameObject>> objDic_;
};

}  // namespace GameHost
