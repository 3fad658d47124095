#pragma once
// Registration of classes, modules and enumerations (see Binding.h for an example).
//
// A class table is a plain table at its module path ("GameHost.Util" is field Util of
// the global table GameHost). It holds the static functions, `New` and the instance
// methods as fields; its metatable serves static properties, falls through to the base
// class table and raises "<Class> has no member 'x'" for anything else. Instances use a
// separate metatable: methods are found by a table lookup, properties through a getter
// or setter table consulted only when no method has the name.
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "binding/Delegate.h"
#include "binding/Function.h"
#include "engine/scene/GameObject.h"

namespace binding {

// Creates the nested module tables of `path` ("GameHost", "EngineApi.AI") if missing.
void Module(lua_State* L, std::string_view path);
// Pushes the module table of `path`, creating it if missing.
void PushModule(lua_State* L, std::string_view path);

// Pushes the class or enumeration table registered under its full name ("GameHost.Util"),
// running a pending lazy registration of that name; pushes nil and returns false when
// there is none.
bool PushClass(lua_State* L, std::string_view fullName);
bool HasClass(lua_State* L, std::string_view fullName);

// Declares a class for registration on first use: when a script first reads the name from
// its module, when PushClass asks for it, or (typed form) when an object of T is pushed.
void Lazy(lua_State* L, std::string fullName, std::function<void(lua_State*)> registrar);
template <class T>
void Lazy(lua_State* L, std::string fullName, std::function<void(lua_State*)> registrar);

// Wall time each class registration took, in registration order.
std::vector<std::pair<std::string, double>> RegistrationTimes(lua_State* L);

// Enumeration table with one read-only member per value and IntToEnum(n). Values are
// userdata (one per named value, so == and table keys work); tostring gives the name,
// v:ToInt() the number. With a C++ enumeration type E, Converter<E> accepts its values.
template <class E = int64_t>
void Enum(lua_State* L, std::string_view fullName, std::initializer_list<std::pair<const char*, E>> values);

namespace detail {
ClassInfo* OpenClass(lua_State* L, std::string_view fullName, const std::type_info& type, bool engine,
                     const std::type_info* base, void* (*toBase)(void*));
// The class registered for `type`; throws std::logic_error when there is none.
ClassInfo* ExtendClass(lua_State* L, const std::type_info& type);
void AddFunction(lua_State* L, ClassInfo* cls, std::string_view name, bool method, std::vector<Overload> overloads);
void AddRawFunction(lua_State* L, ClassInfo* cls, std::string_view name, lua_CFunction f);
// Registers a property; a null `set` makes it read-only.
void AddAccessor(lua_State* L, ClassInfo* cls, std::unique_ptr<Accessor> accessor);
void FinishClass(lua_State* L, ClassInfo* cls, double seconds);
void RegisterEnum(lua_State* L, std::string_view fullName, const std::type_info* type,
                  std::vector<std::pair<std::string, int64_t>> values);
void DeclareLazyType(lua_State* L, const std::type_info& type, const std::string& fullName);

template <class T>
int ConstructInline(lua_State* L, const ClassInfo* cls, auto&&... args) {
  void* mem = NewInlineBox(L, cls, sizeof(T));
  T* obj = new (mem) T(std::forward<decltype(args)>(args)...);
  const void* identity = obj;
  if constexpr (std::is_polymorphic_v<T>) identity = dynamic_cast<const void*>(obj);
  CommitInline(L, -1, obj, identity);
  return 1;
}

template <class T, class... A, size_t... I>
int InvokeConstructor(lua_State* L, const Overload& ov, std::index_sequence<I...>) {
  const ClassInfo* cls = *static_cast<const ClassInfo* const*>(ov.target.get());
  std::tuple<typename ConverterOf<A>::Stored...> args;
  std::string& error = ScratchError();
  int failed = 0;
  bool ok = ((ConverterOf<A>::Get(L, static_cast<int>(I) + 1, std::get<I>(args), error) ||
              (failed = static_cast<int>(I) + 1, false)) &&
             ...);
  if (!ok) return ArgumentFailure(L, failed);
  return CatchToMessage(L, [&] { return ConstructInline<T>(L, cls, ConverterOf<A>::Pass(std::get<I>(args))...); });
}

template <class T, class... A>
struct ConstructorInvoker {
  static int Invoke(lua_State* L, const Overload& ov, const ClassInfo*) {
    return InvokeConstructor<T, A...>(L, ov, std::index_sequence_for<A...>{});
  }
  static int Run(lua_State* L, const Function* fn) {
    return CallSingle(L, fn, [](lua_State* S, const Overload& ov, const ClassInfo* self) { return Invoke(S, ov, self); });
  }
  static int Direct(lua_State* L) { return Run(L, static_cast<const Function*>(lua_touserdata(L, lua_upvalueindex(1)))); }
};
}  // namespace detail

template <class T, class Base = void>
class Class {
 public:
  Class(lua_State* L, std::string_view fullName) : L_(L), start_(std::chrono::steady_clock::now()) {
    const std::type_info* base = nullptr;
    void* (*toBase)(void*) = nullptr;
    if constexpr (!std::is_void_v<Base>) {
      static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
      base = &typeid(Base);
      toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    }
    cls_ = detail::OpenClass(L, fullName, typeid(T), std::is_base_of_v<engine::Object, T>, base, toBase);
    MarkEngineClass();
  }
  // Adds members to the class already registered for T, wherever that was (see Extend).
  struct ExtendTag {};
  Class(lua_State* L, ExtendTag) : L_(L), cls_(detail::ExtendClass(L, typeid(T))), start_(std::chrono::steady_clock::now()) {}
  ~Class() {
    detail::FinishClass(L_, cls_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  }
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  // Static functions; several callables make overloads (chosen by count and kinds).
  template <class... F>
  Class& StaticFunction(std::string_view name, F... overloads) {
    detail::AddFunction(L_, cls_, name, false, {MakeOverload(std::move(overloads))...});
    return *this;
  }
  // Instance methods: member function pointers, or callables taking T& (or T*,
  // std::shared_ptr<T>) first. Scripts call them as obj:Name(...).
  template <class... F>
  Class& Method(std::string_view name, F... overloads) {
    detail::AddFunction(L_, cls_, name, true, {MakeOverload(std::move(overloads))...});
    return *this;
  }
  // A plain C function (arguments as the script passed them, obj first for methods).
  Class& RawStaticFunction(std::string_view name, lua_CFunction f) {
    detail::AddRawFunction(L_, cls_, name, f);
    return *this;
  }
  Class& RawMethod(std::string_view name, lua_CFunction f) { return RawStaticFunction(name, f); }

  // New(A...): the object is built inside its userdata and owned by Lua.
  template <class... A>
  Class& Constructor() {
    static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are created by the engine, not by New");
    static_assert(alignof(T) <= 8, "over-aligned types need a Factory");
    cls_->destroyInline = [](void* p) { static_cast<T*>(p)->~T(); };
    if constexpr (std::is_move_constructible_v<T>) {
      // The moved-from object stays in the userdata until __gc: a reference to it taken
      // earlier in the same call stays valid.
      cls_->shareInline = [](Box& box) {
        T* old = static_cast<T*>(box.ptr);
        auto moved = std::make_shared<T>(std::move(*old));
        box.movedFrom = old;
        box.ptr = moved.get();
        box.identity = moved.get();
        if constexpr (std::is_polymorphic_v<T>) box.identity = dynamic_cast<const void*>(moved.get());
        box.strong = std::move(moved);
        box.kind = Box::Shared;
      };
    }
    Overload ov;
    ov.invoke = &detail::ConstructorInvoker<T, A...>::Invoke;
    ov.direct = &detail::ConstructorInvoker<T, A...>::Direct;
    ov.acquireSlot = &detail::SlotPool<detail::ConstructorInvoker<T, A...>, Function>::Acquire;
    ov.test = &detail::Invoker<void*, void, std::tuple<A...>>::Test;
    ov.signature = &detail::Invoker<void*, void, std::tuple<A...>>::Signature;
    ov.minArgs = detail::MinArgs<std::tuple<A...>>::value;
    ov.maxArgs = static_cast<int>(sizeof...(A));
    ov.target = std::make_shared<const ClassInfo*>(cls_);
    detail::AddFunction(L_, cls_, "New", false, {std::move(ov)});
    return *this;
  }
  // New(...) through a function returning T, std::shared_ptr<T> or an engine object.
  template <class F>
  Class& Factory(F f) {
    detail::AddFunction(L_, cls_, "New", false, {MakeOverload(std::move(f))});
    return *this;
  }

  // Instance property: a data member pointer (writable unless const) or a getter (member
  // function or callable taking T&); with a setter (member function or callable taking
  // T& and the value) it is writable.
  template <class G>
  Class& Property(std::string_view name, G getter) {
    auto a = NewAccessor(name, false);
    detail::UseGetter<&detail::GetInstance<T, G>>(*a);
    if constexpr (std::is_member_object_pointer_v<G>) {
      using M = MemberType<G>;
      if constexpr (!std::is_const_v<M>) {
        detail::UseSetter<&detail::SetMember<T, G, M>>(*a);
        a->setter = std::make_shared<G>(getter);
      }
    }
    a->getter = std::make_shared<G>(std::move(getter));
    detail::AddAccessor(L_, cls_, std::move(a));
    return *this;
  }
  template <class G, class S>
  Class& Property(std::string_view name, G getter, S setter) {
    auto a = NewAccessor(name, false);
    detail::UseGetter<&detail::GetInstance<T, G>>(*a);
    a->getter = std::make_shared<G>(std::move(getter));
    detail::UseSetter<&detail::SetWithSetter<T, S, detail::SetterValue<S>>>(*a);
    a->setter = std::make_shared<S>(std::move(setter));
    detail::AddAccessor(L_, cls_, std::move(a));
    return *this;
  }

  // Static property: a pointer to a variable (writable unless const) or a getter
  // function; with a setter function it is writable.
  template <class G>
  Class& StaticProperty(std::string_view name, G getter) {
    auto a = NewAccessor(name, true);
    a->get = &detail::GetStatic<G>;
    if constexpr (std::is_pointer_v<G> && !std::is_function_v<std::remove_pointer_t<G>>) {
      using V = std::remove_pointer_t<G>;
      if constexpr (!std::is_const_v<V>) {
        a->set = &detail::SetStaticVariable<V>;
        a->setter = std::make_shared<V*>(getter);
      }
    }
    a->getter = std::make_shared<G>(std::move(getter));
    detail::AddAccessor(L_, cls_, std::move(a));
    return *this;
  }
  template <class G, class S>
  Class& StaticProperty(std::string_view name, G getter, S setter) {
    auto a = NewAccessor(name, true);
    a->get = &detail::GetStatic<G>;
    a->getter = std::make_shared<G>(std::move(getter));
    a->set = &detail::SetStaticWithSetter<S, detail::SetterValue<S>>;
    a->setter = std::make_shared<S>(std::move(setter));
    detail::AddAccessor(L_, cls_, std::move(a));
    return *this;
  }
  // A read-only static value.
  template <class V>
  Class& Constant(std::string_view name, V value) {
    return StaticProperty(name, [value]() -> const V& { return value; });
  }

  // Lets scripts add components of this class to scene objects by naming the class
  // (ComponentType arguments, go:AddGameObjComponent(EngineApi.Camera)).
  Class& AddableComponent() {
    static_assert(std::is_base_of_v<engine::Component, T> && std::is_default_constructible_v<T> &&
                      !std::is_abstract_v<T>,
                  "only concrete, default-constructible components can be added by scripts");
    cls_->addComponent = [](engine::GameObject& go) -> std::shared_ptr<engine::Component> {
      return go.AddComponent<T>();
    };
    return *this;
  }

  ClassInfo* Info() const { return cls_; }

 private:
  void MarkEngineClass() {
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      cls_->isInstance = [](const engine::Object& o) { return dynamic_cast<const T*>(&o) != nullptr; };
      cls_->component = std::is_base_of_v<engine::Component, T>;
    }
  }

