// String primitives: comparison, byte access, slicing, cutting characters and JSON literals,
// splitting and joining, concatenation and transliteration. Every one accepts static and heap
// strings and returns new text as heap strings.
#pragma once
#include <string>

#include "primitive.hpp"
#include "value.hpp"

extern "C" {
Value Zelk_字符串相等(Value a, Value b);
Value Zelk_是子字符串(Value needle, Value haystack);
Value Zelk_字符串字节长度(Value s);
Value Zelk_字符串字节数组长度(Value s);
Value Zelk_字符串获取字节数组(Value s);
Value Zelk_字符转整数(Value s, Value i);
Value Zelk_字节转字符串(Value n);
Value Zelk_子字符串从字节序数开始(Value s, Value i);
Value Zelk_字符串匹配(Value s, Value i, Value t);
Value Zelk_字符串获取字节序数当前字符(Value s, Value i);
Value Zelk_字符串获取JSON字符串(Value s, Value i);
Value Zelk_获取通字符(Value s);
Value Zelk_字符串拼接(Value a, Value b);
Value Zelk_通字符拼接(Value counted);
Value Zelk_字符串转无调拼音(Value s);
Value Zelk_字符串转拼音首字母(Value s);
}

namespace zk {

// The longest string there can be: its length and the NUL after it fit the 32-bit count.
inline constexpr uint64_t kMaxStringBytes = 4294967294ull;

// Slots that a heap string of len bytes occupies.
constexpr uint64_t string_slots(uint64_t len) { return 1 + (len + 1 + 15) / 16; }

// The longest string the runtime makes; a primitive asked for a longer one stops with its error.
constexpr uint64_t kMaxStringLength = 4294967294ull;
// Room for a new string of len bytes: none past the limit, where the primitive stops anyway.
constexpr uint64_t new_string_slots(uint64_t len) { return len <= kMaxStringLength ? string_slots(len) : 0; }
// The byte length of a string value, 0 for any other value (as the primitives read it).
inline uint64_t text_len(Value v) { return is_string(v) ? str_len(v) : 0; }

// Slots that Zelk_获取通字符 may take for len bytes that make the given number of pieces (the
// array, pieces of at most 2 + l/16 slots each, and the pair), for callers that make room first.
constexpr uint64_t split_slots(uint64_t len, uint64_t pieces) { return 3 * pieces + len / 16 + 4; }

// The bytes and byte length of a string value; any other value reads as the empty string, so that
// no primitive follows a payload that is not a string's.
inline const unsigned char* bytes_of(Value v, uint64_t* len) {
  if (is_string(v) && count(v) > 0) {
    *len = count(v) - 1;
    return reinterpret_cast<const unsigned char*>(str_bytes(v));
  }
  *len = 0;
  return reinterpret_cast<const unsigned char*>("");
}

// Slots that the concatenation of a and b takes, for the room made before it.
inline uint64_t concat_slots(Value a, Value b) {
  uint64_t la, lb;
  bytes_of(a, &la);
  bytes_of(b, &lb);
  return string_slots(la + lb);
}

// The bytes that Zelk_字符串转无调拼音 (initials off) or Zelk_字符串转拼音首字母 (initials on)
// returns for s. Its length is known only once the transliteration has run, and may pass any
// estimate from the input's length, so callers that must make room first build it with this.
std::string latin_letters(Value s, bool initials);

constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The number of pieces that Zelk_获取通字符 cuts p[0..n) into.
uint64_t char_count(const unsigned char* p, uint64_t n);
// The byte offset just past a piece that begins at k < n.
inline uint64_t next_char(const unsigned char* p, uint64_t n, uint64_t k) {
  for (k++; k < n && is_continuation(p[k]); k++) {
  }
  return k;
}

// Gathers the pieces of a joined string outside the heap, with the length limits of
// Zelk_通字符拼接, so that a caller can make room (and so collect) before the one allocation.
class Joiner {
 public:
  using zk_plain_data = void;  // owns its buffer, outside the heap: native state (ZK_NATIVE)
  void add(Value piece);
  void add(const char* p, uint64_t n);
  uint64_t size() const { return buf_.size(); }
  // The heap string of everything added (allocates string_slots(size())).
  Value finish() const;

 private:
  std::string buf_;
};

// The room of Zelk_通字符拼接: the strings of the counted array, as far as it reaches.
uint64_t joined_room(Value counted);

inline uint64_t char_at_room(Value s, Value i) {
  uint64_t n;
  const unsigned char* p = bytes_of(s, &n);
  int64_t k = as_int(i);
  return k >= 0 && uint64_t(k) < n ? string_slots(next_char(p, n, uint64_t(k)) - uint64_t(k)) : 0;
}

// The room of Zelk_获取通字符 for s, and the number of pieces it cuts s into when pieces is not
// null (a caller that builds a list of them needs that too, and need not count twice).
inline uint64_t split_room(Value s, uint64_t* pieces) {
  uint64_t n;
  const unsigned char* p = bytes_of(s, &n);
  uint64_t c = char_count(p, n);
  if (pieces) *pieces = c;
  return split_slots(n, c);
}

}  // namespace zk

// The character at byte i: its lead byte and the continuation bytes after it, however many.
ZK_ROOM(Zelk_字符串获取字节序数当前字符, (Value s, Value i), zk::char_at_room(s, i));
ZK_ROOM(Zelk_子字符串从字节序数开始, (Value s, Value i),
        zk::as_int(i) >= 0 && uint64_t(zk::as_int(i)) <= zk::text_len(s)
            ? zk::string_slots(zk::text_len(s) - uint64_t(zk::as_int(i)))
            : 0);
// The decoded literal is never longer than the text, and the pair.
ZK_ROOM(Zelk_字符串获取JSON字符串, (Value s, Value i), zk::string_slots(zk::text_len(s)) + 2);
ZK_ROOM(Zelk_获取通字符, (Value s), zk::split_room(s, nullptr));
ZK_ROOM(Zelk_字符串拼接, (Value a, Value b), zk::new_string_slots(zk::text_len(a) + zk::text_len(b)));
ZK_ROOM(Zelk_通字符拼接, (Value counted), zk::joined_room(counted));
ZK_ROOM(Zelk_字符串转无调拼音, (Value s), zk::string_slots(zk::latin_letters(s, false).size()));
ZK_ROOM(Zelk_字符串转拼音首字母, (Value s), zk::string_slots(zk::latin_letters(s, true).size()));
