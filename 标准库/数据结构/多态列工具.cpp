// The list toolkit: small constructors, lists in step, ranges, indexed maps and folds, duplicate
// and subset tests, index search, splitting, sublist replacement and partitioning.
//
// As in the list module, recursive operations keep a frame per element through inner closures
// that capture their fixed arguments.
#include "标准库/数据结构/多态列工具.hpp"

#include "标准库/数据结构/可选值.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/语言核心/异常.hpp"
#include "标准库/语言核心/续延.hpp"

namespace 多态列工具 {

ZK_MODULE("标准库/数据结构/多态列工具");

using 多态列::cell;
using 多态列::head;
using 多态列::is_cell;
using 多态列::is_nil;
using 多态列::kNil;
using 多态列::tail;

namespace {

using 多态列::加;
using 多态列::爻;

// Puts x at the end of the list whose first and last cells are in the two slots. The cells are
// new and not yet seen by anyone, so the last one may still be written.
inline void 追加(Value& first, Value& last, Value x) {
  Value c = cell(x, kNil);
  if (is_nil(last))
    first = c;
  else
    zk::ptr(last)[1] = c;
  last = c;
}

}  // namespace

// ---- Equality tests with one side fixed ----

// CAPT(1): 等, CAPT(2): h. x ↦ 非 (等 x h).
ZK_CLOSURE_FN(不等头, 2, 0) {
  ZK_BEGIN
  ZK_CALL(CAPT(1), ARG(0), CAPT(2));
  ZK_RETURN(爻(!zk::truthy(RESULT)));
  ZK_END
}

// CAPT(1): 等, CAPT(2): h. e ↦ 等 h e.
ZK_CLOSURE_FN(等头, 2, 0) {
  ZK_BEGIN
  ZK_TAIL(CAPT(1), CAPT(2), ARG(0));
  ZK_END
}

// CAPT(1): 等, CAPT(2): x. y ↦ 等 y x.
ZK_CLOSURE_FN(等后, 2, 0) {
  ZK_BEGIN
  ZK_TAIL(CAPT(1), ARG(0), CAPT(2));
  ZK_END
}

// ---- Small constructors, first and last ----

ZK_FN_RETURN(一元素列, 1, cell(ARG(0), kNil));
ZK_FN_RETURN(二元素列, 2, cell(ARG(0), cell(ARG(1), kNil)));
ZK_FN_RETURN(三元素列, 3, cell(ARG(0), cell(ARG(1), cell(ARG(2), kNil))));

ZK_FN(头一个, 1, 0) {
  ZK_BEGIN
  if (is_cell(ARG(0))) ZK_RETURN(head(ARG(0)));
  if (is_nil(ARG(0))) ZK_RAISE("索引异常");
  ZK_MATCH_FAIL(ARG(0), "头一个 列");
  ZK_END
}

ZK_FN(最后一个, 1, 0) {
  ZK_BEGIN
  ZK_CALL(多态列::反转, ARG(0));
  if (is_nil(RESULT)) ZK_RAISE("索引异常");
  ZK_RETURN(head(RESULT));
  ZK_END
}

// The prefix, then the element (which checks the index), then f, then the shared suffix.
ZK_FN(更新第N个, 3, 2) {
  ZK_BEGIN
  ZK_CALL(多态列::取, ARG(0), ARG(2));
  TMP(0) = RESULT;
  ZK_CALL(多态列::第N个, ARG(0), ARG(2));
  ZK_CALL(ARG(1), RESULT);
  TMP(1) = RESULT;
  ZK_CALL(多态列::放, 加(ARG(0), 1), ARG(2));
  ZK_TAIL(多态列::附加, TMP(0), cell(TMP(1), RESULT));
  ZK_END
}

// ---- Duplicates ----

// CAPT(1): 等. The head stays; its later repetitions are filtered out of the tail first.
ZK_CLOSURE_FN(移除重复环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "移除重复 列");
  ZK_CALL(多态列::滤, ZK_CLOSURE(不等头, CAPT(1), head(ARG(0))), tail(ARG(0)));
  ZK_CALL(ZK_SELF, RESULT);
  ZK_RETURN(cell(head(ARG(0)), RESULT));
  ZK_END
}

ZK_FN_TAIL(移除重复, 2, ZK_CLOSURE(移除重复环, ARG(0)), ARG(1));

