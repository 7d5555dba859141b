// The authoring kit: every library definition is written with it.
//
//   ZK_FN(名, k, t) { ZK_TEMPS(甲, 乙); ZK_BEGIN ... ZK_END }
//
// declares the definition cell 名 and the body of a definition with k parameters and t frame
// temporaries; its curried chain of k links is generated. Likewise
//
//   ZK_CLOSURE_FN(名, c, t) { ... }   a closure body with one parameter and c captured values
//   ZK_CONSTRUCTOR(名, index, k);      a data type's constructor of k fields
//
// Inside a body:
//
//   ZK_TEMPS(名...);     names the t temporaries, in slot order (optional; checked against t)
//   ARG(i)               parameter i (0-based, in application order); i is checked against k
//   TMP(i)               temporary i (frame slot 7 + i), null on entry; i is checked against t
//   RESULT               the result of the call just finished
//   CAPT(i)              element i of the closure applied, for closures a body builds itself
//   ZK_SELF              that closure itself
//   ZK_CLOSURE(名, x...) a new closure of 名's body capturing x... as CAPT(1)...; 名 is declared
//                        with ZK_CLOSURE_FN(名, c, t), and the number of values is checked against c
//   ZK_CALL(f, a...);    apply f to a..., resume at the next statement with RESULT
//   ZK_CALL_KNOWN(名, c, a);  enter definition 名's body directly, with c as its closure
//   ZK_TAIL(f, a...);    apply f to a... in tail position
//   ZK_RETURN(v);        return v
//   ZK_RAISE("消息");    raise an accident with a static message
//   ZK_MATCH_FAIL(v, "分支");  the failed-match report, then raise
//   ZK_ESCAPE(n, v);     make the frame recorded under continuation number n return v
//   ZK_GC_ROOM(n);       a collection point that leaves room for n slots, for a large
//                        allocation whose size comes from the data
//   ZK_S("文字")         a static string value; only a literal is accepted
//
// Collection happens only at the calls, the returns and ZK_GC_ROOM; allocation never collects.
// So:
//   - heap pointers read before any of them are stale after it: read them again from the frame;
//   - C++ locals never live across a call: keep them in a block that ends before the call, or in
//     TMP; the compiler rejects a resume label that would jump over a declared local;
//   - a call inside a branch needs braces: if (c) { ZK_CALL(f, x); ... }; a call inside a nested
//     switch does not compile (its resume label would belong to the wrong switch);
//   - between two collection points a body allocates a bounded amount; anything whose size comes
//     from the data makes room first (the stress build stops a body that does not).
#pragma once
#include <utility>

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
  if (F[kResume].payload != 1) bad_ordinal(F);
  if constexpr (I > 1)
    if (__builtin_expect(count(F[kClosure]) < uint32_t(I), 0)) closure_too_small(F);
  // The closure of link I holds its code and the I-1 arguments so far.
  Value* p = alloc(I + 1);
  p[0] = code_value(link_code<D, I + 1>());
  if constexpr (I > 1) {
    Value* c = ptr(F[kClosure]);
    for (int j = 1; j < I; j++) p[j] = c[j];
  }
  p[I] = F[kArg];
  return ret(F, tuple_of(p, I + 1));
}

template <class D>
constexpr CodeEntry first_link() {
  return link_code<D, 1>();
}

template <int K, int I>
inline Value param(Value* F) {
  static_assert(I >= 0 && I < K, "ARG: the definition has fewer parameters");
  return I == K - 1 ? F[kArg] : ptr(F[kClosure])[1 + I];
}

template <int K, int... I>
inline Value ctor_of_args(Value* F, unsigned index, std::integer_sequence<int, I...>) {
  return ctor(index, {param<K, I>(F)...});
}

template <int T, int I>
constexpr unsigned tmp_slot() {
  static_assert(I >= 0 && I < T, "TMP: the definition declares fewer temporaries");
  return kTemps + I;
}

