// Path names as text, without touching the file system. Positions and lengths count
// characters, through the string toolkit.
#include "标准库/操作系统/路径.hpp"

#include "runtime/string.hpp"
#include "标准库/控制/惰性求值.hpp"
#include "标准库/操作系统/系统名称.hpp"
#include "标准库/数据结构/可选值.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/字符串术.hpp"

namespace 路径 {

ZK_MODULE("标准库/操作系统/路径");

namespace {

inline bool same(Value a, Value b) { return zk::truthy(Zelk_字符串相等(a, b)); }

Value list_of(std::initializer_list<Value> xs) {
  Value l = 多态列::kNil;
  for (size_t i = xs.size(); i-- > 0;) l = 多态列::cell(xs.begin()[i], l);
  return l;
}

}  // namespace

// "\" on Windows, "/" everywhere else; computed once, when the module is initialised.
ZK_VALUE(路径分隔符, 0) {
  ZK_BEGIN
  ZK_CALL(惰性求值::行, 系统名称::当前系统是微软Windows);
  ZK_RETURN(zk::truthy(RESULT) ? ZK_S("\\") : ZK_S("/"));
  ZK_END
}

// The characters before the last separator; "" when there is none.
ZK_FN(获取文件夹名, 1, 0) {
  ZK_BEGIN
  ZK_CALL(字符串术::串从右搜索单个, 路径分隔符, ARG(0));
  if (可选值::is_none(RESULT)) ZK_RETURN(ZK_S(""));
  if (!可选值::is_some(RESULT)) ZK_MATCH_FAIL(RESULT, "获取文件夹名 或可有");
  ZK_TAIL(字符串术::获取子字符串, zk::integer(0), zk::ptr(RESULT)[0], ARG(0));
  ZK_END
}

// The characters after the last separator, or the whole path when its directory part is empty:
// no separator, or only one at the start ("/x" is its own file part).
ZK_FN(获取文件名, 1, 1) {
  ZK_TEMPS(起点);
  ZK_BEGIN
  ZK_CALL(字符串术::串从右搜索单个, 路径分隔符, ARG(0));
  if (可选值::is_none(RESULT)) ZK_RETURN(ARG(0));
  if (!可选值::is_some(RESULT)) ZK_MATCH_FAIL(RESULT, "获取文件名 或可有");
  if (zk::as_int(zk::ptr(RESULT)[0]) == 0) ZK_RETURN(ARG(0));
  TMP(起点) = zk::integer(zk::as_int(zk::ptr(RESULT)[0]) + 1);
  ZK_CALL(字符串术::串长度, ARG(0));
  ZK_TAIL(字符串术::获取子字符串, TMP(起点), RESULT, ARG(0));
  ZK_END
}

// Leading "./" pieces of b are dropped and b "." adds nothing; then exactly one separator goes
// between a and b. An absolute b is still joined below a, and an empty a is joined like any
// other ("" and "x" give "/x").
// TMP(0): "." and the separator; TMP(1): whether a ends with the separator.
ZK_FN(路径合并, 2, 2) {
  ZK_TEMPS(点分隔, 甲尾有分隔);
  ZK_BEGIN
  if (same(ARG(1), ZK_S("."))) ZK_RETURN(ARG(0));
  ZK_GC_ROOM(zk::concat_slots(ZK_S("."), 路径分隔符));
  TMP(点分隔) = Zelk_字符串拼接(ZK_S("."), 路径分隔符);
  ZK_CALL(字符串术::串开头是它吗, TMP(点分隔), ARG(1));
  if (zk::truthy(RESULT)) {
    ZK_CALL(字符串术::去除串开头, TMP(点分隔), ARG(1));
    ZK_TAIL(路径合并, ARG(0), RESULT);
  }
  ZK_CALL(字符串术::串结尾是它吗, 路径分隔符, ARG(0));
  TMP(甲尾有分隔) = RESULT;
  ZK_CALL(字符串术::串开头是它吗, 路径分隔符, ARG(1));
  if (zk::truthy(TMP(甲尾有分隔)) && zk::truthy(RESULT)) {
    ZK_CALL(字符串术::去除串开头, 路径分隔符, ARG(1));
    ZK_TAIL(字符串术::通字符转串, list_of({ARG(0), RESULT}));
  }
  if (zk::truthy(TMP(甲尾有分隔)) || zk::truthy(RESULT)) ZK_TAIL(字符串术::通字符转串, list_of({ARG(0), ARG(1)}));
  ZK_TAIL(字符串术::通字符转串, list_of({ARG(0), 路径分隔符, ARG(1)}));
  ZK_END
}

// "/…", a character, ":" and "/" ("c:/…"), or "file://…". A backslash is never a separator here.
// The answer is a comparison's boolean (kind 5) whichever way it is decided.
ZK_FN(路径名是绝对路径, 1, 0) {
  ZK_BEGIN
  ZK_CALL(字符串术::串转通字符, ARG(0));
  {
    static const Value file[] = {ZK_S("f"), ZK_S("i"), ZK_S("l"), ZK_S("e"), ZK_S(":"), ZK_S("/"), ZK_S("/")};
    Value c[7];
    int n = 0;
    for (Value l = RESULT; n < 7 && 多态列::is_cell(l); l = 多态列::tail(l)) c[n++] = 多态列::head(l);
    if (n >= 1 && same(c[0], ZK_S("/"))) ZK_RETURN(zk::boolean(true));
    if (n >= 3 && same(c[1], ZK_S(":"))) ZK_RETURN(zk::boolean(same(c[2], ZK_S("/"))));
    bool url = n == 7;
    for (int i = 0; url && i < 7; i++) url = same(c[i], file[i]);
    ZK_RETURN(zk::boolean(url));
  }
  ZK_END
}

}  // namespace 路径
