#pragma once
// Turns the picture of the camera it sits on grey by `grayScaleAmount` (0: unchanged,
// 1: fully grey), as a full-screen pass through `curShader` ("Hidden/GreyScale") after the
// camera has drawn. Without a supported shader it disables itself when it starts and the
// picture passes unchanged. Its material is made on first use and destroyed when the
// component is disabled.
#include <memory>

#include "engine/render/FrameRenderer.h"
#include "engine/render/Shader.h"
#include "engine/scene/Material.h"

class GreyScreen : public engine::render::ImageEffect {
 public:
  std::shared_ptr<engine::render::Shader> curShader;
  float grayScaleAmount = 1;

  // The pass's material (nullptr until the first picture after enabling).
  const std::shared_ptr<engine::Material>& curMaterial() const { return curMaterial_; }

  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnRenderImage(engine::render::RenderTexture& source, engine::render::RenderTexture& destination) override;

 private:
  std::shared_ptr<engine::Material> curMaterial_;
};
