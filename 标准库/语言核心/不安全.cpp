#include "runtime/kit.hpp"
#include "runtime/reference.hpp"

namespace 不安全 {

ZK_MODULE("标准库/语言核心/不安全");

ZK_FN(不安全转换, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_不安全转换(ARG(0)));
  ZK_END
}

}  // namespace 不安全
