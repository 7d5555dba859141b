// Booleans: truth is bit 0 of the payload; every result here carries tag word 0.
#include "标准库/数据结构/爻术.hpp"

namespace 爻术 {

ZK_MODULE("标准库/数据结构/爻术");

static inline uint64_t bit(Value v) { return v.payload & 1; }
static inline Value made(uint64_t b) { return Value{b, 0}; }

ZK_FN_RETURN(非, 1, made(1 - bit(ARG(0))));

// Both arguments arrive evaluated: nothing is skipped.
ZK_FN_RETURN(且, 2, made(bit(ARG(0)) & bit(ARG(1))));
ZK_FN_RETURN(或者, 2, made(bit(ARG(0)) | bit(ARG(1))));
ZK_FN_RETURN(爻表示, 1, bit(ARG(0)) ? ZK_S("阳") : ZK_S("阴"));
ZK_FN_RETURN(爻相等, 2, made(bit(ARG(0)) == bit(ARG(1))));

}  // namespace 爻术
