#pragma once
#include "runtime/kit.hpp"

namespace 异步 {
extern Value 异步任务状态, 任务待运行, 任务运行中, 任务成功, 任务失败, 异步任务, 构造异步任务, 异步步骤, 异步步骤完成,
    异步步骤等待输入输出, 输入输出等待项, 构造输入输出等待项, 调度队列, 输入输出等待项们, 加入调度队列, 注册输入输出等待,
    输入输出关注项们, 输入输出多路等待, 处理输入输出事件, 推进输入输出, 执行下一个任务, 派生, 派生可等待, 立即完成, 完成了吗,
    等待, 让出, 限时让出, 运行;

// The constructors, for native code that builds or reads them directly.
constexpr Value kPending = zk::ctor_const(1);   // 任务待运行
constexpr Value kRunning = zk::ctor_const(2);   // 任务运行中
constexpr uint64_t kSucceededTag = zk::ctor_tag(3, 1);  // 任务成功 v
constexpr uint64_t kFailedTag = zk::ctor_tag(4, 1);     // 任务失败 m
constexpr uint64_t kTaskTag = zk::ctor_tag(1, 1);       // 构造异步任务 r
constexpr uint64_t kStepDoneTag = zk::ctor_tag(1, 1);   // 异步步骤完成 v
constexpr uint64_t kStepWaitTag = zk::ctor_tag(2, 2);   // 异步步骤等待输入输出 fd interest
constexpr uint64_t kWaitItemTag = zk::ctor_tag(1, 3);   // 构造输入输出等待项 fd interest thunk

inline Value step_done(Value v) { return zk::ctor(1, {v}); }
inline Value step_wait(Value fd, Value interest) { return zk::ctor(2, {fd, interest}); }
}  // namespace 异步
