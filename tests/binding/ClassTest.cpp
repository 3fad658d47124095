// Class tables: properties, inheritance, enumerations, engine objects, exceptions, lazy
// registration and lookup by full name.
#include <stdexcept>

#include "BindingTestSupport.h"

namespace {

// Offers each kind of static property: a getter alone, a getter with a setter, a plain variable
// and a const one. The values are shared by the whole process, which is why SetUp puts `path`
// back.
struct Settings {
  static inline std::string path = "p";
  static inline int counter = 1;
  static inline const int limit = 9;
  static std::string GetPath() { return path; }
  static void SetPath(std::string p) { path = std::move(p); }
  static std::string DataPath() { return "/data/"; }
};

struct PktDefine {
  // The parameter order is the one scripts use in New, and it has to agree with the type list
  // given to Constructor in SetUp.
  PktDefine(std::string n, int t, std::vector<std::string> m, bool a, int e)
      : name(std::move(n)), type(t), members(std::move(m)), isArray(a), encapType(e) {}
  std::string name;
  int type;
  std::vector<std::string> members;
  bool isArray;
  int encapType;
  // Being const, it is bound as a read-only property without further marking.
  const int id = 42;
  int Size() const { return static_cast<int>(members.size()); }
  int Add(int x) const { return type + x; }
  int Level() const { return level_; }
  void SetLevel(int v) {
    // The check comes before the assignment, so a refused value leaves the old level in place.
    if (v < 0) throw std::invalid_argument("level must not be negative");
    level_ = v;
  }

 private:
  int level_ = 0;
};

// Engine objects: a base with a static Instance, and a derived class.
class Thing : public engine::Object {
 public:
  explicit Thing(std::string name) : Object(std::move(name)) {}
  const char* TypeName() const override { return "Thing"; }
  // Marks the object destroyed without freeing it. That lets a test tell a destroyed object that
  // still exists from one whose memory is gone.
  void Kill() { MarkDestroyed(); }
  int Value() const { return value; }
  int value = 5;
  static inline std::shared_ptr<Thing> instance;
  static std::shared_ptr<Thing> Instance() { return instance; }
};

// Registered with Thing as its base, so scripts reach Thing's members through it as well.
class Special : public Thing {
 public:
  using Thing::Thing;
  const char* TypeName() const override { return "Special"; }
  std::string Hello() const { return "hello from " + GetName(); }
};

enum class Lang { zh_cn = 0, en = 3 };

// The static holders keep objects alive on the host side. They outlast a single test, so TearDown
// empties them.
struct Registry {
  static inline std::shared_ptr<PktDefine> kept;
  static void Keep(std::shared_ptr<PktDefine> d) { kept = std::move(d); }
  // The engine owns its objects; the scripts only see them.
  static inline std::vector<std::shared_ptr<Thing>> owned;
  // The declared result is a Thing while the object is a Special, which checks that a script gets
  // the derived class. `owned` keeps it alive after the call.
  static std::shared_ptr<Thing> Make(const std::string& name) { return owned.emplace_back(std::make_shared<Special>(name)); }
  static std::string LangName(Lang l) { return l == Lang::en ? "en" : "zh_cn"; }
  static Lang English() { return Lang::en; }
  static int Throws(const std::string& what) { throw std::runtime_error("bad input: " + what); }
  // Takes EnumValue and not a C++ enum, so it can receive LanguageType, which is registered from
  // bare numbers.
  static int FromEnum(binding::EnumValue v) { return static_cast<int>(v.value); }
};

class ClassTest : public bindingtest::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    Settings::path = "p";
    binding::Module(lua, "GameHost");
    binding::Class<Settings>(lua, "GameHost.Settings")
        .StaticProperty("DataPath", &Settings::DataPath)
        .StaticProperty("path", &Settings::GetPath, &Settings::SetPath)
        .StaticProperty("counter", &Settings::counter)
        .StaticProperty("limit", &Settings::limit)
        .Constant("Version", std::string("1.2"));
    binding::Class<PktDefine>(lua, "GameHost.PktDefine")
        .Constructor<std::string, int, std::vector<std::string>, bool, int>()
        .Property("name", &PktDefine::name)
        .Property("type", &PktDefine::type)
        .Property("membersList", &PktDefine::members)
        .Property("id", &PktDefine::id)
        .Property("size", &PktDefine::Size)
        .Property("level", &PktDefine::Level, &PktDefine::SetLevel)
        .Method("Add", &PktDefine::Add);
    // The name has no module in front and differs from the C++ name. Error messages quote this
    // registered name.
    binding::Class<Thing>(lua, "MonoSingleton_GameHost_Thing")
        .StaticProperty("Instance", &Thing::Instance)
        .Property("value", &Thing::value)
        .Method("Value", &Thing::Value);
    // Thing has to be registered by now, as it is named here as the base.
    binding::Class<Special, Thing>(lua, "GameHost.Special").Method("Hello", &Special::Hello);
    // This enumeration is tied to no C++ type and leaves out 2, while the next one is bound to
    // Lang and converts to and from it.
    binding::Enum(lua, "GameHost.LanguageType", {{"zh_cn", 0}, {"zh_hk", 1}, {"en", 3}});
    binding::Enum<Lang>(lua, "GameHost.Lang", {{"zh_cn", Lang::zh_cn}, {"en", Lang::en}});
    binding::Class<Registry>(lua, "GameHost.Registry")
        .StaticFunction("Keep", &Registry::Keep)
        .StaticFunction("Make", &Registry::Make)
        .StaticFunction("LangName", &Registry::LangName)
        .StaticFunction("English", &Registry::English)
        .StaticFunction("Throws", &Registry::Throws)
        .StaticFunction("FromEnum", &Registry::FromEnum);
  }
  // Releases the host's objects before the base class finishes, so none stays alive into the next
  // test.
  void TearDown() override {
    Thing::instance.reset();
    Registry::kept.reset();
    Registry::owned.clear();
    LuaTest::TearDown();
  }
  // Push leaves one value on the Lua stack and lua_setglobal pops it, so the stack ends as it
  // began.
  void SetGlobal(const char* name, const std::shared_ptr<Thing>& t) {
    binding::Push(lua.get(), t);
    lua_setglobal(lua, name);
  }
};

