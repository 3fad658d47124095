#pragma once
// Bound functions and properties: the C closures scripts call.
//
// Each bound name is one C closure whose upvalue is a Function (a userdata that owns
// the overloads). A single overload is called directly; several are chosen by argument
// count, then by kinds (all exact first, then loose). Arguments are converted into C++
// locals, the target runs inside a try block, and a failure leaves a message on the Lua
// stack and a negative code; the closure raises the Lua error only after those locals
// are gone, so no C++ object is ever skipped by the error jump.
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "binding/Convert.h"

namespace binding {

// Results of an invoke below zero.
inline constexpr int kException = -1;   // message pushed; raised unchanged
inline constexpr int kMismatch = -2;    // arguments do not fit this overload
inline constexpr int kValueError = -100;  // kValueError - n: argument n had a bad value (message pushed)

struct Overload {
  int (*invoke)(lua_State* L, const Overload& self) = nullptr;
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
};

// A property: get/set take the object (instance accessors) at stack index 1 and the new
// value at index 3 (the __index/__newindex layout); they return 1/0 or a code above.
struct Accessor {
  int (*get)(lua_State* L, const Accessor& self) = nullptr;
  int (*set)(lua_State* L, const Accessor& self) = nullptr;
  std::shared_ptr<void> getter;
  std::shared_ptr<void> setter;
  std::string name;  // "GameHost.PktDefine.name"
  const ClassInfo* cls = nullptr;
  bool isStatic = false;
};

// Pushes the closure of `fn` (ownership moves to Lua).
void PushFunction(lua_State* L, std::unique_ptr<Function> fn);
// Pushes an Accessor userdata (ownership moves to Lua).
void PushAccessor(lua_State* L, std::unique_ptr<Accessor> accessor);
// A plain C function, with exceptions turned into Lua errors.
void PushRawFunction(lua_State* L, lua_CFunction f, std::string name);
// Raises the error of a failed invoke or accessor; used by the closures.
int RaiseCallError(lua_State* L, const std::string& name, bool method, const ClassInfo* cls, int code,
                   const Function* fn);

namespace detail {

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

template <class F, class R, class... A, size_t... I>
int InvokeImpl(lua_State* L, F& f, std::index_sequence<I...>) {
  std::tuple<typename ConverterOf<A>::Stored...> args;
  std::string error;
  int failed = 0;
  bool ok = ((ConverterOf<A>::Get(L, static_cast<int>(I) + 1, std::get<I>(args), error) ||
              (failed = static_cast<int>(I) + 1, false)) &&
             ...);
  if (!ok) {
    if (error.empty()) return kMismatch;
    lua_pushlstring(L, error.data(), error.size());
    return kValueError - failed;
  }
  try {
    if constexpr (std::is_void_v<R>) {
      std::invoke(f, ConverterOf<A>::Pass(std::get<I>(args))...);
      return 0;
    } else {
      return PushResult(L, std::invoke(f, ConverterOf<A>::Pass(std::get<I>(args))...));
    }
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return kException;
  }
}

template <class F, class R, class Args>
struct Invoker;
template <class F, class R, class... A>
struct Invoker<F, R, std::tuple<A...>> {
  static int Invoke(lua_State* L, const Overload& ov) {
    return InvokeImpl<F, R, A...>(L, *static_cast<F*>(ov.target.get()), std::index_sequence_for<A...>{});
  }
  static Match Test(lua_State* L) {
    Match m = Match::Exact;
    int i = 0;
    ((m = std::min(m, ConverterOf<A>::Test(L, ++i))), ...);
    return m;
  }
  static std::string Signature(lua_State* L, bool skipSelf) {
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
int GetInstance(lua_State* L, const Accessor& a) {
  typename Converter<T>::Stored self{};
  std::string error;
  if (!Converter<T>::Get(L, 1, self, error)) {
    if (error.empty()) return kMismatch;
    lua_pushlstring(L, error.data(), error.size());
    return kValueError - 1;
  }
  try {
    const G& g = *static_cast<const G*>(a.getter.get());
    return PushValue(L, std::invoke(g, *self.ptr));
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return kException;
  }
}

template <class V, class Set>
int ReadAndSet(lua_State* L, int valueIndex, Set&& set) {
  typename ConverterOf<V>::Stored value{};
  std::string error;
  if (!ConverterOf<V>::Get(L, valueIndex, value, error)) {
    if (error.empty()) error = ConverterOf<V>::Name(L) + " expected, got " + KindName(L, valueIndex);
    lua_pushlstring(L, error.data(), error.size());
    return kValueError - 3;
  }
  try {
    set(ConverterOf<V>::Pass(value));
    return 0;
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return kException;
  }
}

template <class T, class G, class M>
int SetMember(lua_State* L, const Accessor& a) {
  typename Converter<T>::Stored self{};
  std::string error;
  if (!Converter<T>::Get(L, 1, self, error)) {
    if (error.empty()) return kMismatch;
    lua_pushlstring(L, error.data(), error.size());
    return kValueError - 1;
  }
  G member = *static_cast<const G*>(a.setter.get());
  T* obj = self.ptr;
  return ReadAndSet<M>(L, 3, [obj, member](auto&& v) { obj->*member = std::forward<decltype(v)>(v); });
}

template <class T, class S, class V>
int SetWithSetter(lua_State* L, const Accessor& a) {
  typename Converter<T>::Stored self{};
  std::string error;
  if (!Converter<T>::Get(L, 1, self, error)) {
    if (error.empty()) return kMismatch;
    lua_pushlstring(L, error.data(), error.size());
    return kValueError - 1;
  }
  const S& s = *static_cast<const S*>(a.setter.get());
  T* obj = self.ptr;
  return ReadAndSet<V>(L, 3, [obj, &s](auto&& v) { std::invoke(s, *obj, std::forward<decltype(v)>(v)); });
}

template <class G>
int GetStatic(lua_State* L, const Accessor& a) {
  try {
    const G& g = *static_cast<const G*>(a.getter.get());
    if constexpr (std::is_pointer_v<G> && !std::is_function_v<std::remove_pointer_t<G>>) {
      return PushValue(L, *g);
    } else {
      return PushValue(L, g());
    }
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return kException;
  }
}

template <class V>
int SetStaticVariable(lua_State* L, const Accessor& a) {
  V* var = *static_cast<V* const*>(a.setter.get());
  return ReadAndSet<V>(L, 3, [var](auto&& v) { *var = std::forward<decltype(v)>(v); });
}

template <class S, class V>
int SetStaticWithSetter(lua_State* L, const Accessor& a) {
  const S& s = *static_cast<const S*>(a.setter.get());
  return ReadAndSet<V>(L, 3, [&s](auto&& v) { s(std::forward<decltype(v)>(v)); });
}

// The value type a setter callable takes (its last parameter).
template <class S>
using SetterValue = std::remove_cvref_t<std::tuple_element_t<std::tuple_size_v<typename Traits<S>::Args> - 1,
                                                             typename Traits<S>::Args>>;

}  // namespace detail

}  // namespace binding
