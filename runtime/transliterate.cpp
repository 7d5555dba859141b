// Transliteration into Latin letters. macOS: the CoreFoundation transforms, looked up by name in
// the framework loaded at run time. Elsewhere: the same two steps ("Any-Latin", then combining
// marks stripped) from ICU, also loaded at run time, probing the versioned symbol names that ICU
// exports. Neither library is linked, so a system without them still runs (the caller falls back).
#include "transliterate.hpp"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

namespace 苹果系统转拼音 {
bool 已尝试加载 = false;
void* 框架 = nullptr;
}  // namespace 苹果系统转拼音

using namespace 苹果系统转拼音;

#ifdef __APPLE__

namespace {

using CFIndex = long;
using CFTypeRef = const void*;
using CFStringRef = const void*;
using CFMutableStringRef = void*;
using CFStringEncoding = uint32_t;
using Boolean = unsigned char;
struct CFRange {
  CFIndex location, length;
};
constexpr CFStringEncoding kUTF8 = 0x08000100;

struct CF {
  CFMutableStringRef (*create_mutable)(const void*, CFIndex);
  void (*append_cstring)(CFMutableStringRef, const char*, CFStringEncoding);
  Boolean (*transform)(CFMutableStringRef, CFRange*, CFStringRef, Boolean);
  CFIndex (*get_length)(CFStringRef);
  CFIndex (*max_size)(CFIndex, CFStringEncoding);
  Boolean (*get_cstring)(CFStringRef, char*, CFIndex, CFStringEncoding);
  void (*release)(CFTypeRef);
  const CFStringRef* to_latin;
  const CFStringRef* strip_marks;
};

bool look_up(CF* cf) {
  void* h = 框架;
  cf->create_mutable = reinterpret_cast<decltype(cf->create_mutable)>(dlsym(h, "CFStringCreateMutable"));
  cf->append_cstring = reinterpret_cast<decltype(cf->append_cstring)>(dlsym(h, "CFStringAppendCString"));
  cf->transform = reinterpret_cast<decltype(cf->transform)>(dlsym(h, "CFStringTransform"));
  cf->get_length = reinterpret_cast<decltype(cf->get_length)>(dlsym(h, "CFStringGetLength"));
  cf->max_size = reinterpret_cast<decltype(cf->max_size)>(dlsym(h, "CFStringGetMaximumSizeForEncoding"));
  cf->get_cstring = reinterpret_cast<decltype(cf->get_cstring)>(dlsym(h, "CFStringGetCString"));
  cf->release = reinterpret_cast<decltype(cf->release)>(dlsym(h, "CFRelease"));
  cf->to_latin = static_cast<const CFStringRef*>(dlsym(h, "kCFStringTransformToLatin"));
  cf->strip_marks = static_cast<const CFStringRef*>(dlsym(h, "kCFStringTransformStripCombiningMarks"));
  return cf->create_mutable && cf->append_cstring && cf->transform && cf->get_length && cf->max_size &&
         cf->get_cstring && cf->release && cf->to_latin && cf->strip_marks;
}

}  // namespace

bool zk::transliterate_latin(const char* s, std::string* out) {
  if (!已尝试加载) {
    已尝试加载 = true;
    框架 = dlopen("/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation", RTLD_LAZY | RTLD_LOCAL);
  }
  if (!框架) return false;
  CF cf;
  if (!look_up(&cf)) return false;
  CFMutableStringRef m = cf.create_mutable(nullptr, 0);
  if (!m) return false;
  cf.append_cstring(m, s, kUTF8);
  if (!cf.transform(m, nullptr, *cf.to_latin, 0) || !cf.transform(m, nullptr, *cf.strip_marks, 0)) {
    cf.release(m);
    return false;
  }
  CFIndex max = cf.max_size(cf.get_length(m), kUTF8);
  if (max < 0) {
    cf.release(m);
    return false;
  }
  char* buf = static_cast<char*>(malloc(size_t(max) + 1));
  if (!buf) {
    cf.release(m);
    return false;
  }
  bool ok = cf.get_cstring(m, buf, max + 1, kUTF8);
  cf.release(m);
  if (ok) out->assign(buf);
  free(buf);
  return ok;
}

