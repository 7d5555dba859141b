// The authoring kit: every library definition is written with it.
//
// A body is resumed, not continued: at each call, return and make-room it hands its frame to the
// one dispatch loop, and a collection (only there: allocation never collects) may move every heap
// value. The rules, each with its reason:
//   1. Read a value from the frame (ARG, TMP, RESULT) again after each call, return or make-room:
//      a collection there moves it, and only the frame is updated.
//   2. Keep no C++ local across a call or make-room: the body returns there, its locals are gone.
//   3. Keep what must survive a call in TMP, and plain data that crosses a make-room in ZK_NATIVE:
//      the frame is the body's only memory; ZK_NATIVE is made afresh at each entry (each resume),
//      so one used before a call is written again after it before it is read. Its type is plain
//      data (runtime/plain_data.hpp): a collection makes a Value, pointer or view stale.
//   4. Make room (ZK_GC_ROOM) before anything whose size comes from the data: allocation never
//      collects, so a body allocates only a bounded amount between two collection points.
//   5. Write TMP, never a header slot (0 to 6): the calling convention owns them.
//   6. Collect nowhere but at the body's own resume points, and hand no native helper the frame's
//      top: the checks see a collection only there.
//   7. Put braces around a call in a branch, and no call in a nested switch: its resume label is a
//      case of the body's own switch.
//   8. End every path with a return, a tail call or a raise: a body that ran past its end would
//      return nothing.
//   9. Let no C++ exception out of a body, and run no long loop without a call: nothing above a
//      body can catch the one, and the other holds the thread (the task scheduler with it).
// The compiler rejects a call in a nested switch (7), a body that can run past its end (8) and a
// dropped Next (a return written as a statement); the check pass (tools/kitcheck) any local whose
// scope holds a later resume point, whatever its type (2), native state read after a call it was
// used before, native state that is not plain data (3), and ARG read after ZK_KEEP_IN_ARG;
// tests/misuse/slots.py and rooms.py the breaches of 5 and 6, in the tree and in make program's
// file. The checking builds stop a body that allocates more than a bounded amount between two
// collection points or more than its make-room reserved, or calls a data-sized primitive without
// the room its rule asks (4), a stale read of a pointer kept across a collection (1), and a body
// that runs 10 s of processor time without a call (9); every build stops at the dispatch loop a
// C++ exception thrown through a body (9), naming the body.
//
// The calls a body makes every day (README.md shows them in a unit):
//   zk::bytes_of(v, &n)       a string's bytes and byte length; any other value reads as ""
//   zk::str_bytes, str_len    the same, of a value known to be a string
//   zk::string_slots(n)       the size in slots of a heap string of n bytes: the room to make
//   zk::string(p, n)          a new heap string of n bytes, once that room is made
//   多态列::cell(h, t)         a list cell (2 slots); head, tail, is_cell, is_nil, kNil beside it
//   zk::integer, as_int, boolean, truthy, null(), tuple({...})   the plain values
//   ZK_CALL(异常::尝试运行, 体, 处理);  体 applied to null; on an accident, 处理 applied to what
//                             was raised, RESULT either way
//
//   ZK_FN(名, k, t) { ZK_TEMPS(甲, 乙); ZK_BEGIN ... ZK_END }
//
// declares the definition cell 名 and the body of a definition with k parameters and t frame
// temporaries, and enters it in its unit's module (see Modules below); its curried chain of k links
// is generated. Likewise
//
//   ZK_CLOSURE_FN(名, c, t) { ... }   a closure body with one parameter and c captured values
//   ZK_CONSTRUCTOR(名, index, k);      a data type's constructor of k fields
//   ZK_VALUE(名, t) { ... }           a value computed when the module is initialised
//   ZK_WRAP(名, Zelk_原语);            a primitive applied to the parameters (room made first)
//   ZK_FN_RETURN(名, k, 值);           a definition of one return
//   ZK_FN_TAIL(名, k, f, 参数...);      a definition of one tail call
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
//   ZK_RAISE_TEXT(m);    raise an accident with a message made at run time (a ZK_NATIVE string):
//                        makes room for it first, so it is a make-room like ZK_GC_ROOM
//   ZK_MATCH_FAIL(v, "分支");  the failed-match report, then raise
//   ZK_ESCAPE(n, v);     make the frame recorded under continuation number n return v
//   ZK_GC_ROOM(n);       a collection point that leaves room for n slots, for a large
//                        allocation whose size comes from the data; a resume point like a call
//   ZK_NATIVE(T, x);     before ZK_BEGIN: plain C++ data (runtime/plain_data.hpp) that lives
//                        across a ZK_GC_ROOM, never across a call: used before a call, it is
//                        written again after it before it is read
//   ZK_S("文字")         a static string value; only a literal is accepted
//   ZK_KEEP_IN_ARG(v)    for a body with one parameter that has read it for the last time: keeps
//                        v in the argument's slot, read back as KEPT, and gives the argument it
//                        held. Nothing else reads that slot again, so a recursion that keeps one
//                        value per level needs no temporary, and its frames stay at seven slots.
//                        Bodies write no other header slot (tests/misuse/slots.py).
//
// Collection happens only at the calls, the returns and ZK_GC_ROOM (the rules above). C++ code
// between two of them keeps its locals in a block that ends before the next one.
#pragma once
#include <type_traits>
#include <utility>

