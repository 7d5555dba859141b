#include "服务器/站点.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace site {

namespace {

bool is_tchar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || strchr("!#$%&'*+-.^_`|~", c);
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!c || !is_tchar(c)) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
    if (n == 0 || i + n >= s.size()) return false;
    uint32_t cp = c & (0x3F >> n);
    for (size_t k = 1; k <= n; k++) {
      unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// The percent-decoded path, or false for a bad escape, a NUL or bytes that are not UTF-8.
bool decode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size() || hex(in[i + 1]) < 0 || hex(in[i + 2]) < 0) return false;
    out += char(hex(in[i + 1]) * 16 + hex(in[i + 2]));
    i += 2;
  }
  return out.find('\0') == std::string::npos && valid_utf8(out);
}

// A path or URL for a Location header: bytes outside printable ASCII, and the space, escaped.
std::string encode(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F || c == '"') {
      r += '%';
      r += digits[c >> 4];
      r += digits[c & 15];
    } else {
      r += char(c);
    }
  }
  return r;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 304: return "Not Modified";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 410: return "Gone";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

std::string_view extension(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

const char* content_type(std::string_view path) {
  static const std::pair<const char*, const char*> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"svg", "image/svg+xml; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
  };
  std::string_view ext = extension(path);
  for (auto& [e, t] : types)
    if (iequal(ext, e)) return t;
  return "application/octet-stream";
}

// One descriptor kept in reserve: a request that finds every descriptor taken (the clients have
// used them all) closes it to read its file, then takes it back.
int spare = -1;

int open_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare >= 0) {
    close(spare);
    spare = -1;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  return fd;
}

void close_file(int fd) {
  close(fd);
  if (spare < 0) spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool read_whole(const std::string& path, std::string& out) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && read_file(path, out);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> v;
  while (!text.empty()) {
    size_t e = text.find('\n');
    v.push_back(text.substr(0, e));
    if (e == std::string_view::npos) break;
    text.remove_prefix(e + 1);
  }
  return v;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> v;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') j++;
    if (j > i) v.push_back(line.substr(i, j - i));
    i = j;
  }
  return v;
}

void load_redirects(const std::string& text, Site& s) {
  for (std::string_view line : lines_of(text)) {
    std::vector<std::string_view> w = words(line);
    if (w.empty() || w[0][0] == '#' || w.size() < 2 || w.size() > 3) continue;
    Redirect r;
    r.status = 301;
    if (w.size() == 3) {
      char* end;
      std::string code(w[2]);
      long v = strtol(code.c_str(), &end, 10);
      if (*end || v < 200 || v > 599) continue;
      r.status = int(v);
    }
    if (!decode(w[0], r.from) || !decode(w[1], r.to)) continue;
    s.redirects.push_back(std::move(r));
  }
}

void load_headers(const std::string& text, Site& s) {
  HeaderRule* rule = nullptr;
  for (std::string_view line : lines_of(text)) {
    std::string_view t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (line[0] != ' ' && line[0] != '\t') {
      HeaderRule r;
      r.prefix = t.back() == '*';
      if (r.prefix) t.remove_suffix(1);
      rule = nullptr;
      if (!decode(t, r.path)) continue;
      s.rules.push_back(std::move(r));
      rule = &s.rules.back();
      continue;
    }
    size_t colon = t.find(':');
    if (!rule || colon == std::string_view::npos || !is_token(t.substr(0, colon))) continue;
    rule->headers.push_back({std::string(t.substr(0, colon)), std::string(trim(t.substr(colon + 1)))});
  }
}

int64_t modified_ns(const struct stat& st) {
#ifdef __APPLE__
  const timespec& t = st.st_mtimespec;
#else
  const timespec& t = st.st_mtim;
#endif
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool inside(const Site& s, const std::string& real) {
  return real == s.root || (real.size() > s.root.size() && real.compare(0, s.root.size(), s.root) == 0 &&
                            real[s.root.size()] == '/');
}

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  File file;  // the body, when a file is (body is then empty)
};

Answer finish(Response r, bool head_only, bool body_sent) {
  Answer a;
  a.status = r.status;
  a.body_sent = body_sent;
  a.bytes = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  for (auto& [k, v] : r.headers) a.bytes += k + ": " + v + "\r\n";
  size_t length = r.file.path.empty() ? r.body.size() : r.file.size;
  a.bytes += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  if (!head_only) {
    a.bytes += r.body;
    a.file = std::move(r.file);
  }
  return a;
}

