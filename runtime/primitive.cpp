// The table of runtime primitives by name.
#include "primitive.hpp"

#include <cstdlib>

namespace zk {

static std::vector<Primitive>& table() {
  static std::vector<Primitive> t;
  return t;
}

bool register_primitive(const char* name, unsigned arity, void (*fn)(), uint64_t (*room)(const Value*)) {
  table().push_back(Primitive{name, arity, fn, room});
  return true;
}

const std::vector<Primitive>& primitives() { return table(); }

const Primitive* find_primitive(std::string_view name) {
  for (const Primitive& p : table())
    if (name == p.name) return &p;
  return nullptr;
}

Value invoke(const Primitive& p, const Value* a) {
  using V = Value;
  switch (p.arity) {
    case 0: return reinterpret_cast<V (*)()>(p.fn)();
    case 1: return reinterpret_cast<V (*)(V)>(p.fn)(a[0]);
    case 2: return reinterpret_cast<V (*)(V, V)>(p.fn)(a[0], a[1]);
    case 3: return reinterpret_cast<V (*)(V, V, V)>(p.fn)(a[0], a[1], a[2]);
    case 4: return reinterpret_cast<V (*)(V, V, V, V)>(p.fn)(a[0], a[1], a[2], a[3]);
    case 5: return reinterpret_cast<V (*)(V, V, V, V, V)>(p.fn)(a[0], a[1], a[2], a[3], a[4]);
    case 6: return reinterpret_cast<V (*)(V, V, V, V, V, V)>(p.fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  abort();
}

}  // namespace zk
