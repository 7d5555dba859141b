// Association lists: lists of tuples headed by a key, searched from the front; the first entry
// whose key matches wins, and later ones are never looked at.
//
// An entry is read by position, so each one reached is checked to be a tuple of at least two
// elements (three for the triple operations) before anything is read from it: anything else is
// a failed match, never a read past the tuple. String keys are compared with 字符串相等吗's
// primitive, entry key first; the scans make no calls, so they run in this one frame.
#include "标准库/数据结构/列表搜索.hpp"

#include "runtime/string.hpp"
#include "标准库/数据结构/可选值.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/语言核心/异常.hpp"

namespace 列表搜索 {

ZK_MODULE("标准库/数据结构/列表搜索");

namespace {

using 多态列::head;
using 多态列::is_cell;
using 多态列::is_nil;
using 多态列::tail;

inline Value 元(Value t, int i) { return zk::ptr(t)[i]; }

// Where a scan for a string key stopped: at the matching entry, at the end of the list, at a tail
// that is not a list, or at an entry too short to read.
struct Scan {
  enum { Found, Absent, NotList, BadEntry } what;
  Value at;         // the entry found, or the value that stopped the scan
  uint64_t before;  // entries passed before it
};

Scan scan(Value l, Value key, uint32_t width) {
  for (uint64_t i = 0;; i++, l = tail(l)) {
    if (is_nil(l)) return {Scan::Absent, l, i};
    if (!is_cell(l)) return {Scan::NotList, l, i};
    Value e = head(l);
    if (!zk::has_elements(e, width)) return {Scan::BadEntry, e, i};
    if (zk::truthy(Zelk_字符串相等(元(e, 0), key))) return {Scan::Found, e, i};
  }
}

// The not-found message: the label, the key, "，列表：" and the keys of the whole list joined
// with "，". A scan that reached the end has checked every entry, so each key is there to read.
void not_found(zk::Joiner& j, const char* label, Value key, Value l) {
  j.add(label, strlen(label));
  j.add(key);
  j.add("，列表：", sizeof("，列表：") - 1);
  for (bool first = true; is_cell(l); l = tail(l), first = false) {
    if (!first) j.add("，", sizeof("，") - 1);
    j.add(元(head(l), 0));
  }
}

}  // namespace

// The scan of a body whose list is ARG(0) and key ARG(1): a failed match ends the body.
// Raises the not-found accident for the key ARG(1) in the list ARG(0). The text is joined outside
// the heap (in the body's ZK_NATIVE joiner j), then room is made for it.
#define 未找到(label)                      \
  not_found(j, label, ARG(1), ARG(0));     \
  ZK_GC_ROOM(zk::string_slots(j.size())); \
  ZK_TAIL(异常::发生事故, j.finish())

#define 扫描(s, width, label, entry)                                 \
  Scan s = scan(ARG(0), ARG(1), (width));                            \
  if (s.what == Scan::NotList) ZK_MATCH_FAIL(s.at, label " 列");     \
  if (s.what == Scan::BadEntry) ZK_MATCH_FAIL(s.at, label " " entry)

// 等 is the caller's: each comparison is a call, so the rest of the list lives in TMP(余).
ZK_FN(通用列表查找, 3, 1) {
  ZK_TEMPS(余);
  ZK_BEGIN
  TMP(余) = ARG(1);
  for (;;) {
    if (is_nil(TMP(余))) ZK_RETURN(可选值::kNone);
    if (!is_cell(TMP(余))) ZK_MATCH_FAIL(TMP(余), "通用列表查找 列");
    if (!zk::has_elements(head(TMP(余)), 2)) ZK_MATCH_FAIL(head(TMP(余)), "通用列表查找 (键, 值)");
    ZK_CALL(ARG(0), 元(head(TMP(余)), 0), ARG(2));
    if (zk::truthy(RESULT)) ZK_RETURN(可选值::some(元(head(TMP(余)), 1)));
    TMP(余) = tail(TMP(余));
  }
  ZK_END
}

ZK_FN(列表查找, 2, 0) {
  ZK_BEGIN
  {
    扫描(s, 2, "列表查找", "(键, 值)");
    ZK_RETURN(s.what == Scan::Found ? 可选值::some(元(s.at, 1)) : 可选值::kNone);
  }
  ZK_END
}

ZK_FN(列表读取, 2, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  {
    扫描(s, 2, "列表读取", "(键, 值)");
    if (s.what == Scan::Found) ZK_RETURN(元(s.at, 1));
  }
  未找到("列表读取未找到：");
  ZK_END
}

// The entries before the match are copied, each as a new pair in a new cell, in front of the
// tail behind it, which is shared. The copies are made front to back in this frame, so a match
// deep in a long list costs no frames.
ZK_FN(列表删除, 2, 0) {
  ZK_NATIVE(uint64_t, before);
  ZK_NATIVE(bool, absent);
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  {
    扫描(s, 2, "列表删除", "(键, 值)");
    absent = s.what == Scan::Absent;
    before = s.before;
  }
  if (absent) {
    未找到("列表删除未找到：");
  }
  // A pair and a cell for each copied entry.
  ZK_GC_ROOM(4 * before);
  {
    Value l = ARG(0), first = 多态列::kNil, last = 多态列::kNil;
    for (uint64_t i = 0; i < before; i++, l = tail(l)) {
      Value e = head(l);
      // The cells are new and seen by no one yet, so the last one's tail may still be set.
      Value c = 多态列::cell(zk::tuple({元(e, 0), 元(e, 1)}), 多态列::kNil);
      if (i == 0)
        first = c;
      else
        zk::ptr(last)[1] = c;
      last = c;
    }
    if (before == 0) ZK_RETURN(tail(l));
    zk::ptr(last)[1] = tail(l);
    ZK_RETURN(first);
  }
  ZK_END
}

ZK_FN(列表查找二, 2, 0) {
  ZK_BEGIN
  {
    扫描(s, 3, "列表查找二", "(键, 值一, 值二)");
    if (s.what == Scan::Absent) ZK_RETURN(可选值::kNone);
    Value pair = zk::tuple({元(s.at, 1), 元(s.at, 2)});
    ZK_RETURN(可选值::some(pair));
  }
  ZK_END
}

// Its not-found label names the lookup, as the triple lookup has always reported it.
ZK_FN(列表读取二, 2, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  {
    扫描(s, 3, "列表读取二", "(键, 值一, 值二)");
    if (s.what == Scan::Found) ZK_RETURN(zk::tuple({元(s.at, 1), 元(s.at, 2)}));
  }
  未找到("列表查找二未找到：");
  ZK_END
}

}  // namespace 列表搜索