Response page(int status) {
  Response r;
  r.status = status;
  std::string title = std::to_string(status) + " " + reason(status);
  r.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
  r.body = "<!DOCTYPE html>\n<html lang=\"zh\">\n<head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body><h1>" + title + "</h1></body>\n</html>\n";
  return r;
}

void add_rules(const Site& s, const std::string& path, Response& r) {
  for (const HeaderRule& rule : s.rules) {
    bool match = rule.prefix ? path.compare(0, rule.path.size(), rule.path) == 0 : path == rule.path;
    if (match)
      for (auto& h : rule.headers) r.headers.push_back(h);
  }
}

Response moved(int status, const std::string& location) {
  Response r = page(status);
  r.headers.push_back({"Location", encode(location)});
  return r;
}

// What is missing: the site's own 404.html when it has one.
Response missing(const Site& s) {
  Response r = page(404);
  std::string body;
  if (read_whole(s.root + "/404.html", body)) r.body = std::move(body);
  return r;
}

// The response for the decoded path of a GET or HEAD; the file is read by the caller.
Response serve(const Site& s, const std::string& path, const std::string& query, int status) {
  for (const char* hidden : {"/_redirects", "/_headers"})
    if (path == hidden) return missing(s);
  char real[PATH_MAX];
  std::string full = s.root + path;
  if (!realpath(full.c_str(), real)) return errno == EACCES ? page(403) : missing(s);
  std::string file = real;
  if (!inside(s, file)) return page(403);
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return missing(s);
  std::string named = path;
  if (S_ISDIR(st.st_mode)) {
    if (path.back() != '/') return moved(301, path + "/" + (query.empty() ? "" : "?" + query));
    named = path + "index.html";
    if (!realpath((file + "/index.html").c_str(), real)) return missing(s);
    file = real;
    if (!inside(s, file)) return page(403);
    if (stat(file.c_str(), &st) != 0) return missing(s);
  }
  if (!S_ISREG(st.st_mode)) return missing(s);
  Response r;
  r.status = status;
  r.headers.push_back({"Content-Type", content_type(named)});
  r.file = File{file, uint64_t(st.st_size), uint64_t(st.st_ino), uint64_t(st.st_dev), modified_ns(st)};
  return r;
}

}  // namespace

bool read_file(const std::string& path, std::string& out) {
  int fd = open_file(path);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    out.resize(got);
  }
  close_file(fd);
  return ok;
}

int open_body(const File& f) {
  int fd = open_file(f.path);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_ino) != f.inode || uint64_t(st.st_size) != f.size) {
    close_file(fd);
    return -1;
  }
  return fd;
}

void close_body(int fd) { close_file(fd); }

bool load(const std::string& dir, Site& s, std::string& error) {
  char real[PATH_MAX];
  struct stat st;
  if (!realpath(dir.c_str(), real) || stat(real, &st) != 0) {
    error = dir + "：" + strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir + "：不是目录";
    return false;
  }
  s = Site{};
  s.root = real;
  if (s.root == "/") s.root.clear();
  std::string text;
  if (read_whole(s.root + "/_redirects", text)) load_redirects(text, s);
  if (read_whole(s.root + "/_headers", text)) load_headers(text, s);
  if (spare < 0) spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return true;
}

long head_length(std::string_view in) {
  constexpr size_t npos = std::string_view::npos;
  size_t crlf = in.find("\r\n\r\n"), lf = in.find("\n\n");
  size_t end = std::min(crlf == npos ? npos : crlf + 4, lf == npos ? npos : lf + 2);
  // A target already too long is refused without waiting for the rest.
  std::string_view line = in.substr(0, std::min(in.find('\n'), end));
  size_t sp = line.find(' ');
  if (sp != npos) {
    size_t sp2 = line.find(' ', sp + 1);
    if ((sp2 == npos ? line.size() : sp2) - sp - 1 > kMaxTarget) return -414;
  }
  if (end != npos) return end <= kMaxHead ? long(end) : -431;
  return in.size() >= kMaxHead ? -431 : 0;
}

Answer refusal(int status) { return finish(page(status), false, true); }

