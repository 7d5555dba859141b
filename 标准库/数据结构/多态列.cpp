// The list 列: 罄 and 缀, and the operations that every other module builds on.
//
// Operations that keep a frame per element do so through small inner closures that capture the
// fixed arguments, so each step is one application rather than a fresh curried chain.
#include "标准库/数据结构/多态列.hpp"

#include "标准库/输入输出/笔.hpp"

namespace 多态列 {

ZK_MODULE("标准库/数据结构/多态列");

namespace {

inline Value 且(Value a, Value b) { return 爻((a.payload & b.payload & 1) != 0); }

}  // namespace

ZK_CONSTRUCTOR(列, 1, 1);

ZK_CONST(罄, kNil);

ZK_FN_RETURN(缀, 2, cell(ARG(0), ARG(1)));

// CAPT(1): f. f runs on the head before the tail is mapped. Once f has run, its result is kept in
// the argument's slot (the tail is passed on), so the frame stays at seven slots for every element.
ZK_CLOSURE_FN(态射环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "态射 列 函数");
  ZK_CALL(CAPT(1), head(ARG(0)));
  ZK_CALL_KNOWN(态射环, ZK_SELF, tail(ZK_KEEP_IN_ARG(RESULT)));
  ZK_RETURN(cell(KEPT, RESULT));
  ZK_END
}

ZK_FN_TAIL(态射, 2, ZK_CLOSURE(态射环, ARG(1)), ARG(0));
ZK_FN_TAIL(打表态射, 2, ZK_CLOSURE(态射环, ARG(1)), ARG(0));

// CAPT(1): 组合, CAPT(2): 缺省. 组合 takes the head first; its second application happens on the
// way back, from the last element to the first.
ZK_CLOSURE_FN(右折叠环, 2, 1) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(CAPT(2));
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "从右折叠 列");
  ZK_CALL(CAPT(1), head(ARG(0)));
  TMP(0) = RESULT;
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  ZK_TAIL(TMP(0), RESULT);
  ZK_END
}

ZK_FN_TAIL(从右折叠, 3, ZK_CLOSURE(右折叠环, ARG(0), ARG(1)), ARG(2));

// TMP(0): the accumulated value, TMP(1): the rest of the list.
ZK_FN(从左折叠, 3, 2) {
  ZK_BEGIN
  TMP(0) = ARG(1);
  TMP(1) = ARG(2);
  for (;;) {
    if (is_nil(TMP(1))) ZK_RETURN(TMP(0));
    if (!is_cell(TMP(1))) ZK_MATCH_FAIL(TMP(1), "从左折叠 列");
    // 组合 is applied to the element and its result to the accumulated value: the two calls of
    // any two-argument application, made from this frame.
    ZK_CALL(ARG(0), head(TMP(1)));
    ZK_CALL(RESULT, TMP(0));
    TMP(0) = RESULT;
    TMP(1) = tail(TMP(1));
  }
  ZK_END
}

// CAPT(1): the predicate. Only kept elements leave a frame pending.
ZK_CLOSURE_FN(滤环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(ARG(0));
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "滤 列");
  ZK_CALL(CAPT(1), head(ARG(0)));
  if (zk::truthy(RESULT)) {
    ZK_CALL(ZK_SELF, tail(ARG(0)));
    ZK_RETURN(cell(head(ARG(0)), RESULT));
  }
  ZK_TAIL(ZK_SELF, tail(ARG(0)));
  ZK_END
}

ZK_FN_TAIL(滤, 2, ZK_CLOSURE(滤环, ARG(0)), ARG(1));

ZK_FN(滤debug, 2, 1) {
  ZK_BEGIN
  ZK_CALL(ZK_CLOSURE(滤环, ARG(0)), ARG(1));
  TMP(0) = RESULT;
  ZK_CALL(笔::打印行, ZK_S("过滤完成，结果是"));
  ZK_RETURN(TMP(0));
  ZK_END
}

// CAPT(1): the list that ends the result, shared as it is.
ZK_CLOSURE_FN(附加环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(CAPT(1));
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "附加 列一");
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  ZK_RETURN(cell(head(ARG(0)), RESULT));
  ZK_END
}

ZK_FN_TAIL(附加, 2, ZK_CLOSURE(附加环, ARG(1)), ARG(0));

