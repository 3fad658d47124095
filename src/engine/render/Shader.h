#pragma once
// Shaders by name. The headless renderer runs no GPU programs: a shader is a name the
// renderer records, whether this device supports it, and, for a full-screen pass, the
// pixel work it does on the CPU (a grey-scale pass, a copy). Built in: "Standard",
// "Unlit/Texture", "Unlit/Transparent", "Toon/Basic", "Hidden/BlitCopy" and
// "Hidden/GreyScale" (blends each pixel towards its luminance by the material's
// "_LuminosityAmount", 0..1). More can be registered (tests), and shader assets of
// bundles add theirs (RenderAssets.h).
#include <functional>
#include <memory>
#include <string>

#include "engine/scene/Object.h"

namespace engine {
class Material;
}

namespace engine::render {

class RenderTexture;

class Shader : public Object {
 public:
  // Reads `source` and writes `destination` of the same size; `material` may be null.
  using Pass = std::function<void(const Material* material, const RenderTexture& source, RenderTexture& destination)>;

  Shader(std::string name, bool supported, Pass pass) : Object(name), supported_(supported), pass_(std::move(pass)) {}
  const char* TypeName() const override { return "Shader"; }

  bool isSupported() const { return supported_; }
  // The pixel work of a full-screen pass through this shader; empty: a plain copy.
  const Pass& pass() const { return pass_; }

  // The shader of that name; nullptr when there is none.
  static std::shared_ptr<Shader> Find(const std::string& name);
  // Adds or replaces a shader by name.
  static void Register(std::shared_ptr<Shader> shader);
  // The shader of that name, added (supported, no pass of its own) when there is none:
  // what a shader asset of a bundle maps to, so built-in passes stay.
  static std::shared_ptr<Shader> FindOrAdd(const std::string& name);

 private:
  bool supported_;
  Pass pass_;
};

}  // namespace engine::render
