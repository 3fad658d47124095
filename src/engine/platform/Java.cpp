/*
 * Emulates Java calls with a table of C++ functions keyed by class and member. The handles turn
 * C++ arguments into Values and call JavaRegistry, which checks the platform, records the call,
 * looks up the function under g_mutex and runs it after unlocking; FromValue then converts the
 * result or throws. Table, call record, activity and handle count live in RegistryState and are
 * replaced together by Reset, whereas the installers live outside it and fill the new table again.
 */
#include "engine/platform/Java.h"

#include <map>
#include <mutex>
#include <optional>

#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/platform/UiThread.h"
#include "engine/base/Format.h"
#include "engine/base/ProcessState.h"

namespace engine::java {

namespace {

// An entry may be empty: its presence alone makes the class known to HasClass and Construct.
struct ClassEntry {
  std::map<std::string, JavaRegistry::StaticMethod> statics;
  std::map<std::string, JavaRegistry::StaticMethod> fields;
  std::map<std::string, JavaRegistry::Method> methods;
  JavaRegistry::Constructor constructor;
};

struct RegistryState {
  // Fills in the built-in classes, so that a new state, including the one made in Reset, is usable
  // at once.
  RegistryState();
  void Reset() { JavaRegistry::Reset(); }
  std::map<std::string, ClassEntry> classes;
  std::vector<JavaRegistry::Call> calls;
  JavaRef activity;
  int openHandles = 0;
};

// Recursive because AddInstaller and Reset run installers while holding it, and these call the
// Register functions, which lock again.
std::recursive_mutex g_mutex;
RegistryState& State();

// Kept apart from RegistryState so that Reset, which replaces the state, still finds them.
std::vector<std::function<void()>>& Installers() {
  static std::vector<std::function<void()>> installers;
  return installers;
}

// System settings the device profile provides: Android name -> profile key.
const std::map<std::string, std::string> kSystemSettings = {
    {"accelerometer_rotation", "autoRotation"},
};

Value SettingsGetInt(const Args& args) {
  if (args.size() < 2 || !std::holds_alternative<JavaRef>(args[0]) || !std::get<JavaRef>(args[0]) ||
      !std::holds_alternative<std::string>(args[1]))
    throw JavaException("java.lang.IllegalArgumentException: getInt(ContentResolver, String[, int])");
  const std::string& name = std::get<std::string>(args[1]);
  auto key = kSystemSettings.find(name);
  std::optional<int> value;
  // The profile comes first, then the caller's default, then the exception: with autoRotation
  // true, accelerometer_rotation gives 1 even if a default of 0 is passed.
  if (key != kSystemSettings.end()) value = DeviceProfile::GetIntOrBool(key->second);
  if (value) return static_cast<int32_t>(*value);
  if (args.size() >= 3) return FromValue<int>(args[2]);
  throw JavaException("android.provider.Settings$SettingNotFoundException: " + name);
}

// Writes into s directly, because this runs in the constructor of RegistryState, when State()
// cannot yet return the new object.
void InstallBuiltIns(RegistryState& s) {
  s.classes[kPlayerClass].fields["currentActivity"] = [](const Args&) -> Value {
    return JavaRegistry::CurrentActivity();
  };
  s.classes[kActivityClass].methods["getContentResolver"] = [](JavaObject&, const Args&) -> Value {
    return std::make_shared<JavaObject>(kContentResolverClass);
  };
  s.classes[kActivityClass].methods["runOnUiThread"] = [](JavaObject&, const Args& args) -> Value {
    // An argument of another kind, a null reference and an object that is no JavaRunnable all end
    // as null here and share one exception.
    auto runnable = args.size() == 1 && std::holds_alternative<JavaRef>(args[0])
                        ? std::dynamic_pointer_cast<JavaRunnable>(std::get<JavaRef>(args[0]))
                        : nullptr;
    if (!runnable) throw JavaException("java.lang.NullPointerException: runOnUiThread needs a Runnable");
    // The captured shared_ptr keeps the runnable alive until the queued work has run.
    UiThread::Post([runnable] { runnable->Run(); });
    return {};
  };
  s.classes[kContentResolverClass];
  s.classes[kRunnableClass].methods["run"] = [](JavaObject& self, const Args&) -> Value {
    // Runs on the calling thread, unlike runOnUiThread. A plain JavaObject made under this class
    // name holds no function, so the call does nothing.
    if (auto* runnable = dynamic_cast<JavaRunnable*>(&self)) runnable->Run();
    return {};
  };
  s.classes[kSettingsSystemClass].statics["getInt"] = SettingsGetInt;
}

RegistryState::RegistryState() { InstallBuiltIns(*this); }

RegistryState& State() { return ProcessState::Get<RegistryState>(); }

// Callers hold g_mutex and record before the lookup, so failed lookups appear too. Arguments are
// kept as text, so the record does not keep Java objects alive.
void Record(const std::string& className, const std::string& member, const Args& args) {
  JavaRegistry::Call call{className, member, {}};
  for (auto& a : args) call.args.push_back(Describe(a));
  State().calls.push_back(std::move(call));
}

[[noreturn]] void NoSuchMember(const std::string& kind, const std::string& className, const std::string& name) {
  throw JavaException("java.lang.NoSuch" + kind + "Error: " + className + "." + name);
}

// The names follow the order of the alternatives in Value, since index() picks them: an int32_t
// has index 2 and gives "int".
const char* KindName(const Value& v) {
  static const char* names[] = {"null", "boolean", "int", "long", "double", "String", "Object"};
  return names[v.index()];
}

[[noreturn]] void WrongKind(const Value& v, const char* wanted) {
  throw JavaException(std::string("java.lang.ClassCastException: a ") + KindName(v) + " is not a " + wanted);
}

}  // namespace

Value JavaObject::GetField(const std::string& name) const {
  for (auto& [k, v] : fields)
    if (k == name) return v;
  return {};
}

// Replaces in place or appends, so each name occurs once as long as fields is changed through
// here.
void JavaObject::SetField(const std::string& name, Value value) {
  for (auto& [k, v] : fields)
    if (k == name) {
      v = std::move(value);
      return;
    }
  fields.emplace_back(name, std::move(value));
}

std::string Describe(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return FormatValue(d); }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const JavaRef& r) const { return r ? "<" + r->className() + ">" : "null"; }
  };
  return std::visit(Visitor{}, v);
}

