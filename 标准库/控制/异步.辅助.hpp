#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/kit.hpp"

namespace 异步 {
// The constructors, for native code that builds or reads them directly.
constexpr Value kPending = zk::ctor_const(1);   // 任务待运行
constexpr Value kRunning = zk::ctor_const(2);   // 任务运行中
constexpr uint64_t kSucceededTag = zk::ctor_tag(3, 1);  // 任务成功 v
constexpr uint64_t kFailedTag = zk::ctor_tag(4, 1);     // 任务失败 m
constexpr uint64_t kTaskTag = zk::ctor_tag(1, 1);       // 构造异步任务 r
constexpr uint64_t kStepDoneTag = zk::ctor_tag(1, 1);   // 异步步骤完成 v
constexpr uint64_t kStepWaitTag = zk::ctor_tag(2, 2);   // 异步步骤等待输入输出 fd interest
constexpr uint64_t kWaitItemTag = zk::ctor_tag(1, 3);   // 构造输入输出等待项 fd interest thunk

// The registered waits as (descriptor, interest), newest first, wherever the scheduler keeps
// them; and all of them dropped (for a test that must start from none).
std::vector<std::pair<int64_t, int64_t>> registered_waits();
void drop_waits();

inline Value step_done(Value v) { return zk::ctor(1, {v}); }
inline Value step_wait(Value fd, Value interest) { return zk::ctor(2, {fd, interest}); }
}  // namespace 异步