// A copy made for the script (no engine owner) lives exactly as long as the script holds it.
TEST_F(ClassTest, AScriptOwnedEngineObjectLivesWhileTheScriptHoldsIt) {
  // Observes the object without keeping it alive, so expiry shows that the last owner has let go.
  std::weak_ptr<Thing> watch;
  {
    auto copy = std::make_shared<Thing>("copy");
    watch = copy;
    // ScriptOwned gives the script a share in the object. Once the local `copy` goes at the end of
    // the block, that share is the only one left.
    binding::Push(lua.get(), binding::ScriptOwned<Thing>{copy});
    lua_setglobal(lua, "held");
    binding::Push(lua.get(), copy);  // pushed again as a plain engine object: the same box
    lua_setglobal(lua, "again");
  }
  // Dropping `again` must not release the object, because `held` still refers to the same box. The
  // collection runs twice because Lua calls a userdata's finalizer in one cycle and frees its
  // memory in a later one.
  lua.DoString("again = nil; collectgarbage('collect'); collectgarbage('collect')");
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(lua.DoString<int>("return held:Value()"), 5);
  lua.DoString("held = nil; collectgarbage('collect'); collectgarbage('collect')");
  EXPECT_TRUE(watch.expired());
}

TEST_F(ClassTest, StaticPropertiesReadWriteAndRefuse) {
  EXPECT_EQ(Str("GameHost.Settings.DataPath"), "/data/");
  // One write goes through the setter and the other straight into the variable; both are then
  // checked from C++.
  lua.DoString("GameHost.Settings.path = 'q'; GameHost.Settings.counter = 7");
  EXPECT_EQ(Settings::path, "q");
  EXPECT_EQ(Settings::counter, 7);
  EXPECT_EQ(Str("GameHost.Settings.Version"), "1.2");
  EXPECT_CONTAINS(Error("GameHost.Settings.DataPath = 'x'"), "GameHost.Settings.DataPath is read-only");
  EXPECT_CONTAINS(Error("GameHost.Settings.limit = 1"), "GameHost.Settings.limit is read-only");
  EXPECT_CONTAINS(Error("GameHost.Settings.Version = '2'"), "GameHost.Settings.Version is read-only");
  EXPECT_CONTAINS(Error("local x = GameHost.Settings.nothing"), "GameHost.Settings has no member 'nothing'");
  EXPECT_CONTAINS(Error("GameHost.Settings.nothing = 1"), "GameHost.Settings has no member 'nothing'");
  EXPECT_CONTAINS(Error("GameHost.Settings.counter = 'many'"),
                  "GameHost.Settings.counter: int32 expected, got string");
  // The failed conversion above must not have touched the variable, which still holds the 7 set
  // earlier.
  EXPECT_EQ(Settings::counter, 7);
}

