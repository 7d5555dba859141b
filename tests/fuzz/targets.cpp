#include "targets.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "runtime/heap.hpp"
#include "runtime/host.hpp"
#include "runtime/number.hpp"
#include "runtime/primitive.hpp"
#include "runtime/string.hpp"
#include "tools/zkeval/syntax.hpp"
#include "标准库/数据结构/字符串术.hpp"

namespace zkfuzz {

std::string g_input_name;

namespace {

using Bytes = std::string;

[[noreturn]] void fail(const char* target, const std::string& what) {
  fprintf(stderr, "fuzz target %s: %s%s%s\n", target, what.c_str(), g_input_name.empty() ? "" : " in ",
          g_input_name.c_str());
  fflush(stderr);
  abort();
}

#define CHECK(cond, what)                      \
  do {                                         \
    if (!(cond)) ::zkfuzz::fail(kName, what); \
  } while (0)

bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

Bytes bytes_of(const uint8_t* p, size_t n) { return Bytes(reinterpret_cast<const char*>(p), n); }

// A string value of the given bytes in either form. A static string's bytes are a copy of
// exactly n + 1 bytes from the system allocator, so the sanitizer sees any read past its NUL.
class Str {
 public:
  Str(const Bytes& b, bool heap) {
    if (heap) {
      v = Zelk_创建堆字节串(b.data(), b.size());
    } else {
      owned_ = static_cast<char*>(malloc(b.size() + 1));
      memcpy(owned_, b.data(), b.size());
      owned_[b.size()] = 0;
      v = zk::static_string(owned_, b.size());
    }
  }
  ~Str() { free(owned_); }
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;
  Value v;

 private:
  char* owned_ = nullptr;
};

// Gives an input the heap above the current allocation pointer and takes it back afterwards, so
// the heap never fills however many inputs run. Primitives never collect, so nothing below the
// mark moves in between. What lies above the allocation pointer must be zero (new strings rely on
// it for their padding), which the release restores and checks a few slots of.
class HeapMark {
 public:
  HeapMark(const char* target, uint64_t slots) : target_(target), mark_(Zelk_当前分配指针) {
    if (uint64_t(当前堆结束 - mark_) < slots + kGuard) fail(target_, "the heap has no room for the input");
  }
  ~HeapMark() {
    Value* top = Zelk_当前分配指针;
    for (int k = 0; k < kGuard; k++)
      if (top[k].payload || top[k].tag) fail(target_, "a primitive wrote above the allocation pointer");
    memset(static_cast<void*>(mark_), 0, size_t(top - mark_) * sizeof(Value));
    Zelk_当前分配指针 = mark_;
  }
  HeapMark(const HeapMark&) = delete;
  HeapMark& operator=(const HeapMark&) = delete;
  Value* mark() const { return mark_; }

