// HTTP/1.1 over plain TCP: requests as the exact text that goes on the wire, responses parsed
// from everything the server sent until it closed, and a synchronous client that waits with the
// readiness wait of the socket layer. The client holds a response to the body length its head
// announces; 读取完整 reads the bytes of a connection as they come, whatever they say.
//
// Positions are byte offsets. Separators match only as whole characters, as the string toolkit's
// character searches do, which for UTF-8 text are the same positions; the one exception is the
// end of the header block, which is found byte by byte, so that a body is returned exactly as
// received whatever bytes it starts with.
//
// A request owns its connection from the moment it is made: every path out of 发送请求, and of
// 建立连接 before it hands the connection over, closes it.
#include "标准库/网络/超文本传输协议.hpp"

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/number.hpp"
#include "runtime/socket.hpp"
#include "runtime/string.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/网络/传输控制协议.hpp"
#include "标准库/语言核心/异常.hpp"

namespace 超文本传输协议 {

ZK_MODULE("标准库/网络/超文本传输协议");

namespace {

using Bytes = const unsigned char*;

constexpr int64_t kReadChunk = 4096;
constexpr int64_t kDefaultTimeout = 30000;
constexpr int64_t kDefaultPort = 80;

struct Text {
  Bytes p;
  uint64_t n;
};

inline Text text_of(Value v) {
  Text t;
  t.p = zk::bytes_of(v, &t.n);
  return t;
}

inline Text text_of(const std::string& s) { return Text{reinterpret_cast<Bytes>(s.data()), s.size()}; }

inline bool cont(unsigned char c) { return zk::is_continuation(c); }

// Whether t occurs in s at byte k as whole characters: k starts a character and the match does
// not end inside one.
bool whole_at(Text s, uint64_t k, const void* t, uint64_t m) {
  if (k > s.n || m > s.n - k || std::memcmp(s.p + k, t, m) != 0) return false;
  if (k > 0 && cont(s.p[k])) return false;
  return k + m == s.n || !cont(s.p[k + m]);
}

// The first whole-character occurrence of t (m > 0) in s at or after from, or -1.
int64_t find_left(Text s, const void* t, uint64_t m, uint64_t from = 0) {
  for (uint64_t k = from; k <= s.n && m <= s.n - k;) {
    const void* hit = memmem(s.p + k, s.n - k, t, m);
    if (!hit) return -1;
    k = uint64_t(static_cast<Bytes>(hit) - s.p);
    if (whole_at(s, k, t, m)) return int64_t(k);
    k++;
  }
  return -1;
}

// The last whole-character occurrence of t (m > 0) in s, or -1.
int64_t find_right(Text s, const void* t, uint64_t m) {
  if (m > s.n) return -1;
  for (uint64_t k = s.n - m + 1; k-- > 0;)
    if (whole_at(s, k, t, m)) return int64_t(k);
  return -1;
}

bool has_line_break(Text s) {
  return std::memchr(s.p, '\r', s.n) != nullptr || std::memchr(s.p, '\n', s.n) != nullptr;
}

// The byte offset where the trimmed part of s[from, end) starts: leading spaces (and runs of
// four, the indentation string) are dropped one character at a time; a tab is not.
uint64_t skip_blanks(Text s, uint64_t from, uint64_t end) {
  Text part{s.p, end};
  while (from < end && (whole_at(part, from, " ", 1) || whole_at(part, from, "    ", 4))) from++;
  return from;
}

// Integer text as 理解整数 reads it: a leading decimal number, 0 when there is none.
int64_t leading_integer(Text s, uint64_t from, uint64_t to) {
  std::string t(reinterpret_cast<const char*>(s.p + from), to - from);
  return zk::as_int(Zelk_字符串转整数(zk::static_string(t.c_str(), t.size())));
}

uint64_t slots(uint64_t len) { return zk::string_slots(len); }

Value piece(Text s, uint64_t from, uint64_t to) {
  return Zelk_创建堆字节串(reinterpret_cast<const char*>(s.p + from), to - from);
}

std::string status_text(Value status) {
  const char* t = zk::socket::status_text(zk::as_int(status));
  return std::string(t, strnlen(t, 1024));
}

// ---- Responses ----

struct Span {
  uint64_t from, to;
};

struct HeaderSpan {
  Span name, value;
};

// The offsets of a parsed response, or the message of the accident that parsing raises.
struct ParsedResponse {
  std::string error;
  int64_t code = 0;
  Span reason{}, body{};
  std::vector<HeaderSpan> headers;
  uint64_t slots = 0;  // heap slots that building the response takes
};

const char kLineEnd[] = "\r\n";

// The status line s[from, to) (as its own string).
std::string parse_status_line(Text raw, Span line, int64_t* code, Span* reason) {
  Text s{raw.p + line.from, line.to - line.from};
  if (!whole_at(s, 0, "HTTP/", 5)) return "响应状态行缺少协议版本";
  int64_t sp = find_left(s, " ", 1);
  if (sp < 0) return "响应状态行缺少状态码";
  uint64_t rest = uint64_t(sp) + 1;
  int64_t sp2 = find_left(Text{s.p + rest, s.n - rest}, " ", 1);
  if (sp2 < 0) return "响应状态行缺少原因短语";
  *code = leading_integer(s, rest, rest + uint64_t(sp2));
  if (!(*code > 99 && *code < 600)) return "响应状态码超出范围";
  *reason = Span{line.from + rest + uint64_t(sp2) + 1, line.to};
  return "";
}

// A header line s[from, to): the name before the first colon, the value after it without its
// leading blanks.
std::string parse_header_line(Text raw, Span line, HeaderSpan* h) {
  Text s{raw.p + line.from, line.to - line.from};
  int64_t c = find_left(s, ":", 1);
  if (c < 0) return "无效响应标头：" + std::string(reinterpret_cast<const char*>(s.p), s.n);
  h->name = Span{line.from, line.from + uint64_t(c)};
  h->value = Span{line.from + skip_blanks(s, uint64_t(c) + 1, s.n), line.to};
  return "";
}

// The lines of s[0, end) split at "\r\n".
std::vector<Span> split_lines(Text raw, uint64_t end) {
  std::vector<Span> lines;
  Text head{raw.p, end};
  uint64_t at = 0;
  for (;;) {
    int64_t k = find_left(head, kLineEnd, 2, at);
    if (k < 0) break;
    lines.push_back(Span{at, uint64_t(k)});
    at = uint64_t(k) + 2;
  }
  lines.push_back(Span{at, end});
  return lines;
}

ParsedResponse parse_response(Text raw) {
  ParsedResponse r;
  const void* end = memmem(raw.p, raw.n, "\r\n\r\n", 4);
  if (!end) {
    r.error = "响应中没有标头结束标记";
    return r;
  }
  uint64_t i = uint64_t(static_cast<Bytes>(end) - raw.p);
  r.body = Span{i + 4, raw.n};
  std::vector<Span> lines = split_lines(raw, i);
  if (lines.empty()) {
    r.error = "响应头部为空";
    return r;
  }
  r.error = parse_status_line(raw, lines[0], &r.code, &r.reason);
  if (!r.error.empty()) return r;
  r.headers.resize(lines.size() - 1);
  for (size_t k = 1; k < lines.size(); k++) {
    r.error = parse_header_line(raw, lines[k], &r.headers[k - 1]);
    if (!r.error.empty()) return r;
  }
  r.slots = 4 + slots(r.reason.to - r.reason.from) + slots(r.body.to - r.body.from);
  for (const HeaderSpan& h : r.headers)
    r.slots += 2 + 2 + slots(h.name.to - h.name.from) + slots(h.value.to - h.value.from);
  return r;
}

// The response tuple; the room for r.slots has been made and raw read again after it.
Value build_response(Text raw, const ParsedResponse& r) {
  Value headers = 多态列::kNil;
  for (size_t k = r.headers.size(); k-- > 0;) {
    const HeaderSpan& h = r.headers[k];
    Value name = piece(raw, h.name.from, h.name.to);
    Value value = piece(raw, h.value.from, h.value.to);
    headers = 多态列::cell(zk::tuple({name, value}), headers);
  }
  Value reason = piece(raw, r.reason.from, r.reason.to);
  Value body = piece(raw, r.body.from, r.body.to);
  return zk::tuple({zk::integer(r.code), reason, headers, body});
}

// ---- Requests ----

// Appends the header line of (name, value), or gives the message of the accident.
std::string add_header(std::string& out, Text name, Text value) {
  if (has_line_break(name) || has_line_break(value)) return "标头中不可含有换行符";
  if (std::memchr(name.p, ':', name.n)) return "标头名称中不可含有冒号";
  out.append(reinterpret_cast<const char*>(name.p), name.n);
  out += ": ";
  out.append(reinterpret_cast<const char*>(value.p), value.n);
  out += "\r\n";
  return "";
}

inline bool is_header(Value h) { return zk::has_elements(h, 2); }

enum class Bad { None, List, Header };

// The header lines of a list of headers in list order. A value that is not a list or not a
// header stops the walk with *bad set to it, for the failed-match report.
std::string add_headers(std::string& out, Value list, Value* bad, Bad* what) {
  for (Value l = list; !多态列::is_nil(l); l = 多态列::tail(l)) {
    if (!多态列::is_cell(l)) {
      *bad = l;
      *what = Bad::List;
      return "";
    }
    Value h = 多态列::head(l);
    if (!is_header(h)) {
      *bad = h;
      *what = Bad::Header;
      return "";
    }
    std::string m = add_header(out, text_of(zk::ptr(h)[0]), text_of(zk::ptr(h)[1]));
    if (!m.empty()) return m;
  }
  return "";
}

std::string host_value(Text host, Value port) {
  std::string v(reinterpret_cast<const char*>(host.p), host.n);
  if (port.payload != uint64_t(kDefaultPort)) v += ":" + std::to_string(zk::as_int(port));
  return v;
}

// ---- The connection ----
//
// These run the socket layer's native forms in a loop and wait in between. They allocate nothing
// and never collect, so the values they are given stay valid throughout; the body that calls
// them makes room afterwards for what it builds. Each gives "" on success or the message of the
// accident to raise.

// The readiness wait of c for interest under timeout t, confirmed.
std::string wait_for(Value c, int64_t interest, Value t) {
  int64_t bits;
  int64_t status = zk::socket::wait(c, interest, zk::as_int(t), &bits);
  switch (status) {
    case 0: return bits == 0 ? "网络操作超时" : "";
    case 1: return "等待事件时意外要求再次等待";
    case 2: return "等待事件时连接已经关闭";
    default: return "等待网络事件失败：" + status_text(zk::integer(status));
  }
}

// Waits until the connect under way on c has finished; c stays the caller's.
std::string finish_connect(Value c, Value t) {
  for (;;) {
    std::string m = wait_for(c, 传输控制协议::kWritable, t);
    if (!m.empty()) return m;
    int64_t status = zk::socket::finish_connect(c);
    switch (status) {
      case 0: return "";
      case 1: continue;
      case 2: return "连接建立期间被关闭";
      default: return "完成连接失败：" + status_text(zk::integer(status));
    }
  }
}

// Connects to host : port; the connection in *c, which is closed again on failure.
std::string open_connection(Value host, Value port, Value t, Value* c) {
  int64_t fd;
  int64_t status = zk::socket::start_connect(host, port, &fd);
  *c = zk::integer(fd);
  switch (status) {
    case 0: return "";
    case 1: {
      std::string m = finish_connect(*c, t);
      if (!m.empty()) Zelk_传输控制协议_关闭(*c);
      return m;
    }
    case 2: return "连接建立期间被关闭";
    default: return "开始连接失败：" + status_text(zk::integer(status));
  }
}

// Sends every byte of text.
std::string write_all(Value c, Value text, Value t) {
  uint64_t at = 0;
  for (;;) {
    if (at == zk::str_len(text) || !zk::is_string(text)) return "";
    uint64_t sent;
    int64_t status = zk::socket::write_from(c, text, int64_t(at), &sent);
    switch (status) {
      case 0:
        if (sent == 0) return "写入没有取得进展";
        at += sent;
        break;
      case 1: {
        std::string m = wait_for(c, 传输控制协议::kWritable, t);
        if (!m.empty()) return m;
        break;
      }
      case 2: return "写入期间连接被关闭";
      default: return "写入失败：" + status_text(zk::integer(status));
    }
  }
}

// Bytes gathered outside the heap, in one mapping made once that is large enough for the longest
// string: only the pages written take memory, so the bytes are never copied as they grow. A page
// that the process touches for the first time costs far more than copying into it, so the mapping
// asks for huge pages (a 64 MB response then costs 32 faults, not 16 384), and the first
// kKeptBlock bytes stay for the next response; everything past them goes back to the system
// when the response is done. Where the mapping cannot be had (a limit on address space, strict
// overcommit) or is in use, the block comes from the allocator and goes back whole.
class Gathered {
 public:
  using zk_plain_data = void;  // owns its buffer, outside the heap: native state (ZK_NATIVE)
  Gathered() {
    if (!area_in_use_ && (area_ != nullptr || map_area())) {
      area_in_use_ = in_area_ = true;
      p_ = area_;
      cap_ = kAreaBytes;
    }
  }
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;
  ~Gathered() {
    if (!in_area_) {
      std::free(p_);
      return;
    }
    if (len_ > kKeptBlock) release(area_ + kKeptBlock, len_ - kKeptBlock);
    area_in_use_ = false;
  }

