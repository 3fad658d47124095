/*
 * Shows a map in a UI panel, records its interactive children and saves them as a JSON file. Start
 * builds the map component, points the panel's loader at the same map and passes the component to
 * CollectItems, which appends to sceneItemList. SaveSceneItemData later turns that list into text
 * and writes it, so it saves whatever the list holds at that moment. Failures while saving travel
 * as exceptions up to SaveSceneItemData, which logs them and returns false.
 */
#include "presentation/SceneEditMain.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIObject.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIPanel.h"
#include "util/Util.h"

namespace GameHost {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDoneText = "生成场景交互物信息, 已完成！！！";
// "Writing the scene's interactive items failed".
constexpr const char* kFailedFormat = "生成场景交互物信息失败: {0}";

// Writes `text` to `file` through "<file>.tmp" renamed over it; throws with the reason.
void WriteWhole(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw std::runtime_error(engine::Format("cannot make the folder {0}: {1}", file.parent_path().string(), ec.message()));
  // The temporary file sits beside its target, so the rename stays within one folder and need not
  // cross filesystems.
  fs::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(engine::Format("cannot open {0} for writing", temp.string()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered bytes out before the check below; an error met only in the destructor, such
    // as a full disk, would go unnoticed.
    out.flush();
    if (!out) {
      // Closed before removal because Windows refuses to delete a file that is still open.
      out.close();
      fs::remove(temp, ec);
      throw std::runtime_error(engine::Format("cannot write {0}", temp.string()));
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    // A separate code keeps the rename's error in ec for the message below.
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw std::runtime_error(engine::Format("cannot replace {0}: {1}", file.string(), ec.message()));
  }
}

}  // namespace

std::string SceneEditMain::OutputFolder() {
  std::string folder = engine::Settings::GetString("sceneEditOutput", Util::DataPath() + "sceneedit/");
  // "out/items" becomes "out/items/". An empty setting stays empty, since a lone slash would mean
  // the filesystem root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void SceneEditMain::CheckMapName(const std::string& name) {
  if (name.empty()) throw std::invalid_argument("the map name is empty");
  // The explicit length 3 keeps the NUL in the searched set; a plain literal would end before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || name.find("..") != std::string::npos)
    throw std::invalid_argument(engine::Format("the map name \"{0}\" is not a plain name (no /, \\, .. or NUL)", name));
}

bool SceneEditMain::SaveSceneItemData() {
  try {
    // The name check and the JSON text both come before WriteWhole runs, so a failure in either
    // touches no file.
    CheckMapName(mapName);
    WriteWhole(fs::path(OutputFolder()) / engine::Format("{0}_interactive.json", mapName), SceneItem::ListToJson(sceneItemList));
  } catch (const std::exception& e) {
    engine::Log::Error(engine::Format(kFailedFormat, e.what()));
    return false;
  }
  engine::Log::Error(kDoneText);
  return true;
}

void SceneEditMain::CollectItems(const engine::ui::UIObject& map) {
  const auto& children = map.children();
  for (size_t i = 0; i + 1 < children.size(); ++i) {
    const std::string& name = children[i]->name();
    if (name.find("interactive_") == std::string::npos) continue;
    // Numbering continues from the list's length: with two items present the next id is 3, also
    // across repeated calls. Any fraction in a coordinate is cut toward zero.
    sceneItemList.push_back({static_cast<int32_t>(sceneItemList.size() + 1), name, static_cast<int32_t>(children[i]->x()),
                             static_cast<int32_t>(children[i]->y())});
  }
}

void SceneEditMain::Start() {
  if (mapName.empty()) return;
  auto panel = gameObject().GetComponent<engine::ui::UIPanel>();
  engine::ui::UIObject* root = panel ? panel->ui() : nullptr;
  // This instance supplies the size and the children to record; the loader gets its content
  // separately, by URL.
  auto map = engine::ui::UIPackage::CreateObject(packageName, mapName);
  if (!root || !map) {
    engine::Log::Error(engine::Format("SceneEditMain of {0}: {1} of package {2} cannot be shown (no panel, package or map)",
                                      gameObject().GetName(), mapName, packageName));
    return;
  }
  const auto& children = root->children();
  for (size_t i = 0; i + 1 < children.size(); ++i)
    if (children[i]->name() != "Loader_Map") children[i]->SetVisible(false);
  if (auto* bottom = root->GetChild("Transfer_Bottom")) bottom->SetVisible(false);
  if (auto* loader = root->GetChild("Loader_Map")) {
    loader->SetUrl(engine::Format("ui://{0}/{1}", packageName, mapName));
    loader->SetSize(map->width(), map->height());
  }
  CollectItems(*map);
}

}  // namespace GameHost