TEST_F(ClassTest, ConstructedObjectsHaveMethodsAndProperties) {
  // Afterwards p has type 3 (2 + 1), level 4 and two members. The sums below rest on these values.
  lua.DoString(R"(
    p = GameHost.PktDefine.New('login', 2, {'a', 'b'}, false, 0)
    p.name = 'logout'
    p.type = p.type + 1
    p.level = 4
  )");
  EXPECT_EQ(Str("p.name"), "logout");
  EXPECT_EQ(Eval<int>("return p:Add(10)"), 13);
  // Called with a dot, the method takes its object as the first argument: 3 + 1 = 4.
  EXPECT_EQ(Eval<int>("return GameHost.PktDefine.Add(p, 1)"), 4);
  // Size 2, level 4 and a list of length 2 add up to 8.
  EXPECT_EQ(Eval<int>("return p.size + p.level + #p.membersList"), 8);
  EXPECT_EQ(Eval<int>("return p.id"), 42);
  EXPECT_CONTAINS(Error("p.id = 1"), "GameHost.PktDefine.id is read-only");
  EXPECT_CONTAINS(Error("p.size = 1"), "GameHost.PktDefine.size is read-only");
  EXPECT_CONTAINS(Error("local x = p.nothing"), "GameHost.PktDefine has no member 'nothing'");
  EXPECT_CONTAINS(Error("p.nothing = 1"), "GameHost.PktDefine has no member 'nothing'");
  EXPECT_CONTAINS(Error("p.type = 'x'"), "GameHost.PktDefine.type: int32 expected, got string");
  EXPECT_CONTAINS(Error("p.level = -1"), "level must not be negative");
  // The refused -1 left the earlier level unchanged.
  EXPECT_EQ(Eval<int>("return p.level"), 4);
  // With a dot instead of a colon, 5 lands in the place of self and is refused there.
  EXPECT_CONTAINS(Error("p.Add(5)"), "GameHost.PktDefine.Add: self must be a GameHost.PktDefine, got number");
  // The message lists the argument types that were given next to those the constructor expects.
  EXPECT_CONTAINS(Error("GameHost.PktDefine.New('x')"),
                  "no overload of GameHost.PktDefine.New matches (string); expected (string, int32, list of "
                  "string, bool, int32)");
  EXPECT_CONTAINS(Str("p"), "GameHost.PktDefine: 0x");
  EXPECT_TRUE(Eval<bool>("return p == p and getmetatable(p) == GameHost.PktDefine"));
}

TEST_F(ClassTest, LuaOwnedObjectsOutliveTheirUserdataWhileHeldByTheHost) {
  // The script stores the new object in no variable, so it must stay readable after the collection
  // through the host's pointer.
  lua.DoString("GameHost.Registry.Keep(GameHost.PktDefine.New('kept', 1, {}, true, 0))");
  lua_gc(lua, LUA_GCCOLLECT, 0);
  ASSERT_TRUE(Registry::kept);
  EXPECT_EQ(Registry::kept->name, "kept");
  Registry::kept.reset();
  lua_gc(lua, LUA_GCCOLLECT, 0);  // now the userdata can go (ASan checks the rest)
}

TEST_F(ClassTest, DerivedClassesFallThroughToTheirBase) {
  // Instance is declared on Thing but read through GameHost.Special, so the lookup has to go on
  // into the base's table. The result is pushed as a Special, which makes Hello available.
  Thing::instance = std::make_shared<Special>("boss");
  EXPECT_EQ(Str("GameHost.Special.Instance"), "boss (Special)");
  EXPECT_EQ(Str("GameHost.Special.Instance:Hello()"), "hello from boss");
  // The inherited method and the inherited property both read the same 5, giving 10.
  EXPECT_EQ(Eval<int>("return GameHost.Special.Instance:Value() + GameHost.Special.Instance.value"), 10);
  lua.DoString("GameHost.Special.Instance.value = 7");
  EXPECT_EQ(Thing::instance->value, 7);
  EXPECT_EQ(Eval<int>("return GameHost.Special.Value(GameHost.Special.Instance)"), 7);
  EXPECT_CONTAINS(Error("local x = GameHost.Special.Nope"), "GameHost.Special has no member 'Nope'");
  // A base-class result is pushed as its most derived registered class.
  EXPECT_EQ(Str("GameHost.Registry.Make('m'):Hello()"), "hello from m");
}

