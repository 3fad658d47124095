#pragma once
// The Lua binding layer: include this one header.
//
//   void BindUtil(lua_State* L) {
//     binding::Module(L, "GameHost");                                   // nested tables
//     binding::Class<Util>(L, "GameHost.Util")
//       .StaticFunction("md5", &Util::md5)                              // converted args/results
//       .StaticFunction("Random", &Util::RandomInt, &Util::RandomFloat) // overloads: count, then kinds
//       .StaticProperty("DataPath", &Util::GetDataPath)                 // readable
//       .StaticProperty("path", &Util::GetPath, &Util::SetPath)         // writable
//       .StaticProperty("count", &Util::count)                          // a static variable: writable
//       .Constant("Version", 3)                                         // read-only value
//       .RawStaticFunction("BuildPacket", &BuildPacket);                // plain lua_CFunction
//     binding::Class<PktDefine>(L, "GameHost.PktDefine")
//       .Constructor<std::string, int, std::vector<std::string>, bool, int>()  // New(...)
//       .Property("name", &PktDefine::name)                             // data member: writable
//       .Property("size", &PktDefine::Size)                             // getter only: read-only
//       .Property("level", &PktDefine::Level, &PktDefine::SetLevel)     // getter and setter
//       .Method("Foo", &PktDefine::Foo)                                 // obj:Foo(...)
//       .Method("Bar", [](PktDefine& self, int x) { return x; });       // lambdas take self first
//     binding::Class<Base>(L, "MonoSingleton_GameHost_X").StaticProperty("Instance", &Base::Instance);
//     binding::Class<X, Base>(L, "GameHost.X");                         // X.Instance falls through to Base
//     binding::Enum(L, "GameHost.LanguageType", {{"zh_cn", 0}, {"zh_hk", 1}});  // read-only, IntToEnum(n)
//     binding::Enum<Lang>(L, "GameHost.Lang", {{"en", Lang::en}});      // typed: Converter<Lang> works
//     binding::Lazy(L, "EngineApi.MeshRenderer", [](lua_State* L) { ... });  // registered on first use
//   }
//   binding::PushClass(L, "GameHost.Util");       // the class table, or nil (LuaHelper.GetType)
//   binding::RegistrationTimes(L);                // seconds per class
//
// Host side:
//   binding::LuaState lua;                        // libs, bit, print sink, reader, IsNull
//   binding::Reader(lua).AddSearchPath(dir);      // or SetReader(lua, std::make_unique<MyReader>())
//   lua.Start();
//   lua.DoFile("Main.lua");                       // throws binding::ScriptError (message + traceback)
//   if (auto f = binding::GetFunction(lua, "GameLogic.OnLowMemory")) f.PCall();  // a miss is logged
//   int n = binding::GetFunction(lua, "Count").Call<int>(1, "two");
//   owner.AddComponent<binding::LuaLooper>()->SetState(lua);     // Update/LateUpdate/FixedUpdate
//   binding::HostCoroutines(lua, component);      // StartCoroutine, WaitForSeconds, WaitForFrames
//
// Objects (ObjectBox.h): std::shared_ptr<T> of an engine::Object becomes a userdata with a
// weak handle, one userdata per object. Once destroyed, calls and member access raise "the
// <Class> has been destroyed", tostring gives "null", IsNull(obj) is true and pushing it
// again gives nil; two destroyed objects compare equal. Lua 5.1 never calls __eq for
// `obj == nil`, so scripts test for a destroyed object with IsNull(obj). Value classes made
// by New live inside their userdata (freed by the collector); a C++ function that takes
// such an object as std::shared_ptr<T> keeps it alive, while the state is open. Objects
// handed over as std::shared_ptr<T> are shared with the host.
//
// Conversions: binding::Converter<T> (Convert.h lists what each type accepts, Delegate.h
// the std::function delegates); specialise it for more types. Errors raised to scripts:
//   "no overload of GameHost.Util.Random matches (string, nil); expected (int32, int32) or (float, float)"
//   "GameHost.Util.Int: argument 1: 3000000000 is out of range for int32"
//   "GameHost.X has no member 'y'", "GameHost.X.y is read-only"
//   a C++ exception's what() unchanged (any std::exception thrown by a bound function;
//   Boundary.h: LuaEntry<Body> makes any other C function scripts reach).
//
// Threads: everything runs on the game thread (a call from another thread is refused with
// a ScriptError), except that references (LuaRef and its kinds, delegates) may be released
// on any thread; the slot is then freed at the next frame.
#include "binding/Boundary.h"
#include "binding/ByteArray.h"
#include "binding/Call.h"
#include "binding/Class.h"
#include "binding/Convert.h"
#include "binding/Coroutines.h"
#include "binding/Delegate.h"
#include "binding/Function.h"
#include "binding/Int64.h"
#include "binding/Looper.h"
#include "binding/ObjectBox.h"
#include "binding/Ref.h"
#include "binding/ScriptReader.h"
#include "binding/State.h"
