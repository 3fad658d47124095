#pragma once
// SceneEditMain: a development tool on a UI panel. When it starts (with a mapName) it
// shows the map component "ui://<packageName>/<mapName>" in the panel's "Loader_Map"
// and records the map's children whose names contain "interactive_" as SceneItems;
// SaveSceneItemData writes them to "<mapName>_interactive.json" in the folder the
// setting sceneEditOutput names (default <data>/sceneedit/).
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "presentation/SceneItem.h"

namespace engine::ui {
class UIObject;
}

namespace GameHost {

class SceneEditMain : public engine::Component {
 public:
  const char* TypeName() const override { return "SceneEditMain"; }

  std::string mapName;
  std::string packageName = "BigMap";
  std::vector<SceneItem> sceneItemList;

  void Start() override;

  // Writes the file whole (a temporary file renamed over the old one, so a failed write
  // leaves the old file as it was) and logs the outcome: the completion text on success,
  // the reason at error level on failure. False on failure, a refused map name included.
  bool SaveSceneItemData();
  // The folder SaveSceneItemData writes to, with a trailing "/".
  static std::string OutputFolder();
  // Throws std::invalid_argument unless `name` is a plain file-name part: not empty,
  // without "/", "\", ".." or NUL.
  static void CheckMapName(const std::string& name);

  // The recording step of Start, for a map component already shown: appends the items
  // among the children of `map` (the last child is not visited, as the tool always did).
  void CollectItems(const engine::ui::UIObject& map);
};

}  // namespace GameHost
