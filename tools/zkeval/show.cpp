/*
 * Turns a runtime value into text close to the evaluator's own syntax: escaped strings, bracketed
 * lists, parenthesised tuples and constructors. show pops items off a work stack; a value either
 * appends its text at once or pushes its parts, separators and closing items for later. While a
 * compound value is open, its heap address is counted in a table, which is how a cycle is told
 * from structure that is merely shared. proper_list decides beforehand whether a chain of cells
 * can take the bracket form.
 */
#include "show.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace zkeval {

std::string show_real(double d) {
  // NaN equals nothing, itself included, so the round-trip test below could not recognise it.
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  char buf[64];
  // Seventeen significant digits identify every double, so the loop ends with an exact text: 0.1
  // stops at p = 1, while 0.25 needs p = 2.
  for (int p = 1; p <= 17; p++) {
    snprintf(buf, sizeof buf, "%.*g", p, d);
    if (strtod(buf, nullptr) == d) break;
  }
  std::string s = buf;
  // The letters cover exponents and "inf": 3 becomes 3.0, but 1e+02 and inf stay as they are.
  if (s.find_first_of(".eni") == std::string::npos) s += ".0";
  return s;
}

namespace {

void show_string(Value v, std::string& out) {
  static const char digits[] = "0123456789ABCDEF";
  const char* p = zk::str_bytes(v);
  size_t n = zk::str_len(v);
  out += '"';
  for (size_t i = 0; i < n; i++) {
    // Unsigned, so that the bytes of UTF-8 text, 0x80 and up, do not count as below 0x20; they
    // pass through unchanged. Byte 0x1B becomes \x1B, which the reader accepts back.
    unsigned char c = p[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += digits[c >> 4];
          out += digits[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

// A list is a chain of constructor-2 cells with two fields ending in the constant constructor 1.
bool proper_list(Value v) {
  // slow moves one cell for every two of v, so on a circular chain v meets it again and the walk
  // ends.
  Value slow = v;
  bool step = false;
  while (zk::kind(v) == zk::K构造器 && zk::ctor_index(v) == 2 && zk::fields(v) == 2) {
    v = zk::ptr(v)[1];
    if (step) slow = zk::ptr(slow)[1];
    step = !step;
    if (zk::kind(v) == zk::K构造器 && v.payload == slow.payload && v.tag == slow.tag) return false;  // a cycle
  }
  return zk::kind(v) == zk::K构造器 && zk::ctor_index(v) == 1 && zk::fields(v) == 0;
}

// The printer runs on an explicit work list, so deep structures do not exhaust the native stack.
struct Item {
  // Text uses the text field, the others use v. Leave closes one object, LeaveList every cell of a
  // list.
  enum { Val, Text, ListRest, LeaveList, Leave } what;
  Value v;
  const char* text;
};

}  // namespace

void show(Value root, std::string& out) {
  std::vector<Item> work{{Item::Val, root, nullptr}};
  // Heap objects that contain the item being shown (a list's cells up to the current one): meeting
  // one again is a cycle.
  std::unordered_map<const Value*, uint32_t> inside;
  // A count and not a flag: the tail of a nested list can run into a cell of a list still open
  // around it, and that cell must stay marked until both have ended.
  auto leave = [&](const Value* p) {
    auto it = inside.find(p);
    if (--it->second == 0) inside.erase(it);
  };
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    switch (it.what) {
      case Item::Text: out += it.text; continue;
      case Item::Leave: leave(zk::ptr(it.v)); continue;
      case Item::LeaveList:
        // Walks the same cells that ListRest marked, up to the constant at the end, and takes one
        // mark off each.
        for (Value c = it.v; zk::fields(c) == 2; c = zk::ptr(c)[1]) leave(zk::ptr(c));
        continue;
      case Item::ListRest:
        if (zk::fields(it.v) != 2) {
          out += ']';
        } else {
          // The cell is marked before its element is shown. The element comes off the stack first,
          // then the space if another cell follows, then the rest.
          inside[zk::ptr(it.v)]++;
          work.push_back({Item::ListRest, zk::ptr(it.v)[1], nullptr});
          if (zk::fields(zk::ptr(it.v)[1]) == 2) work.push_back({Item::Text, {}, " "});
          work.push_back({Item::Val, zk::ptr(it.v)[0], nullptr});
        }
        continue;
      case Item::Val: break;
    }
    Value v = it.v;
    switch (zk::kind(v)) {
      case zk::K空值: out += v.payload == 1 ? "阳" : v.payload == 0 ? "null" : "<空值>"; break;
      case zk::K整数: out += std::to_string(zk::as_int(v)); break;
      case zk::K小数: out += show_real(zk::as_double(v)); break;
      case zk::K静态串:
      case zk::K堆串: show_string(v, out); break;
      case zk::K爻: out += (v.payload & 1) ? "阳" : "阴"; break;
      case zk::K函数: out += "<代码>"; break;
      case zk::K静态对象: out += "<静态>"; break;
      case zk::K栈: out += "<栈>"; break;
      case zk::K元组:
      case zk::K构造器: {
        bool tuple = zk::kind(v) == zk::K元组;
        unsigned n = tuple ? zk::count(v) : zk::fields(v);
        const Value* p = zk::ptr(v);
        // A tuple that begins with code is shown as a function, and its other fields are left out.
        if (tuple && n > 0 && zk::kind(p[0]) == zk::K函数) {
          out += "<函数>";
          break;
        }
        if (n > 0 && inside.count(p)) {
          out += "<循环>";
          break;
        }
        // Pushed in reverse: the last pushed is shown first.
        if (!tuple && proper_list(v)) {
          out += '[';
          // Lies under the list's items, so the marks come off after the closing bracket has been
          // written.
          work.push_back({Item::LeaveList, v, nullptr});
          work.push_back({Item::ListRest, v, nullptr});
          break;
        }
        if (!tuple && n == 0) {
          unsigned i = zk::ctor_index(v);
          // The index alone decides, so a constant of any type with index 1 prints as [].
          out += i == 1 ? "[]" : i == 2 ? "可无" : "构造器#" + std::to_string(i);
          break;
        }
        if (tuple)
          out += "(tuple";
        else if (zk::ctor_index(v) == 1 && n == 1)
          out += "(可有";
        else
          out += "(构造器#" + std::to_string(zk::ctor_index(v));
        work.push_back({Item::Text, {}, ")"});
        if (n > 0) {
          work.push_back({Item::Leave, v, nullptr});
          inside[p]++;
        }
        // For fields 1 and 2 this pushes 2, a space, 1, a space; popped in turn they give "(tuple
        // 1 2)". Leave comes next, and the parenthesis last.
        for (unsigned k = n; k-- > 0;) {
          work.push_back({Item::Val, p[k], nullptr});
          work.push_back({Item::Text, {}, " "});
        }
        break;
      }
      default: out += "<未知值>"; break;
    }
  }
}

}  // namespace zkeval
