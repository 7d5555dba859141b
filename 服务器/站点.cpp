#include "服务器/站点.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 410: return "Gone";
    case 414: return "URI Too Long";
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

}  // namespace site
