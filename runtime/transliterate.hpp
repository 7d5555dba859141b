// Transliteration of text into Latin letters through whatever platform service exists: the
// CoreFoundation transforms on macOS, ICU loaded at run time elsewhere. Kept apart so that the
// string primitives see one interface.
#pragma once
#include <string>

namespace 苹果系统转拼音 {
// Set by the first transliteration, whether or not a library could be loaded.
extern bool 已尝试加载;
// The loaded library's handle, or null.
extern void* 框架;
}  // namespace 苹果系统转拼音

namespace zk {

// Transliterates the NUL-terminated UTF-8 text s to Latin (combining marks stripped) and writes
// the UTF-8 result to *out. False when no service is available or it failed; the caller then
// uses its own fallback.
bool transliterate_latin(const char* s, std::string* out);

}  // namespace zk
