/*
 * Exposes RenderImage to a Lua state as a class whose methods are thin lambdas forwarding to the
 * C++ object. Scripts obtain an instance from the factory by passing a UI object as holder, then
 * drive the model, camera, background and rotation through it. LoadModel accepts either an object
 * template or an existing game object.
 */
#include "presentation/RenderImageBinding.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "binding/Binding.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ObjectTemplate.h"
#include "engine/scene/Transform.h"
#include "engine/ui/UIObject.h"
#include "presentation/RenderImage.h"

void BindRenderImage(lua_State* L) {
  binding::Class<RenderImage>(L, "RenderImage")
      .Factory([](engine::ui::UIObject* holder) {
        // This has to precede shared_from_this, because calling a member through a null pointer is
        // undefined behaviour.
        if (!holder) throw std::runtime_error("RenderImage.New: holder is nil");
        // Joins the ownership the holder already has; a new shared_ptr built from the raw pointer
        // would delete it twice.
        return RenderImage::New(holder->shared_from_this());
      })
      .Method("Dispose", [](RenderImage& r) { r.Dispose(); })
      .Method("GetCamera", [](RenderImage& r) { return r.GetCamera(); })
      .Method("GetWidth", [](RenderImage& r) { return r.GetWidth(); })
      .Method("GetHeight", [](RenderImage& r) { return r.GetHeight(); })
      .Method("SetCameraPosition", [](RenderImage& r, const glm::vec3& pos) { r.SetCameraPosition(pos); })
      .Method("SetBackground", [](RenderImage& r, const std::string& image) { r.SetBackground({image}); },
              [](RenderImage& r, const std::string& image1, const std::string& image2) {
                // Both overloads end in one list call, here with the images in argument order.
                r.SetBackground({image1, image2});
              })
      .Method("SetModel", [](RenderImage& r, std::shared_ptr<engine::GameObject> go) { r.SetModel(go); })
      .Method("LoadModel", [](RenderImage& r, std::shared_ptr<engine::ObjectTemplate> model) { r.LoadModel(model); },
              [](RenderImage& r, std::shared_ptr<engine::GameObject> instance) { r.LoadModel(instance); })
      .Method("UnloadModel", [](RenderImage& r) { r.UnloadModel(); })
      .Method("StartRotate", [](RenderImage& r, float delta) { r.StartRotate(delta); })
      .Method("StopRotate", [](RenderImage& r) { r.StopRotate(); })
      .Property("modelRoot", [](RenderImage& r) { return r.modelRoot(); });
}
