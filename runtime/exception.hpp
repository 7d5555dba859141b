// The current exception handler and the continuation-exception table.
#pragma once
#include "frame.hpp"

extern "C" {
extern Value 当前异常处理器;
extern Value* 续延异常表;
extern uint64_t 续延异常表大小;
extern uint64_t 上个续延异常编号;

Next 全局异常处理器(Value* frame);

Value Zelk_获取当前异常处理器();
Value Zelk_设置当前异常处理器(Value handler);
Value Zelk_获取下个续延异常编号();
Value Zelk_设置续延异常处理器(Value number, Value frame);
Value Zelk_获取续延异常处理器(Value number);
}

namespace zk {

// Escapes recorded in the table are live while the call that recorded them runs. Escaping to n
// makes n's frame return v and ends n and every escape recorded after it; escaping to an ended
// number is fatal, since its frame may have been reused.
Next escape(uint64_t n, Value v);
// The call that recorded n returns normally.
void end_escape(uint64_t n);
// Ends every escape numbered above n (used by the native harness when it unwinds).
void end_escapes_after(uint64_t n);

}  // namespace zk