#else

namespace {

using UChar = char16_t;
using UErrorCode = int;
constexpr UErrorCode kBufferOverflow = 15;  // U_BUFFER_OVERFLOW_ERROR
inline bool failed(UErrorCode e) { return e > 0; }

struct ICU {
  UChar* (*from_utf8)(UChar*, int32_t, int32_t*, const char*, int32_t, UErrorCode*);
  // Optional: the conversion that replaces ill-formed bytes instead of failing.
  UChar* (*from_utf8_sub)(UChar*, int32_t, int32_t*, const char*, int32_t, int32_t, int32_t*, UErrorCode*);
  char* (*to_utf8)(char*, int32_t, int32_t*, const UChar*, int32_t, UErrorCode*);
  void* (*open)(const UChar*, int32_t, int, const UChar*, int32_t, void*, UErrorCode*);
  void (*trans)(const void*, UChar*, int32_t*, int32_t, int32_t, int32_t*, UErrorCode*);
  void (*close)(void*);
  void* to_latin;
  void* strip_marks;
};
ICU g_icu;
bool g_ready;

// The renamed symbol first, then the plain name of a build without renaming.
void* find(void* h, const char* name, int version) {
  char full[64];
  if (version > 0) {
    snprintf(full, sizeof full, "%s_%d", name, version);
    if (void* p = dlsym(h, full)) return p;
  }
  return dlsym(h, name);
}

// ICU renames its symbols with the major version unless built otherwise; the version in the file
// name says which suffix to try.
bool bind(void* uc, void* i18n, int version) {
  g_icu.from_utf8 = reinterpret_cast<decltype(g_icu.from_utf8)>(find(uc, "u_strFromUTF8", version));
  g_icu.from_utf8_sub = reinterpret_cast<decltype(g_icu.from_utf8_sub)>(find(uc, "u_strFromUTF8WithSub", version));
  g_icu.to_utf8 = reinterpret_cast<decltype(g_icu.to_utf8)>(find(uc, "u_strToUTF8", version));
  g_icu.open = reinterpret_cast<decltype(g_icu.open)>(find(i18n, "utrans_openU", version));
  g_icu.trans = reinterpret_cast<decltype(g_icu.trans)>(find(i18n, "utrans_transUChars", version));
  g_icu.close = reinterpret_cast<decltype(g_icu.close)>(find(i18n, "utrans_close", version));
  return g_icu.from_utf8 && g_icu.to_utf8 && g_icu.open && g_icu.trans && g_icu.close;
}

void* open_transform(const char16_t* id) {
  UErrorCode e = 0;
  void* t = g_icu.open(id, -1, 0 /* forward */, nullptr, 0, nullptr, &e);
  if (failed(e)) {
    if (t) g_icu.close(t);
    return nullptr;
  }
  return t;
}

void load() {
  已尝试加载 = true;
  void* uc = nullptr;
  void* i18n = nullptr;
  int version = -1;
  char name[64];
  for (int v = 99; v >= 44 && !i18n; v--) {
    snprintf(name, sizeof name, "libicuuc.so.%d", v);
    uc = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (!uc) continue;
    snprintf(name, sizeof name, "libicui18n.so.%d", v);
    i18n = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (!i18n) {
      dlclose(uc);
      uc = nullptr;
      continue;
    }
    version = v;
  }
  if (!i18n) {
    uc = dlopen("libicuuc.so", RTLD_LAZY | RTLD_LOCAL);
    i18n = uc ? dlopen("libicui18n.so", RTLD_LAZY | RTLD_LOCAL) : nullptr;
    if (!i18n) return;
    char probe[64];
    for (int v = 99; v >= 44 && version < 0; v--) {
      snprintf(probe, sizeof probe, "u_strFromUTF8_%d", v);
      if (dlsym(uc, probe)) version = v;
    }
    if (version < 0) version = 0;
  }
  if (!bind(uc, i18n, version)) return;
  g_icu.to_latin = open_transform(u"Any-Latin");
  g_icu.strip_marks = open_transform(u"NFD; [:Nonspacing Mark:] Remove; NFC");
  if (!g_icu.to_latin || !g_icu.strip_marks) return;
  框架 = i18n;
  g_ready = true;
}

// Applies transform t to text in place, growing the buffer when the result does not fit.
bool apply(void* t, std::vector<UChar>* text, int32_t* len) {
  for (int attempt = 0; attempt < 4; attempt++) {
    std::vector<UChar> work(*text);
    int32_t n = *len, limit = *len;
    UErrorCode e = 0;
    g_icu.trans(t, work.data(), &n, int32_t(work.size()), 0, &limit, &e);
    if (!failed(e)) {
      *text = std::move(work);
      *len = n;
      return true;
    }
    if (e != kBufferOverflow || text->size() > (1u << 29)) return false;
    text->resize(std::max<size_t>(text->size() * 2, size_t(n) + 1));
  }
  return false;
}

bool is_han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3134F);
}

