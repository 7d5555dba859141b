// Value dumps, the fatal-error routines and the one routine that makes heap strings.
#include "value.hpp"

#include <cstdio>
#include <cstdlib>

#include "heap.hpp"
#include "primitive.hpp"

static void dump_tuple(const Value* p, uint64_t n, uint64_t depth) {
  if (depth > 10) {
    fputs("...", stderr);
    return;
  }
  fprintf(stderr, "元组(%llu): [", (unsigned long long)n);
  for (uint64_t i = 0; i < n; i++) {
    if (i) fputs(", ", stderr);
    打印Zelk值(p[i], depth + 1);
  }
  fputs("]", stderr);
}

extern "C" void 打印Zelk值(Value v, uint64_t depth) {
  if (depth > 10) {
    fputs("...", stderr);
    return;
  }
  switch (zk::kind(v)) {
    case 0: fputs("（空值）", stderr); break;
    case 1: dump_tuple(zk::ptr(v), zk::count(v), depth); break;
    case 2: fprintf(stderr, "整数：%lld", (long long)v.payload); break;
    case 3: fprintf(stderr, "小数：%f", zk::as_double(v)); break;
    case 4: fprintf(stderr, "静态字节串（长度：%llu）", (unsigned long long)zk::str_len(v)); break;
    case 5: fprintf(stderr, "爻：%s", v.payload ? "阳" : "阴"); break;
    case 6: fprintf(stderr, "函数指针：%p", (void*)v.payload); break;
    case 7: fprintf(stderr, "静态对象指针：%p", (void*)v.payload); break;
    case 8: fprintf(stderr, "栈指针：%p", (void*)v.payload); break;
    case 9: fprintf(stderr, "转移地址：%p", (void*)v.payload); break;
    case 10: fprintf(stderr, "堆字节串（长度：%llu）", (unsigned long long)zk::str_len(v)); break;
    case 11: fprintf(stderr, "字节串头（长度：%llu）", (unsigned long long)zk::str_len(v)); break;
    case 13:
      // The fields show as the tuple at the same address, one level deeper.
      fprintf(stderr, "<构造器(%llu)：", (unsigned long long)zk::count(v));
      dump_tuple(zk::ptr(v), zk::fields(v), depth + 1);
      fputs(">", stderr);
      break;
    default: fprintf(stderr, "未知类型：%llu", (unsigned long long)zk::kind(v)); break;
  }
}

// A label or message that is not a string is shown as its dump: reading its payload as bytes
// would read memory that no string owns.
static void write_text(Value s) {
  if (zk::is_string(s))
    fwrite(zk::str_bytes(s), 1, zk::str_len(s), stderr);
  else
    打印Zelk值(s, 0);
}

extern "C" Value Zelk_打印通用值(Value label, Value v) {
  fputs("[Zelk通用值打印] ", stderr);
  write_text(label);
  fputs(": ", stderr);
  打印Zelk值(v, 0);
  fputs("\n", stderr);
  return zk::null();
}

extern "C" void 报错并中止(const char* message) {
  fflush(stdout);
  fprintf(stderr, "%s\n", message);
  exit(1);
}

extern "C" void Zelk_运行时报错并中止(Value message, Value v) {
  fflush(stdout);
  write_text(message);
  fputs("\n", stderr);
  打印Zelk值(v, 0);
  fflush(stderr);
  abort();
}

void zk::fatal_with_value(const char* message, Value v) {
  fflush(stdout);
  fprintf(stderr, "%s\n", message);
  打印Zelk值(v, 0);
  fputs("\n", stderr);
  exit(1);
}

extern "C" Value Zelk_创建堆字节串(const char* p, uint64_t len) {
  if (len > 4294967294ull) 报错并中止("字节串长度超过运行时上限");
  if (len > 0 && p == nullptr) 报错并中止("复制字节串时收到空指针");
  uint64_t slots = 1 + (len + 1 + 15) / 16;
  Value* h = zk::alloc(slots);
  uint64_t tagc = (len + 1) * 65536;
  h[0] = Value{0, tagc + 11};
  char* bytes = reinterpret_cast<char*>(h + 1);
  if (len) std::memcpy(bytes, p, len);
  // The heap above the allocation pointer is zero, so the NUL and the padding are already there.
  bytes[len] = 0;
  return Value{uint64_t(h), tagc + 10};
}

ZK_PRIMITIVE(Zelk_打印通用值);
