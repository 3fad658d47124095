/*
 * Keeps one process-wide table of shaders by name and the CPU pixel work of the grey-scale pass.
 * Find, Register and FindOrAdd fetch the table from ProcessState and hold its mutex for their
 * whole lookup or change. They share ownership of the entries, so a shader that is replaced or
 * cleared lives on while someone still holds it.
 */
#include "engine/render/Shader.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/base/ProcessState.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/Material.h"

namespace engine::render {
namespace {

// A null material means full grey. At amount 0.5 the pixel (200, 100, 50) has luminance 124.2 and
// becomes (162, 112, 87); the 0.5 added rounds to nearest, and alpha is copied.
void GreyScale(const Material* material, const RenderTexture& source, RenderTexture& destination) {
  const float amount = std::clamp(material ? material->GetFloat("_LuminosityAmount") : 1.0f, 0.0f, 1.0f);
  auto in = source.Pixels();
  auto out = destination.Pixels();
  for (size_t i = 0; i + 3 < in.size() && i + 3 < out.size(); i += 4) {
    const float luminance = 0.299f * in[i] + 0.587f * in[i + 1] + 0.114f * in[i + 2];
    for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>(in[i + c] + (luminance - in[i + c]) * amount + 0.5f);
    out[i + 3] = in[i + 3];
  }
}

// Guarded: shader assets are read on the loader threads.
struct ShaderTable {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Shader>> byName;
  ShaderTable() { AddBuiltIns(); }
  void Reset() {
    std::lock_guard lock(mutex);
    byName.clear();
    AddBuiltIns();
  }
  // Takes no lock itself: Reset already holds the mutex, which is not recursive.
  void AddBuiltIns() {
    for (const char* name : {"Standard", "Unlit/Texture", "Unlit/Transparent", "Toon/Basic", "Hidden/BlitCopy"})
      byName[name] = std::make_shared<Shader>(name, true, nullptr);
    byName["Hidden/GreyScale"] = std::make_shared<Shader>("Hidden/GreyScale", true, GreyScale);
  }
};

}  // namespace

std::shared_ptr<Shader> Shader::Find(const std::string& name) {
  auto& table = ProcessState::Get<ShaderTable>();
  std::lock_guard lock(table.mutex);
  auto it = table.byName.find(name);
  return it == table.byName.end() ? nullptr : it->second;
}

void Shader::Register(std::shared_ptr<Shader> shader) {
  if (!shader) return;
  auto& table = ProcessState::Get<ShaderTable>();
  std::lock_guard lock(table.mutex);
  table.byName[shader->GetName()] = std::move(shader);
}

std::shared_ptr<Shader> Shader::FindOrAdd(const std::string& name) {
  auto& table = ProcessState::Get<ShaderTable>();
  std::lock_guard lock(table.mutex);
  // An unknown name inserts a null entry, filled under the same lock, so two threads asking at
  // once get one shader.
  auto& entry = table.byName[name];
  if (!entry) entry = std::make_shared<Shader>(name, true, nullptr);
  return entry;
}

}  // namespace engine::render
