// The string toolkit. Character-level operations count the pieces that Zelk_获取通字符 cuts
// (a starting byte and the continuation bytes after it); they work on the bytes in place, which
// gives the same answers as splitting into character lists, without a list per string.
#include "标准库/数据结构/字符串术.hpp"

#include <string>
#include <vector>

#include "runtime/string.hpp"
#include "标准库/数据结构/多态列.hpp"

namespace 字符串术 {

ZK_MODULE("标准库/数据结构/字符串术");

namespace {

using Bytes = const unsigned char*;

using 多态列::head;
using 多态列::is_cell;
using 多态列::is_nil;
using 多态列::tail;
inline Value constant(bool b) { return 多态列::爻(b); }

// Whether the piece that starts at byte k of s is exactly the pieces of t: the bytes agree and
// the piece structure does too, which needs a piece boundary right after them.
bool pieces_at(Bytes s, uint64_t n, uint64_t k, Bytes t, uint64_t m) {
  if (m > n - k || std::memcmp(s + k, t, m) != 0) return false;
  return k + m == n || k + m == 0 || !zk::is_continuation(s[k + m]);
}

// The byte offsets at which the pieces of s start, and n at the end.
std::vector<uint64_t> piece_starts(Bytes s, uint64_t n) {
  std::vector<uint64_t> v;
  for (uint64_t k = 0; k < n; k = zk::next_char(s, n, k)) v.push_back(k);
  v.push_back(n);
  return v;
}

// The byte offset where piece c of s starts (n when c is the number of pieces).
uint64_t piece_offset(Bytes s, uint64_t n, uint64_t c) {
  uint64_t k = 0;
  for (; c > 0 && k < n; c--) k = zk::next_char(s, n, k);
  return k;
}

// Bytes from .. to of s as a new string; the caller has made room for it.
Value copy_bytes(Value s, uint64_t from, uint64_t to) {
  uint64_t n;
  Bytes p = zk::bytes_of(s, &n);
  return Zelk_创建堆字节串(reinterpret_cast<const char*>(p + from), to - from);
}

// The pieces of s, and a list cell for each.
uint64_t split_list_room(Value s) {
  uint64_t pieces;
  uint64_t room = zk::split_room(s, &pieces);
  return room + 2 * pieces;
}

}  // namespace

ZK_FN(串转通字符, 1, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(split_list_room(ARG(0)));
  {
    Value r = Zelk_获取通字符(ARG(0));
    ZK_RETURN(多态列::from_array(zk::ptr(zk::ptr(r)[0]), uint64_t(zk::ptr(r)[1].payload)));
  }
  ZK_END
}

ZK_ALIAS(获取字符, 串转通字符);

ZK_FN(通字符转串, 1, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  {
    Value l = ARG(0);
    for (; is_cell(l); l = tail(l)) j.add(head(l));
    if (!is_nil(l)) ZK_MATCH_FAIL(l, "多态列转数组 列");
  }
  ZK_GC_ROOM(zk::string_slots(j.size()));
  ZK_RETURN(j.finish());
  ZK_END
}

ZK_ALIAS(合并, 通字符转串);
ZK_ALIAS(串组合并, 通字符转串);

ZK_WRAP(字符串拼接, Zelk_字符串拼接);

ZK_FN(间合, 2, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  {
    Value l = ARG(1);
    for (; is_cell(l); l = tail(l)) {
      j.add(head(l));
      if (is_cell(tail(l))) j.add(ARG(0));
    }
    if (!is_nil(l)) ZK_MATCH_FAIL(l, "间合 分隔 列");
  }
  ZK_GC_ROOM(zk::string_slots(j.size()));
  ZK_RETURN(j.finish());
  ZK_END
}

ZK_WRAP(字符串相等吗, Zelk_字符串相等);
ZK_ALIAS(串相等, 字符串相等吗);
ZK_ALIAS(字符串相等, 字符串相等吗);

ZK_FN(串组相等, 2, 0) {
  ZK_BEGIN
  {
    Value a = ARG(0), b = ARG(1);
    for (;;) {
      if (is_nil(a) && is_nil(b)) ZK_RETURN(zk::阳);
      if ((is_nil(a) && is_cell(b)) || (is_cell(a) && is_nil(b))) ZK_RETURN(zk::阴);
      if (!is_cell(a)) ZK_MATCH_FAIL(a, "串组相等 (甲, 乙)");
      if (!is_cell(b)) ZK_MATCH_FAIL(b, "串组相等 (甲, 乙)");
      if (!zk::truthy(Zelk_字符串相等(head(a), head(b)))) ZK_RETURN(zk::阴);
      a = tail(a);
      b = tail(b);
    }
  }
  ZK_END
}

ZK_WRAP(是子字符串吗, Zelk_是子字符串);

ZK_FN(串结尾是它吗, 2, 0) {
  ZK_BEGIN
  {
    uint64_t m, n;
    Bytes t = zk::bytes_of(ARG(0), &m);
    Bytes s = zk::bytes_of(ARG(1), &n);
    ZK_RETURN(constant(m <= n && pieces_at(s, n, n - m, t, m) && (m == n || !zk::is_continuation(s[n - m]))));
  }
  ZK_END
}

ZK_FN(串开头是它吗, 2, 0) {
  ZK_BEGIN
  {
    uint64_t m, n;
    Bytes t = zk::bytes_of(ARG(0), &m);
    Bytes s = zk::bytes_of(ARG(1), &n);
    ZK_RETURN(constant(pieces_at(s, n, 0, t, m)));
  }
  ZK_END
}

ZK_FN(去除串结尾, 2, 0) {
  ZK_NATIVE(uint64_t, to);
  ZK_BEGIN
  {
    uint64_t m, n;
    Bytes t = zk::bytes_of(ARG(0), &m);
    Bytes s = zk::bytes_of(ARG(1), &n);
    uint64_t cut = zk::char_count(t, m), have = zk::char_count(s, n);
    if (cut > have) ZK_RAISE("索引异常");
    to = piece_offset(s, n, have - cut);
  }
  ZK_GC_ROOM(zk::string_slots(to));
  ZK_RETURN(copy_bytes(ARG(1), 0, to));
  ZK_END
}

ZK_FN(去除串开头, 2, 0) {
  ZK_NATIVE(uint64_t, from);
  ZK_NATIVE(uint64_t, to);
  ZK_BEGIN
  {
    uint64_t m;
    Bytes t = zk::bytes_of(ARG(0), &m);
    Bytes s = zk::bytes_of(ARG(1), &to);
    uint64_t cut = zk::char_count(t, m);
    if (cut > zk::char_count(s, to)) ZK_RAISE("索引异常");
    from = piece_offset(s, to, cut);
  }
  ZK_GC_ROOM(zk::string_slots(to - from));
  ZK_RETURN(copy_bytes(ARG(1), from, to));
  ZK_END
}

ZK_FN(表示串, 1, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  {
    static const unsigned char open[] = "「", colon[] = "：";
    uint64_t n;
    Bytes s = zk::bytes_of(ARG(0), &n);
    j.add("『", sizeof("『") - 1);
    for (uint64_t k = 0; k < n;) {
      uint64_t e = zk::next_char(s, n, k);
      auto is = [&](const char* lit, uint64_t len) { return e - k == len && std::memcmp(s + k, lit, len) == 0; };
      if (is("\n", 1)) {
        j.add("「：换行：」", sizeof("「：换行：」") - 1);
      } else if (is("\t", 1)) {
        j.add("「：制表：」", sizeof("「：制表：」") - 1);
      } else if (is("』", 3)) {
        j.add("「：』：」", sizeof("「：』：」") - 1);
      } else if (is(reinterpret_cast<const char*>(open), 3) && e < n && zk::next_char(s, n, e) - e == 3 &&
                 std::memcmp(s + e, colon, 3) == 0) {
        j.add("「：「：：」", sizeof("「：「：：」") - 1);
        e = zk::next_char(s, n, e);
      } else {
        j.add(reinterpret_cast<const char*>(s + k), e - k);
      }
      k = e;
    }
    j.add("』", sizeof("』") - 1);
  }
  ZK_GC_ROOM(zk::string_slots(j.size()));
  ZK_RETURN(j.finish());
  ZK_END
}

// 放 start, then 取 (end − start): a start outside 0 … length raises; a negative or too large
// count keeps the rest.
ZK_FN(获取子字符串, 3, 0) {
  ZK_NATIVE(uint64_t, from);
  ZK_NATIVE(uint64_t, to);
  ZK_BEGIN
  {
    int64_t start = zk::as_int(ARG(0));
    int64_t take = int64_t(uint64_t(zk::as_int(ARG(1))) - uint64_t(start));
    uint64_t n;
    Bytes s = zk::bytes_of(ARG(2), &n);
    uint64_t have = zk::char_count(s, n);
    if (start < 0 || uint64_t(start) > have) ZK_RAISE("索引异常");
    from = piece_offset(s, n, uint64_t(start));
    to = take < 0 || uint64_t(take) >= have - uint64_t(start) ? n : piece_offset(s, n, uint64_t(start + take));
  }
  ZK_GC_ROOM(zk::string_slots(to - from));
  ZK_RETURN(copy_bytes(ARG(2), from, to));
  ZK_END
}

ZK_FN(串长度, 1, 0) {
  ZK_BEGIN
  {
    uint64_t n;
    Bytes s = zk::bytes_of(ARG(0), &n);
    ZK_RETURN(zk::integer(int64_t(zk::char_count(s, n))));
  }
  ZK_END
}

ZK_FN(搜索单个, 3, 0) {
  ZK_BEGIN
  {
    uint64_t m, n;
    Bytes x = zk::bytes_of(ARG(1), &m);
    Bytes s = zk::bytes_of(ARG(2), &n);
    std::vector<uint64_t> at = piece_starts(s, n);
    int64_t count = int64_t(at.size()) - 1;
    bool left = zk::truthy(ARG(0));
    for (int64_t c = 0; c < count; c++) {
      int64_t i = left ? c : count - 1 - c;
      if (pieces_at(s, n, at[size_t(i)], x, m)) ZK_RETURN(zk::ctor(1, {zk::integer(i)}));
    }
    ZK_RETURN(zk::ctor_const(2));
  }
  ZK_END
}

ZK_FN_TAIL(串从左搜索单个, 2, 搜索单个, zk::boolean(true), ARG(0), ARG(1));
ZK_FN_TAIL(串从右搜索单个, 2, 搜索单个, zk::boolean(false), ARG(0), ARG(1));
ZK_WRAP(字节长度, Zelk_字符串字节长度);

ZK_FN(字符转整数, 2, 0) {
  ZK_BEGIN
  if (zk::as_int(ARG(1)) > zk::as_int(Zelk_字符串字节长度(ARG(0)))) ZK_RAISE("序数超出范围");
  ZK_RETURN(Zelk_字符转整数(ARG(0), ARG(1)));
  ZK_END
}

ZK_WRAP(字节转字符串, Zelk_字节转字符串);

// The transliteration's length is known only once it has run: it is built outside the heap,
// then room is made for exactly that much.
ZK_FN(字符串转无调拼音, 1, 0) {
  ZK_NATIVE(std::string, kept);
  ZK_BEGIN
  kept = zk::latin_letters(ARG(0), false);
  ZK_GC_ROOM(zk::string_slots(kept.size()));
  ZK_RETURN(Zelk_创建堆字节串(kept.data(), kept.size()));
  ZK_END
}

ZK_FN(字符串转拼音首字母, 1, 0) {
  ZK_NATIVE(std::string, kept);
  ZK_BEGIN
  kept = zk::latin_letters(ARG(0), true);
  ZK_GC_ROOM(zk::string_slots(kept.size()));
  ZK_RETURN(Zelk_创建堆字节串(kept.data(), kept.size()));
  ZK_END
}

// Greedy: the first matching target character is taken.
ZK_FN(串是模糊子序列吗, 2, 0) {
  ZK_BEGIN
  {
    uint64_t m, n;
    Bytes q = zk::bytes_of(ARG(0), &m);
    Bytes t = zk::bytes_of(ARG(1), &n);
    uint64_t i = 0, k = 0;
    while (i < m) {
      if (k >= n) ZK_RETURN(zk::阴);
      uint64_t qe = zk::next_char(q, m, i), te = zk::next_char(t, n, k);
      if (qe - i == te - k && std::memcmp(q + i, t + k, qe - i) == 0) i = qe;
      k = te;
    }
    ZK_RETURN(zk::阳);
  }
  ZK_END
}

// A piece starts with a byte above 127 when s begins with one, or when a later starting byte is
// 0xC0 or above (a later byte in 0x80–0xBF continues a piece).
ZK_FN(串含非阿斯基字符吗, 1, 0) {
  ZK_BEGIN
  {
    uint64_t n;
    Bytes s = zk::bytes_of(ARG(0), &n);
    bool any = n > 0 && s[0] > 127;
    for (uint64_t k = 1; k < n && !any; k++) any = s[k] >= 0xC0;
    ZK_RETURN(constant(any));
  }
  ZK_END
}

// An empty search string finds nothing to replace: the result is the text unchanged.
ZK_FN(串查找替换, 3, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  {
    uint64_t n, m, r;
    Bytes s = zk::bytes_of(ARG(0), &n);
    Bytes f = zk::bytes_of(ARG(1), &m);
    Bytes rep = zk::bytes_of(ARG(2), &r);
    for (uint64_t k = 0; k < n;) {
      if (m > 0 && pieces_at(s, n, k, f, m)) {
        j.add(reinterpret_cast<const char*>(rep), r);
        k += m;
      } else {
        uint64_t e = zk::next_char(s, n, k);
        j.add(reinterpret_cast<const char*>(s + k), e - k);
        k = e;
      }
    }
  }
  ZK_GC_ROOM(zk::string_slots(j.size()));
  ZK_RETURN(j.finish());
  ZK_END
}

namespace {
// "【", the pieces (held in reverse order in the list rev) separated by "，", then "】".
void bracket_reversed(zk::Joiner& j, Value rev) {
  std::vector<Value> items;
  for (; is_cell(rev); rev = tail(rev)) items.push_back(head(rev));
  j.add("【", sizeof("【") - 1);
  for (size_t k = items.size(); k-- > 0;) {
    j.add(items[k]);
    if (k > 0) j.add("，", sizeof("，") - 1);
  }
  j.add("】", sizeof("】") - 1);
}
}  // namespace

// TMP(0): the rest of the list; TMP(1): the forms so far, newest first.
ZK_FN(多态列表示, 2, 2) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  TMP(0) = ARG(1);
  TMP(1) = zk::ctor_const(1);
  while (!is_nil(TMP(0))) {
    if (!is_cell(TMP(0))) ZK_MATCH_FAIL(TMP(0), "态射 列 函数");
    ZK_CALL(ARG(0), head(TMP(0)));
    TMP(1) = zk::ctor(2, {RESULT, TMP(1)});
    TMP(0) = tail(TMP(0));
  }
  bracket_reversed(j, TMP(1));
  ZK_GC_ROOM(zk::string_slots(j.size()));
  ZK_RETURN(j.finish());
  ZK_END
}

