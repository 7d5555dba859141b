// The table of runtime primitives by name, and the room that the data-sized ones need.
#include "primitive.hpp"

#include <cstdlib>
#include <cstring>

#include "frame.hpp"
#include "osenv.hpp"
#include "reference.hpp"
#include "string.hpp"

namespace zk {

namespace {

// A value that is not a string counts as length 0, so the rules below can be applied to arguments
// of the wrong kind.
uint64_t text_len(Value v) { return is_string(v) ? str_len(v) : 0; }

// Two slots, then for each argument one more plus those of its string. Counting starts at 1 to
// leave out the program name, so a run without arguments needs 2.
uint64_t arguments_room() {
  uint64_t n = 2;
  for (int i = 1; i < 全局参数数量; i++) n += 1 + string_slots(strlen(全局参数值[i]));
  return n;
}

uint64_t joined_room(Value counted) {
  if (kind(counted) != K元组 || count(counted) < 2) return string_slots(0);
  Value arr = ptr(counted)[0];
  if (kind(arr) != K元组 || !arr.payload) return string_slots(0);
  // The smaller of the tuple's size and the low 32 bits of the stated count, so the loop never
  // reads past the tuple: a count of 5 over 3 elements sums 3.
  uint64_t n = std::min<uint64_t>(count(arr), uint32_t(ptr(counted)[1].payload)), len = 0;
  for (uint64_t k = 0; k < n; k++) len += text_len(ptr(arr)[k]);
  return string_slots(len);
}

struct Room {
  const char* name;
  uint64_t (*room)(const Value* a);
};

// Matched by exact name at registration: a primitive renamed without its entry here gets a null
// room. Each index is the position of an argument in the primitive's parameter list.
constexpr Room kRooms[] = {
    {"Zelk_新建引用数组", [](const Value* a) { return array_room(a[1]); }},
    {"Zelk_新建未初始化引用数组", [](const Value* a) { return array_room(a[0]); }},
    {"Zelk_字节串_拼接", [](const Value* a) { return string_slots(text_len(a[0]) + text_len(a[1])); }},
    {"Zelk_字符串拼接", [](const Value* a) { return string_slots(text_len(a[0]) + text_len(a[1])); }},
    {"Zelk_子字符串从字节序数开始", [](const Value* a) { return string_slots(text_len(a[0])); }},
    {"Zelk_字符串获取JSON字符串", [](const Value* a) { return string_slots(text_len(a[0])) + 2; }},
    {"Zelk_获取通字符", [](const Value* a) { return split_slots(text_len(a[0]), text_len(a[0])); }},
    {"Zelk_通字符拼接", [](const Value* a) { return joined_room(a[0]); }},
    {"Zelk_字符串转无调拼音", [](const Value* a) { return string_slots(latin_letters(a[0], false).size()); }},
    {"Zelk_字符串转拼音首字母", [](const Value* a) { return string_slots(latin_letters(a[0], true).size()); }},
    {"Zelk_获取环境变量", [](const Value* a) { return osenv::environment_slots(a[0]); }},
    {"Zelk_格式化当前本地日期时间", [](const Value* a) { return string_slots(2 * text_len(a[0])); }},
    {"Zelk_获取命令行参数", [](const Value*) { return arguments_room(); }},
};

}  // namespace

// Built on first use, because registrations run from static initialisers, whose order across
// source files is unspecified.
static std::vector<Primitive>& table() {
  static std::vector<Primitive> t;
  return t;
}

bool register_primitive(const char* name, unsigned arity, void (*fn)()) {
  uint64_t (*room)(const Value*) = nullptr;
  for (const Room& r : kRooms)
    if (strcmp(r.name, name) == 0) room = r.room;
  // Stores the name pointer without copying the text, so the string must outlive the table.
  table().push_back(Primitive{name, arity, fn, room});
  return true;
}

const std::vector<Primitive>& primitives() { return table(); }

// Scans in registration order, so the first of two equal names wins. The pointer goes into the
// vector, and a later registration may invalidate it.
const Primitive* find_primitive(std::string_view name) {
  for (const Primitive& p : table())
    if (name == p.name) return &p;
  return nullptr;
}

// Casts the erased pointer back to a function of that many Values, so the arity must match the
// real signature. An arity above 6 aborts.
Value invoke(const Primitive& p, const Value* a) {
  using V = Value;
  switch (p.arity) {
    case 0: return reinterpret_cast<V (*)()>(p.fn)();
    case 1: return reinterpret_cast<V (*)(V)>(p.fn)(a[0]);
    case 2: return reinterpret_cast<V (*)(V, V)>(p.fn)(a[0], a[1]);
    case 3: return reinterpret_cast<V (*)(V, V, V)>(p.fn)(a[0], a[1], a[2]);
    case 4: return reinterpret_cast<V (*)(V, V, V, V)>(p.fn)(a[0], a[1], a[2], a[3]);
    case 5: return reinterpret_cast<V (*)(V, V, V, V, V)>(p.fn)(a[0], a[1], a[2], a[3], a[4]);
    case 6: return reinterpret_cast<V (*)(V, V, V, V, V, V)>(p.fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  abort();
}

}  // namespace zk
