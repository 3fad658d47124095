/*
 * Registers UI packages from their descriptions and builds object trees from their components.
 * Adding a package parses the description, writes the string table's texts into it and stores it;
 * creating an object then finds the component and makes its children, asking the package's loader
 * for resources they name. The packages and the string table live in process state. Texts are
 * fixed when a package is added, so the table has to be loaded before that.
 */
#include "engine/ui/UIPackage.h"

#include <algorithm>
#include <map>

#include <pugixml.hpp>
#include "engine/base/ProcessState.h"

namespace engine::ui {

namespace {

struct Packages_ {
  // Held by pointer, so packages keep their address as the list grows; items and callers refer to
  // them directly.
  std::vector<std::unique_ptr<UIPackage>> all;
};
std::vector<std::unique_ptr<UIPackage>>& Packages() { return ProcessState::Get<Packages_>().all; }

struct Strings_ {
  // std::less<> lets Find search with a string_view without building a string.
  std::map<std::string, std::string, std::less<>> all;
};
std::map<std::string, std::string, std::less<>>& Strings() { return ProcessState::Get<Strings_>().all; }

const char* ExtensionOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::Atlas: return ".png";
    case ItemKind::Sound: return ".wav";
    case ItemKind::Skeleton: return ".skel";
    default: return "";
  }
}

// The package's texts with the string table applied.
void ApplyStrings(PackageDesc& desc) {
  if (Strings().empty()) return;
  // The key joins package, component and child: "Main/Box/title" sets the text of child "title" in
  // component "Box" of package "Main". Children without an entry keep the description's text.
  for (ItemDesc& item : desc.items)
    for (ObjectDesc& o : item.component.children)
      if (const std::string* text = UIStrings::Find(desc.name + "/" + item.name + "/" + o.name)) o.text = *text;
}

}  // namespace

std::string PackageItem::resourceName() const { return owner_.prefix() + "_" + desc_.name; }

UIPackage::UIPackage(PackageDesc desc, std::string prefix, ResourceLoader loader)
    : desc_(std::move(desc)), prefix_(std::move(prefix)), loader_(std::move(loader)) {
  // Items keep references into desc_.items, so the loop reads the member, not the moved-from
  // parameter, and that vector must not change afterwards.
  for (const ItemDesc& item : desc_.items) items_.push_back(std::make_unique<PackageItem>(*this, item));
}

UIPackage::~UIPackage() {
  for (auto& item : items_)
    if (item->asset_) Destroy(item->asset_.get());
}

UIPackage& UIPackage::AddPackage(std::string_view description, std::string prefix, ResourceLoader loader) {
  PackageDesc desc = ReadPackageDescription(description);
  if (desc.name.empty()) desc.name = prefix;
  // The new description, prefix and loader are dropped in this case, even if they differ from the
  // existing package's.
  if (UIPackage* existing = GetByName(desc.name)) return *existing;
  ApplyStrings(desc);
  // The constructor is private, so std::make_unique cannot call it.
  Packages().push_back(std::unique_ptr<UIPackage>(new UIPackage(std::move(desc), std::move(prefix), std::move(loader))));
  return *Packages().back();
}

void UIPackage::RemovePackage(std::string_view name) {
  auto& all = Packages();
  auto it = std::find_if(all.begin(), all.end(), [&](auto& p) { return p->name() == name; });
  if (it == all.end()) return;
  // Erase first, destroy after: the destructor releases assets, which may call out.
  std::unique_ptr<UIPackage> gone = std::move(*it);
  all.erase(it);
}

void UIPackage::RemoveAllPackages() {
  // Empties the registry before any package is destroyed; the destructors run when gone leaves
  // scope.
  auto gone = std::move(Packages());
  Packages().clear();
}

UIPackage* UIPackage::GetByName(std::string_view name) {
  for (auto& p : Packages())
    if (p->name() == name) return p.get();
  return nullptr;
}

std::vector<UIPackage*> UIPackage::GetPackages() {
  std::vector<UIPackage*> out;
  for (auto& p : Packages()) out.push_back(p.get());
  return out;
}