ZK_FN(串列表示, 1, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  {
    j.add("【", sizeof("【") - 1);
    Value l = ARG(0);
    for (; is_cell(l); l = tail(l)) {
      j.add(head(l));
      if (is_cell(tail(l))) j.add("，", sizeof("，") - 1);
    }
    if (!is_nil(l)) ZK_MATCH_FAIL(l, "态射 列 函数");
    j.add("】", sizeof("】") - 1);
  }
  ZK_GC_ROOM(zk::string_slots(j.size()));
  ZK_RETURN(j.finish());
  ZK_END
}

ZK_FN(可选值表示, 2, 0) {
  ZK_NATIVE(zk::Joiner, j);
  ZK_BEGIN
  if (zk::kind(ARG(1)) == zk::K构造器 && zk::count(ARG(1)) == 2 && zk::fields(ARG(1)) == 0) ZK_RETURN(ZK_S("可无"));
  if (!(zk::kind(ARG(1)) == zk::K构造器 && zk::count(ARG(1)) == 1 && zk::fields(ARG(1)) == 1))
    ZK_MATCH_FAIL(ARG(1), "可选值表示 (可有 值 | 可无)");
  ZK_CALL(ARG(0), zk::ptr(ARG(1))[0]);
  {
    j.add("可有（", sizeof("可有（") - 1);
    j.add(RESULT);
    j.add("）", sizeof("）") - 1);
  }
  ZK_GC_ROOM(zk::string_slots(j.size()));
  ZK_RETURN(j.finish());
  ZK_END
}

// The cells of names that share a function: filled from the earlier cell at initialisation.


}  // namespace 字符串术