// CAPT(1): 等.
ZK_CLOSURE_FN(找到重复环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "找到重复 列");
  ZK_CALL(多态列::存在吗, ZK_CLOSURE(等头, CAPT(1), head(ARG(0))), tail(ARG(0)));
  if (zk::truthy(RESULT)) {
    ZK_CALL(多态列::滤, ZK_CLOSURE(不等头, CAPT(1), head(ARG(0))), tail(ARG(0)));
    ZK_CALL(ZK_SELF, RESULT);
    ZK_RETURN(cell(head(ARG(0)), RESULT));
  }
  ZK_TAIL(ZK_SELF, tail(ARG(0)));
  ZK_END
}

ZK_FN_TAIL(找到重复, 2, ZK_CLOSURE(找到重复环, ARG(0)), ARG(1));

ZK_FN(出现重复, 2, 1) {
  ZK_BEGIN
  ZK_CALL(多态列::长度, ARG(1));
  TMP(0) = RESULT;
  ZK_CALL(ZK_CLOSURE(移除重复环, ARG(0)), ARG(1));
  ZK_CALL(多态列::长度, RESULT);
  ZK_RETURN(爻(TMP(0).payload != RESULT.payload));
  ZK_END
}

// ---- Two lists in step ----

// CAPT(1): the rest of the second list.
ZK_CLOSURE_FN(拉链合并环, 1, 0) {
  ZK_BEGIN
  if (is_cell(ARG(0)) && is_cell(CAPT(1))) {
    ZK_CALL(ZK_CLOSURE(拉链合并环, tail(CAPT(1))), tail(ARG(0)));
    ZK_RETURN(cell(zk::tuple({head(ARG(0)), head(CAPT(1))}), RESULT));
  }
  if (is_nil(ARG(0)) && is_nil(CAPT(1))) ZK_RETURN(kNil);
  ZK_RAISE("拉链合并于不同长度的两个列");
  ZK_END
}

ZK_FN_TAIL(拉链合并, 2, ZK_CLOSURE(拉链合并环, ARG(1)), ARG(0));

// CAPT(1): f, CAPT(2): the rest of the second list. f runs on a pair before the rest is zipped.
ZK_CLOSURE_FN(态射二环, 2, 1) {
  ZK_BEGIN
  if (is_cell(ARG(0)) && is_cell(CAPT(2))) {
    ZK_CALL(CAPT(1), head(ARG(0)), head(CAPT(2)));
    TMP(0) = RESULT;
    ZK_CALL(ZK_CLOSURE(态射二环, CAPT(1), tail(CAPT(2))), tail(ARG(0)));
    ZK_RETURN(cell(TMP(0), RESULT));
  }
  if (is_nil(ARG(0)) && is_nil(CAPT(2))) ZK_RETURN(kNil);
  ZK_RAISE("态射二中的长度不一致！！");
  ZK_END
}

ZK_FN_TAIL(态射二, 3, ZK_CLOSURE(态射二环, ARG(0), ARG(2)), ARG(1));

// CAPT(1): p, CAPT(2): the rest of the second list. A failing pair ends the walk before any
// difference in length further on is seen.
ZK_CLOSURE_FN(全部符合二环, 2, 0) {
  ZK_BEGIN
  if (is_cell(ARG(0)) && is_cell(CAPT(2))) {
    ZK_CALL(CAPT(1), head(ARG(0)), head(CAPT(2)));
    if (!zk::truthy(RESULT)) ZK_RETURN(zk::阴);
    ZK_CALL(ZK_CLOSURE(全部符合二环, CAPT(1), tail(CAPT(2))), tail(ARG(0)));
    ZK_RETURN(RESULT);
  }
  if (is_nil(ARG(0)) && is_nil(CAPT(2))) ZK_RETURN(zk::阳);
  ZK_RAISE("态射二中的长度不一致！！");
  ZK_END
}

ZK_FN_TAIL(全部符合二, 3, ZK_CLOSURE(全部符合二环, ARG(0), ARG(2)), ARG(1));

// Lengths first: lists of different lengths are unequal without a single comparison.
ZK_FN(列相等, 3, 1) {
  ZK_BEGIN
  ZK_CALL(多态列::长度, ARG(1));
  TMP(0) = RESULT;
  ZK_CALL(多态列::长度, ARG(2));
  if (TMP(0).payload != RESULT.payload) ZK_RETURN(zk::阴);
  ZK_TAIL(ZK_CLOSURE(全部符合二环, ARG(0), ARG(2)), ARG(1));
  ZK_END
}

