// The string dictionary 串典: an association list of (key, value) pairs in the one constructor
// 构造串典, newest entry first. It is persistent: every change makes a new dictionary and shares
// what it can of the old list. Lookups, reads and deletions are list search's; a failed read or
// delete is caught and raised again with the dictionary's own text after list search's.
#include "标准库/数据结构/字典术.hpp"

#include "runtime/string.hpp"
#include "标准库/数据结构/列表搜索.hpp"
#include "标准库/数据结构/可选值.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/字符串术.hpp"
#include "标准库/数据结构/对子术.hpp"
#include "标准库/语言核心/引用.hpp"
#include "标准库/语言核心/异常.hpp"

namespace 字典术 {

ZK_MODULE("标准库/数据结构/字典术");

namespace {
inline bool 是对子(Value v) { return zk::has_elements(v, 2); }
inline Value 元(Value t, int i) { return zk::ptr(t)[i]; }
}  // namespace

#define 要求串典(v, what) \
  if (!is_dict(v)) ZK_MATCH_FAIL((v), what " 构造串典")
#define 要求对子(v, what) \
  if (!是对子(v)) ZK_MATCH_FAIL((v), what " (键, 值)")

ZK_FN_RETURN(串典, 1, dict(ARG(0)));
ZK_FN_RETURN(构造串典, 1, dict(ARG(0)));

ZK_VALUE(空串典, 0) {
  ZK_BEGIN
  ZK_RETURN(dict(多态列::kNil));
  ZK_END
}

// CAPT(1): f, applied to an entry's key and then to its value.
ZK_CLOSURE_FN(键值应用, 1, 0) {
  ZK_BEGIN
  要求对子(ARG(0), "串典态射");
  ZK_TAIL(CAPT(1), 元(ARG(0), 0), 元(ARG(0), 1));
  ZK_END
}

ZK_FN(串典态射, 2, 0) {
  ZK_BEGIN
  要求串典(ARG(1), "串典态射");
  ZK_TAIL(多态列::态射, entries(ARG(1)), ZK_CLOSURE(键值应用, ARG(0)));
  ZK_END
}

ZK_FN(串典插入, 3, 0) {
  ZK_BEGIN
  要求串典(ARG(0), "串典插入");
  {
    Value pair = zk::tuple({ARG(1), ARG(2)});
    Value l = 多态列::cell(pair, entries(ARG(0)));
    ZK_RETURN(dict(l));
  }
  ZK_END
}

ZK_FN(串典查找, 2, 0) {
  ZK_BEGIN
  要求串典(ARG(0), "串典查找");
  ZK_TAIL(列表搜索::列表查找, entries(ARG(0)), ARG(1));
  ZK_END
}

ZK_FN(串典所有键, 1, 0) {
  ZK_BEGIN
  要求串典(ARG(0), "串典所有键");
  ZK_TAIL(多态列::态射, entries(ARG(0)), 对子术::二对子取零);
  ZK_END
}

// The body run under 尝试运行: CAPT(1) applied to CAPT(2) and CAPT(3).
ZK_CLOSURE_FN(应用二, 3, 0) {
  ZK_BEGIN
  ZK_TAIL(CAPT(1), CAPT(2), CAPT(3));
  ZK_END
}

// The handler of a failed read or delete, with the message m that list search raised. CAPT(1):
// the dictionary, CAPT(2): the dictionary's text, which is followed by the keys of the entries
// joined with "，" (as 串典所有键 and 间合 give them). An entry too short to have a key, which list
// search has just reported, adds none rather than failing a second time. The handler runs with
// the enclosing handler current again, so the accident it raises goes there.
ZK_CLOSURE_FN(失败处理, 2, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  j.add(ARG(0));
  j.add(CAPT(2));
  {
    bool first = true;
    for (Value l = entries(CAPT(1)); 多态列::is_cell(l); l = 多态列::tail(l)) {
      Value e = 多态列::head(l);
      if (!是对子(e)) continue;
      if (!first) j.add("，", sizeof("，") - 1);
      j.add(元(e, 0));
      first = false;
    }
  }
  ZK_GC_ROOM(zk::string_slots(j.size()));
  ZK_TAIL(异常::发生事故, j.finish());
  ZK_END
}

ZK_FN(串典读取, 2, 0) {
  ZK_BEGIN
  要求串典(ARG(0), "串典读取");
  ZK_TAIL(异常::尝试运行, ZK_CLOSURE(应用二, 列表搜索::列表读取, entries(ARG(0)), ARG(1)),
          ZK_CLOSURE(失败处理, ARG(0), ZK_S("\n串典读取失败，串典键：")));
  ZK_END
}

ZK_FN(串典删除, 2, 0) {
  ZK_BEGIN
  要求串典(ARG(0), "串典删除");
  ZK_CALL(异常::尝试运行, ZK_CLOSURE(应用二, 列表搜索::列表删除, entries(ARG(0)), ARG(1)),
          ZK_CLOSURE(失败处理, ARG(0), ZK_S("\n串典删除失败，串典键：")));
  ZK_RETURN(dict(RESULT));
  ZK_END
}

ZK_FN(存在键, 2, 0) {
  ZK_BEGIN
  要求串典(ARG(0), "存在键");
  ZK_CALL(串典查找, ARG(0), ARG(1));
  ZK_RETURN(可选值::is_some(RESULT) ? zk::阳 : zk::阴);
  ZK_END
}

// An absent key gives back the very dictionary passed in.
ZK_FN(串典删除如果存在, 2, 0) {
  ZK_BEGIN
  ZK_CALL(存在键, ARG(0), ARG(1));
  if (zk::truthy(RESULT)) ZK_TAIL(串典删除, ARG(0), ARG(1));
  ZK_RETURN(ARG(0));
  ZK_END
}

// One entry of 串典操作. CAPT(1): the key, CAPT(2): g. An entry with another key stays itself.
ZK_CLOSURE_FN(操作项, 2, 0) {
  ZK_BEGIN
  要求对子(ARG(0), "串典操作");
  if (!zk::truthy(Zelk_字符串相等(元(ARG(0), 0), CAPT(1)))) ZK_RETURN(ARG(0));
  ZK_CALL(CAPT(2), 元(ARG(0), 1));
  ZK_RETURN(zk::tuple({元(ARG(0), 0), RESULT}));
  ZK_END
}

// 态射 applies 操作项 to each entry before it maps the rest, so g runs front to back.
ZK_FN(串典操作, 3, 0) {
  ZK_BEGIN
  要求串典(ARG(0), "串典操作");
  ZK_CALL(多态列::态射, entries(ARG(0)), ZK_CLOSURE(操作项, ARG(1), ARG(2)));
  ZK_RETURN(dict(RESULT));
  ZK_END
}

// CAPT(1), whatever the argument.
ZK_CLOSURE_FN(常值, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(CAPT(1));
  ZK_END
}

// The reference is read once and written once, with nothing else between.
ZK_FN(串典引用操作, 3, 0) {
  ZK_BEGIN
  ZK_CALL(引用::读引用, ARG(0));
  ZK_CALL(串典操作, RESULT, ARG(1), ARG(2));
  ZK_TAIL(引用::写引用, ARG(0), RESULT);
  ZK_END
}

// Every entry with the key takes the new value, hidden duplicates included.
ZK_FN(串典更新, 3, 0) {
  ZK_BEGIN
  ZK_CALL(存在键, ARG(0), ARG(1));
  if (zk::truthy(RESULT)) ZK_TAIL(串典操作, ARG(0), ARG(1), ZK_CLOSURE(常值, ARG(2)));
  ZK_TAIL(串典插入, ARG(0), ARG(1), ARG(2));
  ZK_END
}

ZK_FN(串典引用更新, 3, 0) {
  ZK_BEGIN
  ZK_CALL(引用::读引用, ARG(0));
  ZK_CALL(串典更新, RESULT, ARG(1), ARG(2));
  ZK_TAIL(引用::写引用, ARG(0), RESULT);
  ZK_END
}

}  // namespace 字典术
