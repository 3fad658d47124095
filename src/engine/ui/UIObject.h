#pragma once
// UI objects of the headless UI toolkit. A screen is a tree: a component (the root of a
// panel or of an object created from a package) holds its children by name; groups,
// text fields, rich text fields, buttons, progress bars, loaders and images are leaves.
// Nothing is drawn: every change of text, visibility, value or controller page is
// reported to the change listeners (terminal view, UI trace, tests).
// Game thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/DisplayObject.h"
#include "engine/ui/UIEvents.h"

namespace engine {
class Object;
}

namespace engine::ui {

enum class ObjectKind : uint8_t { Component, Group, Text, RichText, Button, ProgressBar, Loader, Image };
inline constexpr int kObjectKindCount = 8;
// "component", "group", "text", "richtext", "button", "progress", "loader", "image".
const char* ObjectKindName(ObjectKind kind);

class UIObject;

// A named set of pages on a component; one page is selected at a time.
class Controller {
 public:
  Controller(UIObject& owner, std::string name, std::vector<std::string> pages);
  const std::string& name() const { return name_; }
  const std::vector<std::string>& pages() const { return pages_; }
  int selectedIndex() const { return selected_; }
  // An index outside the pages is ignored.
  void SetSelectedIndex(int index);

 private:
  UIObject& owner_;
  std::string name_;
  std::vector<std::string> pages_;
  int selected_ = 0;
};

class UIObject : public std::enable_shared_from_this<UIObject> {
 public:
  UIObject(ObjectKind kind, std::string name);
  ~UIObject();
  // UI objects alive in the process (the profiler's display object count).
  static int64_t LiveCount();
  UIObject(const UIObject&) = delete;
  UIObject& operator=(const UIObject&) = delete;

  ObjectKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  void SetName(std::string name);
  UIObject* parent() const { return parent_; }
  // Names from the top-level object down to this one, joined by "/".
  std::string Path() const;

  // Children (components only). Adding re-parents the child.
  void AddChild(std::shared_ptr<UIObject> child);
  void RemoveChild(UIObject* child);
  // The first direct child with that name, or nullptr.
  UIObject* GetChild(std::string_view name) const;
  const std::vector<std::shared_ptr<UIObject>>& children() const { return children_; }

  // Own visibility; shown() also needs the parent, the group and the page gear to show it.
  bool visible() const { return visible_; }
  void SetVisible(bool value);
  bool shown() const;

  float x() const { return x_; }
  float y() const { return y_; }
  float width() const { return width_; }
  float height() const { return height_; }
  // The size the object had when it was created.
  float initWidth() const { return initWidth_; }
  float initHeight() const { return initHeight_; }
  void SetXY(float x, float y);
  void SetSize(float width, float height);
  void SetInitSize(float width, float height);
  // The state an object is created with, set without reporting changes.
  void SetInitialState(bool visible, std::string text, double value, double max);

  // Text of a text field or rich text field, title of a button (the same property).
  const std::string& text() const { return text_; }
  void SetText(std::string value);
  const std::string& title() const { return text_; }
  void SetTitle(std::string value) { SetText(std::move(value)); }

  // Progress bars.
  double value() const { return value_; }
  double max() const { return max_; }
  void SetValue(double value);
  void SetMax(double value);

  // Loaders and images: the package item shown (a resource name).
  const std::string& url() const { return url_; }
  void SetUrl(std::string value) { url_ = std::move(value); }
  // The package the object was created from (empty for objects made in code): where
  // its `url` item lives.
  const std::string& package() const { return package_; }
  void SetPackage(std::string name) { package_ = std::move(name); }
  // Loaders: a texture shown in place of the package item (say the render texture a video
  // plays into), and how it fills the loader's area.
  enum class Fill : uint8_t { None, Scale, ScaleMatchHeight, ScaleMatchWidth, ScaleFree, ScaleNoBorder };
  const std::shared_ptr<Object>& texture() const { return texture_; }
  void SetTexture(std::shared_ptr<Object> texture) { texture_ = std::move(texture); }
  Fill fill() const { return fill_; }
  void SetFill(Fill fill) { fill_ = fill; }

  // Buttons: the click handler, replaced by each call. Click() runs it when the button
  // is shown; false when it is not a shown button.
  void SetClickHandler(std::function<void()> handler) { onClick_ = std::move(handler); }
  bool Click();

  // Controllers (components only).
  Controller& AddController(std::string name, std::vector<std::string> pages);
  Controller* GetController(std::string_view name) const;
  const std::vector<std::unique_ptr<Controller>>& controllers() const { return controllers_; }

  // The group whose visibility this object follows (a sibling), and the pages of a
  // controller of the parent on which this object is shown (empty: every page).
  void SetGroup(UIObject* group);
  UIObject* group() const { return group_.lock().get(); }
  void SetShowOnPages(std::string controller, std::vector<int> pages);

  // The display object, made on first use (with its scene object), and the one made so
  // far (null before).
  DisplayObject& displayObject();
  DisplayObject* existingDisplayObject() const { return display_.get(); }

  // The listeners of each event kind (UIEvents.h).
  EventListener& listener(EventType type) { return listeners_[static_cast<size_t>(type)]; }
  const EventListener& listener(EventType type) const { return listeners_[static_cast<size_t>(type)]; }

 private:
  friend class Controller;
  ObjectKind kind_;
  std::string name_;
  UIObject* parent_ = nullptr;
  std::vector<std::shared_ptr<UIObject>> children_;
  std::vector<std::unique_ptr<Controller>> controllers_;
  bool visible_ = true;
  float x_ = 0, y_ = 0, width_ = 0, height_ = 0, initWidth_ = 0, initHeight_ = 0;
  std::string text_, url_, package_;
  std::shared_ptr<Object> texture_;
  Fill fill_ = Fill::None;
  double value_ = 0, max_ = 100;
  std::function<void()> onClick_;
  std::weak_ptr<UIObject> group_;
  std::string gearController_;
  std::vector<int> gearPages_;
  std::array<EventListener, kEventTypeCount> listeners_;
  std::unique_ptr<DisplayObject> display_;
};

// What changed on an object; listeners get it right after the change.
enum class ChangeKind { Text, Visible, Page, Value, Max };

struct UIChange {
  const UIObject* object = nullptr;
  ChangeKind kind = ChangeKind::Text;
  std::string controller;  // Page changes: the controller's name
  std::string text;        // Text changes: the new text
  bool visible = false;    // Visible changes: the new own visibility
  int page = 0;            // Page changes: the new selected index
  double number = 0;       // Value and Max changes
};

using ChangeListener = std::function<void(const UIChange&)>;
using ListenerId = uint64_t;
ListenerId AddChangeListener(ChangeListener listener);
void RemoveChangeListener(ListenerId id);
void RemoveAllChangeListeners();

// The UI root: the top-level objects and the size every screen is laid out against.
class UIRoot {
 public:
  static float width();
  static float height();
  static void SetSize(float width, float height);
  static void AddChild(std::shared_ptr<UIObject> object);
  static void RemoveChild(UIObject* object);
  static const std::vector<std::shared_ptr<UIObject>>& children();
  // "Top/Child/Grandchild": the first top-level object of that name, then child names.
  static UIObject* FindByPath(std::string_view path);
};

}  // namespace engine::ui