// The output list is built front to back: TMP(0) its first cell, TMP(1) its last, whose tail is
// set when the next element arrives (the cells are new and not yet seen by anyone). TMP(2): the
// state, TMP(3): the rest of the input.
ZK_FN(从左态射折叠, 3, 4) {
  ZK_BEGIN
  TMP(0) = kNil;
  TMP(1) = kNil;
  TMP(2) = ARG(1);
  TMP(3) = ARG(2);
  for (;;) {
    if (is_nil(TMP(3))) ZK_RETURN(zk::tuple({TMP(0), TMP(2)}));
    if (!is_cell(TMP(3))) ZK_MATCH_FAIL(TMP(3), "从左态射折叠 列");
    ZK_CALL(ARG(0), head(TMP(3)), TMP(2));
    if (!zk::has_elements(RESULT, 2))
      ZK_MATCH_FAIL(RESULT, "从左态射折叠 (新元素, 新状态)");
    {
      Value c = cell(zk::ptr(RESULT)[0], kNil);
      if (is_nil(TMP(1)))
        TMP(0) = c;
      else
        zk::ptr(TMP(1))[1] = c;
      TMP(1) = c;
      TMP(2) = zk::ptr(RESULT)[1];
      TMP(3) = tail(TMP(3));
    }
  }
  ZK_END
}

ZK_FN_TAIL(结尾多, 2, ZK_CLOSURE(附加环, cell(ARG(1), kNil)), ARG(0));

// One frame per element, linear: the cells of the result are made on the way back, each new
// one put after the last, which is what every level returns. CAPT(1) is a box in this operation's
// own closure that receives the first cell, made by the deepest level. The cells are new and not
// yet seen by anyone, so their tails may still be set.
ZK_CLOSURE_FN(反转环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "反转 列");
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  {
    Value c = cell(head(ARG(0)), kNil);
    if (is_nil(RESULT))
      CAPT(1) = c;
    else
      zk::ptr(RESULT)[1] = c;
    ZK_RETURN(c);
  }
  ZK_END
}

// TMP(0): the inner closure, whose box holds the result.
ZK_FN(反转, 1, 1) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(ARG(0));
  TMP(0) = ZK_CLOSURE(反转环, kNil);
  ZK_CALL(TMP(0), ARG(0));
  ZK_RETURN(zk::ptr(TMP(0))[1]);
  ZK_END
}

// The rest is joined first; the head (an inner list) is then put in front of it.
ZK_CLOSURE_FN(串联环, 0, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "串联 列");
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  ZK_TAIL(ZK_CLOSURE(附加环, RESULT), head(ARG(0)));
  ZK_END
}

ZK_FN_TAIL(串联, 1, ZK_CLOSURE(串联环), ARG(0));

// Applied through its own closure (ZK_SELF) for the tail.
ZK_FN(长度, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(zk::integer(0));
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "长度 列");
  ZK_CALL_KNOWN(长度, ZK_SELF, tail(ARG(0)));
  ZK_RETURN(加(RESULT, 1));
  ZK_END
}

// CAPT(1): how many elements are still to be taken. A negative count never reaches 0.
ZK_CLOSURE_FN(取环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "取 列");
  if (CAPT(1).payload == 0) ZK_RETURN(kNil);
  ZK_CALL(ZK_CLOSURE(取环, 加(CAPT(1), -1)), tail(ARG(0)));
  ZK_RETURN(cell(head(ARG(0)), RESULT));
  ZK_END
}

ZK_FN_TAIL(取, 2, ZK_CLOSURE(取环, ARG(0)), ARG(1));

ZK_FN(放, 2, 0) {
  ZK_BEGIN
  {
    Value n = ARG(0), l = ARG(1);
    for (;;) {
      if (is_nil(l)) {
        if (n.payload == 0) ZK_RETURN(l);
        ZK_RAISE("索引异常");
      }
      if (!is_cell(l)) ZK_MATCH_FAIL(l, "放 列");
      if (n.payload == 0) ZK_RETURN(l);
      n = 加(n, -1);
      l = tail(l);
    }
  }
  ZK_END
}

// The list without its last count elements is its first (length - count) elements, copied.
ZK_FN(结尾放, 2, 0) {
  ZK_BEGIN
  {
    uint64_t n = 0;
    for (Value l = ARG(1); !is_nil(l); l = tail(l), n++)
      if (!is_cell(l)) ZK_MATCH_FAIL(l, "反转 列");
    int64_t c = zk::as_int(ARG(0));
    if (c < 0 || uint64_t(c) > n) ZK_RAISE("索引异常");
    ZK_TAIL(ZK_CLOSURE(取环, zk::integer(int64_t(n - uint64_t(c)))), ARG(1));
  }
  ZK_END
}

