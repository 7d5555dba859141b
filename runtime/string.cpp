// The string primitives. They read the bytes of either string form in place and allocate only
// their results; scratch memory comes from the system allocator and is freed before returning.
#include "string.hpp"

#include <cstdlib>
#include <cstring>

#include "heap.hpp"
#include "primitive.hpp"
#include "transliterate.hpp"

namespace zk {

void Joiner::add(const char* p, uint64_t n) {
  if (n > 4294967295ull - buf_.size()) 报错并中止("通字符拼接结果超过运行时长度上限");
  buf_.append(p, n);
}

void Joiner::add(Value piece) {
  uint64_t n;
  const unsigned char* p = bytes_of(piece, &n);
  add(reinterpret_cast<const char*>(p), n);
}

Value Joiner::finish() const { return Zelk_创建堆字节串(buf_.data(), buf_.size()); }

}  // namespace zk

using zk::bytes_of;
using zk::is_continuation;

namespace {

// Continuation bytes among p[0..n), eight at a time: bit 7 set and bit 6 clear.
uint64_t count_continuations(const unsigned char* p, uint64_t n) {
  uint64_t c = 0, k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    c += uint64_t(__builtin_popcountll(w & (~w << 1) & 0x8080808080808080ull));
  }
  for (; k < n; k++) c += is_continuation(p[k]);
  return c;
}

}  // namespace

uint64_t zk::char_count(const unsigned char* p, uint64_t n) {
  return n == 0 ? 0 : n - count_continuations(p + 1, n - 1);
}

