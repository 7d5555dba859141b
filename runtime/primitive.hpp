// The table of runtime primitives by name, for tools that call them by name (the evaluator).
#pragma once
#include <string_view>
#include <vector>

#include "value.hpp"

namespace zk {

struct Primitive {
  const char* name;
  unsigned arity;
  void (*fn)();
  // For a primitive whose result's size comes from its arguments: the slots it may allocate, so
  // that a caller can make room first (primitives never collect). Null for the others.
  uint64_t (*room)(const Value* args);
};

bool register_primitive(const char* name, unsigned arity, void (*fn)());
const Primitive* find_primitive(std::string_view name);
const std::vector<Primitive>& primitives();
// Calls p with its arity's worth of arguments.
Value invoke(const Primitive& p, const Value* args);

template <class... A>
bool register_primitive_fn(const char* name, Value (*fn)(A...)) {
  static_assert(sizeof...(A) <= 6, "primitives take at most six values");
  return register_primitive(name, sizeof...(A), reinterpret_cast<void (*)()>(fn));
}

}  // namespace zk

// Registers a primitive (an extern "C" function taking and returning values) by its own name.
#define ZK_PRIMITIVE(fn) [[maybe_unused]] static const bool 已登记原语_##fn = ::zk::register_primitive_fn(#fn, &fn)
