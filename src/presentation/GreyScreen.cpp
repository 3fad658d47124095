/*
 * Passes a bounded grey amount to a full-screen blit. Update limits the amount, OnRenderImage
 * prepares the material and draws with it, and OnDisable destroys it, so enabling again starts
 * with a new one.
 */
#include "presentation/GreyScreen.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/GameObject.h"

namespace {
constexpr const char* kAmount = "_LuminosityAmount";
}

void GreyScreen::Start() {
  // The headless renderer runs image effects on every device; the shader decides.
  if (!curShader || !curShader->isSupported()) SetEnabled(false);
}

void GreyScreen::Update() {
  // NaN is tested first because it compares false with both bounds and would pass through clamp.
  grayScaleAmount = std::isnan(grayScaleAmount) ? 0.0f : std::clamp(grayScaleAmount, 0.0f, 1.0f);
}

void GreyScreen::OnRenderImage(engine::render::RenderTexture& source, engine::render::RenderTexture& destination) {
  // Start checks the shader only once, and a script may clear it later.
  if (!curShader) {
    engine::render::Blit(source, destination);
    return;
  }
  if (!curMaterial_) curMaterial_ = std::make_shared<engine::Material>("GreyScreen", curShader->GetName());
  curMaterial_->SetShader(curShader->GetName());  // a script may have set another shader
  curMaterial_->SetFloat(kAmount, grayScaleAmount);
  engine::render::Blit(source, destination, curMaterial_);
}

void GreyScreen::OnDisable() {
  if (!curMaterial_) return;
  engine::Destroy(curMaterial_);
  curMaterial_.reset();
}
