// Module registration and linking, module initialisation, and the program entry that runs every
// module initialiser in order.
#include "module.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace zk {

namespace {

// Every module of the program, in the order their units were loaded.
std::vector<Module*>& registered() {
  static std::vector<Module*> modules;
  return modules;
}

// The cells of definitions that have no C++ name (names, and the runs expanded at link time).
// A deque never moves what it holds, and the cells are collector roots by address.
Value* new_cell() {
  static std::deque<Value> cells;
  return &cells.emplace_back();
}

const char* const* g_order;
int g_order_count;
std::vector<Module*> g_places;  // by place in the order, 1-based
bool g_linked;

[[noreturn]] void link_error(const char* what, const char* a, const char* b = "") {
  fprintf(stderr, "%s：%s%s\n", what, a, b);
  abort();
}

size_t index_of(const Module& m, const char* name) {
  for (size_t i = 0; i < m.ndefs; i++)
    if (strcmp(m.defs[i].name, name) == 0) return i;
  link_error("再出的定义不在其模块中", m.path, (std::string("：") + name).c_str());
}

}  // namespace

Module::Module(const char* p, bool app, CodeEntry i) : path(p), application(app), init(i) {
  registered().push_back(this);
}

Module::~Module() { std::erase(registered(), this); }

bool Module::add(const Definition& d) {
  entries_.push_back(Entry{false, d, {}});
  return true;
}

bool Module::add(const Run& r) {
  entries_.push_back(Entry{true, {}, r});
  return true;
}

bool Module::add_names(std::initializer_list<const char*> names) {
  for (const char* n : names) add(Definition{n, new_cell(), DefKind::Null, {}, nullptr, nullptr});
  return true;
}

// Expands the runs into single definitions; a run's source is linked first, and its place in the
// order comes before this module's (checked by link_modules).
void Module::link() {
  if (linked_) return;
  linked_ = true;
  for (const Entry& e : entries_) {
    if (!e.is_run) {
      table_.push_back(e.def);
      continue;
    }
    const Run& r = e.run;
    Module& s = *const_cast<Module*>(r.source);
    s.link();
    if (!s.defs && s.entries_.size()) link_error("模块的再出互相依赖", path);
    size_t first = r.first ? index_of(s, r.first) : 0, last = r.last ? index_of(s, r.last) + 1 : s.ndefs;
    if (r.first && r.last && first >= last)
      link_error("再出的定义次序颠倒", s.path, (std::string("：") + r.first).c_str());
    for (size_t i = first; i < last; i++) {
      const Definition& d = s.defs[i];
      Definition n{d.name, new_cell(), DefKind::Copy, {}, nullptr, d.cell};
      if (r.how == Run::Reexport) {
        // a copy of the source's cell
      } else if (d.kind == DefKind::Function) {
        n = Definition{d.name, n.cell, DefKind::Function, {}, d.code, d.cell};
      } else if (d.kind == DefKind::Const || d.kind == DefKind::Null) {
        n = Definition{d.name, n.cell, d.kind, d.constant, nullptr, nullptr};
      } else if (r.how == Run::Again) {
        link_error("只有函数与常量可以再声明", s.path, (std::string("：") + d.name).c_str());
      }
      table_.push_back(n);
    }
  }
  defs = table_.data();
  ndefs = table_.size();
}

std::vector<Module*> place_modules(const char* const* order, int count, const std::vector<Module*>& modules) {
  std::vector<Module*> places(size_t(count) + 2, nullptr);
  for (Module* m : modules) {
    int at = 0;
    if (m->application) {
      at = count + 1;
    } else {
      for (int i = 0; i < count; i++)
        if (strcmp(order[i], m->path) == 0) at = i + 1;
    }
    // The runtime knows the table only as the library hands it over; say where it is written.
    if (at == 0)
      link_error("模块不在初始化次序表中", m->path,
                 "\n库模块须列入 标准库/初始化次序.cpp 的次序表；自己的程序（make program）用 ZK_PROGRAM 登记，而非 ZK_MODULE");
    if (places[size_t(at)]) link_error("模块重复登记", m->path);
    places[size_t(at)] = m;
  }
  auto place_of = [&](const Module* m) {
    for (size_t k = 1; k < places.size(); k++)
      if (places[k] == m) return int(k);
    return 0;
  };
  for (Module* m : places)
    if (m) m->link();
  for (Module* m : places) {
    if (!m) continue;
    for (const Module::Entry& e : m->entries_)
      if (e.is_run && place_of(e.run.source) >= place_of(m))
        link_error("再出的模块在其后才初始化", m->path, (std::string("：") + e.run.source->path).c_str());
  }
  return places;
}

// Places every registered module and expands the runs, once, at the first look at the tables
// (after every unit has registered its module and definitions).
static void link_modules() {
  if (g_linked) return;
  g_linked = true;
  g_places = place_modules(g_order, g_order_count, registered());
}

bool set_library_order(const char* const* paths, int count) {
  if (g_order) link_error("初始化次序已经给定", paths[0]);
  g_order = paths;
  g_order_count = count;
  return true;
}

int library_module_count() { return g_order_count; }
int module_count() { return g_order_count + 1; }

const Module* module_at(int order) {
  link_modules();
  return order >= 1 && order <= module_count() ? g_places[size_t(order)] : nullptr;
}

// The resume ordinal after a computed definition is 2 + its index, so the initialiser needs no
// temporaries.
Next run_module_init(Value* F, const Module& m) {
  uint64_t ord = F[kResume].payload;
  size_t i;
  if (ord == 1) {
    i = 0;
  } else {
    if (ord < 2 || ord - 2 >= m.ndefs || m.defs[ord - 2].kind != DefKind::Computed) bad_ordinal(F);
    *m.defs[ord - 2].cell = F[kResult];
    i = ord - 2 + 1;
  }
  for (; i < m.ndefs; i++) {
    const Definition& d = m.defs[i];
    Zelk_登记垃圾回收根(static_object(d.cell));
    switch (d.kind) {
      case DefKind::Null: *d.cell = null(); break;
      case DefKind::Const: *d.cell = d.constant; break;
      case DefKind::Function: *d.cell = tuple({code_value(d.code)}); break;
      case DefKind::Copy: *d.cell = *d.from; break;
      case DefKind::Computed: return call_known(F, kInitFrame, m.init, 2 + i, d.code, null(), null());
    }
  }
  return ret(F, null());
}

}  // namespace zk

// The program entry: runs every registered module initialiser in order. The resume ordinal after
// module k is 2 + k.
extern "C" Next Zelk_程序入口(Value* F) {
  uint64_t ord = F[zk::kResume].payload;
  const int count = zk::module_count();
  int next;
  if (ord == 1) {
    F[zk::kClosure] = zk::null();
    next = 1;
  } else {
    if (ord < 3 || ord > uint64_t(2 + count)) zk::bad_ordinal(F);
    next = int(ord - 2) + 1;
  }
  for (; next <= count; next++) {
    const zk::Module* m = zk::module_at(next);
    if (!m) continue;
    Value* G = F + zk::kEntryFrame;
    zk::new_frame(G, F, &Zelk_程序入口, uint64_t(2 + next));
    zk::before_call(G, zk::kInitFrame);
    return Next{m->init, G};
  }
  return zk::ret(F, F[zk::kClosure]);
}

extern "C" Next Zelk程序退出续延(Value* F) {
  Zelk_栈指针 = F;
  return Next{nullptr, F};
}
