#pragma once
// UI packages: added from description bytes (UIDescription.h) with a name prefix for
// their resources and a resource loader, listed, found and removed by name; objects
// are created from their components. Assets that the loader hands to a package item
// are released with the engine's asset unload when the package is removed.
//
// The string table (UIStrings below) is applied to the texts of packages added after it
// was loaded: a package already added keeps its texts until it is added again.
// Game thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Object.h"
#include "engine/ui/UIDescription.h"
#include "engine/ui/UIObject.h"

namespace engine::ui {

class UIPackage;

class PackageItem {
 public:
  PackageItem(UIPackage& owner, const ItemDesc& desc) : owner_(owner), desc_(desc) {}
  UIPackage& owner() const { return owner_; }
  ItemKind kind() const { return desc_.kind; }
  const std::string& name() const { return desc_.name; }
  const ItemDesc& desc() const { return desc_; }
  // The package's name prefix, "_", the item's name ("Main_atlas0").
  std::string resourceName() const;
  const std::shared_ptr<Object>& asset() const { return asset_; }

 private:
  friend class UIPackage;
  UIPackage& owner_;
  const ItemDesc& desc_;
  std::shared_ptr<Object> asset_;
};

class UIPackage {
 public:
  // Called for a resource the package needs and does not hold yet: its resource name,
  // a file extension for the item's kind, the kind, and the item to hand the asset to.
  using ResourceLoader =
      std::function<void(const std::string& name, const std::string& extension, ItemKind type, PackageItem& item)>;

  // Reads the description and adds the package under the description's name (the
  // prefix when the description has none). A package of that name already added is
  // returned as it is. Throws DescriptionError on a bad description; nothing is added.
  static UIPackage& AddPackage(std::string_view description, std::string prefix, ResourceLoader loader);
  static void RemovePackage(std::string_view name);
  static void RemoveAllPackages();
  static UIPackage* GetByName(std::string_view name);
  // In the order they were added.
  static std::vector<UIPackage*> GetPackages();

  // A new object from a component of a package (its resources loaded first); nullptr
  // when the package or the component is missing.
  static std::shared_ptr<UIObject> CreateObject(std::string_view packageName, std::string_view componentName);

  ~UIPackage();
  UIPackage(const UIPackage&) = delete;
  UIPackage& operator=(const UIPackage&) = delete;

  const std::string& name() const { return desc_.name; }
  const std::string& prefix() const { return prefix_; }
  PackageItem* GetItem(std::string_view name);
  const std::vector<std::unique_ptr<PackageItem>>& items() const { return items_; }
  // Hands a loaded asset to one of this package's items.
  void SetItemAsset(PackageItem& item, std::shared_ptr<Object> asset);
  // Asks the loader for the item's asset unless it has one.
  void LoadItemAsset(PackageItem& item);

 private:
  UIPackage(PackageDesc desc, std::string prefix, ResourceLoader loader);
  std::shared_ptr<UIObject> Create(const ItemDesc& item);

  PackageDesc desc_;
  std::string prefix_;
  ResourceLoader loader_;
  std::vector<std::unique_ptr<PackageItem>> items_;
};

// The XML string table:
//   <resources>
//     <string name="Package/Component/Child">text</string> ...
//   </resources>
// Each entry replaces the text (or button title) of that child when its package is added.
class UIStrings {
 public:
  // Replaces the table; throws std::runtime_error (with the parser's reason) when the
  // text is not such a table, leaving the old one in place.
  static void LoadXml(std::string_view xml);
  // The entry for a key, or nullptr.
  static const std::string* Find(std::string_view key);
  static size_t size();
};

}  // namespace engine::ui