TEST_F(ClassTest, EnumerationsAreReadOnlyValues) {
  EXPECT_EQ(Str("GameHost.LanguageType.zh_hk"), "zh_hk");
  EXPECT_EQ(Eval<int>("return GameHost.LanguageType.en:ToInt()"), 3);
  EXPECT_TRUE(Eval<bool>("return GameHost.LanguageType.IntToEnum(1) == GameHost.LanguageType.zh_hk"));
  // rawequal ignores any equality metamethod, so IntToEnum has to return the very value stored
  // under the name, not an equal copy.
  EXPECT_TRUE(Eval<bool>("return rawequal(GameHost.LanguageType.IntToEnum(3), GameHost.LanguageType.en)"));
  EXPECT_FALSE(Eval<bool>("return GameHost.LanguageType.zh_cn == GameHost.LanguageType.en"));
  // No member has the value 9. The conversion still succeeds, and the result prints as its number.
  EXPECT_EQ(Str("GameHost.LanguageType.IntToEnum(9)"), "9");
  EXPECT_CONTAINS(Error("GameHost.LanguageType.IntToEnum('x')"),
                  "no overload of GameHost.LanguageType.IntToEnum matches (string)");
  EXPECT_CONTAINS(Error("GameHost.LanguageType.en = 5"), "GameHost.LanguageType.en is read-only");
  EXPECT_CONTAINS(Error("local x = GameHost.LanguageType.fr"), "GameHost.LanguageType has no member 'fr'");
  EXPECT_EQ(Eval<int>("return GameHost.Registry.FromEnum(GameHost.LanguageType.en)"), 3);
  // Typed enumerations convert both ways; a number is accepted too.
  EXPECT_EQ(Str("GameHost.Registry.LangName(GameHost.Lang.en)"), "en");
  EXPECT_EQ(Str("GameHost.Registry.LangName(0)"), "zh_cn");
  EXPECT_TRUE(Eval<bool>("return GameHost.Registry.English() == GameHost.Lang.en"));
  // Both enumerations have an `en` with the value 3, but a typed parameter refuses a value that
  // belongs to another enumeration.
  EXPECT_CONTAINS(Error("GameHost.Registry.LangName(GameHost.LanguageType.en)"),
                  "matches (GameHost.LanguageType); expected (GameHost.Lang)");
}

TEST_F(ClassTest, DestroyedEngineObjectsReadAsNull) {
  auto t = std::make_shared<Thing>("cube");
  SetGlobal("a", t);
  SetGlobal("b", t);
  EXPECT_TRUE(Eval<bool>("return rawequal(a, b)"));  // one userdata per object
  EXPECT_EQ(Str("a"), "cube (Thing)");
  EXPECT_FALSE(Eval<bool>("return IsNull(a)"));
  // Only the mark is set here. `t` still owns the object, so what follows depends on the mark and
  // not on freed memory.
  t->Kill();
  EXPECT_TRUE(Eval<bool>("return IsNull(a) and IsNull(nil)"));
  // IsNull also accepts values that are not engine objects, and reports them as not null.
  EXPECT_FALSE(Eval<bool>("return IsNull(GameHost.LanguageType.en)"));
  EXPECT_EQ(Str("a"), "null");
  EXPECT_CONTAINS(Error("a:Value()"), "the MonoSingleton_GameHost_Thing has been destroyed");
  EXPECT_CONTAINS(Error("local v = a.value"), "has been destroyed");
  EXPECT_CONTAINS(Error("a.value = 1"), "has been destroyed");
  // The destroyed check comes before the member lookup, so even an unknown name gives this message
  // and not "has no member".
  EXPECT_CONTAINS(Error("local v = a.nothing"), "has been destroyed");
  // Pushing it again gives nil; two destroyed objects compare equal.
  SetGlobal("c", t);
  EXPECT_TRUE(Eval<bool>("return c == nil"));
  auto other = std::make_shared<Thing>("other");
  SetGlobal("d", other);
  // A destroyed object does not equal a live one.
  EXPECT_FALSE(Eval<bool>("return a == d"));
  // `t` was the last owner, so from here on `a` has to be recognised as null without reading the
  // object.
  t.reset();  // freed: the weak handle expires
  EXPECT_TRUE(Eval<bool>("return IsNull(a)"));
  EXPECT_EQ(Str("a"), "null");
}