// ---- Ranges and indexed maps ----

// CAPT(1): the end, never included.
ZK_CLOSURE_FN(整数范围环, 1, 0) {
  ZK_BEGIN
  if (zk::as_int(ARG(0)) >= zk::as_int(CAPT(1))) ZK_RETURN(kNil);
  ZK_CALL(ZK_SELF, 加(ARG(0), 1));
  ZK_RETURN(cell(ARG(0), RESULT));
  ZK_END
}

ZK_FN_TAIL(整数范围, 2, ZK_CLOSURE(整数范围环, ARG(1)), ARG(0));

// f gets the index first: the indexes are the first list of the step-wise map.
ZK_FN(态射序号, 2, 0) {
  ZK_BEGIN
  ZK_CALL(多态列::长度, ARG(1));
  ZK_CALL(ZK_CLOSURE(整数范围环, RESULT), zk::integer(0));
  ZK_TAIL(ZK_CLOSURE(态射二环, ARG(0), ARG(1)), RESULT);
  ZK_END
}

// Applied through its own closure (ZK_SELF); only kept contents leave a frame pending.
ZK_FN(滤出可有, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "滤出可有 列");
  if (可选值::is_some(head(ARG(0)))) {
    ZK_CALL(ZK_SELF, tail(ARG(0)));
    ZK_RETURN(cell(zk::ptr(head(ARG(0)))[0], RESULT));
  }
  if (可选值::is_none(head(ARG(0)))) ZK_TAIL(ZK_SELF, tail(ARG(0)));
  ZK_MATCH_FAIL(head(ARG(0)), "滤出可有 或可有");
  ZK_END
}

ZK_FN(滤态射, 2, 0) {
  ZK_BEGIN
  ZK_CALL(多态列::态射, ARG(1), ARG(0));
  ZK_TAIL(滤出可有, RESULT);
  ZK_END
}

ZK_FN(滤态射二, 3, 0) {
  ZK_BEGIN
  ZK_CALL(ZK_CLOSURE(态射二环, ARG(0), ARG(2)), ARG(1));
  ZK_TAIL(滤出可有, RESULT);
  ZK_END
}

ZK_FN(滤态射序号, 2, 0) {
  ZK_BEGIN
  ZK_CALL(态射序号, ARG(0), ARG(1));
  ZK_TAIL(滤出可有, RESULT);
  ZK_END
}

// ---- Subsets and differences ----

// CAPT(1): 等, CAPT(2): the containing list, CAPT(3): the escape. Leaves with false at the first
// candidate element that is not found.
ZK_CLOSURE_FN(是子集查, 3, 0) {
  ZK_BEGIN
  ZK_CALL(多态列::存在吗, ZK_CLOSURE(等后, CAPT(1), ARG(0)), CAPT(2));
  if (!zk::truthy(RESULT)) ZK_TAIL(CAPT(3), zk::阴);
  ZK_RETURN(zk::null());
  ZK_END
}

// CAPT(1): 等, CAPT(2): the candidate, CAPT(3): the containing list; the argument is the escape.
ZK_CLOSURE_FN(是子集体, 3, 0) {
  ZK_BEGIN
  ZK_CALL(多态列::态射, CAPT(2), ZK_CLOSURE(是子集查, CAPT(1), CAPT(3), ARG(0)));
  ZK_RETURN(zk::阳);
  ZK_END
}

ZK_FN_TAIL(是子集, 3, 续延::以当前续延调用, ZK_CLOSURE(是子集体, ARG(0), ARG(1), ARG(2)));

// Both directions always run.
ZK_FN(互为子集, 3, 1) {
  ZK_BEGIN
  ZK_CALL(是子集, ARG(0), ARG(1), ARG(2));
  TMP(0) = RESULT;
  ZK_CALL(是子集, ARG(0), ARG(2), ARG(1));
  ZK_RETURN(爻((TMP(0).payload & RESULT.payload & 1) != 0));
  ZK_END
}

ZK_FN(数出现次数, 2, 0) {
  ZK_BEGIN
  ZK_CALL(多态列::滤, ARG(0), ARG(1));
  ZK_TAIL(多态列::长度, RESULT);
  ZK_END
}

