// The harness through which native code (tests, tools, benchmarks) calls library code: handles
// that the collector updates, and calls that catch accidents instead of ending the process.
#include "host.hpp"

#include <cstdio>
#include <vector>

#include "exception.hpp"
#include "startup.hpp"

namespace zk::host {

namespace {

Value* g_top;  // first free slot of the handle region
bool g_running;

// The harness frame H: a root frame (its result slot receives each call's result or raised
// value), then the handler to restore, whether an accident ended the call, and the last
// continuation number before the call. The callee frame is at H + kH.
enum : unsigned { kSavedHandler = kClosure, kAccident = kArg, kLastNumber = kTemps, kH };

Next done(Value* H) { return Next{nullptr, H}; }

// Installed as the current handler for the duration of a call: records the raised value and
// leaves the dispatch loop.
Next catch_accident(Value* F) {
  Value* H = ptr(ptr(F[kClosure])[1]);
  H[kResult] = F[kArg];
  H[kAccident] = integer(1);
  return Next{nullptr, H};
}

void check_region(Value* end) {
  if (end >= Zelk栈垃圾回收阈值) 报错并中止("Zelk栈已溢出，请增大栈空间后重试");
}

}  // namespace

void start(int argc, char** argv) {
  zk::start(argc, argv);
  // The handle region begins where the program's root frame would be.
  g_top = Zelk栈开始;
}

Value* handle(Value v) {
  check_region(g_top + 1);
  *g_top = v;
  return g_top++;
}

Scope::Scope() : mark_(g_top) {}
Scope::~Scope() { g_top = mark_; }

static Outcome run_one(Value* H, Next entry) {
  H[kAccident] = integer(0);
  H[kSavedHandler] = 当前异常处理器;
  H[kLastNumber] = integer(int64_t(上个续延异常编号));
  当前异常处理器 = tuple({code_value(&catch_accident), frame_value(H)});
  g_running = true;
  run(entry);
  g_running = false;
  当前异常处理器 = H[kSavedHandler];
  bool accident = H[kAccident].payload != 0;
  if (accident) end_escapes_after(H[kLastNumber].payload);
  return Outcome{accident, H + kResult};
}

// A harness frame at the top of the handle region; frames of the calls go above it.
static Value* harness_frame() {
  Value* H = g_top;
  check_region(H + kH + 64);
  for (unsigned i = 0; i < kH; i++) H[i] = null();
  root_frame(H, &done);
  return H;
}

Outcome call(Value f, std::initializer_list<Value> args) {
  if (g_running) 报错并中止("宿主调用不能嵌套在正在运行的代码中");
  // Everything the calls need lives in handles: a collection may run at the first call.
  Value* result = handle(f);
  Value* first_arg = g_top;
  for (Value a : args) handle(a);
  Value* H = harness_frame();
  for (size_t i = 0; i < args.size(); i++) {
    Value* G = H + kH;
    link(G, H, &done, 1);
    Outcome o = run_one(H, enter(G, *result, first_arg[i]));
    *result = *o.value;
    if (o.accident) return Outcome{true, result};
  }
  return Outcome{false, result};
}

bool init_modules(int last, std::string* message) {
  Value* H = harness_frame();
  for (int k = 1; k <= last && k <= module_count(); k++) {
    const Module* m = module_at(k);
    if (!m) continue;
    Value* G = H + kH;
    new_frame(G, H, &done, 1);
    before_call(G, kInitFrame);
    Outcome o = run_one(H, Next{m->init, G});
    if (o.accident) {
      if (message) *message = text(*o.value);
      return false;
    }
  }
  return true;
}

std::string dump(Value v) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = open_memstream(&buf, &len);
  FILE* saved = stderr;
  stderr = mem;
  打印Zelk值(v, 0);
  fflush(mem);
  stderr = saved;
  fclose(mem);
  std::string s(buf, len);
  free(buf);
  return s;
}

std::string text(Value v) {
  if (is_string(v)) return std::string(str_bytes(v), str_len(v));
  return dump(v);
}

}  // namespace zk::host