TEST_F(ClassTest, ExceptionsBecomeLuaErrorsWithTheSameMessage) {
  // Compares the whole text, so no script position or traceback may be added to the message.
  EXPECT_EQ(Error("GameHost.Registry.Throws('x')"), "bad input: x");
  // Caught in Lua, the state goes on.
  EXPECT_EQ(Str("select(2, pcall(GameHost.Registry.Throws, 'y'))"), "bad input: y");
  // A hundred characters do not fit the usual inline storage of std::string, so the messages need
  // heap memory and a lost one would show up as a leak.
  for (int i = 0; i < 100; ++i) Error("GameHost.Registry.Throws(string.rep('z', 100))");  // ASan: nothing leaks
  EXPECT_EQ(Eval<int>("return 1 + 1"), 2);
}

// Every way a script reaches C++ turns a thrown exception into a Lua error with its
// message; the state goes on.
TEST_F(ClassTest, EveryEntryRaisesThrownExceptionsAsLuaErrors) {
  // A C++ type may be registered under a second name. Here the Settings type carries members that
  // throw.
  binding::Class<Settings>(lua, "GameHost.Faulty")
      .StaticProperty("broken", []() -> int { throw std::runtime_error("getter failed"); })
      .RawStaticFunction("Raw", [](lua_State*) -> int { throw std::runtime_error("raw failed"); });
  // Nothing is thrown yet: the function runs when a script first reads GameHost.Later.
  binding::Lazy(lua, "GameHost.Later", [](lua_State*) { throw std::runtime_error("registration failed"); });
  // From here on each print in this state throws, which the print case below relies on.
  binding::SetPrintSink(lua, [](std::string_view) { throw std::runtime_error("sink failed"); });
  // One case for each way in: a static getter, a raw function, a lazy registration, the print
  // sink, a property setter and a static function.
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"return GameHost.Faulty.broken", "getter failed"},
      {"GameHost.Faulty.Raw()", "raw failed"},
      {"return GameHost.Later", "registration failed"},
      {"print('x')", "sink failed"},
      {"GameHost.PktDefine.New('a', 1, {}, false, 0).level = -1", "level must not be negative"},
      {"GameHost.Registry.Throws('z')", "bad input: z"},
  };
  for (const auto& c : cases) EXPECT_CONTAINS(Error(c.code), c.message) << c.code;
  EXPECT_EQ(Eval<int>("return 1 + 1"), 2);
}

// A name registered again replaces the function; scripts holding the old one keep it.
TEST_F(ClassTest, RegisteringANameAgainReplacesItsFunction) {
  // The class is opened twice under one name and one type. The second F replaces the first instead
  // of becoming another overload.
  binding::Class<Settings>(lua, "GameHost.Twice").StaticFunction("F", [] { return 1; });
  lua.DoString("old = GameHost.Twice.F");
  binding::Class<Settings>(lua, "GameHost.Twice").StaticFunction("F", [](int x) { return x; });
  // The new F returns its argument, 5, and the function saved in `old` still returns 1, so the sum
  // is 6.
  EXPECT_EQ(Eval<int>("return GameHost.Twice.F(5) + old()"), 6);
  // Calling without arguments now fails, which shows that the first version is no longer reachable
  // by name.
  EXPECT_CONTAINS(Error("GameHost.Twice.F()"), "no overload of GameHost.Twice.F matches (); expected (int32)");
}

