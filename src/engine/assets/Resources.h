#pragma once
// Engine-wide resource housekeeping.
namespace engine {

class Resources {
 public:
  // Releases every loaded asset that nothing references. Assets of this engine are owned
  // by whoever holds them and go with their last holder, so what remains to do is to
  // give freed heap memory back to the system.
  static void UnloadUnusedAssets();
};

}  // namespace engine