// Resume ordinals are of their own type, so that a resume label inside a nested switch on
// anything else does not compile.
enum class Ord : uint64_t {};
inline Ord resume_ordinal(Value* F) { return Ord(F[kResume].payload); }

template <int C, int I>
constexpr unsigned capt_slot() {
  static_assert(I >= 1 && I <= C, "CAPT: the closure body captures fewer values (ZK_CLOSURE_FN)");
  return I;
}

// A closure of definition D's body with its captured values (element 0 is the code).
template <class D, size_t N>
inline Value make_closure(const Value (&xs)[N]) {
  static_assert(D::K == 1 && D::C == int(N), "ZK_CLOSURE: the body captures a different number of values");
  Value* p = alloc(1 + N);
  p[0] = code_value(&D::body);
  for (size_t i = 0; i < N; i++) p[1 + i] = xs[i];
  return tuple_of(p, uint32_t(1 + N));
}

template <class D>
inline Value make_closure() {
  static_assert(D::K == 1 && D::C == 0, "ZK_CLOSURE: the body captures values");
  Value* p = alloc(1);
  p[0] = code_value(&D::body);
  return tuple_of(p, 1);
}

// A closure is a tuple with code in element 0, so a program can build one from the code of
// another with too few elements; the body would read past it. Every body that reads its closure
// checks the size once, on entry.
template <int K, int C>
inline void check_closure_size(Value* F) {
  constexpr uint32_t need = K > 1 ? uint32_t(K) : uint32_t(1 + C);
  if constexpr (need > 1)
    if (__builtin_expect(count(F[kClosure]) < need, 0)) closure_too_small(F);
}

inline bool is_tuple(Value v, uint32_t n) { return kind(v) == K元组 && count(v) == n; }

inline void clear_temps(Value* F, int t) {
  for (int i = 0; i < t; i++) F[kTemps + i] = null();
}

Next match_fail(Value* F, Value v, Value message);
Next raise(Value* F, Value message);

}  // namespace zk

#define ZK_FN(name, k, t) ZK_FN_AT_(name, k, t, 0)

// A closure body that a definition builds with ZK_CLOSURE: one parameter and c captured values,
// read as CAPT(1) ... CAPT(c).
#define ZK_CLOSURE_FN(name, c, t) ZK_FN_AT_(name, 1, t, c)

#define ZK_FN_AT_(name, k, t, c)                                  \
  Value name;                                                     \
  struct name##_定义 {                                            \
    static constexpr int K = (k), T = (t), C = (c);               \
    static constexpr unsigned FS = 7 + (t);                       \
    static_assert(K >= 1 && T >= 0 && T < 4096 && C >= 0);        \
    static Next body(Value* F);                                   \
  };                                                              \
  Next name##_定义::body(Value* F)

// A data type's constructor with k fields: applied to k values, the constructor value of the given
// index (numbered from 1 in declaration order) holding them in order.
#define ZK_CONSTRUCTOR(name, index, k)                                                          \
  ZK_FN(name, k, 0) {                                                                           \
    ZK_BEGIN                                                                                    \
    ZK_RETURN(::zk::ctor_of_args<K>(F, (index), std::make_integer_sequence<int, K>{}));         \
    ZK_END                                                                                      \
  }                                                                                             \
  static_assert(true)

// A definition whose value is computed when the module is initialised: the body runs once, with
// null as its argument, and what it returns is stored in the cell.
#define ZK_VALUE(name, t) ZK_FN(name, 1, t)

#define ARG(i) (::zk::param<K, (i)>(F))
#define TMP(i) (F[::zk::tmp_slot<T, (i)>()])
#define CAPT(i) (::zk::ptr(F[::zk::kClosure])[::zk::capt_slot<C, (i)>()])
#define ZK_SELF (F[::zk::kClosure])
#define RESULT (F[::zk::kResult])
#define ZK_TEMPS(...)                   \
  enum : int { __VA_ARGS__, 临时槽数_ }; \
  static_assert(临时槽数_ == T, "ZK_TEMPS names a different number of temporaries than declared")
