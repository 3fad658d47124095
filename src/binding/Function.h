#pragma once
// Bound functions and properties: the C closures scripts call.
//
// Each bound name is one C closure whose upvalue is a Function (a userdata that owns
// the overloads). A single overload is called directly; several are chosen by argument
// count, then by kinds (all exact first, then loose). Arguments are converted into C++
// locals and the target runs through CatchToMessage (Boundary.h); a failure leaves a
// message on the Lua stack and a negative code, and the closure raises the Lua error
// once the invoke has returned.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "binding/Boundary.h"
#include "binding/Convert.h"
#include "binding/SlotPool.h"

namespace binding {

// Results of an invoke below zero (besides kException, Boundary.h).
inline constexpr int kMismatch = -2;    // arguments do not fit this overload
inline constexpr int kValueError = -100;  // kValueError - n: argument n had a bad value (message pushed)

struct Function;

struct Overload {
  // `self`: the class of a method's object (its first argument), null for functions.
  int (*invoke)(lua_State* L, const Overload& ov, const ClassInfo* self) = nullptr;
  // The closure body when this is the only overload: count check and call inlined.
  lua_CFunction direct = nullptr;
  // A trampoline that finds `fn` without reading an upvalue (SlotPool.h).
  lua_CFunction (*acquireSlot)(detail::SlotBlock* block, const Function* fn, detail::SlotLease& lease) = nullptr;
  Match (*test)(lua_State* L) = nullptr;
  std::string (*signature)(lua_State* L, bool skipSelf) = nullptr;
  int minArgs = 0;
  int maxArgs = 0;
  std::shared_ptr<void> target;  // the callable
};

struct Function {
  std::string name;  // "GameHost.Util.Random"
  bool method = false;
  const ClassInfo* cls = nullptr;
  std::vector<Overload> overloads;
  detail::SlotLease slot;  // the closure's trampoline slot, if it has one
};

// A property. Instance accessors get the object's Box (already known to be ours); the
// new value is at stack index `value`. They return 1/0 or a code above.
struct Accessor {
  int (*get)(lua_State* L, const Accessor& a, Box* self) = nullptr;
  int (*set)(lua_State* L, const Accessor& a, Box* self, int value) = nullptr;
  std::shared_ptr<void> getter;
  std::shared_ptr<void> setter;
  std::string name;  // "GameHost.PktDefine.name"
  const ClassInfo* cls = nullptr;
  bool isStatic = false;
  // The bodies of an instance property's getter and setter closures: reading the
  // Accessor from the upvalue, or from a trampoline slot (SlotPool.h).
  lua_CFunction directGet = nullptr;
  lua_CFunction directSet = nullptr;
  lua_CFunction (*acquireGet)(detail::SlotBlock* block, const Accessor* a, detail::SlotLease& lease) = nullptr;
  lua_CFunction (*acquireSet)(detail::SlotBlock* block, const Accessor* a, detail::SlotLease& lease) = nullptr;
  detail::SlotLease getSlot;
  detail::SlotLease setSlot;
};

// Raises the error of a failed accessor (message built first, then the Lua error).
int RaiseAccessorError(lua_State* L, const Accessor& a, int code);

// Pushes the closure of `fn` (ownership moves to Lua).
void PushFunction(lua_State* L, std::unique_ptr<Function> fn);
// Pushes an Accessor userdata (ownership moves to Lua).
void PushAccessor(lua_State* L, std::unique_ptr<Accessor> accessor);
// A plain C function, with exceptions turned into Lua errors.
void PushRawFunction(lua_State* L, lua_CFunction f, std::string name);
// Raises "bad argument #arg to 'NAME' (expected)" from a raw function, NAME being the
// name it was registered with (luaL_argerror finds no name when the function is called
// through pcall or a table field). Elsewhere it is luaL_argerror.
int RaiseArgumentError(lua_State* L, int arg, const char* expected);
// Raises the error of a failed invoke or accessor; used by the closures.
int RaiseCallError(lua_State* L, const std::string& name, bool method, const ClassInfo* cls, int code,
                   const Function* fn);

namespace detail {
// The body of a one-overload closure: checks the argument count, invokes, and raises
// the failure once the invoke has returned.
// `invoke`: the overload's invoke, as a function object where it is known at compile
// time so that it is inlined.
template <class Invoke>
[[gnu::always_inline]] inline int CallSingle(lua_State* L, const Function* fn, Invoke invoke) {
  const Overload& ov = fn->overloads.front();
  int n = lua_gettop(L);
  int r = (n >= ov.minArgs && n <= ov.maxArgs) ? invoke(L, ov, fn->method ? fn->cls : nullptr) : kMismatch;
  if (r >= 0) return r;
  return RaiseCallError(L, fn->name, fn->method, fn->cls, r, fn);
}
}  // namespace detail

namespace detail {

// After a failed conversion of argument `arg`: a kind mismatch, or a bad value whose
// message goes onto the stack.
[[gnu::cold]] inline int ArgumentFailure(lua_State* L, int arg) {
  std::string& error = ScratchError();
  if (error.empty()) return kMismatch;
  lua_pushlstring(L, error.data(), error.size());
  error.clear();
  return kValueError - arg;
}

// ---- callable traits ----
template <class F>
struct CallableTraits;
template <class R, class... A>
struct CallableTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct CallableTraits<R (*)(A...) noexcept> : CallableTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct CallableTraits<R (C::*)(A...)> {
  using Result = R;
  using Args = std::tuple<C&, A...>;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct CallableTraits<R (C::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<const C&, A...>;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct CallableTraits<R (C::*)(A...) noexcept> : CallableTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct CallableTraits<R (C::*)(A...) const noexcept> : CallableTraits<R (C::*)(A...) const> {};
// Lambdas and function objects: the call operator without its object.
template <class T>
struct OperatorTraits;
template <class R, class C, class... A>
struct OperatorTraits<R (C::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct OperatorTraits<R (C::*)(A...)> : OperatorTraits<R (C::*)(A...) const> {};
template <class R, class C, class... A>
struct OperatorTraits<R (C::*)(A...) const noexcept> : OperatorTraits<R (C::*)(A...) const> {};
template <class R, class C, class... A>
struct OperatorTraits<R (C::*)(A...) noexcept> : OperatorTraits<R (C::*)(A...) const> {};

template <class F, bool = std::is_class_v<F>>
struct Traits : CallableTraits<F> {};
template <class F>
struct Traits<F, true> : OperatorTraits<decltype(&F::operator())> {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Number of leading parameters that are not trailing optionals.
template <class Tuple>
struct MinArgs;
template <class... A>
struct MinArgs<std::tuple<A...>> {
  static constexpr int value = [] {
    constexpr bool optional[] = {IsOptional<std::remove_cvref_t<A>>::value..., false};
    int n = static_cast<int>(sizeof...(A));
    while (n > 0 && optional[n - 1]) --n;
    return n;
  }();
};

template <class R>
int PushResult(lua_State* L, R&& r) {
  ConverterOf<R>::Push(L, r);
  return ResultCount<std::remove_cvref_t<R>>::value;
}

// Converts argument I; a method's object takes the fast path when its metatable is
// exactly that of the method's class.
template <size_t I, class A>
[[gnu::always_inline]] inline bool GetArg(lua_State* L, const ClassInfo* self, typename ConverterOf<A>::Stored& out,
                                          std::string& error) {
  if constexpr (I == 0 && HasBoxPath<ConverterOf<A>>) {
    if (self) {
      if (Box* box = ExactBox(L, 1, self)) return ConverterOf<A>::FromBox(box, out, error);
    }
  }
  return ConverterOf<A>::Get(L, static_cast<int>(I) + 1, out, error);
}

template <class F, class R, class... A, size_t... I>
[[gnu::always_inline]] inline int InvokeImpl(lua_State* L, F& f, [[maybe_unused]] const ClassInfo* self,
                                              std::index_sequence<I...>) {
  std::tuple<typename ConverterOf<A>::Stored...> args;
  std::string& error = ScratchError();
  int failed = 0;
  bool ok = ((GetArg<I, A>(L, self, std::get<I>(args), error) ||
              (failed = static_cast<int>(I) + 1, false)) &&
             ...);
  if (!ok) return ArgumentFailure(L, failed);
  return CatchToMessage(L, [&] {
    if constexpr (std::is_void_v<R>) {
      std::invoke(f, ConverterOf<A>::Pass(std::get<I>(args))...);
      return 0;
    } else {
      return PushResult(L, std::invoke(f, ConverterOf<A>::Pass(std::get<I>(args))...));
    }
  });
}

template <class F, class R, class Args>
struct Invoker;
template <class F, class R, class... A>
struct Invoker<F, R, std::tuple<A...>> {
  [[gnu::always_inline]] static int Invoke(lua_State* L, const Overload& ov, const ClassInfo* self) {
    return InvokeImpl<F, R, A...>(L, *static_cast<F*>(ov.target.get()), self, std::index_sequence_for<A...>{});
  }
  static int Run(lua_State* L, const Function* fn) {
    return CallSingle(L, fn, [](lua_State* S, const Overload& ov, const ClassInfo* self) { return Invoke(S, ov, self); });
  }
  static int Direct(lua_State* L) { return Run(L, static_cast<const Function*>(lua_touserdata(L, lua_upvalueindex(1)))); }
  static Match Test([[maybe_unused]] lua_State* L) {
    Match m = Match::Exact;
    int i = 0;
    ((m = std::min(m, ConverterOf<A>::Test(L, ++i))), ...);
    return m;
  }
  static std::string Signature([[maybe_unused]] lua_State* L, [[maybe_unused]] bool skipSelf) {
    std::string s = "(";
    int i = 0;
    ((i++ >= (skipSelf ? 1 : 0) ? (s += (s.size() > 1 ? ", " : "") + ConverterOf<A>::Name(L), 0) : 0), ...);
    return s + ")";
  }
};

}  // namespace detail

// Builds an overload of callable `f`: a function pointer, a member function pointer
// (self first) or a lambda.
template <class F>
Overload MakeOverload(F f) {
  using Tr = detail::Traits<F>;
  using Inv = detail::Invoker<F, typename Tr::Result, typename Tr::Args>;
  Overload ov;
  ov.invoke = &Inv::Invoke;
  ov.direct = &Inv::Direct;
  ov.acquireSlot = &detail::SlotPool<Inv, Function>::Acquire;
  ov.test = &Inv::Test;
  ov.signature = &Inv::Signature;
  ov.minArgs = detail::MinArgs<typename Tr::Args>::value;
  ov.maxArgs = static_cast<int>(std::tuple_size_v<typename Tr::Args>);
  ov.target = std::make_shared<F>(std::move(f));
  return ov;
}

// ---- properties ----
namespace detail {

template <class V>
int PushValue(lua_State* L, const V& v) {
  Push(L, v);
  return 1;
}

// Instance getter: a data member pointer, a member function, or a callable taking T&.
template <class T, class G>
int GetInstance(lua_State* L, const Accessor& a, Box* box) {
  ObjectArg<T> self;
  if (!ObjectFromBox<T>(box, self, ScratchError())) return ArgumentFailure(L, 1);
  const G& g = *static_cast<const G*>(a.getter.get());
  return CatchToMessage(L, [&] { return PushValue(L, std::invoke(g, *self.ptr)); });
}

// The argument number reported for a property's new value.
inline constexpr int kValueArgument = 3;

template <class V, class Set>
int ReadAndSet(lua_State* L, int valueIndex, Set&& set) {
  typename ConverterOf<V>::Stored value{};
  std::string& error = ScratchError();
  if (!ConverterOf<V>::Get(L, valueIndex, value, error)) {
    if (error.empty()) error = ConverterOf<V>::Name(L) + " expected, got " + KindName(L, valueIndex);
    return ArgumentFailure(L, kValueArgument);
  }
  return CatchToMessage(L, [&] {
    set(ConverterOf<V>::Pass(value));
    return 0;
  });
}

template <class T, class G, class M>
int SetMember(lua_State* L, const Accessor& a, Box* box, int valueIndex) {
  ObjectArg<T> self;
  if (!ObjectFromBox<T>(box, self, ScratchError())) return ArgumentFailure(L, 1);
  G member = *static_cast<const G*>(a.setter.get());
  T* obj = self.ptr;
  return ReadAndSet<M>(L, valueIndex, [obj, member](auto&& v) { obj->*member = std::forward<decltype(v)>(v); });
}

template <class T, class S, class V>
int SetWithSetter(lua_State* L, const Accessor& a, Box* box, int valueIndex) {
  ObjectArg<T> self;
  if (!ObjectFromBox<T>(box, self, ScratchError())) return ArgumentFailure(L, 1);
  const S& s = *static_cast<const S*>(a.setter.get());
  T* obj = self.ptr;
  return ReadAndSet<V>(L, valueIndex, [obj, &s](auto&& v) { std::invoke(s, *obj, std::forward<decltype(v)>(v)); });
}

template <class G>
int GetStatic(lua_State* L, const Accessor& a, Box*) {
  const G& g = *static_cast<const G*>(a.getter.get());
  return CatchToMessage(L, [&] {
    if constexpr (std::is_pointer_v<G> && !std::is_function_v<std::remove_pointer_t<G>>) {
      return PushValue(L, *g);
    } else {
      return PushValue(L, g());
    }
  });
}

template <class V>
int SetStaticVariable(lua_State* L, const Accessor& a, Box*, int valueIndex) {
  V* var = *static_cast<V* const*>(a.setter.get());
  return ReadAndSet<V>(L, valueIndex, [var](auto&& v) { *var = std::forward<decltype(v)>(v); });
}

template <class S, class V>
int SetStaticWithSetter(lua_State* L, const Accessor& a, Box*, int valueIndex) {
  const S& s = *static_cast<const S*>(a.setter.get());
  return ReadAndSet<V>(L, valueIndex, [&s](auto&& v) { s(std::forward<decltype(v)>(v)); });
}

// The bodies of an instance property's getter closure (object at 1) and setter closure
// (object at 1, value at 2), with the accessor function inlined.
template <int (*Get)(lua_State*, const Accessor&, Box*)>
struct GetterRunner {
  static int Run(lua_State* L, const Accessor* a) {
    Box* self = ExactBox(L, 1, a->cls);
    if (!self) self = ToBox(L, 1);
    int r = self ? Get(L, *a, self) : kMismatch;
    if (r >= 0) return r;
    return RaiseAccessorError(L, *a, r);
  }
  static int Direct(lua_State* L) { return Run(L, static_cast<const Accessor*>(lua_touserdata(L, lua_upvalueindex(1)))); }
};
template <int (*Set)(lua_State*, const Accessor&, Box*, int)>
struct SetterRunner {
  static int Run(lua_State* L, const Accessor* a) {
    Box* self = ExactBox(L, 1, a->cls);
    if (!self) self = ToBox(L, 1);
    int r = self ? Set(L, *a, self, 2) : kMismatch;
    if (r >= 0) return 0;
    return RaiseAccessorError(L, *a, r);
  }
  static int Direct(lua_State* L) { return Run(L, static_cast<const Accessor*>(lua_touserdata(L, lua_upvalueindex(1)))); }
};

template <auto Get>
void UseGetter(Accessor& a) {
  a.get = Get;
  a.directGet = &GetterRunner<Get>::Direct;
  a.acquireGet = &SlotPool<GetterRunner<Get>, Accessor>::Acquire;
}
template <auto Set>
void UseSetter(Accessor& a) {
  a.set = Set;
  a.directSet = &SetterRunner<Set>::Direct;
  a.acquireSet = &SlotPool<SetterRunner<Set>, Accessor>::Acquire;
}

// The value type a setter callable takes (its last parameter).
template <class S>
using SetterValue = std::remove_cvref_t<std::tuple_element_t<std::tuple_size_v<typename Traits<S>::Args> - 1,
                                                             typename Traits<S>::Args>>;

}  // namespace detail

}  // namespace binding