Answer answer(const Site& s, std::string_view head) {
  std::vector<std::string_view> lines = lines_of(head);
  for (std::string_view& l : lines)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  // The request line: method, target and version, one space apart.
  std::string_view line = lines.empty() ? std::string_view() : lines[0];
  size_t sp = line.find(' '), sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return finish(page(400), false, false);
  std::string_view method = line.substr(0, sp), target = line.substr(sp + 1, sp2 - sp - 1),
                   version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty()) return finish(page(400), false, false);
  if (target.size() > kMaxTarget) return finish(page(414), false, true);
  if (head.size() > kMaxHead) return finish(page(431), false, true);
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !isdigit((unsigned char)version[5]) ||
      version[6] != '.' || !isdigit((unsigned char)version[7]))
    return finish(page(400), false, false);
  if (version[5] != '1') return finish(page(505), false, false);
  // The header fields: a body is recognised only to be left unread.
  bool host = false, body = false;
  for (size_t i = 1; i < lines.size(); i++) {
    std::string_view l = lines[i];
    if (l.empty()) continue;
    size_t colon = l.find(':');
    if (colon == std::string_view::npos || !is_token(l.substr(0, colon))) return finish(page(400), false, true);
    std::string_view name = l.substr(0, colon), value = trim(l.substr(colon + 1));
    if (iequal(name, "Host")) host = true;
    if (iequal(name, "Transfer-Encoding") || (iequal(name, "Content-Length") && value != "0")) body = true;
  }
  if (version == "HTTP/1.1" && !host) return finish(page(400), false, body);
  bool head_only = method == "HEAD";
  if (method != "GET" && !head_only) {
    Response r = page(405);
    r.headers.push_back({"Allow", "GET, HEAD"});
    return finish(r, false, body);
  }
  // The target: origin form, or absolute form whose path is taken.
  if (target[0] != '/') {
    size_t scheme = target.find("://");
    size_t slash = scheme == std::string_view::npos ? scheme : target.find('/', scheme + 3);
    if (scheme == std::string_view::npos || !(iequal(target.substr(0, scheme), "http")))
      return finish(page(400), head_only, body);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  size_t q = target.find('?');
  std::string query(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
  std::string path;
  if (!decode(target.substr(0, q), path)) return finish(page(400), head_only, body);
  for (size_t i = 0; i < path.size();) {
    size_t e = path.find('/', i);
    if (e == std::string::npos) e = path.size();
    if (path.compare(i, e - i, "..") == 0 && e - i == 2) return finish(page(400), head_only, body);
    i = e + 1;
  }
  Response r;
  const Redirect* rule = nullptr;
  for (const Redirect& d : s.redirects)
    if (d.from == path) {
      rule = &d;
      break;
    }
  if (rule && rule->status >= 300 && rule->status < 400)
    r = moved(rule->status, rule->to);
  else if (rule && rule->to[0] == '/')
    r = serve(s, rule->to, query, rule->status);
  else
    r = serve(s, path, query, 200);
  add_rules(s, path, r);
  return finish(std::move(r), head_only, body);
}

namespace {

// What respond reads from a head besides what answer routes on.
struct Request {
  std::string_view method, target, version;
  bool close = false, keep = false;  // Connection: close, Connection: keep-alive
  bool body = false;                 // a body is announced
  std::string_view range, if_range, if_none_match, if_modified_since;
};

// 0, or 400 for a head a strict reader refuses: a smuggled or ambiguous request must not be
// answered as if it meant one thing. The request line itself is answer's to judge.
int read_request(std::string_view head, Request& r) {
  std::vector<std::string_view> lines = lines_of(head);
  if (lines.empty()) return 400;
  for (std::string_view& l : lines)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  std::string_view line = lines[0];
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7F) return 400;  // a CR, a NUL, a tab or another control in the request line
  size_t sp = line.find(' '), sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
  r.method = line.substr(0, sp);
  if (sp2 != std::string_view::npos) {
    r.target = line.substr(sp + 1, sp2 - sp - 1);
    r.version = line.substr(sp2 + 1);
  }
  int hosts = 0, lengths = 0;
  bool chunked = false;
  for (size_t i = 1; i < lines.size(); i++) {
    std::string_view l = lines[i];
    if (l.empty()) continue;
    if (l.find('\r') != std::string_view::npos || l.find('\0') != std::string_view::npos) return 400;
    if (l[0] == ' ' || l[0] == '\t') return 400;  // a folded line
    size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;  // answer refuses it
    std::string_view name = l.substr(0, colon), value = trim(l.substr(colon + 1));
    if (iequal(name, "Host")) {
      hosts++;
    } else if (iequal(name, "Content-Length")) {
      lengths++;
      if (value.empty() || value.size() > 18) return 400;
      for (char c : value)
        if (c < '0' || c > '9') return 400;
      if (value.find_first_not_of('0') != std::string_view::npos) r.body = true;
    } else if (iequal(name, "Transfer-Encoding")) {
      chunked = true;
      r.body = true;
    } else if (iequal(name, "Connection")) {
      while (!value.empty()) {
        size_t comma = value.find(',');
        std::string_view token = trim(value.substr(0, comma));
        if (iequal(token, "close")) r.close = true;
        if (iequal(token, "keep-alive")) r.keep = true;
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      }
    } else if (iequal(name, "Range")) {
      r.range = value;
    } else if (iequal(name, "If-Range")) {
      r.if_range = value;
    } else if (iequal(name, "If-None-Match")) {
      r.if_none_match = value;
    } else if (iequal(name, "If-Modified-Since")) {
      r.if_modified_since = value;
    }
  }
  if (hosts > 1 || lengths > 1 || (chunked && lengths) || (chunked && r.version == "HTTP/1.0")) return 400;
  return 0;
}

// A response as lines: its status line, its fields, and the rest after the blank line.
struct Parts {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
};

Parts split(const std::string& bytes) {
  Parts p;
  size_t end = bytes.find("\r\n\r\n");
  std::string_view head(bytes.data(), end == std::string::npos ? bytes.size() : end);
  if (end != std::string::npos) p.body = bytes.substr(end + 4);
  bool first = true;
  for (std::string_view l : lines_of(head)) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (first) {
      p.status_line = l;
      first = false;
      continue;
    }
    size_t colon = l.find(':');
    p.fields.push_back({std::string(l.substr(0, colon)), std::string(trim(l.substr(colon + 1)))});
  }
  return p;
}

