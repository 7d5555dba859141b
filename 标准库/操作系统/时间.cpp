// The monotonic clock and the local date and time.
#include "标准库/操作系统/时间.hpp"

#include "runtime/osenv.hpp"
#include "标准库/数据结构/小数操作.hpp"

namespace 时间 {

ZK_MODULE("标准库/操作系统/时间");

ZK_WRAP(获取当前纳秒时间, Zelk_获取当前纳秒时间);

// Seconds between two clock readings, as the float text with six decimals.
ZK_FN_TAIL(用时秒数表示, 2, 小数操作::表示, zk::real((zk::as_double(ARG(1)) - zk::as_double(ARG(0))) * 1e-9));

// The text may be longer than the heap's free room: room is made for it once it is formatted.
ZK_FN(当前日期时间格式表示, 1, 0) {
  ZK_NATIVE(zk::osenv::Formatted, f);
  ZK_BEGIN
  zk::osenv::format_now(ARG(0), f);
  ZK_GC_ROOM(zk::osenv::formatted_slots(f));
  ZK_RETURN(zk::osenv::formatted_value(f));
  ZK_END
}

ZK_WRAP(当前日期时间表示, Zelk_获取当前本地日期时间字符串);

}  // namespace 时间
