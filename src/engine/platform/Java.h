#pragma once
// The Java side of the Android application, as seen through the engine's Java interop.
// In the headless engine the Java classes are a table: each (class, member) maps to a
// C++ function (JavaRegistry); later subsystems register their classes there. Every
// call is recorded so tests can see what the host asked for. On the desktop platform
// there is no Java side: constructing a class handle throws JavaException.
//
// Built in (android platform):
//   kPlayerClass static field "currentActivity"        the activity (kActivityClass)
//   kActivityClass "getContentResolver"                  a resolver (kContentResolverClass)
//   "android.provider.Settings$System" static "getInt"   (resolver, name[, default]) read
//       from the device profile: "accelerometer_rotation" <- "autoRotation"; a setting
//       the profile lacks throws "android.provider.Settings$SettingNotFoundException"
//       unless a default is passed.
//   kActivityClass "runOnUiThread"                       (runnable) queued on the UI thread
//       (UiThread); the caller does not wait
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine::java {

inline constexpr const char* kPlayerClass = "com.gamehost.engine.GameHostPlayer";
inline constexpr const char* kActivityClass = "com.gamehost.engine.GameHostActivity";
inline constexpr const char* kContentResolverClass = "android.content.ContentResolver";
inline constexpr const char* kSettingsSystemClass = "android.provider.Settings$System";
inline constexpr const char* kRunnableClass = "java.lang.Runnable";

// A Java exception or an interop failure, with the Java exception class in the message.
class JavaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JavaObject;
using JavaRef = std::shared_ptr<JavaObject>;
// A Java value: null, boolean, int, long, double, String or an object.
using Value = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, JavaRef>;
using Args = std::vector<Value>;

// An object on the Java side; table functions keep their per-object state in `fields`.
class JavaObject {
 public:
  explicit JavaObject(std::string className) : className_(std::move(className)) {}
  virtual ~JavaObject() = default;
  const std::string& className() const { return className_; }
  std::vector<std::pair<std::string, Value>> fields;
  Value GetField(const std::string& name) const;
  void SetField(const std::string& name, Value value);

 private:
  std::string className_;
};

// A native function handed to the Java side as a java.lang.Runnable.
class JavaRunnable : public JavaObject {
 public:
  explicit JavaRunnable(std::function<void()> run) : JavaObject(kRunnableClass), run_(std::move(run)) {}
  void Run() const {
    if (run_) run_();
  }

 private:
  std::function<void()> run_;
};

// What the host passes where Java expects a Runnable.
struct AndroidJavaRunnable {
  std::function<void()> run;
};

// Text form of a value, for the call record ("null", "true", "5", "\"text\"", "<Class>").
std::string Describe(const Value& v);

class JavaRegistry {
 public:
  using StaticMethod = std::function<Value(const Args& args)>;
  using Method = std::function<Value(JavaObject& self, const Args& args)>;
  using Constructor = std::function<void(JavaObject& self, const Args& args)>;

  // Adding an entry for a class also makes the class exist. Replaces an older entry.
  static void RegisterStaticMethod(const std::string& className, const std::string& name, StaticMethod fn);
  static void RegisterMethod(const std::string& className, const std::string& name, Method fn);
  // A static field is a function of no arguments, read on every access.
  static void RegisterStaticField(const std::string& className, const std::string& name, StaticMethod fn);
  static void RegisterConstructor(const std::string& className, Constructor fn);
  static bool HasClass(const std::string& className);

  // The one activity object of the process (created on first use).
  static JavaRef CurrentActivity();

  struct Call {
    std::string className;
    std::string member;  // method or field name; "<init>" for a constructor
    std::vector<std::string> args;
  };
  static std::vector<Call> Calls();
  static void ClearCalls();
  // Class handles (AndroidJavaClass) not yet released.
  static int OpenClassHandles();

  // Runs `install` (which registers entries) now and again after every Reset: the way
  // a subsystem adds its classes once for the whole process.
  static void AddInstaller(std::function<void()> install);
  // Back to the built-in table plus the installers' entries, no calls recorded, no
  // activity (engine reset). The UI thread is stopped first.
  static void Reset();

  // Used by the handles below.
  static Value CallStatic(const std::string& className, const std::string& name, const Args& args);
  static Value GetStatic(const std::string& className, const std::string& name);
  static Value CallMethod(JavaObject& self, const std::string& name, const Args& args);
  static JavaRef Construct(const std::string& className, const Args& args);
  static void HandleOpened(int delta);
};

class AndroidJavaObject;

namespace detail {
void RequireJava();  // throws JavaException off Android
Value ToValue(const AndroidJavaObject& v);
inline Value ToValue(bool v) { return v; }
inline Value ToValue(int v) { return static_cast<int32_t>(v); }
inline Value ToValue(long v) { return static_cast<int64_t>(v); }
inline Value ToValue(long long v) { return static_cast<int64_t>(v); }
inline Value ToValue(double v) { return v; }
inline Value ToValue(float v) { return static_cast<double>(v); }
inline Value ToValue(const char* v) { return std::string(v); }
inline Value ToValue(std::string v) { return v; }
inline Value ToValue(JavaRef v) { return v; }
inline Value ToValue(Value v) { return v; }
inline Value ToValue(AndroidJavaRunnable v) { return std::make_shared<JavaRunnable>(std::move(v.run)); }
}  // namespace detail

// Conversions of results: bool, int, int64_t, double, float, std::string, JavaRef,
// AndroidJavaObject, Value. A result of another kind throws JavaException.
template <class R>
R FromValue(const Value& v);

// A handle to a Java object.
class AndroidJavaObject {
 public:
  AndroidJavaObject() = default;
  explicit AndroidJavaObject(JavaRef ref) : ref_(std::move(ref)) {}
  // Constructs a Java object of the class (its registered constructor, if any, runs).
  template <class... A>
  static AndroidJavaObject New(const std::string& className, A&&... args) {
    detail::RequireJava();
    return AndroidJavaObject(JavaRegistry::Construct(className, {detail::ToValue(std::forward<A>(args))...}));
  }

  bool isNull() const { return !ref_; }
  const JavaRef& ref() const { return ref_; }
  std::string className() const { return ref_ ? ref_->className() : std::string(); }

  template <class R = void, class... A>
  R Call(const std::string& method, A&&... args) {
    if (!ref_) throw JavaException("java.lang.NullPointerException: " + method + " on a null object");
    Value v = JavaRegistry::CallMethod(*ref_, method, {detail::ToValue(std::forward<A>(args))...});
    if constexpr (!std::is_void_v<R>) return FromValue<R>(v);
  }
  // The same with the arguments as a list.
  template <class R = void>
  R CallWithArgs(const std::string& method, const Args& args) {
    if (!ref_) throw JavaException("java.lang.NullPointerException: " + method + " on a null object");
    Value v = JavaRegistry::CallMethod(*ref_, method, args);
    if constexpr (!std::is_void_v<R>) return FromValue<R>(v);
  }
  void Dispose() { ref_.reset(); }

 private:
  JavaRef ref_;
};

// A handle to a Java class, for its static members. Released when it goes out of scope.
class AndroidJavaClass {
 public:
  // Throws JavaException on the desktop platform or for a class the table lacks.
  explicit AndroidJavaClass(std::string className);
  ~AndroidJavaClass();
  AndroidJavaClass(const AndroidJavaClass&) = delete;
  AndroidJavaClass& operator=(const AndroidJavaClass&) = delete;

  const std::string& className() const { return className_; }
  template <class R = void, class... A>
  R CallStatic(const std::string& method, A&&... args) {
    Value v = JavaRegistry::CallStatic(className_, method, {detail::ToValue(std::forward<A>(args))...});
    if constexpr (!std::is_void_v<R>) return FromValue<R>(v);
  }
  template <class R>
  R GetStatic(const std::string& field) {
    return FromValue<R>(JavaRegistry::GetStatic(className_, field));
  }
  void Dispose();

 private:
  std::string className_;
  bool open_ = false;
};

// Converts results; the one definition for every R the header promises.
template <>
bool FromValue<bool>(const Value& v);
template <>
int FromValue<int>(const Value& v);
template <>
int64_t FromValue<int64_t>(const Value& v);
template <>
double FromValue<double>(const Value& v);
template <>
float FromValue<float>(const Value& v);
template <>
std::string FromValue<std::string>(const Value& v);
template <>
JavaRef FromValue<JavaRef>(const Value& v);
template <>
AndroidJavaObject FromValue<AndroidJavaObject>(const Value& v);
template <>
Value FromValue<Value>(const Value& v);

}  // namespace engine::java