#include "exception.hpp"
#include "frame.hpp"
#include "heap.hpp"
#include "module.hpp"
#include "plain_data.hpp"
#include "string.hpp"
#include "value.hpp"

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

// A reference to the slot or closure element, so that reading one word of a parameter (its tag,
// say) reads that word where it lies rather than a copy of the whole value.
template <int K, int I>
inline const Value& param(Value* F) {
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
  static_assert(I >= 1, "CAPT: captured values count from 1 (CAPT(1) is the first; element 0 is the code)");
  static_assert(I < 1 || I <= C, "CAPT: the closure body captures fewer values (ZK_CLOSURE_FN)");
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


// Whether a body keeps native state (ZK_NATIVE), which a jump to its start would carry over.
struct NoNative {};
struct HasNative {};
inline bool is_tuple(Value v, uint32_t n) { return kind(v) == K元组 && count(v) == n; }

template <int K>
inline Value keep_in_arg(Value* F, Value v) {
  static_assert(K == 1, "ZK_KEEP_IN_ARG: only a body with one parameter has its argument in the slot alone");
  Value a = F[kArg];
  F[kArg] = v;
  return a;
}

template <int K>
inline Value kept(Value* F) {
  static_assert(K == 1, "KEPT: only a body with one parameter keeps a value in the argument's slot");
  return F[kArg];
}

// A definition that applies primitive P to its parameters (ZK_WRAP): as many parameters as P
// takes, or one, ignored, when P takes none.
template <class Fn>
struct PrimitiveArity {
  static constexpr int value = -1;
};
template <class... A>
struct PrimitiveArity<Value (*)(A...)> {
  static constexpr int value = (std::is_same_v<A, Value> && ...) ? int(sizeof...(A)) : -1;
};

template <class Fn>
constexpr int wrap_arity(Fn) {
  constexpr int n = PrimitiveArity<Fn>::value;
  static_assert(n >= 0, "ZK_WRAP: not a primitive (a function of Values that returns a Value)");
  return n == 0 ? 1 : n;
}

template <class... A>
constexpr auto wrap_args(Value (*)(A...)) {
  return std::make_integer_sequence<int, int(sizeof...(A))>{};
}

template <auto P, int K, int... I>
inline Value wrap_apply([[maybe_unused]] Value* F, std::integer_sequence<int, I...>) {
  return P(param<K, I>(F)...);
}

// The make-room of P's rule before it, when P declares one. It is the make-room ZK_GC_ROOM makes
// in the compiled build: the generated body has no C++ local for the check pass's label to guard.
template <auto P, int K, int... I>
inline void wrap_room([[maybe_unused]] Value* F, Value* top, std::integer_sequence<int, I...>) {
  if constexpr (requires { &Room<P>::of; }) ensure_room(top, Room<P>::of(param<K, I>(F)...));
}

inline void clear_temps(Value* F, int t) {
  for (int i = 0; i < t; i++) F[kTemps + i] = null();
}

Next match_fail(Value* F, Value v, Value message);
Next raise(Value* F, Value message);
// The cell of the library's 发生事故, which raise applies; the library hands it over when loaded.
bool set_raise_cell(const Value* cell);

}  // namespace zk

using zk_原生状态_ = ::zk::NoNative;