namespace {

inline Value string_of(const unsigned char* p, uint64_t n) {
  return Zelk_创建堆字节串(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// The strings that Zelk_通字符拼接 joins. The count is read as a 32-bit signed number. It is
// trusted only as far as the array reaches, and elements that are not strings add nothing:
// whatever the counted array holds, nothing is read outside it.
template <class Piece>
static void each_joined(Value counted, Piece piece) {
  if (!zk::has_elements(counted, 2)) return;
  Value arr = zk::ptr(counted)[0];
  int32_t n = int32_t(uint32_t(zk::ptr(counted)[1].payload));
  uint32_t have = zk::kind(arr) == zk::K元组 && arr.payload ? zk::count(arr) : 0;
  if (n > 0 && uint32_t(n) > have) n = int32_t(have);
  for (int32_t k = 0; k < n; k++) piece(zk::ptr(arr)[k]);
}

extern "C" {

// The count fields are compared first, as they are for strings. Equal counts compare bytes, and
// only strings have bytes to follow: a value of another kind equals only itself.
Value Zelk_字符串相等(Value a, Value b) {
  if (zk::count(a) != zk::count(b)) return zk::boolean(false);
  if (!zk::is_string(a) || !zk::is_string(b)) return zk::boolean(a.payload == b.payload && a.tag == b.tag);
  uint64_t la, lb;
  const unsigned char* pa = bytes_of(a, &la);
  const unsigned char* pb = bytes_of(b, &lb);
  return zk::boolean(la == lb && std::memcmp(pa, pb, la) == 0);
}

Value Zelk_是子字符串(Value needle, Value haystack) {
  uint64_t ln, lh;
  const unsigned char* pn = bytes_of(needle, &ln);
  const unsigned char* ph = bytes_of(haystack, &lh);
  if (ln == 0) return zk::boolean(true);
  if (ln > lh) return zk::boolean(false);
  return zk::boolean(memmem(ph, lh, pn, ln) != nullptr);
}

Value Zelk_字符串字节长度(Value s) {
  uint64_t n;
  bytes_of(s, &n);
  return zk::prim_integer(int64_t(n));
}

Value Zelk_字符串字节数组长度(Value s) { return Zelk_字符串字节长度(s); }

Value Zelk_字符串获取字节数组(Value s) { return s; }

Value Zelk_字符转整数(Value s, Value i) {
  uint64_t n;
  const unsigned char* p = bytes_of(s, &n);
  int64_t k = zk::as_int(i);
  if (k < 0 || uint64_t(k) > n) 报错并中止("字符串取字节：序数越界");
  // Byte n is the terminating NUL of either form.
  return zk::prim_integer(p[k]);
}

Value Zelk_字节转字符串(Value n) {
  int64_t b = zk::as_int(n);
  if (b < 1 || b > 255) 报错并中止("字节转字符串只接受一至二百五十五之间的整数");
  char c = char(b);
  return Zelk_创建堆字节串(&c, 1);
}

Value Zelk_子字符串从字节序数开始(Value s, Value i) {
  uint64_t n;
  const unsigned char* p = bytes_of(s, &n);
  int64_t k = zk::as_int(i);
  if (k < 0 || uint64_t(k) > n) 报错并中止("取子字符串：序数越界");
  zk::take_room(zk::string_slots(n - uint64_t(k)));
  return string_of(p + k, n - uint64_t(k));
}

Value Zelk_字符串匹配(Value s, Value i, Value t) {
  uint64_t n, m;
  const unsigned char* p = bytes_of(s, &n);
  const unsigned char* q = bytes_of(t, &m);
  int64_t k = zk::as_int(i);
  if (k < 0 || uint64_t(k) > n || m > n - uint64_t(k)) return zk::boolean(false);
  return zk::boolean(std::memcmp(p + k, q, m) == 0);
}

Value Zelk_字符串获取字节序数当前字符(Value s, Value i) {
  uint64_t n;
  const unsigned char* p = bytes_of(s, &n);
  int64_t k = zk::as_int(i);
  if (k < 0 || uint64_t(k) >= n) 报错并中止("取 UTF-8 字符：序数越界");
  uint64_t e = zk::next_char(p, n, uint64_t(k));
  zk::take_room(zk::string_slots(e - uint64_t(k)));
  return string_of(p + k, e - uint64_t(k));
}

Value Zelk_字符串获取JSON字符串(Value s, Value i) {
  uint64_t n;
  const unsigned char* p = bytes_of(s, &n);
  int64_t k0 = zk::as_int(i);
  if (k0 < 0 || uint64_t(k0) >= n) 报错并中止("JSON 字符串开始序数越界");
  uint64_t open = uint64_t(k0);
  if (p[open] != '"') 报错并中止("JSON字符串必须以引号开始");
  uint64_t close = open + 1;
  while (close < n && p[close] != '"') close += p[close] == '\\' ? 2 : 1;
  if (close >= n) 报错并中止("JSON字符串必须以引号结束");
  // First pass: check the escapes and measure; the scan above guarantees every backslash has
  // its byte before the closing quote.
  uint64_t len = 0;
  for (uint64_t k = open + 1; k < close; k++, len++) {
    if (p[k] != '\\') continue;
    switch (p[++k]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      default: 报错并中止("JSON字符串中的转义字符不合法");
    }
  }
  // The decoded text is never longer than the literal, so the string is made from the literal's
  // first bytes and then overwritten with the decoded ones.
  // The room its rule asks, which a caller made: the whole literal's, since it makes room before
  // the escapes are read.
  if constexpr (zk::kStress) zk::take_room(zk::room<&Zelk_字符串获取JSON字符串>(s, i));
  Value r = string_of(p + open + 1, len);
  unsigned char* d = reinterpret_cast<unsigned char*>(zk::ptr(r) + 1);
  for (uint64_t k = open + 1; k < close; k++) {
    unsigned char c = p[k];
    if (c == '\\') {
      switch (p[++k]) {
        case 'b': c = 8; break;
        case 'f': c = 12; break;
        case 'n': c = 10; break;
        case 'r': c = 13; break;
        case 't': c = 9; break;
        default: c = p[k]; break;
      }
    }
    *d++ = c;
  }
  return zk::tuple({r, zk::prim_integer(int64_t(close - open + 1))});
}

// A piece starts at byte 0 and at every later byte that is not a continuation byte, so leading
// continuation bytes form one piece of their own and every byte lands in exactly one piece.
Value Zelk_获取通字符(Value s) {
  uint64_t n;
  const unsigned char* p = bytes_of(s, &n);
  if (n == 0) return zk::tuple({Value{0, 1}, zk::prim_integer(0)});
  uint64_t count = zk::char_count(p, n);
  zk::take_room(zk::split_slots(n, count));
  Value* a = zk::alloc(count);
  uint64_t j = 0, start = 0;
  for (uint64_t k = 1; k < n; k++) {
    if (is_continuation(p[k])) continue;
    a[j++] = string_of(p + start, k - start);
    start = k;
  }
  a[j] = string_of(p + start, n - start);
  return zk::tuple({zk::tuple_of(a, uint32_t(count)), zk::prim_integer(int64_t(count))});
}

Value Zelk_字符串拼接(Value a, Value b) {
  uint64_t la, lb;
  const unsigned char* pa = bytes_of(a, &la);
  const unsigned char* pb = bytes_of(b, &lb);
  if (la + lb + 1 > (1ull << 32)) 报错并中止("字符串拼接结果超过运行时长度上限");
  if (la + lb == 4294967295ull) 报错并中止("字节串长度超过运行时上限");
  zk::take_room(zk::string_slots(la + lb));
  zk::Joiner j;
  j.add(reinterpret_cast<const char*>(pa), la);
  j.add(reinterpret_cast<const char*>(pb), lb);
  return j.finish();
}

Value Zelk_通字符拼接(Value counted) {
  zk::Joiner j;
  each_joined(counted, [&](Value piece) { j.add(piece); });
  if constexpr (zk::kStress) zk::take_room(zk::string_slots(j.size()));
  return j.finish();
}

}  // extern "C"

uint64_t zk::joined_room(Value counted) {
  uint64_t len = 0;
  each_joined(counted, [&](Value piece) { len += text_len(piece); });
  return new_string_slots(len);
}

namespace {

inline bool letter_or_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); }

}  // namespace

std::string zk::latin_letters(Value s, bool initials) {
  uint64_t n;
  const char* p = reinterpret_cast<const char*>(bytes_of(s, &n));
  std::string latin;
  if (zk::transliterate_latin(p, &latin)) {
    std::string kept;
    unsigned char prev = 0;
    for (size_t k = 0; k < latin.size(); k++) {
      unsigned char c = latin[k];
      if (letter_or_digit(c) && (!initials || k == 0 || !letter_or_digit(prev))) kept += lower(c);
      prev = c;
    }
    return kept;
  }
  // Without a transliteration service only the ASCII letters and digits survive; a multi-byte
  // sequence is skipped whole, but never past the terminating NUL.
  size_t len = strlen(p);
  char* buf = static_cast<char*>(malloc(len + 1));
  if (!buf) 报错并中止("无法为拉丁拼写分配内存");
  size_t m = 0;
  for (size_t k = 0; k < len;) {
    unsigned char c = p[k];
    if (c < 0x80) {
      if (letter_or_digit(c)) buf[m++] = lower(c);
      k++;
      continue;
    }
    size_t w = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    k = k + w > len ? len : k + w;
  }
  std::string kept(buf, m);
  free(buf);
  return kept;
}

namespace {

Value to_latin(Value s, bool initials) {
  std::string kept = zk::latin_letters(s, initials);
  zk::take_room(zk::string_slots(kept.size()));
  return Zelk_创建堆字节串(kept.data(), kept.size());
}

}  // namespace

extern "C" Value Zelk_字符串转无调拼音(Value s) { return to_latin(s, false); }
extern "C" Value Zelk_字符串转拼音首字母(Value s) { return to_latin(s, true); }

ZK_PRIMITIVE(Zelk_字符串相等);
ZK_PRIMITIVE(Zelk_是子字符串);
ZK_PRIMITIVE(Zelk_字符串字节长度);
ZK_PRIMITIVE(Zelk_字符串字节数组长度);
ZK_PRIMITIVE(Zelk_字符串获取字节数组);
ZK_PRIMITIVE(Zelk_字符转整数);
ZK_PRIMITIVE(Zelk_字节转字符串);
ZK_PRIMITIVE(Zelk_子字符串从字节序数开始);
ZK_PRIMITIVE(Zelk_字符串匹配);
ZK_PRIMITIVE(Zelk_字符串获取字节序数当前字符);
ZK_PRIMITIVE(Zelk_字符串获取JSON字符串);
ZK_PRIMITIVE(Zelk_获取通字符);
ZK_PRIMITIVE(Zelk_字符串拼接);
ZK_PRIMITIVE(Zelk_通字符拼接);
ZK_PRIMITIVE(Zelk_字符串转无调拼音);
ZK_PRIMITIVE(Zelk_字符串转拼音首字母);