// The code point that starts at s[k] and its byte length; a malformed sequence is one byte.
char32_t decode(const char* s, size_t k, size_t* width) {
  unsigned char c = s[k];
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t i = 1; i < n; i++) {
    unsigned char d = s[k + i];
    if ((d & 0xC0) != 0x80) n = 0;
    if (n == 0) break;
    cp = cp << 6 | (d & 0x3F);
  }
  *width = n ? n : 1;
  return n ? cp : 0xFFFD;
}

// Han-Latin puts a space between the syllables it writes, but none where Han text meets other
// text: "世界Hello" would become "shì jièHello", one word for the initials. A space at every such
// change keeps the words apart, as they are when the text itself has one there.
std::string spaced(const char* s) {
  std::string out;
  int before = -1;
  for (size_t k = 0, w; s[k]; k += w) {
    int han = is_han(decode(s, k, &w));
    if (before >= 0 && han != before) out += ' ';
    out.append(s + k, w);
    before = han;
  }
  return out;
}

}  // namespace

bool zk::transliterate_latin(const char* input, std::string* out) {
  if (!已尝试加载) load();
  if (!框架 || !g_ready) return false;
  std::string words = spaced(input);
  const char* s = words.c_str();
  size_t in_len = words.size();
  if (in_len > (1u << 26)) return false;
  // A stray byte in the text becomes U+FFFD, which transliterates to nothing, rather than
  // costing the whole text its transliteration.
  auto convert = [&](UChar* d, int32_t cap, int32_t* n, UErrorCode* e) {
    if (g_icu.from_utf8_sub) {
      int32_t subs = 0;
      g_icu.from_utf8_sub(d, cap, n, s, int32_t(in_len), 0xFFFD, &subs, e);
    } else {
      g_icu.from_utf8(d, cap, n, s, int32_t(in_len), e);
    }
  };
  UErrorCode e = 0;
  int32_t n = 0;
  convert(nullptr, 0, &n, &e);
  if (failed(e) && e != kBufferOverflow) return false;
  // Room for the transliteration to grow: a Chinese character becomes a syllable and a space.
  std::vector<UChar> text(size_t(n) * 4 + 16);
  e = 0;
  convert(text.data(), int32_t(text.size()), &n, &e);
  if (failed(e)) return false;
  if (!apply(g_icu.to_latin, &text, &n) || !apply(g_icu.strip_marks, &text, &n)) return false;
  int32_t m = 0;
  e = 0;
  g_icu.to_utf8(nullptr, 0, &m, text.data(), n, &e);
  if (failed(e) && e != kBufferOverflow) return false;
  std::string r(size_t(m), '\0');
  e = 0;
  g_icu.to_utf8(r.data(), m + 1, &m, text.data(), n, &e);
  // A result that exactly fills the buffer reports a missing terminator, which is harmless here.
  if (failed(e)) return false;
  r.resize(size_t(m));
  *out = std::move(r);
  return true;
}

#endif