// A definition with k parameters and t temporaries: its cell 名, its body, and its place in the
// module's table, after the definitions above it.
#define ZK_FN(name, k, t)                                                                        \
  Value name;                                                                                    \
  ZK_BODY_DECL_(name, k, t, 0);                                                                  \
  ZK_ENLIST_(name, ::zk::DefKind::Function, {}, ::zk::first_link<name##_定义>(), nullptr);       \
  Next name##_定义::body(Value* F)

// A closure body that a definition builds with ZK_CLOSURE: one parameter and c captured values,
// read as CAPT(1) ... CAPT(c). It has no cell and is no definition of the module.
#define ZK_CLOSURE_FN(name, c, t) \
  ZK_BODY_DECL_(name, 1, t, c);   \
  Next name##_定义::body(Value* F)

#define ZK_BODY_DECL_(name, k, t, c)                              \
  struct name##_定义 {                                            \
    static constexpr int K = (k), T = (t), C = (c);               \
    static constexpr unsigned FS = ::zk::kTemps + (t);            \
    static_assert(K >= 1 && T >= 0 && T < 4096 && C >= 0);        \
    static Next body(Value* F);                                   \
  }

// The definition joins the module of its unit (本模块, from ZK_MODULE or ZK_PROGRAM); outside a
// module, in a test or a tool, it joins none.
#define ZK_ENLIST_(name, kind, constant, code, from)               \
  [[maybe_unused]] static const bool name##_已登记 =               \
      ::zk::enlist(本模块, ::zk::Definition{#name, &name, (kind), constant, (code), (from)})

// A data type's constructor with k fields: applied to k values, the constructor value of the given
// index (numbered from 1 in declaration order) holding them in order.
#define ZK_CONSTRUCTOR(name, index, k)                                                          \
  ZK_FN(name, k, 0) {                                                                           \
    ZK_BEGIN                                                                                    \
    ZK_RETURN(::zk::ctor_of_args<K>(F, (index), std::make_integer_sequence<int, K>{}));         \
    ZK_END                                                                                      \
  }                                                                                             \
  static_assert(true)

// The one-statement definitions, one line each, so that a module reads as its table. Each is the
// ZK_FN of that one statement, with no temporary: the same frames, the same checks.
//   ZK_WRAP(名, Zelk_原语);          applies the primitive to the parameters, in order, making room
//                                   first when the primitive declares a rule (ZK_ROOM)
//   ZK_FN_RETURN(名, k, 值);          returns 值, an expression of ARG(0) ... ARG(k-1)
//   ZK_FN_TAIL(名, k, f, 参数...);     ends in the tail call of f
#define ZK_WRAP(name, prim)                                                           \
  ZK_FN(name, ::zk::wrap_arity(&prim), 0) {                                           \
    ZK_BEGIN                                                                          \
    ::zk::wrap_room<&prim, K>(F, F + FS, ::zk::wrap_args(&prim));                     \
    ZK_RETURN((::zk::wrap_apply<&prim, K>(F, ::zk::wrap_args(&prim))));               \
    ZK_END                                                                            \
  }                                                                                   \
  static_assert(true)
#define ZK_FN_RETURN(name, k, ...) \
  ZK_FN(name, k, 0) {              \
    ZK_BEGIN                       \
    ZK_RETURN((__VA_ARGS__));      \
    ZK_END                         \
  }                                \
  static_assert(true)
#define ZK_FN_TAIL(name, k, ...) \
  ZK_FN(name, k, 0) {            \
    ZK_BEGIN                     \
    ZK_TAIL(__VA_ARGS__);        \
    ZK_END                       \
  }                              \
  static_assert(true)

// A definition whose value is computed when the module is initialised: the body runs once, with
// null as its argument, and what it returns is stored in the cell.
#define ZK_VALUE(name, t)                                                                    \
  Value name;                                                                                \
  ZK_BODY_DECL_(name, 1, t, 0);                                                              \
  ZK_ENLIST_(name, ::zk::DefKind::Computed, {}, &name##_定义::body, nullptr);                 \
  Next name##_定义::body(Value* F)

#define ARG(i) (::zk::param<K, (i)>(F))
#define TMP(i) (F[::zk::tmp_slot<T, (i)>()])
#define CAPT(i) (::zk::ptr(F[::zk::kClosure])[::zk::capt_slot<C, (i)>()])
#define ZK_SELF (F[::zk::kClosure])
#define RESULT (F[::zk::kResult])
#define ZK_TEMPS(...)                   \
  enum : int { __VA_ARGS__, 临时槽数_ }; \
  static_assert(临时槽数_ == T, "ZK_TEMPS names a different number of temporaries than declared")
#define ZK_CLOSURE(name, ...) (::zk::make_closure<name##_定义>(__VA_OPT__({__VA_ARGS__})))
#define ZK_KEEP_IN_ARG(v) (::zk::keep_in_arg<K>(F, (v)))
#define KEPT (::zk::kept<K>(F))

#define ZK_BEGIN                          \
  zk_进入_: __attribute__((unused));      \
  switch (::zk::resume_ordinal(F)) {      \
    case ::zk::Ord{1}:                    \
      ::zk::check_closure_size<K, C>(F);  \
      ::zk::clear_temps(F, T);
// A body that can run past its last statement (a call not followed by a return or tail call)
// leaves the switch here and reaches the end of the function, which the build rejects
// (-Werror=return-type).
#define ZK_END                        \
  break;                              \
  default:                            \
    ::zk::bad_ordinal(F);             \
    }

// In the check pass each resume label is followed by a marker naming its sort, a call or a
// make-room, for the rules that tools/kitcheck/kitcheck.py reads off the syntax tree.
#ifdef ZK_KIT_CHECK
namespace zk {
void kit_call_point_();
void kit_room_point_();
}  // namespace zk
#define ZK_CALL_POINT_(ord) \
  case ::zk::Ord(ord):      \
    ::zk::kit_call_point_()
#else
#define ZK_CALL_POINT_(ord) case ::zk::Ord(ord):
#endif

// Each call site resumes at an ordinal of its own, taken from __COUNTER__ (which starts above 1).
#define ZK_CALL(...) ZK_CALL_AT_(__COUNTER__ + 2, __VA_ARGS__)
#define ZK_CALL_AT_(ord, f, ...)                                    \
  return ::zk::call(F, FS, &body, (ord), (f), {__VA_ARGS__});       \
  ZK_CALL_POINT_(ord)
#define ZK_CALL_KNOWN(name, closure, arg) ZK_CALL_KNOWN_AT_(__COUNTER__ + 2, name, closure, arg)
#define ZK_CALL_KNOWN_AT_(ord, name, closure, arg)                                        \
  return ::zk::call_known(F, FS, &body, (ord), &name##_定义::body, (closure), (arg));     \
  ZK_CALL_POINT_(ord)
// A tail call that enters this same body again jumps to its start instead of going through the
// dispatch loop: the frame already holds what the loop would hand over, so a step of a loop saves
// the return to the loop and its indirect call. A body with native state (ZK_NATIVE) goes through
// the loop, which makes that state afresh.
// One return statement, so that a body ending in it cannot be taken to run past its end.
#define ZK_TAIL(f, ...)                                                                     \
  return ({                                                                                 \
    Next zk_下一_ = ::zk::tail(F, (f), {__VA_ARGS__});                                      \
    if constexpr (!::zk::kStress && std::is_same_v<zk_原生状态_, ::zk::NoNative>)           \
      if (zk_下一_.code == &body && zk_下一_.frame == F) goto zk_进入_;                     \
    zk_下一_;                                                                               \
  })
#define ZK_RETURN(v) return ::zk::ret(F, (v))
#define ZK_ESCAPE(n, v) return ::zk::escape((n), (v))
#define ZK_RAISE(lit) return ::zk::raise(F, ZK_S(lit))
#define ZK_MATCH_FAIL(v, lit) return ::zk::match_fail(F, (v), ZK_S("模式匹配错误，缺少分支：" lit))
// A make-room is a resume point like a call: its label makes the compiler reject a C++ local
// declared before it and used after it, as it does for a call, and the check pass flag one
// declared without initialiser. Nothing ever resumes there, so the label exists only in the check
// pass (tools/kitcheck, which every unit passes first) and the compiled switch has no case for it.
#define ZK_GC_ROOM(n) ZK_GC_ROOM_AT_(__COUNTER__ + 2, n)
#ifdef ZK_KIT_CHECK
#define ZK_GC_ROOM_AT_(ord, n)    \
  ::zk::ensure_room(F + FS, (n)); \
  [[fallthrough]];                \
  case ::zk::Ord(ord):            \
    ::zk::kit_room_point_()
#else
#define ZK_GC_ROOM_AT_(ord, n) ::zk::ensure_room(F + FS, (n))
#endif

// Raising a message made at run time: room for it, then the string. The check pass sees the
// make-room's label; the compiled form is one return statement, so that a body ending with it
// cannot seem to run past its end.
#ifdef ZK_KIT_CHECK
#define ZK_RAISE_TEXT(m)                                                   \
  do {                                                                     \
    ZK_GC_ROOM(::zk::string_slots((m).size()));                            \
    return ::zk::raise(F, Zelk_创建堆字节串((m).data(), (m).size()));        \
  } while (0)
#else
#define ZK_RAISE_TEXT(m)                                                                 \
  return ::zk::raise(F, (::zk::ensure_room(F + FS, ::zk::string_slots((m).size())),      \
                         Zelk_创建堆字节串((m).data(), (m).size())))
#endif

// Plain C++ data that a body computes before a make-room and uses after it (a parse, a text read
// from outside): declared before ZK_BEGIN, so that no resume label jumps over it. Its type is plain
// data (runtime/plain_data.hpp): no Value, pointer, reference, view or std::function, nor a type
// holding one, since a collection makes those stale. It lives in the body's C++ frame, which
// every call leaves: it survives make-rooms, not calls, and after a call it is written before it
// is read again, which the check pass (tools/kitcheck) enforces.
#ifdef ZK_KIT_CHECK
#define ZK_NATIVE_DECL_(type, name) type name [[clang::annotate("zk_native")]] {}
#else
#define ZK_NATIVE_DECL_(type, name) type name {}
#endif
#define ZK_NATIVE(type, name)                                                                          \
  static_assert(::zk::plain_data<type>,                                                                \
                "ZK_NATIVE: plain data only, stale after no collection: no Value, pointer, reference, " \
                "view or std::function, nor a type holding one");                                      \
  using zk_原生状态_ [[maybe_unused]] = ::zk::HasNative;                                              \
  ZK_NATIVE_DECL_(type, name)

// ---- Modules ----
//
//   namespace 名 {
//   ZK_MODULE("标准库/…/名");
//   ...definitions...
//   }
//
// registers the module, which takes the place of its path in the library's initialisation order
// (标准库/初始化次序.cpp); ZK_PROGRAM("路径") registers the application, initialised last. Every
// definition written after it in the unit joins its table, in source order:
//   ZK_FN, ZK_CONSTRUCTOR, ZK_VALUE    a function, a constructor, a value computed at initialisation
//   ZK_CONST(名, 值);               a constant
//   ZK_ALIAS(名, 源);               a copy of the cell 源, read at initialisation
//   ZK_NAMES("名", ...);            module or type names: null cells with no name in C++
//   ZK_REEXPORT(模块, 首, 末);        模块's definitions 首 to 末, in its order, each a copy of its cell
//   ZK_REEXPORT_ALL(模块);
//   ZK_REDECLARE(模块, 首, 末);       a data type declared again: fresh closures of the same code, the
//                                   same constants
//   ZK_REPEAT(模块);                 all of 模块's definitions once more, of the same sorts: names,
//                                   constants, functions declared again, copies of its cells
// 模块 is the namespace of another module of the library, which the order places earlier. The
// build generates each library module's header from its unit (tools/module_header.py): the
// declarations of its cells and 本模块, followed by the unit's hand-written 名.辅助.hpp if any.

namespace zk {
// The module a unit's definitions join when the unit declares none.
struct NoModule {};
constexpr bool enlist(NoModule, const Definition&) { return true; }
inline bool enlist(Module& m, const Definition& d) { return m.add(d); }
}  // namespace zk

inline constexpr ::zk::NoModule 本模块{};

#define ZK_MODULE(path) ::zk::Module 本模块{(path), false, &::zk::module_init<&本模块>}
#define ZK_PROGRAM(path) ::zk::Module 本模块{(path), true, &::zk::module_init<&本模块>}

#define ZK_CONST(name, value) \
  Value name;                 \
  ZK_ENLIST_(name, ::zk::DefKind::Const, (value), nullptr, nullptr)
#define ZK_ALIAS(name, source) \
  Value name;                  \
  ZK_ENLIST_(name, ::zk::DefKind::Copy, {}, nullptr, &(source))

#define ZK_JOIN_(a, b) ZK_JOIN2_(a, b)
#define ZK_JOIN2_(a, b) a##b
#define ZK_ENTRY_(entry) [[maybe_unused]] static const bool ZK_JOIN_(已登记_, __LINE__) = 本模块.entry

#define ZK_NAMES(...) ZK_ENTRY_(add_names({__VA_ARGS__}))
#define ZK_RUN_(module, first, last, how) ZK_ENTRY_(add(::zk::Run{&module::本模块, first, last, ::zk::Run::how}))
#define ZK_REEXPORT(module, first, last) ZK_RUN_(module, #first, #last, Reexport)
#define ZK_REEXPORT_ALL(module) ZK_RUN_(module, nullptr, nullptr, Reexport)
#define ZK_REDECLARE(module, first, last) ZK_RUN_(module, #first, #last, Again)
#define ZK_REPEAT(module) ZK_RUN_(module, nullptr, nullptr, Repeat)