// TMP(0), TMP(1): first and last cell of the current run; TMP(2), TMP(3): of the finished runs;
// TMP(4): the rest of the list. Built front to back in one frame.
ZK_FN(元素分隔, 2, 5) {
  ZK_BEGIN
  if (is_nil(ARG(1))) ZK_RETURN(kNil);
  TMP(0) = TMP(1) = TMP(2) = TMP(3) = kNil;
  TMP(4) = ARG(1);
  for (;;) {
    if (is_nil(TMP(4))) break;
    if (!is_cell(TMP(4))) ZK_MATCH_FAIL(TMP(4), "元素分隔 列");
    ZK_CALL(ARG(0), head(TMP(4)));
    if (zk::truthy(RESULT)) {
      追加(TMP(2), TMP(3), TMP(0));
      TMP(0) = TMP(1) = kNil;
    } else {
      追加(TMP(0), TMP(1), head(TMP(4)));
    }
    TMP(4) = tail(TMP(4));
  }
  追加(TMP(2), TMP(3), TMP(0));
  ZK_RETURN(TMP(2));
  ZK_END
}

// CAPT(1): 等, CAPT(2): the list to subtract. x ↦ 非 (存在吗 (y ↦ 等 y x) b).
ZK_CLOSURE_FN(不在中, 2, 0) {
  ZK_BEGIN
  ZK_CALL(多态列::存在吗, ZK_CLOSURE(等后, CAPT(1), ARG(0)), CAPT(2));
  ZK_RETURN(爻(!zk::truthy(RESULT)));
  ZK_END
}

ZK_FN_TAIL(列减, 3, 多态列::滤, ZK_CLOSURE(不在中, ARG(0), ARG(2)), ARG(1));

// ---- Index search ----

// CAPT(1): 相等, CAPT(2): the value searched for; 相等 gets the list element first.
ZK_CLOSURE_FN(查找序数环, 2, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(可选值::kNone);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "查找元素序数 待搜索");
  ZK_CALL(CAPT(1), head(ARG(0)), CAPT(2));
  if (zk::truthy(RESULT)) ZK_RETURN(可选值::some(zk::integer(0)));
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  if (可选值::is_some(RESULT)) ZK_RETURN(可选值::some(加(zk::ptr(RESULT)[0], 1)));
  ZK_RETURN(可选值::kNone);
  ZK_END
}

ZK_FN_TAIL(查找元素序数, 3, ZK_CLOSURE(查找序数环, ARG(0), ARG(1)), ARG(2));

// CAPT(1): 条件.
ZK_CLOSURE_FN(查找条件环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(可选值::kNone);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "查找元素序数条件 待搜索");
  ZK_CALL(CAPT(1), head(ARG(0)));
  if (zk::truthy(RESULT)) ZK_RETURN(可选值::some(zk::integer(0)));
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  if (可选值::is_some(RESULT)) ZK_RETURN(可选值::some(加(zk::ptr(RESULT)[0], 1)));
  ZK_RETURN(可选值::kNone);
  ZK_END
}

ZK_FN_TAIL(查找元素序数条件, 2, ZK_CLOSURE(查找条件环, ARG(0)), ARG(1));

ZK_FN(找到元素序数, 4, 0) {
  ZK_BEGIN
  ZK_CALL(ZK_CLOSURE(查找序数环, ARG(1), ARG(2)), ARG(3));
  if (可选值::is_some(RESULT)) ZK_RETURN(zk::ptr(RESULT)[0]);
  ZK_TAIL(异常::发生事故, ARG(0));
  ZK_END
}

// ---- Replacing, partitioning, joining ----

// CAPT(1): 等, CAPT(2): the sublist (not empty), CAPT(3): its replacement. Matches are found
// left to right and do not overlap; the replacement is not searched again.
ZK_CLOSURE_FN(查找替换环, 3, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "列查找替换 原先");
  ZK_CALL(多态列::以起否, CAPT(1), CAPT(2), ARG(0));
  if (zk::truthy(RESULT)) {
    ZK_CALL(多态列::长度, CAPT(2));
    ZK_CALL(多态列::放, RESULT, ARG(0));
    ZK_CALL(ZK_SELF, RESULT);
    ZK_TAIL(多态列::附加, CAPT(3), RESULT);
  }
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  ZK_RETURN(cell(head(ARG(0)), RESULT));
  ZK_END
}