 private:
  static constexpr int kGuard = 4;
  const char* target_;
  Value* mark_;
};

// A heap string made by a primitive: its header and count agree, its bytes are want followed by
// a NUL and zero padding to the end of its last slot, and it lies in the part of the heap that
// was allocated since lo.
void check_heap_string(const char* kName, Value r, const Bytes& want, const Value* lo, const std::string& what) {
  const std::string& w = what;
  CHECK(zk::kind(r) == zk::K堆串, w + ": not a heap string");
  uint64_t n = want.size();
  CHECK(zk::count(r) == n + 1, w + ": the count is not the length plus one");
  CHECK(r.tag == (n + 1) * 65536 + 10, w + ": stray bits in the tag word");
  const Value* h = zk::ptr(r);
  CHECK(h >= lo && h + zk::string_slots(n) <= Zelk_当前分配指针, w + ": outside the newly allocated heap");
  CHECK(h[0].tag == (n + 1) * 65536 + 11 && h[0].payload == 0, w + ": the header does not match the value");
  const char* b = reinterpret_cast<const char*>(h + 1);
  CHECK(memcmp(b, want.data(), n) == 0, w + ": wrong bytes");
  size_t end = size_t(zk::string_slots(n) - 1) * 16;
  for (size_t k = n; k < end; k++) CHECK(b[k] == 0, w + ": no NUL or padding not zero");
}

std::string show(const Bytes& b) {
  std::string s;
  for (unsigned char c : b) {
    char t[8];
    snprintf(t, sizeof t, c >= 0x20 && c < 0x7F && c != '\\' ? "%c" : "\\x%02x", c);
    s += t;
  }
  return "\"" + s + "\"";
}

// ---- Splitting into characters and joining them back ----

int split(const uint8_t* data, size_t size) {
  static const char kName[] = "split";
  if (size == 0) return 0;
  bool heap = data[0] & 1;
  Bytes s = bytes_of(data + 1, size - 1);
  uint64_t n = s.size();
  HeapMark hm(kName, zk::string_slots(n) + zk::split_slots(n, n) + zk::string_slots(n));
  Str in(s, heap);

  // A piece starts at byte 0 and at every later byte that is not a continuation byte.
  std::vector<Bytes> want;
  for (uint64_t k = 0; k < n; k++) {
    if (k == 0 || !cont(s[k])) want.emplace_back();
    want.back() += s[k];
  }

  Value* before = Zelk_当前分配指针;
  Value r = Zelk_获取通字符(in.v);
  uint64_t used = uint64_t(Zelk_当前分配指针 - before);
  CHECK(used <= zk::split_slots(n, want.size()), "took more heap than split_slots allows " + show(s));
  CHECK(zk::char_count(reinterpret_cast<const unsigned char*>(s.data()), n) == want.size(), "char_count");
  CHECK(zk::kind(r) == zk::K元组 && zk::count(r) == 2, "the result is not a pair");
  Value arr = zk::ptr(r)[0], cnt = zk::ptr(r)[1];
  CHECK(zk::kind(cnt) == zk::K整数 && cnt.payload == want.size(), "wrong count " + show(s));
  if (n == 0) {
    CHECK(arr.payload == 0 && arr.tag == 1, "the empty array is not (0, tag 1)");
  } else {
    CHECK(arr.tag == want.size() * 65536 + 1, "the array's tag does not hold the count");
    const Value* a = zk::ptr(arr);
    CHECK(a >= before && a + want.size() <= Zelk_当前分配指针, "the array lies outside the new heap");
    for (size_t k = 0; k < want.size(); k++) check_heap_string(kName, a[k], want[k], before, "a piece");
  }

  Value* before_join = Zelk_当前分配指针;
  Value j = Zelk_通字符拼接(r);
  check_heap_string(kName, j, s, before_join, "the pieces joined back");
  return 0;
}

// ---- The JSON string literal ----

struct Json {
  Bytes text;
  uint64_t consumed;
};

// The literal at i, decoded; nothing when the primitive is specified to stop with a fatal error.
std::optional<Json> json_literal(const Bytes& s, int64_t i) {
  uint64_t n = s.size();
  if (i < 0 || uint64_t(i) >= n || s[size_t(i)] != '"') return std::nullopt;
  Json out;
  for (uint64_t k = uint64_t(i) + 1; k < n; k++) {
    char c = s[k];
    if (c == '"') {
      out.consumed = k - uint64_t(i) + 1;
      return out;
    }
    if (c != '\\') {
      out.text += c;
      continue;
    }
    if (++k >= n) return std::nullopt;
    switch (s[k]) {
      case '"': case '\\': case '/': out.text += s[k]; break;
      case 'b': out.text += '\b'; break;
      case 'f': out.text += '\f'; break;
      case 'n': out.text += '\n'; break;
      case 'r': out.text += '\r'; break;
      case 't': out.text += '\t'; break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Byte 0: bit 0 the string form, the other bits with byte 1 the start position.
int json(const uint8_t* data, size_t size) {
  static const char kName[] = "json";
  if (size < 2) return 0;
  bool heap = data[0] & 1;
  Bytes s = bytes_of(data + 2, size - 2);
  if (s.empty()) return 0;
  int64_t i = int64_t(((data[0] >> 1) | (unsigned(data[1]) << 7)) % s.size());
  std::optional<Json> want = json_literal(s, i);
  if (!want) return 0;
  HeapMark hm(kName, 2 * zk::string_slots(s.size()) + 2);
  Str in(s, heap);
  Value* before = Zelk_当前分配指针;
  Value r = Zelk_字符串获取JSON字符串(in.v, zk::integer(i));
  CHECK(zk::kind(r) == zk::K元组 && zk::count(r) == 2, "the result is not a pair");
  check_heap_string(kName, zk::ptr(r)[0], want->text, before, "the decoded text of " + show(s));
  Value len = zk::ptr(r)[1];
  CHECK(zk::kind(len) == zk::K整数 && len.payload == want->consumed, "wrong consumed length " + show(s));
  return 0;
}

// ---- Number parsing ----

// The integer a text begins with, read in base 10 as the integer parser reads it: white space, a
// sign, digits, saturating at the ends of the 64-bit range; no digits give 0. The text ends at its
// first NUL.
int64_t leading_integer(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  uint64_t mag = 0;
  bool big = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    uint64_t d = uint64_t(*p - '0');
    if (mag > (UINT64_MAX - d) / 10) big = true;
    else mag = mag * 10 + d;
  }
  if (neg) return big || mag > (uint64_t(1) << 63) ? INT64_MIN : int64_t(0 - mag);
  return big || mag > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(mag);
}

// When the text is white space, a sign and at most 15 digits followed by a byte that cannot go on
// a number, its float is exactly that integer.
bool plain_integer_text(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  if (*p == '-' || *p == '+') p++;
  const char* d = p;
  while (*p >= '0' && *p <= '9') p++;
  if (p == d || p - d > 15) return false;
  char c = *p;
  return !(c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X');
}

int number(const uint8_t* data, size_t size) {
  static const char kName[] = "number";
  Bytes s = bytes_of(data, size);
  HeapMark hm(kName, zk::string_slots(s.size()));
  Str st(s, false), hp(s, true);
  int64_t want = leading_integer(s.c_str());
  Value results[2][2];
  Value* forms[2] = {&st.v, &hp.v};
  for (int f = 0; f < 2; f++) {
    Value a = Zelk_字符串转整数(*forms[f]);
    CHECK(zk::kind(a) == zk::K整数 && zk::as_int(a) == want, "integer of " + show(s));
    CHECK(a.tag == (want < 0 ? 0xFFFFFFFFFFFFFF02ull : 2ull), "integer tag of " + show(s));
    Value b = Zelk_字符串转小数(*forms[f]);
    CHECK(b.tag == 3, "float tag of " + show(s));
    results[f][0] = a;
    results[f][1] = b;
  }
  CHECK(results[0][1].payload == results[1][1].payload, "the two string forms parse to different floats");
  if (plain_integer_text(s.c_str()))
    CHECK(zk::as_double(results[0][1]) == double(want), "float of the integer text " + show(s));
  return 0;
}

// ---- Byte search, matching, slicing and joining ----

bool occurs(const Bytes& needle, const Bytes& hay) {
  if (needle.size() > hay.size()) return false;
  for (size_t k = 0; k + needle.size() <= hay.size(); k++)
    if (hay.compare(k, needle.size(), needle) == 0) return true;
  return needle.empty();
}

bool matches_at(const Bytes& s, int64_t i, const Bytes& t) {
  if (i < 0 || uint64_t(i) > s.size() || t.size() > s.size() - uint64_t(i)) return false;
  return s.compare(size_t(i), t.size(), t) == 0;
}

// Byte 0: bits 0 and 1 the forms of the needle and the haystack; byte 1 the needle's length (as
// far as the input reaches); byte 2 a position in the haystack.
int search(const uint8_t* data, size_t size) {
  static const char kName[] = "search";
  if (size < 3) return 0;
  Bytes rest = bytes_of(data + 3, size - 3);
  size_t ln = data[1] % (rest.size() + 1);
  Bytes needle = rest.substr(0, ln), hay = rest.substr(ln);
  uint64_t n = hay.size();
  HeapMark hm(kName, 6 * zk::string_slots(rest.size()));
  Str a(needle, data[0] & 1), b(hay, data[0] & 2), b2(hay, !(data[0] & 2));
  std::string which = " of " + show(needle) + " in " + show(hay);

  CHECK(zk::truthy(Zelk_是子字符串(a.v, b.v)) == occurs(needle, hay), "substring test" + which);
  CHECK(zk::truthy(Zelk_字符串相等(a.v, b.v)) == (needle == hay), "equality" + which);
  CHECK(zk::truthy(Zelk_字符串相等(b.v, b2.v)), "the two forms of one string differ" + which);

  int64_t pick = int64_t(data[2] % (n + 2)) - 1;  // -1 … n
  std::vector<int64_t> at = {pick, -1, 0, int64_t(n), int64_t(n) + 1, INT64_MIN, INT64_MAX};
  if (n <= 64)
    for (int64_t k = 1; k < int64_t(n); k++) at.push_back(k);
  for (int64_t i : at)
    CHECK(zk::truthy(Zelk_字符串匹配(b.v, zk::integer(i), a.v)) == matches_at(hay, i, needle),
          "match at " + std::to_string(i) + which);

  if (pick >= 0) {
    Value c = Zelk_字符转整数(b.v, zk::integer(pick));
    CHECK(c.payload == (uint64_t(pick) < n ? uint64_t(uint8_t(hay[size_t(pick)])) : 0), "byte at" + which);
    Value* before = Zelk_当前分配指针;
    check_heap_string(kName, Zelk_子字符串从字节序数开始(b.v, zk::integer(pick)), hay.substr(size_t(pick)), before,
                      "slice");
    if (uint64_t(pick) < n) {
      size_t e = size_t(pick) + 1;
      while (e < n && cont(hay[e])) e++;
      before = Zelk_当前分配指针;
      check_heap_string(kName, Zelk_字符串获取字节序数当前字符(b.v, zk::integer(pick)),
                        hay.substr(size_t(pick), e - size_t(pick)), before, "character at");
    }
  }
  Value* before = Zelk_当前分配指针;
  check_heap_string(kName, Zelk_字符串拼接(a.v, b.v), needle + hay, before, "concatenation");
  return 0;
}

// ---- The toolkit's find and replace ----

std::vector<Bytes> pieces(const Bytes& s) {
  std::vector<Bytes> v;
  for (size_t k = 0; k < s.size(); k++) {
    if (k == 0 || !cont(s[k])) v.emplace_back();
    v.back() += s[k];
  }
  return v;
}

// The character-list algorithm: where the remaining characters begin with those of find, the
// replacement is emitted and the scan skips them; elsewhere one character is copied. An empty
// find replaces nothing.
Bytes replace_reference(const Bytes& s, const Bytes& find, const Bytes& rep) {
  std::vector<Bytes> cs = pieces(s), fs = pieces(find);
  Bytes out;
  for (size_t k = 0; k < cs.size();) {
    bool hit = !fs.empty() && k + fs.size() <= cs.size();
    for (size_t j = 0; hit && j < fs.size(); j++) hit = cs[k + j] == fs[j];
    if (hit) {
      out += rep;
      k += fs.size();
    } else {
      out += cs[k++];
    }
  }
  return out;
}

// Byte 0: bits 0-2 the forms of the three strings; bytes 1 and 2 the lengths of find and the
// replacement (as far as the input reaches); the rest of the input is the text.
int replace(const uint8_t* data, size_t size) {
  static const char kName[] = "replace";
  if (size < 3) return 0;
  Bytes rest = bytes_of(data + 3, size - 3);
  size_t lf = data[1] % 16 % (rest.size() + 1);
  Bytes find = rest.substr(0, lf);
  rest = rest.substr(lf);
  size_t lr = data[2] % 16 % (rest.size() + 1);
  Bytes rep = rest.substr(0, lr), s = rest.substr(lr);
  Bytes want = replace_reference(s, find, rep);

  zk::host::Scope scope;
  // Static strings live outside the heap; heap ones are made here and handed over in handles.
  Str ss(s, data[0] & 1), fs(find, data[0] & 2), rs(rep, data[0] & 4);
  zk::host::Outcome o = zk::host::call(字符串术::串查找替换, {ss.v, fs.v, rs.v});
  CHECK(!o.accident, "raised " + zk::host::text(*o.value));
  Value r = *o.value;
  CHECK(zk::is_string(r), "the result is not a string");
  CHECK(Bytes(zk::str_bytes(r), zk::str_len(r)) == want,
        "replacing " + show(find) + " by " + show(rep) + " in " + show(s) + " gave " +
            show(Bytes(zk::str_bytes(r), zk::str_len(r))) + ", not " + show(want));
  return 0;
}

// ---- The evaluator's reader ----

// The structure of a tree the reader built: every local refers to a binder around it, every
// primitive has its arity's operands, and nothing is missing.
void check_tree(const char* kName, const zkeval::Node* n, uint32_t bound, int depth) {
  using zkeval::Node;
  CHECK(n != nullptr, "a missing node");
  CHECK(depth < 5000, "a tree deeper than the reader's nesting limit");
  switch (n->type) {
    case Node::Const: {
      if (zk::is_string(n->value)) CHECK(zk::str_bytes(n->value)[zk::str_len(n->value)] == 0, "a string without NUL");
      break;
    }
    case Node::Local: CHECK(n->depth < bound, "a local beyond its binders"); break;
    case Node::Global: CHECK(n->cell != nullptr, "a global without its cell"); break;
    case Node::Prim:
      CHECK(n->prim != nullptr && n->items.size() == n->prim->arity, "a primitive with the wrong operands");
      for (const Node* k : n->items) check_tree(kName, k, bound, depth + 1);
      break;
    case Node::List:
    case Node::Tuple:
      for (const Node* k : n->items) check_tree(kName, k, bound, depth + 1);
      break;
    case Node::App:
      CHECK(!n->items.empty(), "an application without a function");
      for (const Node* k : n->items) check_tree(kName, k, bound, depth + 1);
      break;
    case Node::Fn:
      CHECK(n->params >= 1, "a function without parameters");
      check_tree(kName, n->body, bound + n->params, depth + 1);
      break;
    case Node::Let:
      // Each bound expression sees the names bound before it; the body sees them all.
      for (size_t k = 0; k < n->items.size(); k++) check_tree(kName, n->items[k], bound + uint32_t(k), depth + 1);
      check_tree(kName, n->body, bound + uint32_t(n->items.size()), depth + 1);
      break;
    default: fail(kName, "a node of no known type");
  }
}

// The position a message names lies within the text: its line exists, and its column is at most
// one past the line's last character.
void check_position(const char* kName, const std::string& text, const std::string& msg) {
  static const std::string place = "输入:";
  CHECK(msg.compare(0, place.size(), place) == 0, "a message without its place: " + msg);
  const char* p = msg.c_str() + place.size();
  char* e;
  long line = strtol(p, &e, 10);
  CHECK(e != p && *e == ':', "a message without its line: " + msg);
  p = e + 1;
  long col = strtol(p, &e, 10);
  CHECK(e != p && *e == ':', "a message without its column: " + msg);
  std::vector<long> widths{0};
  for (unsigned char c : text) {
    if (c == '\n') widths.push_back(0);
    else if (!cont(c)) widths.back()++;
  }
  CHECK(line >= 1 && size_t(line) <= widths.size(), "a line outside the text: " + msg);
  CHECK(col >= 1 && col <= widths[size_t(line) - 1] + 1, "a column outside its line: " + msg);
}

// Byte 0: bit 0 asks for exactly one expression; the rest is the text.
int reader(const uint8_t* data, size_t size) {
  static const char kName[] = "reader";
  if (size == 0) return 0;
  bool one = data[0] & 1;
  zkeval::Source src{"输入", bytes_of(data + 1, size - 1)};
  std::vector<std::string> errors;
  std::vector<const zkeval::Node*> out = zkeval::read(src, one, errors);
  for (const std::string& e : errors) check_position(kName, src.text, e);
  for (const zkeval::Node* n : out) check_tree(kName, n, 0, 0);
  bool complete = zkeval::complete(src.text);
  if (errors.empty()) {
    CHECK(complete, "a text that reads without faults is taken as incomplete");
    if (one) CHECK(out.size() == 1, "one expression asked for, another number given");
  }
  // With one expression asked for, reading stops at the second, before any later fault.
  if (!complete && !one) {
    bool unclosed = false;
    for (const std::string& e : errors)
      unclosed = unclosed || e.find("没有配对") != std::string::npos || e.find("没有结束") != std::string::npos;
    CHECK(unclosed, "an incomplete text read without an unclosed list or string reported");
  }
  return 0;
}

}  // namespace

const Entry kTargets[] = {
    {"split", split}, {"json", json}, {"number", number}, {"search", search}, {"replace", replace}, {"reader", reader},
};
const size_t kTargetCount = sizeof(kTargets) / sizeof(kTargets[0]);

const Entry* find_target(const std::string& name) {
  for (const Entry& e : kTargets)
    if (name == e.name) return &e;
  return nullptr;
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  static char name[] = "zk_fuzz";
  static char* argv[] = {name, nullptr};
  zk::host::start(1, argv);
  std::string message;
  if (!zk::host::init_modules(zk::module_count(), &message)) {
    fprintf(stderr, "module initialisation raised: %s\n", message.c_str());
    exit(1);
  }
}

}  // namespace zkfuzz