// --- registry ---------------------------------------------------------------------

void JavaRegistry::RegisterStaticMethod(const std::string& className, const std::string& name, StaticMethod fn) {
  std::lock_guard lock(g_mutex);
  State().classes[className].statics[name] = std::move(fn);
}

void JavaRegistry::RegisterMethod(const std::string& className, const std::string& name, Method fn) {
  std::lock_guard lock(g_mutex);
  State().classes[className].methods[name] = std::move(fn);
}

void JavaRegistry::RegisterStaticField(const std::string& className, const std::string& name, StaticMethod fn) {
  std::lock_guard lock(g_mutex);
  State().classes[className].fields[name] = std::move(fn);
}

void JavaRegistry::RegisterConstructor(const std::string& className, Constructor fn) {
  std::lock_guard lock(g_mutex);
  State().classes[className].constructor = std::move(fn);
}

bool JavaRegistry::HasClass(const std::string& className) {
  std::lock_guard lock(g_mutex);
  return State().classes.count(className) > 0;
}

JavaRef JavaRegistry::CurrentActivity() {
  std::lock_guard lock(g_mutex);
  auto& s = State();
  // Created on demand, so callers get the same object until Reset drops it.
  if (!s.activity) s.activity = std::make_shared<JavaObject>(kActivityClass);
  return s.activity;
}

std::vector<JavaRegistry::Call> JavaRegistry::Calls() {
  std::lock_guard lock(g_mutex);
  return State().calls;
}

void JavaRegistry::ClearCalls() {
  std::lock_guard lock(g_mutex);
  State().calls.clear();
}

int JavaRegistry::OpenClassHandles() {
  std::lock_guard lock(g_mutex);
  return State().openHandles;
}

void JavaRegistry::HandleOpened(int delta) {
  std::lock_guard lock(g_mutex);
  State().openHandles += delta;
}

void JavaRegistry::AddInstaller(std::function<void()> install) {
  if (!install) return;
  std::lock_guard lock(g_mutex);
  // Stored and run under one lock, so a Reset on another thread replaces the table before or after
  // both steps, not between them.
  Installers().push_back(install);
  install();
}

void JavaRegistry::Reset() {
  // Outside the lock: work on the UI thread may be waiting for it.
  UiThread::Stop();
  std::lock_guard lock(g_mutex);
  State() = RegistryState{};
  // Runs after the new state is in place, so the entries land there and may replace built-in ones.
  for (auto& install : Installers()) install();
}

// The table functions run without the lock held (they may call back into the registry
// from another thread's point of view); recursive locking covers nested calls.
Value JavaRegistry::CallStatic(const std::string& className, const std::string& name, const Args& args) {
  detail::RequireJava();
  // Holds a copy of the function, so it stays valid if the table changes once the lock is gone.
  StaticMethod fn;
  {
    std::lock_guard lock(g_mutex);
    Record(className, name, args);
    auto& classes = State().classes;
    auto c = classes.find(className);
    if (c == classes.end()) throw JavaException("java.lang.ClassNotFoundException: " + className);
    auto m = c->second.statics.find(name);
    if (m == c->second.statics.end()) NoSuchMember("Method", className, name);
    fn = m->second;
  }
  return fn(args);
}