  template <class G>
  struct MemberOf;
  template <class M, class C>
  struct MemberOf<M C::*> {
    using type = M;
  };
  template <class G>
  using MemberType = typename MemberOf<G>::type;

  std::unique_ptr<Accessor> NewAccessor(std::string_view name, bool isStatic) {
    auto a = std::make_unique<Accessor>();
    a->name = cls_->fullName + "." + std::string(name);
    a->cls = cls_;
    a->isStatic = isStatic;
    return a;
  }

  lua_State* L_;
  ClassInfo* cls_;
  std::chrono::steady_clock::time_point start_;
};

// Adds members to the class registered for T by another registration (the scene helpers
// extend EngineApi.Transform from their own file). Throws std::logic_error when T has no
// class yet: extensions register after the class they extend.
template <class T>
Class<T> Extend(lua_State* L) {
  return Class<T>(L, typename Class<T>::ExtendTag{});
}

template <class E>
void Enum(lua_State* L, std::string_view fullName, std::initializer_list<std::pair<const char*, E>> values) {
  std::vector<std::pair<std::string, int64_t>> list;
  for (const auto& [name, value] : values) list.emplace_back(name, static_cast<int64_t>(value));
  detail::RegisterEnum(L, fullName, std::is_enum_v<E> ? &typeid(E) : nullptr, std::move(list));
}

template <class T>
void Lazy(lua_State* L, std::string fullName, std::function<void(lua_State*)> registrar) {
  detail::DeclareLazyType(L, typeid(T), fullName);
  Lazy(L, std::move(fullName), std::move(registrar));
}

}  // namespace binding