// CAPT(1): the equality test, CAPT(2): the rest of the prefix; the argument is the rest of the
// tested list. Every pair is compared, even after a difference.
ZK_CLOSURE_FN(以起否环, 2, 1) {
  ZK_BEGIN
  if (is_nil(CAPT(2))) ZK_RETURN(zk::阳);
  if (!is_cell(CAPT(2))) ZK_MATCH_FAIL(CAPT(2), "以起否 前缀");
  if (is_nil(ARG(0))) ZK_RETURN(zk::阴);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "以起否 测试列");
  ZK_CALL(CAPT(1), head(CAPT(2)), head(ARG(0)));
  TMP(0) = RESULT;
  ZK_CALL(ZK_CLOSURE(以起否环, CAPT(1), tail(CAPT(2))), tail(ARG(0)));
  ZK_RETURN(且(TMP(0), RESULT));
  ZK_END
}

ZK_FN_TAIL(以起否, 3, ZK_CLOSURE(以起否环, ARG(0), ARG(1)), ARG(2));

// The suffix is reversed before the list.
ZK_FN(以终否, 3, 1) {
  ZK_BEGIN
  ZK_CALL(反转, ARG(1));
  TMP(0) = RESULT;
  ZK_CALL(反转, ARG(2));
  ZK_TAIL(ZK_CLOSURE(以起否环, ARG(0), TMP(0)), RESULT);
  ZK_END
}

// CAPT(1): the predicate. The number of elements it holds for, as the length of the filtered list
// would be, without building that list.
ZK_CLOSURE_FN(计数环, 1, 1) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(zk::integer(0));
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "滤 列");
  ZK_CALL(CAPT(1), head(ARG(0)));
  TMP(0) = zk::integer(int64_t(RESULT.payload & 1));
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  ZK_RETURN(加(RESULT, zk::as_int(TMP(0))));
  ZK_END
}

ZK_FN(存在吗, 2, 0) {
  ZK_BEGIN
  ZK_CALL(ZK_CLOSURE(计数环, ARG(0)), ARG(1));
  ZK_RETURN(爻(RESULT.payload != 0));
  ZK_END
}

// The list's length is taken before the predicate runs.
ZK_FN(全部符合, 2, 1) {
  ZK_BEGIN
  {
    uint64_t n = 0;
    for (Value l = ARG(1); !is_nil(l); l = tail(l), n++)
      if (!is_cell(l)) ZK_MATCH_FAIL(l, "长度 列");
    TMP(0) = zk::integer(int64_t(n));
  }
  ZK_CALL(ZK_CLOSURE(计数环, ARG(0)), ARG(1));
  ZK_RETURN(zk::boolean(RESULT.payload == TMP(0).payload));
  ZK_END
}

// CAPT(1): f, CAPT(2): the count; the argument is the index.
ZK_CLOSURE_FN(打表环, 2, 0) {
  ZK_BEGIN
  if (ARG(0).payload == CAPT(2).payload) ZK_RETURN(kNil);
  ZK_CALL(CAPT(1), ARG(0));
  // As in 态射环: f's result takes the index's place in the argument slot, which keeps the frame at
  // seven slots.
  ZK_CALL_KNOWN(打表环, ZK_SELF, 加(ZK_KEEP_IN_ARG(RESULT), 1));
  ZK_RETURN(cell(KEPT, RESULT));
  ZK_END
}

// A negative count is an empty table: f is never applied.
ZK_FN(打表, 2, 0) {
  ZK_BEGIN
  if (zk::as_int(ARG(0)) < 0) ZK_RETURN(kNil);
  ZK_TAIL(ZK_CLOSURE(打表环, ARG(1), ARG(0)), zk::integer(0));
  ZK_END
}

ZK_FN(第N个, 2, 0) {
  ZK_BEGIN
  {
    Value n = ARG(0), l = ARG(1);
    for (;;) {
      if (is_nil(l)) ZK_RAISE("索引异常");
      if (!is_cell(l)) ZK_MATCH_FAIL(l, "第N个 列");
      if (n.payload == 0) ZK_RETURN(head(l));
      n = 加(n, -1);
      l = tail(l);
    }
  }
  ZK_END
}

}  // namespace 多态列
