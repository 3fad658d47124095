// UI package descriptions (and their readable source) from arbitrary bytes: read or
// refused with an exception; a description that reads is added, every component is
// created and shown, and it writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "engine/ui/UIPackage.h"
#include "engine/ui/UIPackageSource.h"

namespace {

void Exercise(std::string_view bytes) {
  using namespace engine::ui;
  PackageDesc desc;
  try {
    desc = ReadPackageDescription(bytes);
  } catch (const DescriptionError&) {
    return;
  }
  if (WritePackageDescription(desc) != bytes) std::abort();
  UIPackage& package = UIPackage::AddPackage(bytes, "Fuzz", [](const std::string&, const std::string&, ItemKind,
                                                               PackageItem& item) {
    item.owner().SetItemAsset(item, std::make_shared<engine::Object>("asset"));
  });
  for (const auto& item : package.items())
    if (item->kind() == ItemKind::Component)
      if (auto object = UIPackage::CreateObject(package.name(), item->name()))
        for (const auto& child : object->children()) {
          (void)child->shown();
          (void)child->Click();
        }
  UIPackage::RemoveAllPackages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Exercise(bytes);
  try {
    Exercise(engine::ui::CompileUIPackageSource(bytes));
  } catch (const engine::ui::DescriptionError&) {
  }
  return 0;
}
