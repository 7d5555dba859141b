// The authoring kit: every library definition is written with it.
//
//   ZK_FN(名, k, t) { ZK_BEGIN ... ZK_END }
//
// declares the definition cell 名 and the body of a definition with k parameters and t frame
// temporaries; its curried chain of k links is generated. Inside the body:
//
//   ARG(i)               parameter i (0-based, in application order)
//   TMP(i)               temporary i (frame slot 7 + i); null on entry
//   RESULT               the result of the call just finished (frame slot 3)
//   CAPT(i)              element i of the closure applied, for closures a body builds itself
//   ZK_CALL(f, a...);    apply f to a..., resume at the next statement with RESULT
//   ZK_TAIL(f, a...);    apply f to a... in tail position
//   ZK_RETURN(v);        return v
//   ZK_RAISE("消息");    raise an accident with a static message
//   ZK_MATCH_FAIL(v, "分支");  the failed-match report, then raise
//   ZK_ESCAPE(n, v);     make the frame recorded under continuation number n return v
//
// A call resumes through a case label placed right after it, so:
//   - C++ locals never live across a call (keep them in a block that ends before the call, or in
//     TMP); the compiler rejects a resume label that would jump over an initialised local;
//   - a call inside a branch needs braces: if (c) { ZK_CALL(f, x); ... }
//   - pointers into the heap must be read again after a call (a collection may have moved them).
#pragma once
#include "exception.hpp"
#include "frame.hpp"
#include "heap.hpp"
#include "value.hpp"

namespace 异常 {
extern Value 发生事故;
}

namespace zk {

// Link I (1-based) of the curried chain of definition D.
template <class D, int I>
Next curry_link(Value* F);

template <class D, int I>
constexpr CodeEntry link_code() {
  if constexpr (I == D::K)
    return &D::body;
  else
    return &curry_link<D, I>;
}

template <class D, int I>
Next curry_link(Value* F) {
  static_assert(I >= 1 && I < D::K);
  if (F[4].payload != 1) bad_ordinal(F);
  // The closure of link I holds its code and the I-1 arguments so far.
  Value* p = alloc(I + 1);
  p[0] = code_value(link_code<D, I + 1>());
  if constexpr (I > 1) {
    Value* c = ptr(F[5]);
    for (int j = 1; j < I; j++) p[j] = c[j];
  }
  p[I] = F[6];
  return ret(F, tuple_of(p, I + 1));
}

template <class D>
constexpr CodeEntry first_link() {
  return link_code<D, 1>();
}

template <int K>
inline Value param(Value* F, int i) {
  return i == K - 1 ? F[6] : ptr(F[5])[1 + i];
}

inline bool is_tuple(Value v, uint32_t n) { return kind(v) == K元组 && count(v) == n; }

inline void clear_temps(Value* F, int t) {
  for (int i = 0; i < t; i++) F[7 + i] = null();
}

Next match_fail(Value* F, Value v, Value message);
Next raise(Value* F, Value message);

}  // namespace zk

#define ZK_FN(name, k, t)                                   \
  Value name;                                               \
  struct name##_定义 {                                      \
    static constexpr int K = (k), T = (t);                  \
    static constexpr unsigned FS = 7 + (t);                 \
    static_assert(K >= 1 && T >= 0 && T < 4096);            \
    static Next body(Value* F);                             \
  };                                                        \
  Next name##_定义::body(Value* F)

// A definition whose value is computed when the module is initialised: the body runs once, with
// null as its argument, and what it returns is stored in the cell.
#define ZK_VALUE(name, t) ZK_FN(name, 1, t)

#define ARG(i) (::zk::param<K>(F, (i)))
#define TMP(i) (F[7 + (i)])
// Element i of the closure being applied (0 is its code), for closures that a body builds itself.
#define CAPT(i) (::zk::ptr(F[5])[(i)])
#define RESULT (F[3])

#define ZK_BEGIN                      \
  switch (F[4].payload) {             \
    case 1:                           \
      ::zk::clear_temps(F, T);
#define ZK_END                        \
  default:                            \
    ::zk::bad_ordinal(F);             \
    }

#define ZK_CALL(...) ZK_CALL_AT_(__COUNTER__ + 2, __VA_ARGS__)
#define ZK_CALL_AT_(ord, f, ...)                                    \
  return ::zk::call(F, FS, &body, (ord), (f), {__VA_ARGS__});       \
  case (ord):
#define ZK_TAIL(f, ...) return ::zk::tail(F, (f), {__VA_ARGS__})
#define ZK_RETURN(v) return ::zk::ret(F, (v))
#define ZK_ESCAPE(n, v) return ::zk::escape((n), (v))
#define ZK_RAISE(lit) return ::zk::raise(F, ZK_S(lit))
#define ZK_MATCH_FAIL(v, lit) return ::zk::match_fail(F, (v), ZK_S("模式匹配错误，缺少分支：" lit))

// ---- Module declarations ----
//
//   ZK_MODULE(标识, "标准库/…/名", 次序, 定义...)
//
// with the definitions in definition order:
//   ZK_DEF(名)                 a function written with ZK_FN (a new 1-tuple closure)
//   ZK_DEF_VALUE(名)           a value computed with ZK_VALUE
//   ZK_DEF_CONST(名, 值)        a constant in the cell 名 (declared with ZK_CELL)
//   ZK_DEF_NULL("名")          a module or type name: null
//   ZK_DEF_COPY(模块, 名)       a re-export: a copy of 模块::名, read at initialisation

#define ZK_CELL(name) Value name

#define ZK_DEF(name) \
  ::zk::Definition { #name, &name, ::zk::DefKind::Function, {}, ::zk::first_link<name##_定义>(), nullptr }
#define ZK_DEF_VALUE(name) \
  ::zk::Definition { #name, &name, ::zk::DefKind::Computed, {}, &name##_定义::body, nullptr }
#define ZK_DEF_CONST(name, value) \
  ::zk::Definition { #name, &name, ::zk::DefKind::Const, (value), nullptr, nullptr }
#define ZK_DEF_NULL(text) \
  ::zk::Definition { text, [] { static Value c; return &c; }(), ::zk::DefKind::Null, {}, nullptr, nullptr }
#define ZK_DEF_COPY(ns, name)                                                                     \
  ::zk::Definition {                                                                              \
    #name, [] { static Value c; return &c; }(), ::zk::DefKind::Copy, {}, nullptr, &ns::name       \
  }

#define ZK_MODULE(id, path, order, ...)                                                          \
  static Next 模块初始化_##id(Value* F);                                                          \
  static const ::zk::Definition 定义表_##id[] = {__VA_ARGS__};                                   \
  static const ::zk::Module 模块_##id = {path, (order), 定义表_##id,                             \
                                        sizeof(定义表_##id) / sizeof(定义表_##id[0]), &模块初始化_##id}; \
  static Next 模块初始化_##id(Value* F) { return ::zk::run_module_init(F, 模块_##id); }           \
  [[maybe_unused]] static const bool 已登记_##id = ::zk::register_module(&模块_##id)

// A module with no definitions.
#define ZK_MODULE_EMPTY(id, path, order)                                                         \
  static Next 模块初始化_##id(Value* F);                                                          \
  static const ::zk::Module 模块_##id = {path, (order), nullptr, 0, &模块初始化_##id};            \
  static Next 模块初始化_##id(Value* F) { return ::zk::run_module_init(F, 模块_##id); }           \
  [[maybe_unused]] static const bool 已登记_##id = ::zk::register_module(&模块_##id)