#define ZK_CLOSURE(name, ...) (::zk::make_closure<name##_定义>(__VA_OPT__({__VA_ARGS__})))

#define ZK_BEGIN                          \
  zk_进入_: __attribute__((unused));      \
  switch (::zk::resume_ordinal(F)) {      \
    case ::zk::Ord{1}:                    \
      ::zk::check_closure_size<K, C>(F);  \
      ::zk::clear_temps(F, T);
#define ZK_END                        \
  default:                            \
    ::zk::bad_ordinal(F);             \
    }

// Each call site resumes at an ordinal of its own, taken from __COUNTER__ (which starts above 1).
#define ZK_CALL(...) ZK_CALL_AT_(__COUNTER__ + 2, __VA_ARGS__)
#define ZK_CALL_AT_(ord, f, ...)                                    \
  return ::zk::call(F, FS, &body, (ord), (f), {__VA_ARGS__});       \
  case ::zk::Ord(ord):
#define ZK_CALL_KNOWN(name, closure, arg) ZK_CALL_KNOWN_AT_(__COUNTER__ + 2, name, closure, arg)
#define ZK_CALL_KNOWN_AT_(ord, name, closure, arg)                                        \
  return ::zk::call_known(F, FS, &body, (ord), &name##_定义::body, (closure), (arg));     \
  case ::zk::Ord(ord):
// A tail call that enters this same body again jumps to its start instead of going through the
// dispatch loop: the frame already holds what the loop would hand over, so a step of a loop saves
// the return to the loop and its indirect call.
#define ZK_TAIL(f, ...)                                                     \
  do {                                                                      \
    Next zk_下一_ = ::zk::tail(F, (f), {__VA_ARGS__});                      \
    if (!::zk::kStress && zk_下一_.code == &body && zk_下一_.frame == F) goto zk_进入_; \
    return zk_下一_;                                                        \
  } while (0)
#define ZK_RETURN(v) return ::zk::ret(F, (v))
#define ZK_ESCAPE(n, v) return ::zk::escape((n), (v))
#define ZK_RAISE(lit) return ::zk::raise(F, ZK_S(lit))
#define ZK_MATCH_FAIL(v, lit) return ::zk::match_fail(F, (v), ZK_S("模式匹配错误，缺少分支：" lit))
#define ZK_GC_ROOM(n) ::zk::ensure_room(F + FS, (n))

// ---- Module declarations ----
//
//   ZK_MODULE(标识, "标准库/…/名", 定义...)
//
// registers a module at the place of its path in kInitOrder (标准库/初始化次序.hpp), with the
// definitions in definition order; ZK_PROGRAM does the same for the application, initialised
// last. The definitions:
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

#define ZK_MODULE_AT_(id, path, app, ...)                                                        \
  static Next 模块初始化_##id(Value* F);                                                          \
  static const ::zk::Definition 定义表_##id[] = {__VA_ARGS__};                                   \
  static const ::zk::Module 模块_##id = {path, (app), 定义表_##id,                               \
                                        sizeof(定义表_##id) / sizeof(定义表_##id[0]), &模块初始化_##id}; \
  static Next 模块初始化_##id(Value* F) { return ::zk::run_module_init(F, 模块_##id); }           \
  [[maybe_unused]] static const bool 已登记_##id = ::zk::register_module(&模块_##id)
#define ZK_MODULE(id, path, ...) ZK_MODULE_AT_(id, path, false, __VA_ARGS__)
#define ZK_PROGRAM(id, path, ...) ZK_MODULE_AT_(id, path, true, __VA_ARGS__)

// A module with no definitions.
#define ZK_MODULE_EMPTY(id, path)                                                                \
  static Next 模块初始化_##id(Value* F);                                                          \
  static const ::zk::Module 模块_##id = {path, false, nullptr, 0, &模块初始化_##id};              \
  static Next 模块初始化_##id(Value* F) { return ::zk::run_module_init(F, 模块_##id); }           \
  [[maybe_unused]] static const bool 已登记_##id = ::zk::register_module(&模块_##id)
