// What the collector gives back to the system, and what the program sees of memory it reuses.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kChecking = true;
#else
constexpr bool kChecking = zk::kStress;
#endif

void collect_now() {
  Value* top = zk::host::handle(zk::null());
  Zelk_函数调用前垃圾回收(zk::frame_value(top + 1), zk::integer(0));
}

// Resident 4 KiB pages in [p, p + slots).
size_t resident_pages(const Value* p, uint64_t slots) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  size_t bytes = reinterpret_cast<uintptr_t>(p + slots) - start;
  std::vector<unsigned char> in((bytes + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(start), bytes, in.data()) != 0) return size_t(-1);
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// Fills n slots at the allocation pointer with something other than zero, as garbage.
Value* write_garbage(uint64_t n) {
  zk::alloc_checkpoint(n);
  Value* p = zk::alloc(n);
  for (uint64_t i = 0; i < n; i++) p[i] = zk::integer(int64_t(i) + 1);
  return p;
}

constexpr uint64_t kGarbage = uint64_t(16) << 20 >> 4;  // 16 MiB of slots

TEST(Memory, ReusedHeapIsZeroAboveTheAllocationPointer) {
  zk::host::Scope scope;
  collect_now();
  // Two collections bring the heap back to a block that held garbage (or to a fresh one).
  ptrdiff_t end = (write_garbage(kGarbage) + kGarbage) - 当前堆;
  collect_now();
  write_garbage(kGarbage);
  collect_now();
  ASSERT_LE(end, 当前堆结束 - 当前堆);
  const Value* p = Zelk_当前分配指针;
  size_t nonzero = 0;
  for (; p < 当前堆 + end; p++) nonzero += p->payload != 0 || p->tag != 0;
  EXPECT_EQ(nonzero, 0u);
}

TEST(Memory, LeftBlockAndUnwoundStackAreNotKept) {
  if (kChecking) GTEST_SKIP() << "the checking builds keep the left block, sealed";
  zk::host::Scope scope;
  collect_now();
  Value* garbage = write_garbage(kGarbage);
  // Frames of a recursion that has unwound, far above the handles.
  Value* deep = Zelk栈开始 + (uint64_t(128) << 20 >> 4);
  ASSERT_LT(deep + kGarbage, Zelk栈垃圾回收阈值);
  for (uint64_t i = 0; i < kGarbage; i++) deep[i] = zk::integer(1);
  ASSERT_GT(resident_pages(garbage, kGarbage), 0u);
  ASSERT_GT(resident_pages(deep, kGarbage), 0u);
  Value* left = 当前堆;
  size_t before = resident_pages(当前堆, uint64_t(当前堆结束 - 当前堆));
  collect_now();
  // The left block keeps room for the next copy (the live size, rounded up to a sixty-fourth of
  // the block); its other pages are given back or reused by the new block.
  uint64_t size = uint64_t(当前堆结束 - 当前堆);
  Value* kept_end = left + uint64_t(Zelk_当前分配指针 - 当前堆) + size / 64 + (uint64_t(2) << 20 >> 4);
  Value* from = kept_end > garbage ? kept_end : garbage;
  ASSERT_LT(from, garbage + kGarbage / 2);
  EXPECT_EQ(resident_pages(from, uint64_t(garbage + kGarbage - from)), 0u);
  // Both blocks together hold the old block's pages and the copy, no more (a page is 256 slots).
  uint64_t live = uint64_t(Zelk_当前分配指针 - 当前堆);
  size_t after = resident_pages(当前堆, size) + resident_pages(left, size);
  EXPECT_LE(after, before + live / 256 + size / 64 / 256 + 512);
  // The stack goes back at the end of a window of collections that saw it shallow.
  for (int i = 0; i < 64 && resident_pages(deep, kGarbage) != 0; i++) collect_now();
  EXPECT_EQ(resident_pages(deep, kGarbage), 0u);
  // The live part of the stack stays.
  EXPECT_GT(resident_pages(Zelk栈开始, 1), 0u);
}

}  // namespace
