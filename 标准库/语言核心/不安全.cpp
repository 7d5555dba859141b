/*
 * Binds one module name straight to a runtime primitive, adding no logic.
 */
#include "runtime/kit.hpp"
#include "runtime/reference.hpp"

namespace 不安全 {

ZK_MODULE("标准库/语言核心/不安全");

ZK_WRAP(不安全转换, Zelk_不安全转换);

}  // namespace 不安全