// A field read works like a call without arguments, so its value is computed anew each time.
Value JavaRegistry::GetStatic(const std::string& className, const std::string& name) {
  detail::RequireJava();
  StaticMethod fn;
  {
    std::lock_guard lock(g_mutex);
    Record(className, name, {});
    auto& classes = State().classes;
    auto c = classes.find(className);
    if (c == classes.end()) throw JavaException("java.lang.ClassNotFoundException: " + className);
    auto f = c->second.fields.find(name);
    if (f == c->second.fields.end()) NoSuchMember("Field", className, name);
    fn = f->second;
  }
  return fn({});
}

Value JavaRegistry::CallMethod(JavaObject& self, const std::string& name, const Args& args) {
  detail::RequireJava();
  Method fn;
  {
    std::lock_guard lock(g_mutex);
    Record(self.className(), name, args);
    auto& classes = State().classes;
    auto c = classes.find(self.className());
    // The object already exists, so a class without an entry is reported as a missing method, not
    // a missing class.
    if (c == classes.end()) NoSuchMember("Method", self.className(), name);
    auto m = c->second.methods.find(name);
    if (m == c->second.methods.end()) NoSuchMember("Method", self.className(), name);
    fn = m->second;
  }
  return fn(self, args);
}

JavaRef JavaRegistry::Construct(const std::string& className, const Args& args) {
  detail::RequireJava();
  Constructor fn;
  {
    std::lock_guard lock(g_mutex);
    Record(className, "<init>", args);
    auto& classes = State().classes;
    auto c = classes.find(className);
    if (c == classes.end()) throw JavaException("java.lang.ClassNotFoundException: " + className);
    fn = c->second.constructor;
  }
  auto object = std::make_shared<JavaObject>(className);
  // A class without a constructor accepts any arguments and gives an object with no fields; if the
  // constructor throws, no object is returned.
  if (fn) fn(*object, args);
  return object;
}

// --- handles ----------------------------------------------------------------------

void detail::RequireJava() {
  // The registry's call and construct functions run this first, so off Android nothing is
  // recorded.
  if (Application::platform() != RuntimePlatform::Android)
    throw JavaException("Java interop is not available on this platform");
}

// An empty handle becomes a null JavaRef, not std::monostate; Describe prints both as null.
Value detail::ToValue(const AndroidJavaObject& v) { return v.ref(); }

AndroidJavaClass::AndroidJavaClass(std::string className) : className_(std::move(className)) {
  detail::RequireJava();
  // Throwing before HandleOpened leaves the count right, since the destructor does not run for a
  // failed constructor.
  if (!JavaRegistry::HasClass(className_)) throw JavaException("java.lang.ClassNotFoundException: " + className_);
  open_ = true;
  JavaRegistry::HandleOpened(1);
}

AndroidJavaClass::~AndroidJavaClass() { Dispose(); }

void AndroidJavaClass::Dispose() {
  // open_ makes the handle count down once, although the destructor calls Dispose again.
  if (!open_) return;
  open_ = false;
  JavaRegistry::HandleOpened(-1);
}

// --- result conversions -----------------------------------------------------------

template <>
bool FromValue<bool>(const Value& v) {
  // There is no conversion from numbers: an int of 1 throws.
  if (auto b = std::get_if<bool>(&v)) return *b;
  WrongKind(v, "boolean");
}
template <>
int FromValue<int>(const Value& v) {
  // A long is refused even when its value would fit.
  if (auto i = std::get_if<int32_t>(&v)) return *i;
  WrongKind(v, "int");
}
template <>
int64_t FromValue<int64_t>(const Value& v) {
  if (auto i = std::get_if<int64_t>(&v)) return *i;
  // An int widens without loss, as in Java.
  if (auto i = std::get_if<int32_t>(&v)) return *i;
  WrongKind(v, "long");
}
template <>
double FromValue<double>(const Value& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto i = std::get_if<int32_t>(&v)) return *i;
  if (auto i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  WrongKind(v, "double");
}
template <>
float FromValue<float>(const Value& v) {
  // Value has no float alternative; ToValue stores a float as a double, so this narrows it back.
  return static_cast<float>(FromValue<double>(v));
}
template <>
std::string FromValue<std::string>(const Value& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  // A Java null becomes an empty string, so the caller cannot tell the two apart.
  if (std::holds_alternative<std::monostate>(v)) return {};
  WrongKind(v, "String");
}
template <>
JavaRef FromValue<JavaRef>(const Value& v) {
  if (auto r = std::get_if<JavaRef>(&v)) return *r;
  if (std::holds_alternative<std::monostate>(v)) return nullptr;
  WrongKind(v, "Object");
}
template <>
AndroidJavaObject FromValue<AndroidJavaObject>(const Value& v) {
  return AndroidJavaObject(FromValue<JavaRef>(v));
}
template <>
Value FromValue<Value>(const Value& v) {
  return v;
}

}  // namespace engine::java