  // Room for n more bytes at the end, or null when the memory cannot be had.
  char* room(uint64_t n) {
    if (cap_ - len_ < n) {
      if (in_area_) return nullptr;
      uint64_t cap = cap_ ? cap_ : 65536;
      while (cap - len_ < n) cap *= 2;
      char* q = static_cast<char*>(std::realloc(p_, cap));
      if (!q) return nullptr;
      p_ = q;
      cap_ = cap;
    }
    return p_ + len_;
  }
  void grew(uint64_t n) { len_ += n; }
  uint64_t size() const { return len_; }
  Text text() const { return Text{reinterpret_cast<Bytes>(p_ ? p_ : ""), len_}; }

 private:
  static constexpr uint64_t kHuge = uint64_t(2) << 20;
  static constexpr uint64_t kKeptBlock = uint64_t(4) << 20;
  static constexpr uint64_t kAreaBytes = (zk::kMaxStringBytes + kHuge - 1) / kHuge * kHuge;

  // Address space only, aligned to the huge page so that all of it can be backed by them.
  static bool map_area() {
    void* m = ::mmap(nullptr, kAreaBytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (m == MAP_FAILED) return false;
    uintptr_t start = (reinterpret_cast<uintptr_t>(m) + kHuge - 1) & ~uintptr_t(kHuge - 1);
    area_ = reinterpret_cast<char*>(start);
#ifdef MADV_HUGEPAGE
    ::madvise(area_, kAreaBytes, MADV_HUGEPAGE);
#endif
    return true;
  }

  // Gives the pages of [p, p + n) back; the range reads as zeros again.
  static void release(char* p, uint64_t n) {
    uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    n = (n + page - 1) / page * page;
#ifdef __linux__
    ::madvise(p, n, MADV_DONTNEED);
#else
    ::mmap(p, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
#endif
  }

  static inline char* area_ = nullptr;
  static inline bool area_in_use_ = false;
  bool in_area_ = false;
  char* p_ = nullptr;
  uint64_t len_ = 0, cap_ = 0;
};

// What the head of a response says of the body that follows it: the length that
// "Content-Length" announces, where the body has one (not the answer to a HEAD, not a 1xx, 204 or
// 304 response, not a body framed by "Transfer-Encoding"). A response whose body may not fit in a
// string is refused once its head is in, and one that ends before the announced length is a
// failure, not a shorter body.
class Framing {
 public:
  explicit Framing(bool head_request) : head_request_(head_request) {}

  // Looks for the end of the head in what has been read: "" or the message of the accident.
  std::string saw(Text all) {
    if (head_end_ > 0 || all.n < 4) return "";
    uint64_t from = scanned_ > 3 ? scanned_ - 3 : 0;
    const void* end = memmem(all.p + from, all.n - from, "\r\n\r\n", 4);
    scanned_ = all.n;
    if (end == nullptr) return "";
    head_end_ = uint64_t(static_cast<Bytes>(end) - all.p) + 4;
    read_head(Text{all.p, head_end_ - 4});
    if (announced_ && length_ > zk::kMaxStringBytes - head_end_) return "读取失败：响应过大，无法放入一个字符串";
    return "";
  }

  // At the end of the connection.
  std::string ended(Text all) const {
    if (!announced_ || head_end_ == 0 || all.n - head_end_ >= length_) return "";
    return "读取失败：响应体不完整，标头声明 " + std::to_string(length_) + " 字节，只收到 " +
           std::to_string(all.n - head_end_) + " 字节";
  }

 private:
  static bool named(Text line, const char* name) {
    uint64_t k = std::strlen(name);
    return line.n > k && line.p[k] == ':' && strncasecmp(reinterpret_cast<const char*>(line.p), name, k) == 0;
  }

  void read_head(Text head) {
    std::vector<Span> lines = split_lines(head, head.n);
    Span first = lines[0];
    // "HTTP/1.1 204 ...": the code after the first space.
    int64_t code = 0;
    const void* sp = std::memchr(head.p + first.from, ' ', first.to - first.from);
    if (sp != nullptr) {
      uint64_t at = uint64_t(static_cast<Bytes>(sp) - head.p) + 1;
      code = leading_integer(head, at, first.to);
    }
    if (head_request_ || (code >= 100 && code < 200) || code == 204 || code == 304) return;
    bool found = false;
    uint64_t length = 0;
    for (size_t i = 1; i < lines.size(); i++) {
      Text line{head.p + lines[i].from, lines[i].to - lines[i].from};
      if (named(line, "Transfer-Encoding")) return;
      if (found || !named(line, "Content-Length")) continue;
      uint64_t k = 15;
      while (k < line.n && (line.p[k] == ' ' || line.p[k] == '\t')) k++;
      uint64_t digits = 0;
      for (; k < line.n && line.p[k] >= '0' && line.p[k] <= '9'; k++, digits++)
        length = length > (UINT64_MAX - 9) / 10 ? UINT64_MAX : length * 10 + uint64_t(line.p[k] - '0');
      while (k < line.n && (line.p[k] == ' ' || line.p[k] == '\t')) k++;
      // A value that is no number says nothing.
      found = digits > 0 && k == line.n;
      if (!found) length = 0;
    }
    announced_ = found;
    length_ = length;
  }

  bool head_request_;
  bool announced_ = false;
  uint64_t head_end_ = 0, scanned_ = 0, length_ = 0;
};

// Reads until the peer closes, 4096 bytes at a time. Each chunk goes straight into the gathered
// block, so the whole costs one copy into the heap at the end, whatever the number of chunks.
// What was read must become one string: once the block holds the longest there can be, a single
// byte more ends the read (the caller frees the block).
std::string read_all(Value c, Value t, Gathered& out, Framing* framing = nullptr) {
  for (;;) {
    uint64_t left = zk::kMaxStringBytes - out.size(), want = left < uint64_t(kReadChunk) ? left : uint64_t(kReadChunk);
    char probe[1];
    char* at = want > 0 ? out.room(want) : probe;
    uint64_t got = 0;
    int64_t status = at ? zk::socket::read_some(c, want > 0 ? want : 1, at, &got) : -ENOMEM;
    switch (status) {
      case 0:
        if (want == 0) return "读取失败：响应过大，无法放入一个字符串";
        out.grew(got);
        if (framing != nullptr) {
          std::string m = framing->saw(out.text());
          if (!m.empty()) return m;
        }
        break;
      case 1: {
        std::string m = wait_for(c, 传输控制协议::kReadable, t);
        if (!m.empty()) return m;
        break;
      }
      case 2: return framing != nullptr ? framing->ended(out.text()) : "";
      default: return "读取失败：" + status_text(zk::integer(status));
    }
  }
}

// ---- Addresses ----

struct Address {
  std::string error;
  Span host{}, target{};
  bool default_target = false;
  int64_t port = kDefaultPort;
};

Address parse_address(Text a) {
  Address r;
  if (!whole_at(a, 0, "http://", 7)) {
    r.error = "目前只支持以 http:// 开头的明文网址";
    return r;
  }
  Text rest{a.p + 7, a.n - 7};
  int64_t slash = find_left(rest, "/", 1);
  uint64_t auth_end = slash < 0 ? rest.n : uint64_t(slash);
  r.default_target = slash < 0;
  r.target = Span{7 + auth_end, a.n};
  if (auth_end == 0) {
    r.error = "网址缺少主机";
    return r;
  }
  Text authority{rest.p, auth_end};
  int64_t colon = find_right(authority, ":", 1);
  r.host = Span{7, 7 + (colon < 0 ? auth_end : uint64_t(colon))};
  if (colon >= 0) {
    r.port = leading_integer(authority, uint64_t(colon) + 1, auth_end);
    if (!(r.port > 0 && r.port < 65536)) r.error = "网址端口超出范围";
  }
  return r;
}

}  // namespace

ZK_CONST(标头, zk::null());
ZK_CONST(网址信息, zk::null());
ZK_CONST(响应, zk::null());

ZK_FN(中止为, 1, 0) {
  ZK_BEGIN
  ZK_TAIL(异常::发生事故, ARG(0));
  ZK_END
}

ZK_FN(含换行吗, 1, 0) {
  ZK_BEGIN
  ZK_RETURN((Value{has_line_break(text_of(ARG(0))), 0}));
  ZK_END
}

ZK_FN(按字符串分隔, 2, 0) {
  ZK_NATIVE(std::vector<Span>, parts);
  ZK_NATIVE(uint64_t, need);
  ZK_BEGIN
  if (zk::str_len(ARG(0)) == 0 || !zk::is_string(ARG(0))) ZK_RAISE("分隔符不可为空");
  {
    Text sep = text_of(ARG(0)), s = text_of(ARG(1));
    uint64_t at = 0;
    for (;;) {
      int64_t k = find_left(s, sep.p, sep.n, at);
      if (k < 0) break;
      parts.push_back(Span{at, uint64_t(k)});
      at = uint64_t(k) + sep.n;
    }
    parts.push_back(Span{at, s.n});
    for (const Span& p : parts) need += 2 + slots(p.to - p.from);
  }
  ZK_GC_ROOM(need);
  {
    Text s = text_of(ARG(1));
    Value l = 多态列::kNil;
    for (size_t k = parts.size(); k-- > 0;) l = 多态列::cell(piece(s, parts[k].from, parts[k].to), l);
    ZK_RETURN(l);
  }
  ZK_END
}

ZK_FN(去除开头空白, 1, 0) {
  ZK_NATIVE(uint64_t, from);
  ZK_BEGIN
  from = skip_blanks(text_of(ARG(0)), 0, text_of(ARG(0)).n);
  if (from == 0) ZK_RETURN(ARG(0));
  ZK_GC_ROOM(slots(text_of(ARG(0)).n - from));
  ZK_RETURN(piece(text_of(ARG(0)), from, text_of(ARG(0)).n));
  ZK_END
}

ZK_FN(解析标头行, 1, 0) {
  ZK_NATIVE(HeaderSpan, h);
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  m = parse_header_line(text_of(ARG(0)), Span{0, text_of(ARG(0)).n}, &h);
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_GC_ROOM(2 + slots(h.name.to - h.name.from) + slots(h.value.to - h.value.from));
  {
    Text s = text_of(ARG(0));
    Value name = piece(s, h.name.from, h.name.to);
    ZK_RETURN(zk::tuple({name, piece(s, h.value.from, h.value.to)}));
  }
  ZK_END
}

// Head first; the first bad line raises, and nothing is built before every line has passed.
ZK_FN(解析标头行们, 1, 0) {
  ZK_NATIVE(std::vector<HeaderSpan>, spans);
  ZK_NATIVE(uint64_t, need);
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  for (Value l = ARG(0); !多态列::is_nil(l); l = 多态列::tail(l)) {
    if (!多态列::is_cell(l)) ZK_MATCH_FAIL(l, "解析标头行们 列");
    Text s = text_of(多态列::head(l));
    HeaderSpan h;
    m = parse_header_line(s, Span{0, s.n}, &h);
    if (!m.empty()) break;
    spans.push_back(h);
    need += 4 + slots(h.name.to - h.name.from) + slots(h.value.to - h.value.from);
  }
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_GC_ROOM(need + 2 * spans.size());
  {
    // The list is walked again to take each line's bytes; its cells are built from the end.
    std::vector<Value> made;
    size_t k = 0;
    for (Value l = ARG(0); !多态列::is_nil(l); l = 多态列::tail(l), k++) {
      Text s = text_of(多态列::head(l));
      Value name = piece(s, spans[k].name.from, spans[k].name.to);
      made.push_back(zk::tuple({name, piece(s, spans[k].value.from, spans[k].value.to)}));
    }
    Value r = 多态列::kNil;
    for (size_t j = made.size(); j-- > 0;) r = 多态列::cell(made[j], r);
    ZK_RETURN(r);
  }
  ZK_END
}

ZK_FN(解析状态行, 1, 0) {
  ZK_NATIVE(int64_t, code);
  ZK_NATIVE(Span, reason);
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  m = parse_status_line(text_of(ARG(0)), Span{0, text_of(ARG(0)).n}, &code, &reason);
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_GC_ROOM(2 + slots(reason.to - reason.from));
  {
    Text s = text_of(ARG(0));
    Value r = piece(s, reason.from, reason.to);
    ZK_RETURN(zk::tuple({zk::integer(code), r}));
  }
  ZK_END
}

ZK_FN(解析响应, 1, 0) {
  ZK_NATIVE(ParsedResponse, r);
  ZK_BEGIN
  r = parse_response(text_of(ARG(0)));
  if (!r.error.empty()) ZK_RAISE_TEXT(r.error);
  ZK_GC_ROOM(r.slots);
  ZK_RETURN(build_response(text_of(ARG(0)), r));
  ZK_END
}

ZK_FN(编制标头, 1, 0) {
  ZK_NATIVE(std::string, line);
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  if (!is_header(ARG(0))) ZK_MATCH_FAIL(ARG(0), "编制标头 (名称, 值)");
  m = add_header(line, text_of(zk::ptr(ARG(0))[0]), text_of(zk::ptr(ARG(0))[1]));
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_GC_ROOM(slots(line.size()));
  ZK_RETURN(Zelk_创建堆字节串(line.data(), line.size()));
  ZK_END
}

ZK_FN(编制标头们, 1, 0) {
  ZK_NATIVE(std::string, lines);
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  {
    Value bad = zk::null();
    Bad what = Bad::None;
    m = add_headers(lines, ARG(0), &bad, &what);
    if (m.empty() && what == Bad::List) ZK_MATCH_FAIL(bad, "编制标头们 列");
    if (m.empty() && what == Bad::Header) ZK_MATCH_FAIL(bad, "编制标头 (名称, 值)");
  }
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_GC_ROOM(slots(lines.size()));
  ZK_RETURN(Zelk_创建堆字节串(lines.data(), lines.size()));
  ZK_END
}

ZK_FN(主机标头值, 2, 0) {
  ZK_NATIVE(std::string, v);
  ZK_BEGIN
  v = host_value(text_of(ARG(0)), ARG(1));
  ZK_GC_ROOM(slots(v.size()));
  ZK_RETURN(Zelk_创建堆字节串(v.data(), v.size()));
  ZK_END
}

// method host port target headers body
ZK_FN(编制请求, 6, 0) {
  ZK_NATIVE(std::string, r);
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  if (has_line_break(text_of(ARG(0))) || has_line_break(text_of(ARG(1))))
    ZK_RAISE("请求方法和主机中不可含有换行符");
  if (has_line_break(text_of(ARG(3)))) ZK_RAISE("请求目标中不可含有换行符");
  {
    Text method = text_of(ARG(0)), target = text_of(ARG(3)), body = text_of(ARG(5));
    r.assign(reinterpret_cast<const char*>(method.p), method.n);
    r += " ";
    r.append(reinterpret_cast<const char*>(target.p), target.n);
    r += " HTTP/1.1\r\n";
    std::string host = host_value(text_of(ARG(1)), ARG(2)), length = std::to_string(body.n);
    add_header(r, text_of(ZK_S("Host")), text_of(host));
    add_header(r, text_of(ZK_S("Connection")), text_of(ZK_S("close")));
    add_header(r, text_of(ZK_S("Content-Length")), text_of(length));
    Value bad = zk::null();
    Bad what = Bad::None;
    m = add_headers(r, ARG(4), &bad, &what);
    if (m.empty() && what == Bad::List) ZK_MATCH_FAIL(bad, "编制标头们 列");
    if (m.empty() && what == Bad::Header) ZK_MATCH_FAIL(bad, "编制标头 (名称, 值)");
    r += "\r\n";
    r.append(reinterpret_cast<const char*>(body.p), body.n);
  }
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_GC_ROOM(slots(r.size()));
  ZK_RETURN(Zelk_创建堆字节串(r.data(), r.size()));
  ZK_END
}

ZK_FN(确认有事件, 1, 0) {
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  {
    Value r = ARG(0);
    if (传输控制协议::is_success(r)) {
      if (传输控制协议::field(r).payload == 0) ZK_RAISE("网络操作超时");
      ZK_RETURN(zk::null());
    }
    if (传输控制协议::is_wait(r)) ZK_RAISE("等待事件时意外要求再次等待");
    if (传输控制协议::is_closed(r)) ZK_RAISE("等待事件时连接已经关闭");
    if (!传输控制协议::is_failed(r)) ZK_MATCH_FAIL(r, "确认有事件 操作结果");
    m = "等待网络事件失败：" + status_text(传输控制协议::field(r));
  }
  ZK_RAISE_TEXT(m);
  ZK_END
}

// The connection stays the caller's, also when the wait fails.
ZK_FN(等待连接完成, 2, 0) {
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  m = finish_connect(ARG(0), ARG(1));
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_RETURN(ARG(0));
  ZK_END
}

// TMP(0): the connection. One that fails while under way is closed before the accident.
ZK_FN(建立连接, 3, 1) {
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  m = open_connection(ARG(0), ARG(1), ARG(2), &TMP(0));
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_RETURN(TMP(0));
  ZK_END
}

ZK_FN(写完整, 3, 0) {
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  m = write_all(ARG(0), ARG(1), ARG(2));
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_RETURN(zk::null());
  ZK_END
}

ZK_FN(读取完整, 2, 0) {
  ZK_NATIVE(Gathered, all);
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  m = read_all(ARG(0), ARG(1), all);
  if (!m.empty()) ZK_RAISE_TEXT(m);
  ZK_GC_ROOM(slots(all.text().n));
  ZK_RETURN(piece(all.text(), 0, all.text().n));
  ZK_END
}

// method host port target headers body timeout. The request is built, and every request error
// raised, before any connection is made; from then on every way out closes the connection. The
// response is parsed from the bytes as they were read, without a string of the whole of them.
ZK_FN(发送请求, 7, 1) {
  ZK_TEMPS(连接);
  ZK_NATIVE(Gathered, raw);
  ZK_NATIVE(ParsedResponse, r);
  ZK_NATIVE(std::string, m);
  ZK_BEGIN
  ZK_CALL(编制请求, ARG(0), ARG(1), ARG(2), ARG(3), ARG(4), ARG(5));
  m = open_connection(ARG(1), ARG(2), ARG(6), &TMP(连接));
  if (!m.empty()) ZK_RAISE_TEXT(m);
  m = write_all(TMP(连接), RESULT, ARG(6));
  if (m.empty()) {
    Text method = text_of(ARG(0));
    Framing framing(method.n == 4 && std::memcmp(method.p, "HEAD", 4) == 0);
    m = read_all(TMP(连接), ARG(6), raw, &framing);
  }
  // The close's pair is the one allocation before the next make-room.
  Zelk_传输控制协议_关闭(TMP(连接));
  if (!m.empty()) ZK_RAISE_TEXT(m);
  r = parse_response(raw.text());
  if (!r.error.empty()) ZK_RAISE_TEXT(r.error);
  ZK_GC_ROOM(r.slots);
  ZK_RETURN(build_response(raw.text(), r));
  ZK_END
}

ZK_FN(解析明文网址, 1, 0) {
  ZK_NATIVE(Address, a);
  ZK_BEGIN
  a = parse_address(text_of(ARG(0)));
  if (!a.error.empty()) ZK_RAISE_TEXT(a.error);
  ZK_GC_ROOM(3 + slots(a.host.to - a.host.from) + slots(a.target.to - a.target.from));
  {
    Text s = text_of(ARG(0));
    Value host = piece(s, a.host.from, a.host.to);
    Value target = a.default_target ? ZK_S("/") : piece(s, a.target.from, a.target.to);
    ZK_RETURN(zk::tuple({host, zk::integer(a.port), target}));
  }
  ZK_END
}

// method address headers body timeout
ZK_FN(请求网址, 5, 0) {
  ZK_BEGIN
  ZK_CALL(解析明文网址, ARG(1));
  {
    Value* u = zk::ptr(RESULT);
    ZK_TAIL(发送请求, ARG(0), u[0], u[1], u[2], ARG(2), ARG(3), ARG(4));
  }
  ZK_END
}

ZK_FN(获取, 1, 0) {
  ZK_BEGIN
  ZK_TAIL(请求网址, ZK_S("GET"), ARG(0), 多态列::kNil, ZK_S(""), zk::integer(kDefaultTimeout));
  ZK_END
}

ZK_FN(提交, 2, 0) {
  ZK_BEGIN
  ZK_TAIL(请求网址, ZK_S("POST"), ARG(0), 多态列::kNil, ARG(1), zk::integer(kDefaultTimeout));
  ZK_END
}

}  // namespace 超文本传输协议