std::string join(const Parts& p) {
  std::string b = p.status_line + "\r\n";
  for (auto& [k, v] : p.fields) b += k + ": " + v + "\r\n";
  return b + "\r\n" + p.body;
}

void drop(Parts& p, std::string_view name) {
  std::erase_if(p.fields, [&](auto& f) { return iequal(f.first, name); });
}

void set_status(Parts& p, Answer& a, int status) {
  a.status = status;
  p.status_line = "HTTP/1.1 " + std::to_string(status) + " " + reason(status);
}

std::string etag_of(const File& f) {
  char b[48], *e = b;
  *e++ = '"';
  e = std::to_chars(e, b + sizeof b, f.size, 16).ptr;
  *e++ = '-';
  e = std::to_chars(e, b + sizeof b, uint64_t(f.modified_ns), 16).ptr;
  *e++ = '"';
  return std::string(b, e);
}

// Whether a list of entity tags (or "*") names tag, compared weakly (a W/ prefix does not count).
bool names_tag(std::string_view list, std::string_view tag) {
  if (trim(list) == "*") return true;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view t = trim(list.substr(0, comma));
    if (t.substr(0, 2) == "W/") t.remove_prefix(2);
    if (t == tag) return true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

// The one range "bytes=a-b", "bytes=a-" or "bytes=-n" of a body of size bytes: 1 with [from, end)
// set, 0 to send the whole body (no range, one this server does not serve, or several), -1 when
// it cannot be satisfied.
int range_of(std::string_view spec, uint64_t size, uint64_t& from, uint64_t& end) {
  if (spec.substr(0, 6) != "bytes=") return 0;
  spec = trim(spec.substr(6));
  if (spec.find(',') != std::string_view::npos) return 0;
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return 0;
  auto number = [](std::string_view t, uint64_t& v) {
    if (t.empty() || t.size() > 18) return false;
    v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + uint64_t(c - '0');
    }
    return true;
  };
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  uint64_t x, y;
  if (a.empty()) {
    if (!number(b, y)) return 0;
    if (y == 0 || size == 0) return -1;
    from = y >= size ? 0 : size - y;
    end = size;
    return 1;
  }
  if (!number(a, x)) return 0;
  if (!b.empty() && (!number(b, y) || y < x)) return 0;
  if (x >= size) return -1;
  from = x;
  end = b.empty() || y >= size ? size : y + 1;
  return 1;
}

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string http_date(int64_t t) {
  // Every answer carries the date of now and a file's its modification time: each made once.
  struct Made {
    int64_t t = INT64_MIN;
    std::string text;
  };
  static thread_local Made made[8];
  Made& m = made[uint64_t(t) % 8];
  if (m.t == t) return m.text;
  m.t = t;
  time_t tt = time_t(t);
  struct tm g;
  gmtime_r(&tt, &g);
  char b[40];
  snprintf(b, sizeof b, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[g.tm_wday], g.tm_mday, kMonths[g.tm_mon],
           g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
  m.text = b;
  return m.text;
}

int64_t parse_http_date(std::string_view s) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (s.size() != 29 || s.substr(3, 2) != ", " || s.substr(25) != " GMT" || s[7] != ' ' || s[11] != ' ' ||
      s[16] != ' ' || s[19] != ':' || s[22] != ':')
    return -1;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; i++) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  int month = -1;
  for (int m = 0; m < 12; m++)
    if (s.substr(8, 3) == kMonths[m]) month = m;
  int day = num(5, 2), year = num(12, 4), h = num(17, 2), mi = num(20, 2), sec = num(23, 2);
  if (month < 0 || day < 1 || day > 31 || year < 1970 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60)
    return -1;
  // Days from the civil date (proleptic Gregorian).
  int y = year - (month < 2);
  int64_t era = y / 400, yoe = y - era * 400, mp = (month + 10) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + h * 3600 + mi * 60 + sec;
}