std::shared_ptr<UIObject> UIPackage::CreateObject(std::string_view packageName, std::string_view componentName) {
  UIPackage* package = GetByName(packageName);
  if (!package) return nullptr;
  PackageItem* item = package->GetItem(componentName);
  if (!item || item->kind() != ItemKind::Component) return nullptr;
  return package->Create(item->desc());
}

PackageItem* UIPackage::GetItem(std::string_view name) {
  for (auto& item : items_)
    if (item->name() == name) return item.get();
  return nullptr;
}

void UIPackage::SetItemAsset(PackageItem& item, std::shared_ptr<Object> asset) {
  if (&item.owner() != this) return;
  // Handing over the asset already held must not destroy it, hence the comparison. A null asset
  // destroys the old one and leaves the item empty.
  if (item.asset_ && item.asset_ != asset) Destroy(item.asset_.get());
  item.asset_ = std::move(asset);
}

void UIPackage::LoadItemAsset(PackageItem& item) {
  // An empty loader must be caught here, since calling an empty std::function throws.
  if (item.asset_ || item.kind() == ItemKind::Component || !loader_) return;
  // The loader hands the asset back through SetItemAsset. Until it does, each further object that
  // uses the item asks again.
  loader_(item.resourceName(), ExtensionOf(item.kind()), item.kind(), item);
}

std::shared_ptr<UIObject> UIPackage::Create(const ItemDesc& item) {
  const ComponentDesc& c = item.component;
  auto root = std::make_shared<UIObject>(ObjectKind::Component, item.name);
  root->SetInitSize(c.width, c.height);
  for (const ControllerDesc& cd : c.controllers) root->AddController(cd.name, cd.pages);
  // made[i] is the object of c.children[i]. Group links are indices into it, so a group has to
  // come before its members.
  std::vector<UIObject*> made;
  for (const ObjectDesc& o : c.children) {
    // Names are looked up in this package only; one that is not found loads nothing, but is still
    // stored as the child's url.
    if (!o.src.empty())
      if (PackageItem* res = GetItem(o.src)) LoadItemAsset(*res);
    auto child = std::make_shared<UIObject>(o.kind, o.name);
    child->SetXY(o.x, o.y);
    child->SetInitSize(o.width, o.height);
    child->SetInitialState(o.visible, o.text, o.value, o.max);
    child->SetUrl(o.src);
    child->SetPackage(desc_.name);
    if (o.group != kNoGroup) child->SetGroup(made[o.group]);
    if (!o.gearController.empty()) child->SetShowOnPages(o.gearController, {o.gearPages.begin(), o.gearPages.end()});
    // Noted before the move below empties child; the pointer stays valid because root owns the
    // object from then on.
    made.push_back(child.get());
    root->AddChild(std::move(child));
  }
  // The tree is not on the stage yet: the caller adds it to UIRoot or to another object.
  return root;
}

void UIStrings::LoadXml(std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size());
  if (!result) throw std::runtime_error(std::string("string table is not XML: ") + result.description());
  const pugi::xml_node resources = doc.child("resources");
  if (!resources) throw std::runtime_error("string table has no <resources> element");
  // Filled aside and moved in at the end, so a throw halfway leaves the old table untouched.
  std::map<std::string, std::string, std::less<>> table;
  for (const pugi::xml_node entry : resources.children("string")) {
    const char* name = entry.attribute("name").value();
    // pugixml gives an empty string for a missing attribute, so a missing and an empty name both
    // end here.
    if (!*name) throw std::runtime_error("string table entry without a name");
    // When a name occurs twice, the later entry wins.
    table[name] = entry.text().get();
  }
  Strings() = std::move(table);
}

const std::string* UIStrings::Find(std::string_view key) {
  auto it = Strings().find(key);
  // The pointer is good until the next LoadXml replaces the table, so copy the text to keep it.
  return it == Strings().end() ? nullptr : &it->second;
}

size_t UIStrings::size() { return Strings().size(); }

}  // namespace engine::ui
