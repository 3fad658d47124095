/*
 * Keeps the tree of UI objects with their state, the list of top-level objects and the change
 * listeners. Setters for text, visibility, numbers and pages store the new value first and then
 * notify, so a listener that reads the object sees the new state; position and size change without
 * a notification. Parents own their children, while the link back is a raw pointer kept in step by
 * adding, removing and destruction. Whether an object is shown is worked out on demand. Once an
 * object has a display object, changes of name, position and parent are passed on to it.
 */
#include "engine/ui/UIObject.h"


#include <algorithm>
#include <map>
#include "engine/base/LiveCounts.h"
#include "engine/base/ProcessState.h"

namespace engine::ui {

namespace {

struct Listeners {
  // Ids count up and are not reused after removal, so a late removal cannot hit a newer listener.
  ListenerId next = 1;
  std::map<ListenerId, ChangeListener> byId;
};

Listeners& TheListeners() { return ProcessState::Get<Listeners>(); }

void Notify(const UIChange& change) {
  if (TheListeners().byId.empty()) return;
  // A listener may add or remove listeners: walk a copy.
  auto copy = TheListeners().byId;
  // The copy is not checked again: a listener removed during this walk still gets the change, and
  // one added waits for the next.
  for (auto& [id, listener] : copy) listener(change);
}

UIChange ChangeOf(const UIObject& object, ChangeKind kind) {
  UIChange change;
  // A raw pointer, so a listener that keeps the change must not rely on it after the object is
  // gone.
  change.object = &object;
  change.kind = kind;
  return change;
}

// Value and Max: stored, and told to the listeners when it differs from the old one.
void SetNumber(const UIObject& object, ChangeKind kind, double& field, double value) {
  // Exact comparison: setting 50 over 50 is silent, while a NaN differs even from itself and is
  // reported each time.
  if (field == value) return;
  field = value;
  UIChange change = ChangeOf(object, kind);
  change.number = value;
  Notify(change);
}

constexpr float kDefaultRootWidth = 640;
constexpr float kDefaultRootHeight = 1136;

struct Root {
  float width = kDefaultRootWidth;
  float height = kDefaultRootHeight;
  std::vector<std::shared_ptr<UIObject>> children;
};

Root& TheRoot() { return ProcessState::Get<Root>(); }

}  // namespace

const char* ObjectKindName(ObjectKind kind) {
  static constexpr const char* kNames[kObjectKindCount] = {"component", "group",    "text",   "richtext",
                                                           "button",    "progress", "loader", "image"};
  const auto index = static_cast<size_t>(kind);
  return index < kObjectKindCount ? kNames[index] : "unknown";
}

Controller::Controller(UIObject& owner, std::string name, std::vector<std::string> pages)
    : owner_(owner), name_(std::move(name)), pages_(std::move(pages)) {}

void Controller::SetSelectedIndex(int index) {
  // With three pages, 0 to 2 pass. Selecting the current page again is not filtered out and is
  // reported too.
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  selected_ = index;
  UIChange change = ChangeOf(owner_, ChangeKind::Page);
  change.controller = name_;
  change.page = index;
  Notify(change);
}

UIObject::UIObject(ObjectKind kind, std::string name) : kind_(kind), name_(std::move(name)) {
  CountLive(LiveKind::UIObjects, 1);
  // listener(type) uses the type as an index, so each slot gets the type that equals its position.
  for (int i = 0; i < kEventTypeCount; ++i) listeners_[static_cast<size_t>(i)].SetType(static_cast<EventType>(i));
}

int64_t UIObject::LiveCount() { return LiveTotal(LiveKind::UIObjects); }

// By now the last shared_ptr is gone, so weak references to this object, such as a group link or a
// captured touch, already give null.
UIObject::~UIObject() {
  CountLive(LiveKind::UIObjects, -1);
  display_.reset();  // while the children are still here (their display objects stay)
  // Children that outlive their parent become top-level objects.
  for (auto& child : children_) child->parent_ = nullptr;
}

// The link does not own the group: when the group is destroyed, shown() stops taking it into
// account. Null clears the link.
void UIObject::SetGroup(UIObject* group) { group_ = group ? group->weak_from_this() : std::weak_ptr<UIObject>(); }

std::string UIObject::Path() const {
  std::string path = name_;
  // Parents are put in front one by one: "Label", then "Panel/Label", then "Main/Panel/Label".
  for (const UIObject* p = parent_; p; p = p->parent_) path = p->name_ + "/" + path;
  return path;
}

void UIObject::SetName(std::string name) {
  name_ = std::move(name);
  if (display_) display_->SyncName();
}

DisplayObject& UIObject::displayObject() {
  if (!display_) {
    display_ = std::make_unique<DisplayObject>(*this);
    display_->Attach();  // reaches this object's display_ again: set first
  }
  return *display_;
}

void UIObject::AddChild(std::shared_ptr<UIObject> child) {
  if (!child || child.get() == this) return;
  // Leaving the old parent first keeps the child in one list only. Adding it again to the same
  // parent moves it to the end, which hit tests treat as topmost.
  if (child->parent_) child->parent_->RemoveChild(child.get());
  child->parent_ = this;
  // Taken before the move below, which leaves child null.
  UIObject* added = child.get();
  children_.push_back(std::move(child));
  // If the parent already has a display object, the child gets one now; if neither has one, none
  // is made.
  if (display_ || added->display_) added->displayObject().SyncParent();
}

void UIObject::RemoveChild(UIObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // The list may hold the last reference, so this keeps the child alive for the sync below. Its
  // parent is cleared first because the sync has to find it detached.
  std::shared_ptr<UIObject> keep = *it;
  keep->parent_ = nullptr;
  children_.erase(it);
  if (keep->display_) keep->display_->SyncParent();
}

UIObject* UIObject::GetChild(std::string_view name) const {
  for (auto& child : children_)
    if (child->name_ == name) return child.get();
  return nullptr;
}

void UIObject::SetVisible(bool value) {
  // Only this object's own flag is compared and reported; children that appear or vanish with it
  // send no change of their own.
  if (visible_ == value) return;
  visible_ = value;
  UIChange change = ChangeOf(*this, ChangeKind::Visible);
  change.visible = value;
  Notify(change);
}

bool UIObject::shown() const {
  if (!visible_) return false;
  if (auto group = group_.lock(); group && !group->shown()) return false;
  // The controller is looked up on the parent at each call, and a missing one hides nothing. With
  // pages {0, 2}, selecting page 1 hides the object, while page 2 leaves the decision to the
  // parent.
  if (!gearController_.empty() && parent_) {
    if (const Controller* c = parent_->GetController(gearController_))
      if (std::find(gearPages_.begin(), gearPages_.end(), c->selectedIndex()) == gearPages_.end()) return false;
  }
  return !parent_ || parent_->shown();
}

void UIObject::SetXY(float x, float y) {
  x_ = x;
  y_ = y;
  if (display_) display_->SyncPosition();
}

void UIObject::SetSize(float width, float height) {
  width_ = width;
  height_ = height;
}

void UIObject::SetInitSize(float width, float height) {
  initWidth_ = width;
  initHeight_ = height;
  // Later calls of SetSize leave the initial size as recorded here.
  SetSize(width, height);
}

void UIObject::SetInitialState(bool visible, std::string text, double value, double max) {
  visible_ = visible;
  text_ = std::move(text);
  value_ = value;
  max_ = max;
}

void UIObject::SetText(std::string value) {
  if (text_ == value) return;
  text_ = std::move(value);
  UIChange change = ChangeOf(*this, ChangeKind::Text);
  // Read from text_, since value has been moved from.
  change.text = text_;
  Notify(change);
}

void UIObject::SetValue(double value) { SetNumber(*this, ChangeKind::Value, value_, value); }

void UIObject::SetMax(double value) { SetNumber(*this, ChangeKind::Max, max_, value); }

bool UIObject::Click() {
  // A shown button without a handler still returns true. What the handler throws goes to the
  // caller; Stage::Click catches and logs standard exceptions.
  if (kind_ != ObjectKind::Button || !shown()) return false;
  // The handler may replace itself (a box shown from inside a click): run a copy.
  if (auto handler = onClick_) handler();
  return true;
}

Controller& UIObject::AddController(std::string name, std::vector<std::string> pages) {
  // Held by pointer, so the returned reference stays valid when more controllers are added.
  controllers_.push_back(std::make_unique<Controller>(*this, std::move(name), std::move(pages)));
  return *controllers_.back();
}

Controller* UIObject::GetController(std::string_view name) const {
  for (auto& c : controllers_)
    if (c->name() == name) return c.get();
  return nullptr;
}

void UIObject::SetShowOnPages(std::string controller, std::vector<int> pages) {
  // Only the name is stored, so this may be called before the object has a parent.
  gearController_ = std::move(controller);
  gearPages_ = std::move(pages);
}

ListenerId AddChangeListener(ChangeListener listener) {
  auto& l = TheListeners();
  const ListenerId id = l.next++;
  l.byId.emplace(id, std::move(listener));
  return id;
}

void RemoveChangeListener(ListenerId id) { TheListeners().byId.erase(id); }
void RemoveAllChangeListeners() { TheListeners().byId.clear(); }

float UIRoot::width() { return TheRoot().width; }
float UIRoot::height() { return TheRoot().height; }

void UIRoot::SetSize(float width, float height) {
  TheRoot().width = width;
  TheRoot().height = height;
}

void UIRoot::AddChild(std::shared_ptr<UIObject> object) {
  if (!object) return;
  // Prevents a second entry for the same object and moves one already listed to the end, on top of
  // the others for hit tests.
  RemoveChild(object.get());
  TheRoot().children.push_back(std::move(object));
}

void UIRoot::RemoveChild(UIObject* object) {
  auto& children = TheRoot().children;
  children.erase(std::remove_if(children.begin(), children.end(), [&](auto& c) { return c.get() == object; }),
                 children.end());
}

// This is the live list: adding or removing a top-level object while walking it invalidates the
// iterators, so copy it first if that can happen.
const std::vector<std::shared_ptr<UIObject>>& UIRoot::children() { return TheRoot().children; }

UIObject* UIRoot::FindByPath(std::string_view path) {
  const size_t slash = path.find('/');
  const std::string_view top = path.substr(0, slash);
  UIObject* found = nullptr;
  for (auto& child : TheRoot().children)
    if (child->name() == top) {
      found = child.get();
      break;
    }
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  // For "Main/Panel/Label", the top is "Main" and the loop looks up "Panel", then "Label". A
  // missing name ends it with null; "Main/" leaves nothing to look up and returns Main.
  while (found && !rest.empty()) {
    const size_t next = rest.find('/');
    found = found->GetChild(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
  }
  return found;
}


}  // namespace engine::ui