Answer respond(const Site& s, std::string_view received, long n, int64_t now) {
  Request r;
  Answer a;
  if (n < 0) {
    // Refused before its end: the method, if it came, still decides whether a body is sent.
    size_t sp = received.find(' ');
    r.method = sp == std::string_view::npos ? std::string_view() : received.substr(0, sp);
    size_t sp2 = sp == std::string_view::npos ? sp : received.find(' ', sp + 1);
    if (sp != std::string_view::npos)
      r.target = received.substr(sp + 1, std::min(sp2, received.find('\r', sp + 1)) - sp - 1);
    a = refusal(int(-n));
  } else {
    std::string_view head = received.substr(0, size_t(n));
    if (read_request(head, r)) {
      a = finish(page(400), false, true);
    } else if (r.method == "HEAD") {
      // Answered as the GET it stands for, so that both carry the same fields; the body goes below.
      std::string get = "GET" + std::string(head.substr(4));
      a = answer(s, get);
    } else {
      a = answer(s, head);
    }
  }
  a.length = a.file.size;
  a.method = r.method.substr(0, 16);
  a.target = r.target.substr(0, 1024);
  Parts p = split(a.bytes);
  // Validators and conditions belong to what a file answers whole.
  if (a.status == 200 && !a.file.path.empty() && !a.body_sent) {
    std::string tag = etag_of(a.file);
    int64_t modified = a.file.modified_ns / 1000000000;
    // The validators and ranges are the server's, whatever the site's rules add.
    for (const char* own : {"ETag", "Last-Modified", "Accept-Ranges", "Content-Range"}) drop(p, own);
    p.fields.push_back({"ETag", tag});
    p.fields.push_back({"Last-Modified", http_date(modified)});
    p.fields.push_back({"Accept-Ranges", "bytes"});
    bool unchanged = !r.if_none_match.empty() ? names_tag(r.if_none_match, tag)
                     : !r.if_modified_since.empty()
                         ? [&] {
                             int64_t since = parse_http_date(r.if_modified_since);
                             return since >= 0 && modified <= since;
                           }()
                         : false;
    if (unchanged) {
      set_status(p, a, 304);
      drop(p, "Content-Length");
      a.file = File{};
      a.length = 0;
    } else if (!r.range.empty()) {
      // If-Range: the range is for this version only; any other gets the whole body.
      bool current = r.if_range.empty() || r.if_range == tag ||
                     (r.if_range[0] != '"' && r.if_range.substr(0, 2) != "W/" && parse_http_date(r.if_range) == modified);
      uint64_t from = 0, end = 0;
      int k = current ? range_of(r.range, a.file.size, from, end) : 0;
      if (k != 0) drop(p, "Content-Length");
      if (k > 0) {
        set_status(p, a, 206);
        p.fields.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(end - 1) + "/" +
                                                 std::to_string(a.file.size)});
        p.fields.push_back({"Content-Length", std::to_string(end - from)});
        a.from = from;
        a.length = end - from;
      } else if (k < 0) {
        Response e = page(416);
        set_status(p, a, 416);
        drop(p, "Content-Type");
        p.fields.push_back({"Content-Type", "text/html; charset=utf-8"});
        p.fields.push_back({"Content-Range", "bytes */" + std::to_string(a.file.size)});
        p.fields.push_back({"Content-Length", std::to_string(e.body.size())});
        p.body = e.body;
        a.file = File{};
        a.length = 0;
      }
    }
  }
  // Another request may follow on the connection when this one's end is known and it asked for
  // it (HTTP/1.1 unless it said close, HTTP/1.0 only when it said keep-alive).
  bool framed = n > 0 && !a.body_sent && a.status != 400 && a.status != 505;
  a.keep_alive = framed && !r.close && (r.version == "HTTP/1.1" || (r.version == "HTTP/1.0" && r.keep));
  drop(p, "Connection");
  drop(p, "Date");
  p.fields.insert(p.fields.begin(), {"Date", http_date(now)});
  p.fields.push_back({"Connection", a.keep_alive ? "keep-alive" : "close"});
  if (r.method == "HEAD") {
    p.body.clear();
    a.file = File{};
    a.length = 0;
  }
  a.bytes = join(p);
  return a;
}

}  // namespace site