// An empty sublist would match at every position without consuming anything; it matches nowhere
// instead, and the list comes back as it is.
ZK_FN(列查找替换, 4, 0) {
  ZK_BEGIN
  if (is_nil(ARG(2))) {
    for (Value l = ARG(1); !is_nil(l); l = tail(l))
      if (!is_cell(l)) ZK_MATCH_FAIL(l, "列查找替换 原先");
    ZK_RETURN(ARG(1));
  }
  ZK_TAIL(ZK_CLOSURE(查找替换环, ARG(0), ARG(2), ARG(3)), ARG(1));
  ZK_END
}

// CAPT(1): 条件, applied to the head before the tail is partitioned.
ZK_CLOSURE_FN(条件分类环, 1, 1) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(zk::tuple({kNil, kNil}));
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "条件分类 待分类");
  ZK_CALL(CAPT(1), head(ARG(0)));
  TMP(0) = RESULT;
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  {
    Value yes = zk::ptr(RESULT)[0], no = zk::ptr(RESULT)[1], h = head(ARG(0));
    if (zk::truthy(TMP(0))) ZK_RETURN(zk::tuple({cell(h, yes), no}));
    ZK_RETURN(zk::tuple({yes, cell(h, no)}));
  }
  ZK_END
}

ZK_FN_TAIL(条件分类, 2, ZK_CLOSURE(条件分类环, ARG(1)), ARG(0));

ZK_FN(列引用前衔, 2, 0) {
  ZK_BEGIN
  if (!zk::is_tuple(ARG(0), 1)) ZK_MATCH_FAIL(ARG(0), "列引用前衔 引用");
  zk::ptr(ARG(0))[0] = cell(ARG(1), zk::ptr(ARG(0))[0]);
  ZK_RETURN(zk::null());
  ZK_END
}

// CAPT(1): the separator.
ZK_CLOSURE_FN(合并环, 1, 0) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(kNil);
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "以分隔符合并列 列");
  if (is_nil(tail(ARG(0)))) ZK_RETURN(cell(head(ARG(0)), kNil));
  ZK_CALL(ZK_SELF, tail(ARG(0)));
  ZK_RETURN(cell(head(ARG(0)), cell(CAPT(1), RESULT)));
  ZK_END
}

ZK_FN_TAIL(以分隔符合并列, 2, ZK_CLOSURE(合并环, ARG(0)), ARG(1));

// ---- Indexed folds ----

// CAPT(1): 组合, CAPT(2): 缺省, CAPT(3): this element's index. 组合 takes the index and the head
// before the rest is folded.
ZK_CLOSURE_FN(右序折叠环, 3, 1) {
  ZK_BEGIN
  if (is_nil(ARG(0))) ZK_RETURN(CAPT(2));
  if (!is_cell(ARG(0))) ZK_MATCH_FAIL(ARG(0), "从右折叠带序数 列");
  ZK_CALL(CAPT(1), CAPT(3), head(ARG(0)));
  TMP(0) = RESULT;
  ZK_CALL(ZK_CLOSURE(右序折叠环, CAPT(1), CAPT(2), 加(CAPT(3), 1)), tail(ARG(0)));
  ZK_TAIL(TMP(0), RESULT);
  ZK_END
}

ZK_FN_TAIL(从右折叠带序数, 4, ZK_CLOSURE(右序折叠环, ARG(1), ARG(2), ARG(0)), ARG(3));

// TMP(0): the index, TMP(1): the accumulated value, TMP(2): the rest of the list.
ZK_FN(从左折叠带序数, 4, 3) {
  ZK_BEGIN
  TMP(0) = ARG(0);
  TMP(1) = ARG(2);
  TMP(2) = ARG(3);
  for (;;) {
    if (is_nil(TMP(2))) ZK_RETURN(TMP(1));
    if (!is_cell(TMP(2))) ZK_MATCH_FAIL(TMP(2), "从左折叠带序数 列");
    ZK_CALL(ARG(1), TMP(0), head(TMP(2)), TMP(1));
    TMP(1) = RESULT;
    TMP(0) = 加(TMP(0), 1);
    TMP(2) = tail(TMP(2));
  }
  ZK_END
}

}  // namespace 多态列工具
