// Every module of the build against one golden listing (tests/modules.golden): each module in
// initialisation order, its definitions in definition order, the sort of each and what its cell
// holds once the modules are initialised. A definition that moves, goes missing or changes sort
// shows as a changed line. Beside the listing, what each sort promises of its cell is checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/kit.hpp"
#include "runtime/module.hpp"
#include "runtime/string.hpp"

namespace {

bool same(Value a, Value b) { return a.payload == b.payload && a.tag == b.tag; }
bool is_closure(Value v) { return zk::is_tuple(v, 1) && zk::kind(zk::ptr(v)[0]) == zk::K函数; }

std::string quoted(Value s) {
  std::string out = "\"";
  for (char c : std::string(zk::str_bytes(s), zk::str_len(s))) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

// A value as the listing shows it. A tuple shows only its size: a reference made at
// initialisation is one, and what it holds changes as the program runs.
std::string shown(Value v, int depth = 0) {
  if (zk::is_string(v)) return quoted(v);
  switch (zk::kind(v)) {
    case zk::K空值: return "null";
    case zk::K整数: return "整数 " + std::to_string(int64_t(v.payload));
    case zk::K爻: return v.payload & 1 ? "阳" : "阴";
    case zk::K函数: return "代码";
    case zk::K元组: return "元组(" + std::to_string(zk::count(v)) + ")";
    case zk::K构造器: {
      std::string s = "构造器 " + std::to_string(zk::ctor_index(v));
      if (unsigned n = zk::fields(v)) {
        s += "[";
        for (unsigned i = 0; i < n; i++) s += (i ? ", " : "") + (depth < 2 ? shown(zk::ptr(v)[i], depth + 1) : "…");
        s += "]";
      }
      return s;
    }
    default: return "种类 " + std::to_string(zk::kind(v));
  }
}

struct Place {
  const zk::Module* module;
  const zk::Definition* def;
};

// Where every cell of the tables is defined.
std::unordered_map<const Value*, Place> cells() {
  std::unordered_map<const Value*, Place> at;
  for (int k = 1; k <= zk::module_count(); k++)
    if (const zk::Module* m = zk::module_at(k))
      for (size_t i = 0; i < m->ndefs; i++) at[m->defs[i].cell] = Place{m, &m->defs[i]};
  return at;
}

std::string named(const std::unordered_map<const Value*, Place>& at, const Value* cell) {
  auto it = at.find(cell);
  return it == at.end() ? "(no module's cell)" : std::string(it->second.module->path) + "." + it->second.def->name;
}

// The listing of the library's modules, in order.
std::string listing() {
  const auto at = cells();
  std::ostringstream out;
  for (int k = 1; k <= zk::library_module_count(); k++) {
    const zk::Module* m = zk::module_at(k);
    if (!m) continue;
    out << m->path << "\n";
    for (size_t i = 0; i < m->ndefs; i++) {
      const zk::Definition& d = m->defs[i];
      out << "  " << d.name << " ";
      switch (d.kind) {
        case zk::DefKind::Null: out << "名"; break;
        case zk::DefKind::Const: out << "常量 " << shown(*d.cell); break;
        case zk::DefKind::Function: out << (d.from ? "再声明 " + named(at, d.from) : "函数"); break;
        case zk::DefKind::Copy: out << "= " << named(at, d.from); break;
        case zk::DefKind::Computed: out << "计算 " << shown(*d.cell); break;
      }
      out << "\n";
    }
  }
  return out.str();
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(Completeness, TheModulesMatchTheGoldenListing) {
  std::ifstream f(ZK_SOURCE_DIR "/tests/modules.golden");
  ASSERT_TRUE(f) << "tests/modules.golden is missing";
  std::stringstream golden;
  golden << f.rdbuf();
  const std::string actual = listing();
  if (actual == golden.str()) return;
  const std::string written = ZK_BUILD_DIR "/modules.listing";
  std::ofstream(written) << actual;
  auto g = lines(golden.str()), a = lines(actual);
  size_t i = 0;
  while (i < g.size() && i < a.size() && g[i] == a[i]) i++;
  ADD_FAILURE() << "the listing differs from tests/modules.golden at line " << i + 1 << ":\n  golden: "
                << (i < g.size() ? g[i] : "(end)") << "\n  build:  " << (i < a.size() ? a[i] : "(end)")
                << "\nthe build's listing is in " << written;
}

TEST(Completeness, EveryCellHoldsWhatItsSortPromises) {
  const auto at = cells();
  int counted = 0;
  for (int k = 1; k <= zk::module_count(); k++) {
    const zk::Module* m = zk::module_at(k);
    if (!m) continue;
    SCOPED_TRACE(m->path);
    for (size_t i = 0; i < m->ndefs; i++, counted++) {
      const zk::Definition& d = m->defs[i];
      Value v = *d.cell;
      switch (d.kind) {
        case zk::DefKind::Null: EXPECT_TRUE(same(v, zk::null())) << d.name; break;
        case zk::DefKind::Const: EXPECT_TRUE(same(v, d.constant)) << d.name; break;
        case zk::DefKind::Computed: break;
        case zk::DefKind::Function:
          EXPECT_TRUE(is_closure(v)) << d.name;
          // Declared again: a closure of its own, which builds what the source's builds.
          if (d.from) {
            ASSERT_TRUE(is_closure(*d.from)) << d.name;
            EXPECT_FALSE(same(v, *d.from)) << d.name;
            EXPECT_TRUE(same(zk::ptr(v)[0], zk::ptr(*d.from)[0])) << d.name;
          }
          break;
        case zk::DefKind::Copy: {
          EXPECT_TRUE(same(v, *d.from)) << d.name;
          // The source is initialised first.
          auto it = at.find(d.from);
          ASSERT_NE(it, at.end()) << d.name;
          int source_place = 0;
          for (int j = 1; j <= k; j++)
            if (zk::module_at(j) == it->second.module) source_place = j;
          EXPECT_GT(source_place, 0) << d.name << " copies a module initialised later";
          break;
        }
      }
    }
  }
  EXPECT_GT(counted, 700);
}

}  // namespace