TEST_F(ClassTest, LookupByFullNameAndLazyRegistration) {
  // Counts how often the registration functions run, to prove that each waits for its first use
  // and is not repeated.
  int registered = 0;
  binding::Lazy(lua, "EngineApi.MeshRenderer", [&registered](lua_State* L) {
    ++registered;
    binding::Class<Settings>(L, "EngineApi.MeshRenderer").Constant("kind", 1);
  });
  EXPECT_EQ(registered, 0);
  // The first access registers the class and the second finds it in place: 1 + 1 = 2, with one
  // registration.
  EXPECT_EQ(Eval<int>("return EngineApi.MeshRenderer.kind + EngineApi.MeshRenderer.kind"), 2);
  EXPECT_EQ(registered, 1);
  EXPECT_TRUE(binding::HasClass(lua, "GameHost.PktDefine"));
  EXPECT_TRUE(binding::HasClass(lua, "GameHost.LanguageType"));
  // Only the full name counts; the last part alone is not found.
  EXPECT_FALSE(binding::HasClass(lua, "PktDefine"));
  EXPECT_FALSE(binding::HasClass(lua, "GameHost.Nothing"));
  binding::Lazy(lua, "EngineApi.Rigidbody", [&registered](lua_State* L) {
    ++registered;
    binding::Class<PktDefine>(L, "EngineApi.Rigidbody");
  });
  // Asking from C++ triggers a waiting registration just as a script's access does. The class is
  // left on the Lua stack, so it has to be popped.
  EXPECT_TRUE(binding::PushClass(lua, "EngineApi.Rigidbody"));
  lua_pop(lua, 1);
  EXPECT_EQ(registered, 2);
  // An unknown name in a module reads as nil, whereas an unknown member of a class table is an
  // error.
  EXPECT_TRUE(Eval<bool>("return EngineApi.Nothing == nil"));
  bool timed = false;
  // A registration may take less time than the clock can resolve, so 0 seconds is accepted.
  for (const auto& [name, seconds] : binding::RegistrationTimes(lua)) timed = timed || (name == "GameHost.PktDefine" && seconds >= 0);
  EXPECT_TRUE(timed);
}

TEST_F(ClassTest, RegistrationMistakesAreReported) {
  // The name already belongs to another C++ type. Opening it again is allowed for the same type
  // only.
  EXPECT_THROW((binding::Class<Special, Thing>(lua, "GameHost.PktDefine")), std::logic_error);
  struct Unregistered {};
  struct Orphan : Unregistered {};
  // Orphan names a base that was never registered, so there is no class to derive from.
  EXPECT_THROW((binding::Class<Orphan, Unregistered>(lua, "GameHost.Orphan")), std::logic_error);
  // Unlike a class, an enumeration cannot be opened a second time under its name.
  EXPECT_THROW(binding::Enum(lua, "GameHost.LanguageType", {{"x", 1}}), std::logic_error);
}

}  // namespace

namespace {

// A value class whose token tells from outside whether the object (or its move) lives.
struct Tracked {
  std::shared_ptr<int> token = std::make_shared<int>(7);
  int level = 0;
};
// The static pointer belongs to the host side and lasts beyond the Lua state created in the test
// below.
struct TrackedKeeper {
  static inline std::shared_ptr<Tracked> kept;
  static void Keep(std::shared_ptr<Tracked> t) { kept = std::move(t); }
};

TEST(SharedValueObjectTest, AnObjectMadeByNewAndKeptByTheHostOutlivesTheLuaState) {
  std::weak_ptr<int> token;
  {
    // A local state, not the fixture's, so that it closes at the end of the block while the checks
    // after it still run.
    binding::LuaState lua;
    binding::Class<Tracked>(lua, "Tracked").Constructor<>().Property("level", &Tracked::level);
    binding::Class<TrackedKeeper>(lua, "Keeper").StaticFunction("Keep", &TrackedKeeper::Keep);
    // The level changes to 2 after the object was handed over. A host that had received a copy
    // would still read 1.
    lua.DoString("t = Tracked.New(); t.level = 1; Keeper.Keep(t); t.level = 2");
    ASSERT_TRUE(TrackedKeeper::kept);
    EXPECT_EQ(TrackedKeeper::kept->level, 2);  // one object, seen from both sides
    // Keeping the same object again replaces the pointer with one to the same object, which must
    // survive the exchange.
    EXPECT_EQ(lua.DoString<int>("Keeper.Keep(t); return t.level"), 2);
    token = TrackedKeeper::kept->token;
  }  // lua_close
  // The script's share went with the state, so the host's pointer alone keeps the object alive
  // now.
  ASSERT_FALSE(token.expired());
  EXPECT_EQ(TrackedKeeper::kept->level, 2);
  TrackedKeeper::kept.reset();
  // Releasing that pointer ends the object, which shows that the closed state left no reference
  // behind.
  EXPECT_TRUE(token.expired());
}

}  // namespace
