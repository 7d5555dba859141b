// The work that `make bench-peers` runs in this system and in the peer languages, as a program of
// its own. The first argument picks it:
//   轮 [rounds]       rounds of: tabulate 1e6 integers, map +1, left fold with +, length; the
//                    collections' count and wall time go to standard error
//   尾调 [steps]      a one-argument tail-recursive loop counting steps down to 0
//   字符 file [rounds] rounds of: split the file's UTF-8 text into characters, join them back
// Each prints its result, so that the driver can check the programs agree.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/list_fns.hpp"
#include "runtime/kit.hpp"
#include "标准库/操作系统/文件系统.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/字符串术.hpp"

namespace 比较 {

ZK_PROGRAM("比较/入口");

ZK_FN(恒等, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(ARG(0));
  ZK_END
}

ZK_FN(循环, 1, 0) {
  ZK_BEGIN
  if (zk::as_int(ARG(0)) == 0) ZK_RETURN(zk::integer(0));
  ZK_TAIL(循环, zk::integer(zk::as_int(ARG(0)) - 1));
  ZK_END
}

static const char* argument(int i) { return i < 全局参数数量 ? 全局参数值[i] : nullptr; }

static int64_t count_argument(int i, int64_t otherwise) {
  const char* s = argument(i);
  return s ? atoll(s) : otherwise;
}

[[noreturn]] static void usage() {
  fprintf(stderr, "用法：zk_peer_work 轮 [轮数] | 尾调 [步数] | 字符 文件 [轮数]\n");
  exit(2);
}

ZK_VALUE(顶层, 4) {
  ZK_TEMPS(轮数, 列, 和, 文字);
  ZK_BEGIN
  {
    const char* work = argument(1);
    if (!work) usage();
    if (strcmp(work, "尾调") == 0) {
      int64_t steps = count_argument(2, 1000000000);
      TMP(和) = zk::integer(steps);
    } else if (strcmp(work, "轮") == 0) {
      TMP(轮数) = zk::integer(count_argument(2, 10));
    } else if (strcmp(work, "字符") == 0) {
      if (!argument(2)) usage();
      TMP(轮数) = zk::integer(count_argument(3, 10));
      TMP(文字) = Zelk_创建堆字节串(argument(2), strlen(argument(2)));
    } else {
      usage();
    }
  }
  if (zk::kind(TMP(和)) == zk::K整数) {
    ZK_CALL(循环, TMP(和));
    printf("%lld\n", (long long)zk::as_int(RESULT));
    ZK_RETURN(zk::null());
  }
  if (zk::kind(TMP(文字)) != zk::K空值) {
    ZK_CALL(文件系统::读文件, TMP(文字));
    TMP(文字) = RESULT;
    while (zk::as_int(TMP(轮数)) > 0) {
      ZK_CALL(字符串术::串转通字符, TMP(文字));
      ZK_CALL(字符串术::通字符转串, RESULT);
      TMP(和) = RESULT;
      TMP(轮数) = zk::integer(zk::as_int(TMP(轮数)) - 1);
    }
    printf("%zu\n", zk::str_len(TMP(和)));
    ZK_RETURN(zk::null());
  }
  while (zk::as_int(TMP(轮数)) > 0) {
    ZK_CALL(多态列::打表, zk::integer(1000000), 恒等);
    ZK_CALL(多态列::态射, RESULT, 列基准::fn<列基准::加一_定义>());
    TMP(列) = RESULT;
    ZK_CALL(多态列::从左折叠, 列基准::fn<列基准::相加_定义>(), zk::integer(0), TMP(列));
    TMP(和) = RESULT;
    ZK_CALL(多态列::长度, TMP(列));
    TMP(列) = RESULT;
    TMP(轮数) = zk::integer(zk::as_int(TMP(轮数)) - 1);
  }
  printf("%lld %lld\n", (long long)zk::as_int(TMP(和)), (long long)zk::as_int(TMP(列)));
  // What the collections took, which the driver counts into the round's floor.
  fprintf(stderr, "垃圾回收 %llu 次，%.3f 秒\n", (unsigned long long)垃圾回收次数, zk::collection_seconds);
  ZK_RETURN(zk::null());
  ZK_END
}

}  // namespace 比较
