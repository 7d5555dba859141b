/*
 * Declares boolean operations that read only payload bit 0, so a payload of 2 counts as false.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 爻术 {
extern Value 非, 且, 或者, 爻表示, 爻相等;
}
