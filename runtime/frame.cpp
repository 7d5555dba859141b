// The calling convention's slow paths, module registration and initialisation, and the program
// entry that runs every module initialiser in order.
#include "frame.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
Value* Zelk栈开始;
Value* Zelk栈结束;
Value* Zelk栈垃圾回收阈值;
Value* Zelk_栈指针;
int 全局参数数量;
char** 全局参数值;
uint64_t 初始堆大小值 = zk::kDefaultInitialHeap;
uint64_t 栈大小 = zk::kDefaultStack;
}

namespace zk {

void bad_ordinal(Value* F) {
  Zelk_栈指针 = F;
  Zelk_运行时报错并中止(ZK_S("不认识的调用序数"), F[kResume]);
}

void closure_too_small(Value* F) {
  Zelk_栈指针 = F;
  Zelk_运行时报错并中止(ZK_S("闭包的元素少于其代码所读的"), F[kClosure]);
}

void not_a_function(uint64_t payload, uint64_t tag) {
  Zelk_运行时报错并中止(ZK_S("应用的值不是函数闭包"), Value{payload, tag});
}

Value* collect_before_call(Value* G, uint64_t live) {
  if (G >= Zelk栈垃圾回收阈值) stack_overflow();
  Zelk_函数调用前垃圾回收(frame_value(G), integer(int64_t(live)));
  return G;
}

void stack_overflow() { 报错并中止("Zelk栈已溢出，请增大栈空间后重试"); }

Next ret_slow(Value* F, Value* C) {
  Value* top = F > C ? F : C + 5;
  Zelk_函数调用前垃圾回收(frame_value(top), integer(0));
  return Next{as_code(F[kReturnCode]), C};
}

Next enter_slow(Value* G) {
  collect_before_call(G, 7);
  return Next{as_code(ptr(G[kClosure])[0]), G};
}

CodeEntry current_code;

// The stress build collects at every make-room too, so that a pointer kept across one is caught.
void ensure_room(Value* top, uint64_t n) {
  if (kStress || uint64_t(当前堆结束 - Zelk_当前分配指针) < n) 回收并预留(top, n);
}

static const Module* g_modules[kModuleCount + 1];

bool register_module(const Module* m) {
  int order = 0;
  if (m->application) {
    order = kModuleCount;
  } else {
    for (int i = 0; i < kLibraryModules; i++)
      if (strcmp(kInitOrder[i], m->path) == 0) order = i + 1;
  }
  if (order == 0 || g_modules[order]) {
    fprintf(stderr, order ? "模块重复登记：%s\n" : "模块不在初始化次序表中：%s\n", m->path);
    abort();
  }
  g_modules[order] = m;
  return true;
}

const Module* module_at(int order) { return order >= 1 && order <= kModuleCount ? g_modules[order] : nullptr; }

// A module initialiser's frame has five slots; the resume ordinal after a computed definition is
// 2 + its index, so the initialiser needs no temporaries.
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
      case DefKind::Computed: return call_known(F, 5, m.init, 2 + i, d.code, null(), null());
    }
  }
  return ret(F, null());
}

}  // namespace zk

// The program entry: runs every registered module initialiser in order. The resume ordinal after
// module k is 2 + k.
extern "C" Next Zelk_程序入口(Value* F) {
  uint64_t ord = F[zk::kResume].payload;
  int next;
  if (ord == 1) {
    F[zk::kClosure] = zk::null();
    next = 1;
  } else {
    if (ord < 3 || ord > 2 + zk::kModuleCount) zk::bad_ordinal(F);
    next = int(ord - 2) + 1;
  }
  for (; next <= zk::kModuleCount; next++) {
    const zk::Module* m = zk::module_at(next);
    if (!m) continue;
    Value* G = F + 6;
    zk::new_frame(G, F, &Zelk_程序入口, 2 + next);
    zk::before_call(G, 5);
    return Next{m->init, G};
  }
  return zk::ret(F, F[zk::kClosure]);
}

extern "C" Next Zelk程序退出续延(Value* F) {
  Zelk_栈指针 = F;
  return Next{nullptr, F};
}
