// The table of runtime primitives by name, for tools that call them by name (the evaluator), and
// the room that the data-sized ones need.
//
// Primitives never collect, so a caller makes room before one whose result's size comes from its
// arguments. Such a primitive declares the rule beside its prototype, once:
//
//   ZK_ROOM(Zelk_字符串拼接, (Value a, Value b), concat_room(a, b));
//
// Library code makes room with zk::room<&Zelk_字符串拼接>(a, b), and the evaluator finds the rule
// through the primitive's registration; a primitive without a rule allocates a bounded amount.
#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "value.hpp"

namespace zk {

template <class... A>
constexpr size_t arity(uint64_t (*)(A...)) {
  return sizeof...(A);
}

// Room<&fn>::of(args...) is the slots that fn may allocate for those arguments.
template <auto Fn>
struct Room {};

template <auto Fn, class... A>
inline uint64_t room(A... args) {
  static_assert(requires { &Room<Fn>::of; }, "the primitive declares no room (ZK_ROOM)");
  return Room<Fn>::of(args...);
}

template <auto Fn, class... A, size_t... I>
uint64_t room_of_array(uint64_t (*)(A...), const Value* a, std::index_sequence<I...>) {
  return Room<Fn>::of(a[I]...);
}

// The rule of primitive Fn over an argument array, or null when it has none.
template <auto Fn>
constexpr auto room_rule() -> uint64_t (*)(const Value*) {
  if constexpr (requires { &Room<Fn>::of; }) {
    return [](const Value* a) {
      return room_of_array<Fn>(&Room<Fn>::of, a, std::make_index_sequence<arity(&Room<Fn>::of)>{});
    };
  } else {
    return nullptr;
  }
}

struct Primitive {
  const char* name;
  unsigned arity;
  void (*fn)();
  // For a primitive whose result's size comes from its arguments: the slots it may allocate, so
  // that a caller can make room first (primitives never collect). Null for the others.
  uint64_t (*room)(const Value* args);
};

bool register_primitive(const char* name, unsigned arity, void (*fn)(), uint64_t (*room)(const Value*));
const Primitive* find_primitive(std::string_view name);
const std::vector<Primitive>& primitives();
// Calls p with its arity's worth of arguments.
Value invoke(const Primitive& p, const Value* args);

template <class... A>
bool register_primitive_fn(const char* name, Value (*fn)(A...), uint64_t (*room)(const Value*)) {
  static_assert(sizeof...(A) <= 6, "primitives take at most six values");
  return register_primitive(name, sizeof...(A), reinterpret_cast<void (*)()>(fn), room);
}

}  // namespace zk

// Registers a primitive (an extern "C" function taking and returning values) by its own name,
// with the room rule declared for it, if any.
#define ZK_PRIMITIVE(fn) \
  [[maybe_unused]] static const bool 已登记原语_##fn = ::zk::register_primitive_fn(#fn, &fn, ::zk::room_rule<&fn>())

// Declares the room rule of a data-sized primitive, beside its prototype: params as the
// primitive's (a parenthesised list of Values), then the expression of the slots it may allocate.
#define ZK_ROOM(fn, params, ...)                        \
  template <>                                           \
  struct zk::Room<&fn> {                                \
    static uint64_t of params { return (__VA_ARGS__); } \
  }
