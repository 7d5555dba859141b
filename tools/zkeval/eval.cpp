// The interpreter is a code entry like any compiled definition: its frame holds the expression
// (slot 5, a static-object value), the environment (slot 6) and the values computed so far
// (slots 7...). Environments are heap chains of (value, outer) pairs, innermost binding first,
// so the collector moves them with everything else. Function values are closures
// [link code, expression, environment, arguments so far...] that library code applies like any
// other closure.
#include "eval.hpp"

#include <unordered_set>

#include "runtime/exception.hpp"
#include "runtime/frame.hpp"
#include "runtime/heap.hpp"

namespace zkeval {

namespace {

using zk::null;

Next eval(Value* F);
Next fn_link(Value* F);

// The function expressions whose closures exist: a closure is a tuple, so a program can build one
// from parts of others, and fn_link trusts only what it can verify.
std::unordered_set<const Node*> g_fn_nodes;


inline Value node_value(const Node* n) { return Value{uint64_t(reinterpret_cast<uintptr_t>(n)), zk::K静态对象}; }
inline const Node* node_of(Value v) { return reinterpret_cast<const Node*>(uintptr_t(v.payload)); }

// An environment link (value, outer) is a constructor value of an index no data type uses, not a
// tuple: the array primitives take tuples only, so a program that reads a closure's environment
// cannot rewrite it under running code.
constexpr unsigned kEnvLink = 0xE0E0;
inline Value bind(Value v, Value env) { return zk::ctor(kEnvLink, {v, env}); }
inline bool is_env_link(Value v) { return v.tag == zk::ctor_tag(kEnvLink, 2); }

inline Value lookup(Value env, uint32_t depth) {
  for (uint32_t i = 0; i < depth; i++) env = zk::ptr(env)[1];
  return zk::ptr(env)[0];
}

// Expressions that need no call: they are computed in the frame that wants them.
inline Value atomic(const Node* n, Value env) {
  switch (n->type) {
    case Node::Const: return n->value;
    case Node::Local: return lookup(env, n->depth);
    case Node::Global: return *n->cell;
    case Node::Fn:
      g_fn_nodes.insert(n);
      return zk::tuple({zk::code_value(&fn_link), node_value(n), env});
    case Node::Prim: {
      Value args[6];
      for (size_t i = 0; i < n->items.size(); i++) args[i] = atomic(n->items[i], env);
      return zk::invoke(*n->prim, args);
    }
    default: abort();
  }
}

// Continues frame F with the evaluation of n in env, reusing the frame (a tail position).
inline Next continue_with(Value* F, const Node* n, Value env) {
  F[zk::kResult] = null();
  F[zk::kResume] = zk::integer(1);
  F[zk::kClosure] = node_value(n);
  F[zk::kArg] = env;
  zk::before_call(F, zk::kHeader);
  return Next{&eval, F};
}

// A closure [fn_link, node, environment, arguments...] as fn_link made it: a known function node,
// fewer arguments than its parameters, and an environment chain as long as the node's scope.
bool well_formed(Value c) {
  uint32_t size = zk::count(c);
  if (size < 3) return false;
  Value nv = zk::ptr(c)[1];
  if (zk::kind(nv) != zk::K静态对象 || !g_fn_nodes.count(node_of(nv))) return false;
  const Node* n = node_of(nv);
  if (size - 3 >= n->params) return false;
  Value env = zk::ptr(c)[2];
  for (uint32_t i = 0; i < n->depth; i++) {
    if (!is_env_link(env)) return false;
    env = zk::ptr(env)[1];
  }
  return true;
}

// Applying a function value: the last parameter binds all of them and runs the body in the same
// frame; an earlier one returns the closure with one argument more.
Next fn_link(Value* F) {
  if (F[zk::kResume].payload != 1) zk::bad_ordinal(F);
  if (!well_formed(F[zk::kClosure]))
    zk::fatal_with_value("求值器的函数值已被改造：它的元素不是求值器造的", F[zk::kClosure]);
  Value c = F[zk::kClosure];
  uint32_t have = zk::count(c) - 3;
  const Node* n = node_of(zk::ptr(c)[1]);
  if (have + 1 < n->params) {
    Value* p = zk::alloc(have + 4);
    Value* q = zk::ptr(F[zk::kClosure]);
    for (uint32_t i = 0; i < have + 3; i++) p[i] = q[i];
    p[have + 3] = F[zk::kArg];
    return zk::ret(F, zk::tuple_of(p, have + 4));
  }
  Value env = zk::ptr(c)[2];
  for (uint32_t i = 0; i < have; i++) env = bind(zk::ptr(F[zk::kClosure])[3 + i], env);
  env = bind(F[zk::kArg], env);
  return continue_with(F, n->body, env);
}

// Resume ordinals: 1 starts; 2 + i receives the value of operand i; for an application of
// m operands, 2 + m + j receives the result of applying to argument j.
Next eval(Value* F) {
  const Node* n = node_of(F[zk::kClosure]);
  const uint64_t ord = F[zk::kResume].payload;
  if (n->atomic()) {
    if (ord != 1) zk::bad_ordinal(F);
    return zk::ret(F, atomic(n, F[zk::kArg]));
  }
  const size_t m = n->items.size();
  if (n->type == Node::Let) {
    // Slot 7 holds the environment as the bindings extend it.
    size_t i;
    if (ord == 1) {
      F[zk::kTemps] = F[zk::kArg];
      i = 0;
    } else {
      if (ord - 2 >= m) zk::bad_ordinal(F);
      F[zk::kTemps] = bind(F[zk::kResult], F[zk::kTemps]);
      i = ord - 1;
    }
    for (; i < m; i++) {
      const Node* c = n->items[i];
      if (!c->atomic()) return zk::call_known(F, 8, &eval, 2 + i, &eval, node_value(c), F[zk::kTemps]);
      Value v = atomic(c, F[zk::kTemps]);
      F[zk::kTemps] = bind(v, F[zk::kTemps]);
    }
    Value env = F[zk::kTemps];
    F[zk::kTemps] = null();
    return continue_with(F, n->body, env);
  }

  const uint64_t fs = zk::kTemps + m;
  size_t i;
  if (ord == 1) {
    // A frame as long as a long literal list must still fit below the stack's limit.
    if (F + fs >= Zelk栈垃圾回收阈值) zk::stack_overflow();
    for (size_t k = 0; k < m; k++) F[zk::kTemps + k] = null();
    i = 0;
  } else if (ord - 2 < m) {
    F[zk::kTemps + ord - 2] = F[zk::kResult];
    i = ord - 1;
  } else if (n->type == Node::App && ord - 2 - m < m) {
    // The function so far, applied to argument j, gave F[zk::kResult].
    size_t j = ord - 2 - m;
    F[zk::kTemps] = F[zk::kResult];
    if (j + 1 < m - 1) return zk::call(F, fs, &eval, 2 + m + j + 1, F[zk::kTemps], {F[zk::kTemps + j + 1]});
    return zk::tail(F, F[zk::kTemps], {F[zk::kTemps + m - 1]});
  } else {
    zk::bad_ordinal(F);
  }
  for (; i < m; i++) {
    const Node* c = n->items[i];
    if (!c->atomic()) return zk::call_known(F, fs, &eval, 2 + i, &eval, node_value(c), F[zk::kArg]);
    F[zk::kTemps + i] = atomic(c, F[zk::kArg]);
  }

  switch (n->type) {
    case Node::Prim:
      if (n->prim->room) zk::ensure_room(F + fs, n->prim->room(F + zk::kTemps));
      return zk::ret(F, zk::invoke(*n->prim, F + zk::kTemps));
    case Node::List: {
      zk::ensure_room(F + fs, 2 * m);
      Value l = zk::ctor_const(1);
      for (size_t k = m; k-- > 0;) l = zk::ctor(2, {F[zk::kTemps + k], l});
      return zk::ret(F, l);
    }
    case Node::Tuple: {
      zk::ensure_room(F + fs, m);
      Value* p = zk::alloc(m);
      for (size_t k = 0; k < m; k++) p[k] = F[zk::kTemps + k];
      return zk::ret(F, zk::tuple_of(p, uint32_t(m)));
    }
    case Node::App:
      if (m == 1) return zk::tail(F, F[zk::kTemps], {null()});
      if (m == 2) return zk::tail(F, F[zk::kTemps], {F[zk::kTemps + 1]});
      return zk::call(F, fs, &eval, 2 + m + 1, F[zk::kTemps], {F[zk::kTemps + 1]});
    default: abort();
  }
}

Next finished(Value* F) { return Next{nullptr, F}; }

}  // namespace

Value evaluate(const Node* n) {
  // The root frame is its own caller, as the program's is; the expression's frame sits above it.
  Value* R = Zelk栈开始;
  zk::root_frame(R, &finished);
  Value* G = R + zk::kRootFrame;
  zk::new_frame(G, R, &finished, 1);
  G[zk::kClosure] = node_value(n);
  G[zk::kArg] = null();
  zk::before_call(G, zk::kHeader);
  zk::run(Next{&eval, G});
  return R[zk::kResult];
}

}  // namespace zkeval
