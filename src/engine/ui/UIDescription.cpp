/*
 * Turns the bytes of a UI package into a PackageDesc and back. Reading moves one cursor forward
 * through the input, from the package to its items, each component, then its children, and every
 * fault leaves by a DescriptionError, so a caller never receives a half-filled description.
 * Writing appends the same fields to one string. The two directions share no table of the layout:
 * a field added, moved or resized on one side needs the same change on the other, and in the
 * minimum record sizes.
 */
#include "engine/ui/UIDescription.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace engine::ui {

namespace {

constexpr std::string_view kMagic = "GHUI";
constexpr uint8_t kVersion = 1;

// A cursor over bytes it does not own: the buffer behind the view must outlive the reader. `pos_`
// never passes the end, because each read calls Need before it advances.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  void Need(size_t n, const char* what) const {
    // Subtracting keeps the test right for a huge `n`, where `pos_ + n` could wrap around; the
    // difference itself cannot, as `pos_` is at most the size.
    if (bytes_.size() - pos_ < n) throw DescriptionError(std::string("UI description ends inside ") + what);
  }
  uint8_t U8(const char* what) {
    Need(1, what);
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  uint16_t U16(const char* what) {
    Need(2, what);
    // Each byte goes through uint8_t first: a plain char may be signed, and 0x80 or above would
    // then fill the upper bits with ones. Bytes 34 12 (hex) give 0x1234.
    uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(bytes_[pos_]) | static_cast<uint8_t>(bytes_[pos_ + 1]) << 8);
    pos_ += 2;
    return v;
  }
  // Little-endian whatever the host's byte order. `n` may be at most 8, since a shift by 64 or
  // more is undefined.
  uint64_t UInt(size_t n, const char* what) {
    Need(n, what);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{static_cast<uint8_t>(bytes_[pos_ + i])} << (8 * i);
    pos_ += n;
    return v;
  }
  float F32(const char* what) {
    float f = std::bit_cast<float>(static_cast<uint32_t>(UInt(4, what)));
    // Any bit pattern can arrive here, so NaN and the infinities are stopped before they reach the
    // description.
    if (!std::isfinite(f)) throw DescriptionError(std::string("UI description: ") + what + " is not a finite number");
    return f;
  }
  double F64(const char* what) {
    double d = std::bit_cast<double>(UInt(8, what));
    if (!std::isfinite(d)) throw DescriptionError(std::string("UI description: ") + what + " is not a finite number");
    return d;
  }
  std::string Text(const char* what) {
    const uint16_t n = U16(what);
    Need(n, what);
    std::string s(bytes_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // A count of records each at least `minBytes` long must fit in what is left.
  uint16_t Count(size_t minBytes, const char* what) {
    const uint16_t n = U16(what);
    // Stops a false count before the loop that trusts it. With 100 bytes left, 2 children (at
    // least 92 bytes) pass and 3 (138) throw. Passing is no promise that the records fit, as their
    // texts may be longer; the single reads still check.
    if (size_t{n} * minBytes > bytes_.size() - pos_)
      throw DescriptionError(std::string("UI description: ") + what + " larger than the data");
    return n;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  // The result points into the input and is no copy, unlike that of Text.
  std::string_view Take(size_t n, const char* what) {
    Need(n, what);
    auto s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void UInt(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  // Takes a size_t so that an oversized count is caught before it is cut to 16 bits: 65535 passes,
  // 65536 throws.
  void U16(size_t v, const char* what) {
    if (v > 0xFFFF) throw DescriptionError(std::string("UI description: too many ") + what);
    UInt(v, 2);
  }
  void F32(float f) { UInt(std::bit_cast<uint32_t>(f), 4); }
  void F64(double d) { UInt(std::bit_cast<uint64_t>(d), 8); }
  void Text(std::string_view s, const char* what) {
    if (s.size() > 0xFFFF) throw DescriptionError(std::string("UI description: ") + what + " longer than 65535 bytes");
    UInt(s.size(), 2);
    out_.append(s);
  }
  // Moves the string out, so it is the last call on a writer.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Smallest byte sizes of the records, for the count checks.
constexpr size_t kMinItem = 3, kMinController = 4, kMinPage = 2;
// In ReadChild's order, with every text and the page list empty: kind, name, four floats, flags,
// text, two doubles, src, group, gear controller, page count; 46 bytes.
constexpr size_t kMinChild = 1 + 2 + 16 + 1 + 2 + 16 + 2 + 2 + 2 + 2;

ObjectDesc ReadChild(Reader& r, size_t index) {
  ObjectDesc o;
  const uint8_t kind = r.U8("object kind");
  if (kind >= kObjectKindCount) throw DescriptionError("UI description: unknown object kind " + std::to_string(kind));
  o.kind = static_cast<ObjectKind>(kind);
  o.name = r.Text("object name");
  o.x = r.F32("x");
  o.y = r.F32("y");
  o.width = r.F32("width");
  o.height = r.F32("height");
  const uint8_t flags = r.U8("flags");
  if (flags > 1) throw DescriptionError("UI description: object \"" + o.name + "\" has unknown flags");
  o.visible = flags == 1;
  o.text = r.Text("text");
  o.value = r.F64("value");
  o.max = r.F64("max");
  o.src = r.Text("src");
  o.group = r.U16("group");
  // `index` is this child's own position, so a group can name neither itself nor a later child,
  // and child 0 can have none.
  if (o.group != kNoGroup && o.group >= index)
    throw DescriptionError("UI description: object \"" + o.name + "\" names a group that does not come before it");
  o.gearController = r.Text("gear controller");
  const uint16_t pages = r.Count(2, "gear pages");
  for (uint16_t i = 0; i < pages; ++i) o.gearPages.push_back(r.U16("gear page"));
  return o;
}

ComponentDesc ReadComponent(Reader& r) {
  ComponentDesc c;
  c.width = r.F32("component width");
  c.height = r.F32("component height");
  const uint16_t controllers = r.Count(kMinController, "controller count");
  for (uint16_t i = 0; i < controllers; ++i) {
    ControllerDesc cd;
    cd.name = r.Text("controller name");
    const uint16_t pages = r.Count(kMinPage, "page count");
    for (uint16_t p = 0; p < pages; ++p) cd.pages.push_back(r.Text("page name"));
    c.controllers.push_back(std::move(cd));
  }
  const uint16_t children = r.Count(kMinChild, "child count");
  for (uint16_t i = 0; i < children; ++i) c.children.push_back(ReadChild(r, i));
  // ReadChild sees only the index, so the kind is checked here; its check already keeps
  // `child.group` within the list.
  for (auto& child : c.children)
    if (child.group != kNoGroup && c.children[child.group].kind != ObjectKind::Group)
      throw DescriptionError("UI description: object \"" + child.name + "\" names a group that is not a group");
  return c;
}

}  // namespace

const char* ItemKindName(ItemKind kind) {
  // The order must follow ItemKind's enumerators, which index this table.
  static constexpr const char* kNames[kItemKindCount] = {"component", "atlas", "sound", "skeleton", "misc"};
  const auto index = static_cast<size_t>(kind);
  return index < kItemKindCount ? kNames[index] : "unknown";
}

PackageDesc ReadPackageDescription(std::string_view bytes) {
  Reader r(bytes);
  // The size is tested first so that input shorter than the mark gets this message and not Take's.
  if (bytes.size() < kMagic.size() || r.Take(kMagic.size(), "magic") != kMagic)
    throw DescriptionError("not a UI package description (no GHUI mark)");
  const uint8_t version = r.U8("version");
  if (version != kVersion) throw DescriptionError("UI description version " + std::to_string(version) + " is not supported");
  PackageDesc desc;
  desc.name = r.Text("package name");
  const uint16_t items = r.Count(kMinItem, "item count");
  for (uint16_t i = 0; i < items; ++i) {
    ItemDesc item;
    const uint8_t kind = r.U8("item kind");
    if (kind >= kItemKindCount) throw DescriptionError("UI description: unknown item kind " + std::to_string(kind));
    item.kind = static_cast<ItemKind>(kind);
    item.name = r.Text("item name");
    // Other kinds end after their name, and their `component` keeps its defaults.
    if (item.kind == ItemKind::Component) item.component = ReadComponent(r);
    desc.items.push_back(std::move(item));
  }
  if (!r.AtEnd()) throw DescriptionError("UI description: bytes after the last item");
  return desc;
}

std::string WritePackageDescription(const PackageDesc& desc) {
  Writer w;
  for (char c : kMagic) w.U8(static_cast<uint8_t>(c));
  w.U8(kVersion);
  w.Text(desc.name, "package name");
  w.U16(desc.items.size(), "items");
  for (const ItemDesc& item : desc.items) {
    w.U8(static_cast<uint8_t>(item.kind));
    w.Text(item.name, "item name");
    if (item.kind != ItemKind::Component) continue;
    const ComponentDesc& c = item.component;
    w.F32(c.width);
    w.F32(c.height);
    w.U16(c.controllers.size(), "controllers");
    for (const auto& cd : c.controllers) {
      w.Text(cd.name, "controller name");
      w.U16(cd.pages.size(), "pages");
      for (const auto& p : cd.pages) w.Text(p, "page name");
    }
    w.U16(c.children.size(), "children");
    for (const ObjectDesc& o : c.children) {
      w.U8(static_cast<uint8_t>(o.kind));
      w.Text(o.name, "object name");
      w.F32(o.x);
      w.F32(o.y);
      w.F32(o.width);
      w.F32(o.height);
      w.U8(o.visible ? 1 : 0);
      w.Text(o.text, "text");
      w.F64(o.value);
      w.F64(o.max);
      w.Text(o.src, "src");
      // Already 16 bits wide, so it needs no range check; kNoGroup goes out as it is.
      w.UInt(o.group, 2);
      w.Text(o.gearController, "gear controller");
      w.U16(o.gearPages.size(), "gear pages");
      for (uint16_t p : o.gearPages) w.UInt(p, 2);
    }
  }
  return w.Take();
}

}  // namespace engine::ui
