/*
 * Turns the raw head of an HTTP request into the bytes of an answer, plus the file to send after
 * them, for one folder of static files. At start-up, parse_arguments and open_site settle the
 * folder and its options, and load fills a Site and reads its rule files; refresh rereads those
 * that changed. For a request, head_length finds the end of the head and respond takes its result:
 * respond checks the head, has answer route it through redirect rules, page lookup and header
 * rules, then applies conditions, ranges and connection fields. The Site is read-only while
 * answering, and open_file and close_file share one spare descriptor. load must come before
 * refresh, answer and respond, since they depend on the root it stores.
 */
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
#include <nlohmann/json.hpp>
#include <tuple>

namespace site {

namespace {

// Holds for the characters HTTP allows in a method or header name. strchr also finds the zero that
// ends its list, so a NUL byte passes here and the caller has to rule it out.
bool is_tchar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || strchr("!#$%&'*+-.^_`|~", c);
}

// An empty name is no token; the loop tests for NUL before is_tchar because is_tchar would let it
// through.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!c || !is_tchar(c)) return false;
  return true;
}

// The result is a view into the same storage, so it lives no longer than the text given. A
// carriage return is taken off the back alone, where a CRLF line leaves one.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Compares ASCII names without case. The casts matter: tolower is undefined for a negative char,
// which bytes above 0x7F can be.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

bool ends_with(std::string_view s, std::string_view end) {
  // The length test comes first because the subtraction after it would wrap around for a text
  // shorter than its ending.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Gives -1 for anything but a hex digit, which decode tests before it combines two digits.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes "%" and two upper-case digits, so byte 0xE7 becomes "%E7". The case counts: from_files
// compares paths in this spelling with the one requested, and a served page asked for with "%e7"
// is redirected to "%E7".
void escape(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

// Walks one character at a time and refuses stray or missing continuation bytes, overlong forms,
// surrogates and values above 0x10FFFF.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    // n is the number of continuation bytes the lead byte promises; 0 means a lone continuation
    // byte or a byte that cannot start a character.
    size_t n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
    // The last continuation byte sits at i + n, so that index must still lie inside the text
    // before the loop below reads it.
    if (n == 0 || i + n >= s.size()) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3. For
    // E4 B8 AD, cp goes from 4 to 0x138 to 0x4E2D.
    uint32_t cp = c & (0x3F >> n);
    for (size_t k = 1; k <= n; k++) {
      unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // The smallest value that needs each length. C0 AF would decode to 0x2F, a slash, but lies
    // below 0x80 and is refused, so a character has one accepted encoding.
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// The percent-decoded path, all or nothing: false for a malformed escape or bytes that are not
// UTF-8, and the host then looks the path up as it was sent.
bool decode(std::string_view in, std::string& out) {
  // On failure out may hold a part of the path already, so the caller must replace it, as
  // from_files does.
  out.clear();
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must exist and be hex: "%4" at the end fails, as does "%zz".
    if (i + 2 >= in.size() || hex(in[i + 1]) < 0 || hex(in[i + 2]) < 0) return false;
    // "%2F" gives 2 * 16 + 15 = 47, a slash, which from here on separates folders like one sent
    // plainly.
    out += char(hex(in[i + 1]) * 16 + hex(in[i + 2]));
    i += 2;
  }
  // The check waits for the whole text because one character may be spread over several escapes.
  return valid_utf8(out);
}

// A decoded path in the one spelling the host redirects to: each segment escaped but for
// letters, digits and -_.!~*'().
std::string encode_path(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    // The slash is among the characters kept, so the separators survive. The test of c keeps
    // strchr from matching its own terminator, and a NUL byte is escaped as "%00".
    if (isalnum(c) || (c && strchr("-_.!~*'()/", c)))
      r += char(c);
    else
      escape(r, c);
  }
  return r;
}

// Bytes a header value or Location must not carry as they are.
bool safe_value(std::string_view v) {
  // A carriage return or line feed inside a value would end the header line early and start
  // another. Tabs are allowed, and so are bytes above 0x7F.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// A path or URL for a Location header: what is not printable ASCII escaped, as a browser would.
std::string location_of(std::string_view s) {
  // "%" and ":" stay as they are, so a target already escaped is not escaped twice and the ":name"
  // marks of a redirect remain for substitute to find.
  std::string r;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F)
      escape(r, c);
    else
      r += char(c);
  }
  return r;
}

// A status without a case here still gets a well-formed status line, reading "Unknown"; add a case
// when a new status is introduced.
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
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// The content types the host sends, by extension (sorted); text types carry the charset.
struct Type {
  // Lower case and without the dot, the form content_type brings an extension to before the
  // search.
  const char* ext;
  const char* type;
};
// The order must be that of strcmp, where digits come before letters ("m4v" before "manifest"),
// because content_type searches by halves. An entry out of place can hide itself or others.
const Type kTypes[] = {
    {"3gp", "video/3gpp"}, {"7z", "application/x-7z-compressed"}, {"aac", "audio/aac"},
    {"apk", "application/vnd.android.package-archive"}, {"apng", "image/apng"},
    {"appcache", "text/cache-manifest"}, {"asc", "application/pgp-keys"}, {"atom", "application/atom+xml"},
    {"avi", "video/x-msvideo"}, {"avif", "image/avif"}, {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"}, {"bz2", "application/x-bzip2"}, {"c", "text/x-c"}, {"cjs", "application/node"},
    {"conf", "text/plain"}, {"crt", "application/x-x509-ca-cert"}, {"css", "text/css"}, {"csv", "text/csv"},
    {"dart", "application/vnd.dart"}, {"der", "application/x-x509-ca-cert"},
    {"dmg", "application/octet-stream"}, {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dtd", "application/xml-dtd"}, {"eot", "application/vnd.ms-fontobject"},
    {"eps", "application/postscript"}, {"epub", "application/epub+zip"}, {"exe", "application/octet-stream"},
    {"flac", "audio/x-flac"}, {"flv", "video/x-flv"}, {"geojson", "application/geo+json"},
    {"gif", "image/gif"}, {"glb", "model/gltf-binary"}, {"gltf", "model/gltf+json"},
    {"gpx", "application/gpx+xml"}, {"gz", "application/gzip"}, {"heic", "image/heic"}, {"htm", "text/html"},
    {"html", "text/html"}, {"ico", "image/vnd.microsoft.icon"}, {"ics", "text/calendar"},
    {"ini", "text/plain"}, {"iso", "application/octet-stream"}, {"jar", "application/java-archive"},
    {"java", "text/x-java-source"}, {"jfif", "image/pjpeg"}, {"jp2", "image/jp2"}, {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"}, {"js", "text/javascript"}, {"json", "application/json"},
    {"jsonld", "application/ld+json"}, {"jxl", "image/jxl"},
    {"kml", "application/vnd.google-earth.kml+xml"}, {"log", "text/plain"},
    {"m3u8", "application/vnd.apple.mpegurl"}, {"m4a", "audio/mp4"}, {"m4v", "video/x-m4v"},
    {"manifest", "text/cache-manifest"}, {"map", "application/json"}, {"md", "text/markdown"},
    {"mid", "audio/midi"}, {"mjs", "text/javascript"}, {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"}, {"mp2", "audio/mpeg"}, {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"}, {"mpg", "video/mpeg"}, {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"}, {"ogg", "audio/ogg"}, {"ogv", "video/ogg"}, {"ogx", "application/ogg"},
    {"opus", "audio/ogg"}, {"otf", "font/otf"}, {"p12", "application/x-pkcs12"}, {"pdf", "application/pdf"},
    {"pem", "application/x-x509-ca-cert"}, {"png", "image/png"}, {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"}, {"psd", "image/vnd.adobe.photoshop"}, {"rar", "application/vnd.rar"},
    {"rs", "application/rls-services+xml"}, {"rss", "application/rss+xml"}, {"rtf", "application/rtf"},
    {"sh", "application/x-sh"}, {"shtml", "text/html"}, {"sig", "application/pgp-signature"},
    {"spx", "audio/ogg"}, {"sql", "application/sql"}, {"srt", "application/x-subrip"},
    {"svg", "image/svg+xml"}, {"svgz", "image/svg+xml"}, {"swf", "application/x-shockwave-flash"},
    {"tar", "application/x-tar"}, {"text", "text/plain"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
    {"toml", "application/toml"}, {"ts", "video/mp2t"}, {"ttf", "font/ttf"}, {"txt", "text/plain"},
    {"vtt", "text/vtt"}, {"wasm", "application/wasm"}, {"wav", "audio/wav"}, {"weba", "audio/webm"},
    {"webm", "video/webm"}, {"webmanifest", "application/manifest+json"}, {"webp", "image/webp"},
    {"wmv", "video/x-ms-wmv"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"}, {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "application/xml"}, {"xsl", "application/xml"}, {"xz", "application/x-xz"},
    {"yaml", "text/yaml"}, {"yml", "text/yaml"}, {"zip", "application/zip"},
};

// The content type of a file by its name; empty for an extension the host does not know.
std::string content_type(std::string_view path) {
  size_t slash = path.rfind('/'), dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = char(tolower((unsigned char)c));
  const Type* end = std::end(kTypes);
  // Finds the first entry not less than the extension, which for an unknown one is a neighbour or
  // the end; hence the equality test that follows.
  const Type* t = std::lower_bound(std::begin(kTypes), end, ext, [](const Type& a, const std::string& e) {
    return strcmp(a.ext, e.c_str()) < 0;
  });
  if (t == end || ext != t->ext) return {};
  std::string type = t->type;
  // "css" thus gives "text/css; charset=utf-8", while "application/json" goes out as the table has
  // it.
  if (type.compare(0, 5, "text/") == 0) type += "; charset=utf-8";
  return type;
}

// One descriptor kept in reserve: a request that finds every descriptor taken (the clients have
// used them all) closes it to read its file, then takes it back.
int spare = -1;

// Returns a descriptor or -1. What it returns is to be closed with close_file, which is also where
// a spent reserve is taken back.
int open_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // EMFILE is the process's limit and ENFILE the system's. Other failures, such as a missing file,
  // would fail again and leave the reserve alone.
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare >= 0) {
    close(spare);
    spare = -1;
    // This can still fail if another user of the system takes the freed place first; the reserve
    // then stays at -1 until the next close_file.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  return fd;
}

void close_file(int fd) {
  // The file is closed before the reserve is reopened, so that the place it frees is there for the
  // reserve to take.
  close(fd);
  if (spare < 0) spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// The lines are views into text, which must outlive them. Carriage returns stay on, and each
// caller removes them in its own way.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> v;
  while (!text.empty()) {
    size_t e = text.find('\n');
    v.push_back(text.substr(0, e));
    // A final newline does not add an empty line: "a\nb\n" gives two lines, and "a\n\nb" gives
    // three.
    if (e == std::string_view::npos) break;
    text.remove_prefix(e + 1);
  }
  return v;
}

// The words are views into line and none is empty, so a caller may look at the first character of
// each. A carriage return separates like a blank, which takes care of CRLF files.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> v;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') j++;
    // After trailing blanks j equals i, and no word is added.
    if (j > i) v.push_back(line.substr(i, j - i));
    i = j;
  }
  return v;
}

// Seconds and nanoseconds are joined in one number, so two writes within the same second can still
// be told apart where the file system keeps such times.
int64_t modified_ns(const struct stat& st) {
#ifdef __APPLE__
  const timespec& t = st.st_mtimespec;
#else
  const timespec& t = st.st_mtim;
#endif
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A snapshot for noticing that a file changed without reading it. stat follows links, so a change
// of the file a link leads to shows as well.
Stamp stamp_of(const std::string& path) {
  struct stat st;
  Stamp s;
  // A missing file and one that is not regular give the same untouched stamp, so both count as no
  // rule file.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.exists = true;
  s.size = uint64_t(st.st_size);
  s.inode = uint64_t(st.st_ino);
  s.device = uint64_t(st.st_dev);
  s.modified_ns = modified_ns(st);
  return s;
}

// ---- Rule patterns ------------------------------------------------------------------------------

// The pattern of a rule's path (already in URL form). False when the host could not use it: two
// splats, or a placeholder name used twice.
bool compile(std::string_view path, Pattern& p) {
  p.clear();
  std::vector<std::string> names;
  for (size_t i = 0; i < path.size();) {
    Piece piece{Piece::text, {}};
    if (path[i] == '*') {
      piece.kind = Piece::splat;
      // The splat takes part under this name, so a target can say ":splat"; a second "*", or a
      // placeholder called "splat", then fails the duplicate test below.
      piece.value = "splat";
      i++;
    } else if (path[i] == ':' && i + 1 < path.size() && isalpha((unsigned char)path[i + 1])) {
      // A colon opens a placeholder only with a letter after it, so ":80" stays literal text. The
      // name may go on with digits and underscores.
      size_t j = i + 1;
      while (j < path.size() && (isalnum((unsigned char)path[j]) || path[j] == '_')) j++;
      piece.kind = Piece::placeholder;
      piece.value = std::string(path.substr(i + 1, j - i - 1));
      i = j;
    } else {
      // The scan starts one past i, so at least one character is consumed and the outer loop moves
      // on, even at a colon that opens no placeholder.
      size_t j = i + 1;
      while (j < path.size() && path[j] != '*' &&
             !(path[j] == ':' && j + 1 < path.size() && isalpha((unsigned char)path[j + 1])))
        j++;
      if (!p.empty() && p.back().kind == Piece::text) {
        p.back().value += path.substr(i, j - i);
        i = j;
        continue;
      }
      piece.value = std::string(path.substr(i, j - i));
      i = j;
    }
    if (piece.kind != Piece::text) {
      // Text pieces are not in names, so the same literal may appear twice in a path.
      if (std::find(names.begin(), names.end(), piece.value) != names.end()) return false;
      names.push_back(piece.value);
    }
    p.push_back(std::move(piece));
  }
  return true;
}

// A pattern without wildcards is one text piece, or none for an empty path, which match relies on
// to compare it directly.
bool dynamic(const Pattern& p) {
  return std::any_of(p.begin(), p.end(), [](const Piece& x) { return x.kind != Piece::text; });
}

using Captures = std::vector<std::pair<std::string, std::string>>;

// Whether s[at..] matches p[i..], each splat and placeholder taking the longest text that lets
// the rest match. failed remembers the (piece, position) pairs known not to, so that a pattern of
// several wildcards costs at most pieces × length tries per position, not their product.
struct Matcher {
  // References to the pattern and captures of the caller; the matcher lives only for one call of
  // match.
  const Pattern& p;
  std::string_view s;
  // Empty when match sees a single wildcard, which turns the remembering off.
  std::vector<bool> failed;
  Captures& caps;

  // Tries piece i at pos and calls itself for the next piece, so the depth is bounded by the
  // number of pieces. With all pieces used, it succeeds only if the text is used up too.
  bool at(size_t i, size_t pos) {
    if (i == p.size()) return pos == s.size();
    // One row per piece and one column per position. A row has size + 1 columns because pos may
    // stand just past the last character.
    size_t key = i * (s.size() + 1) + pos;
    if (!failed.empty() && failed[key]) return false;
    const Piece& piece = p[i];
    if (piece.kind == Piece::text) {
      // pos is at most the length of s, which compare requires; a text reaching past the end
      // simply differs.
      if (s.compare(pos, piece.value.size(), piece.value) == 0 && at(i + 1, pos + piece.value.size())) return true;
    } else {
      size_t end = s.size();
      // A placeholder stays within one segment, so it ends at the next slash at the latest; a
      // splat may run to the end.
      if (piece.kind == Piece::placeholder) {
        size_t slash = s.find('/', pos);
        end = slash == std::string_view::npos ? s.size() : slash;
      }
      size_t least = piece.kind == Piece::placeholder ? 1 : 0;
      for (size_t e = end; e >= pos + least; e--) {
        if (at(i + 1, e)) {
          // Reached once the whole rest has matched, so failed tries leave nothing in caps. The
          // calls unwind from the back, which puts the last capture first.
          caps.push_back({piece.value, std::string(s.substr(pos, e - pos))});
          return true;
        }
        // Without this, a splat at position 0 would step its unsigned e below zero, wrap around
        // and go on.
        if (e == pos) break;
      }
    }
    // The result depends on i and pos alone, so a failure noted here holds for any other way of
    // reaching the same pair.
    if (!failed.empty()) failed[key] = true;
    return false;
  }
};

bool match(const Pattern& p, std::string_view s, Captures& caps) {
  caps.clear();
  // A static pattern is equality with its one text, and caps stays empty.
  if (!dynamic(p)) return p.empty() ? s.empty() : s == p[0].value;
  // The literal ends first: most rules are a prefix and a splat.
  if (p.front().kind == Piece::text && s.compare(0, p.front().value.size(), p.front().value) != 0) return false;
  // These two tests reject quickly but prove nothing: "/a" starts and ends as "/a*a" asks, yet the
  // two texts would overlap, and the matcher below refuses it.
  if (p.back().kind == Piece::text && !ends_with(s, p.back().value)) return false;
  // With one wildcard each text is tried at most once per position already.
  size_t wild = size_t(std::count_if(p.begin(), p.end(), [](const Piece& x) { return x.kind != Piece::text; }));
  // Pieces and positions each get one extra place, which covers all keys; with one wildcard no
  // table is allocated.
  Matcher m{p, s, std::vector<bool>(wild > 1 ? (p.size() + 1) * (s.size() + 1) : 0), caps};
  if (!m.at(0, 0)) return false;
  // Puts the captures back in the order of the pattern, since the matcher collected them from the
  // last to the first.
  std::reverse(caps.begin(), caps.end());
  return true;
}

// text with each :name of a capture replaced by what it matched.
std::string substitute(std::string text, const Captures& caps) {
  // The captures are applied in pattern order, each to the result of the one before. With splat =
  // "a/b", "/news/:splat" becomes "/news/a/b".
  for (const auto& [name, value] : caps) {
    std::string key = ":" + name;
    std::string out;
    size_t from = 0;
    // The search resumes after the key in the old text, so a value that itself contains the key is
    // not expanded again and the loop ends.
    for (size_t at; (at = text.find(key, from)) != std::string::npos; from = at + key.size())
      out.append(text, from, at - from).append(value);
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

// ---- Config -------------------------------------------------------------------------------------

// The text with each comma before a closing bracket blanked out, outside strings and comments,
// for a JSON reader that takes comments but not trailing commas. Offsets stay as they were, so
// the reader's positions still point into the file.
std::string without_trailing_commas(std::string_view in) {
  std::string out(in);
  // Position of the latest comma that has had nothing but blanks and comments after it, or npos.
  size_t comma = std::string::npos;
  for (size_t i = 0; i < out.size(); i++) {
    char c = out[i];
    if (c == '"') {
      // Stops on the closing quote. The character after a backslash is stepped over, so an escaped
      // quote does not end the string.
      for (i++; i < out.size() && out[i] != '"'; i++)
        if (out[i] == '\\') i++;
      comma = std::string::npos;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') i++;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      // i ends on the comment's last slash, and the loop's own step moves past it; an unclosed
      // comment runs to the end. comma is kept, so a comment between a comma and a bracket makes
      // no difference.
      size_t end = out.find("*/", i + 2);
      i = end == std::string::npos ? out.size() : end + 1;
    } else if (c == ',') {
      comma = i;
    } else if (c == '}' || c == ']') {
      // "[1,2,]" becomes "[1,2 ]"; the comma between the values was forgotten when the 2 was read.
      if (comma != std::string::npos) out[comma] = ' ';
      comma = std::string::npos;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      // Another value follows, so the comma noted was a real separator.
      comma = std::string::npos;
    }
  }
  return out;
}

// The config's keys that do not change what the static assets are. Anything else is a Worker's
// or unknown, and the preview says so rather than serve something else than the host would.
const char* const kIgnoredKeys[] = {"$schema", "name", "compatibility_date", "compatibility_flags", "account_id",
                                    "workers_dev", "preview_urls", "routes", "route", "send_metrics",
                                    "keep_vars", "observability", "upload_source_maps", "limits", "placement",
                                    "logpush", "tail_consumers"};

}  // namespace

// folder is what a relative directory is taken from and name is what messages begin with. It stops
// at the first problem with error set, and c may then be half filled, so it is to be used only on
// true.
bool parse_config(std::string_view text, const std::string& folder, const std::string& name, Config& c,
                  std::string& error) {
  nlohmann::json j;
  try {
    // The last two arguments ask for exceptions on bad input, caught below, and for comments to be
    // skipped.
    j = nlohmann::json::parse(without_trailing_commas(text), nullptr, true, true);
  } catch (const nlohmann::json::exception& e) {
    error = name + "：不是有效的 JSON：" + e.what();
    return false;
  }
  if (!j.is_object()) {
    error = name + "：应是一个对象";
    return false;
  }
  // Starts from the defaults, so options of an earlier config do not linger when this text leaves
  // them out.
  c = Config{};
  bool have_directory = false;
  for (auto& item : j.items()) {
    const std::string& key = item.key();
    const nlohmann::json& value = item.value();
    // Refused outright: ignoring a script would show a site that behaves unlike the published one.
    if (key == "main") {
      error = name + "：预览只提供静态资源，不运行 Worker 脚本（main）";
      return false;
    }
    if (key != "assets") {
      // A key neither handled nor listed is an error, so a misspelt option is reported instead of
      // silently having no effect.
      if (std::none_of(std::begin(kIgnoredKeys), std::end(kIgnoredKeys), [&](const char* k) { return key == k; })) {
        error = name + "：不认识的选项“" + key + "”";
        return false;
      }
      continue;
    }
    if (!value.is_object()) {
      error = name + "：assets 应是一个对象";
      return false;
    }
    for (auto& aitem : value.items()) {
      const std::string& akey = aitem.key();
      const nlohmann::json& avalue = aitem.value();
      std::string what = "assets." + akey;
      // Checked before the type, so an unknown key is reported as unknown whatever its value is.
      if (akey != "directory" && akey != "html_handling" && akey != "not_found_handling") {
        error = name + "：不认识的选项“" + what + "”";
        return false;
      }
      if (!avalue.is_string()) {
        error = name + "：" + what + " 应是字符串";
        return false;
      }
      std::string v = avalue.get<std::string>();
      if (akey == "directory") {
        if (v.empty()) {
          error = name + "：assets.directory 是空的";
          return false;
        }
        // A relative directory counts from the config's folder, not from where the program was
        // started: "dist" in a config in "conf" means "conf/dist". v is not empty here, so v[0]
        // exists.
        c.directory = v[0] == '/' ? v : folder + "/" + v;
        have_directory = true;
      } else if (akey == "html_handling") {
        static const std::pair<const char*, HtmlHandling> modes[] = {
            {"auto-trailing-slash", HtmlHandling::auto_trailing_slash},
            {"force-trailing-slash", HtmlHandling::force_trailing_slash},
            {"drop-trailing-slash", HtmlHandling::drop_trailing_slash},
            {"none", HtmlHandling::none}};
        // An unknown mode is an error that names the allowed ones; falling back to a default would
        // change which pages the site shows.
        auto m = std::find_if(std::begin(modes), std::end(modes), [&](auto& x) { return v == x.first; });
        if (m == std::end(modes)) {
          error = name + "：assets.html_handling 的值“" + v +
                  "”不认识（可用 auto-trailing-slash、force-trailing-slash、drop-trailing-slash、none）";
          return false;
        }
        c.options.html = m->second;
      } else {
        static const std::pair<const char*, NotFoundHandling> modes[] = {
            {"none", NotFoundHandling::none},
            {"404-page", NotFoundHandling::page_404},
            {"single-page-application", NotFoundHandling::single_page_application}};
        auto m = std::find_if(std::begin(modes), std::end(modes), [&](auto& x) { return v == x.first; });
        if (m == std::end(modes)) {
          error = name + "：assets.not_found_handling 的值“" + v +
                  "”不认识（可用 none、404-page、single-page-application）";
          return false;
        }
        c.options.not_found = m->second;
      }
    }
  }
  // Reached as well when there is no assets object at all, since the flag is set only by a
  // directory inside one.
  if (!have_directory) {
    error = name + "：缺少 assets.directory";
    return false;
  }
  return true;
}

bool read_config(const std::string& path, Config& c, std::string& error) {
  std::string text;
  struct stat st;
  // read_file is called only for a regular file, so a folder or device gets its own message below
  // instead of a system error.
  if (stat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && !read_file(path, text))) {
    error = path + "：" + strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + "：不是普通文件";
    return false;
  }
  size_t slash = path.rfind('/');
  // "site.json" gives ".", "/site.json" gives "/" and "conf/site.json" gives "conf", so a bare
  // file name still yields a usable base.
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return parse_config(text, folder, path, c, error);
}

// ---- Rule files ---------------------------------------------------------------------------------

std::string url_path(std::string_view t) {
  // Brings a path to one form, with a leading slash and no dot segments, so that rules and
  // requests can be compared as text. The fragment is cut here; a "?" is an ordinary character, so
  // a query must be cut before the call.
  t = t.substr(0, t.find('#'));
  std::string e;
  // Backslashes become slashes, as browsers read them in web addresses. "%" is left alone, so
  // existing escapes keep their spelling; zero is already escaped before strchr sees it.
  for (unsigned char c : t) {
    if (c == '\\')
      e += '/';
    else if (c <= 0x20 || c >= 0x7F || strchr("\"<>^`{}", c))
      escape(e, c);
    else
      e += char(c);
  }
  std::string_view rest(e);
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  // A dot written as "%2e" counts as a dot, so escaping it does not carry a dot segment past this
  // step.
  auto dot = [](std::string_view s) { return s == "." || iequal(s, "%2e"); };
  auto dots = [](std::string_view s) {
    return s == ".." || iequal(s, ".%2e") || iequal(s, "%2e.") || iequal(s, "%2e%2e");
  };
  // The segments are views into e, which must not change until path has been built from them.
  std::vector<std::string_view> out;
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    // ".." takes away the segment before it, and at the top does nothing: "/a/../../b" gives "/b".
    if (dots(seg)) {
      if (!out.empty()) out.pop_back();
      // A final dot segment names a folder, so an empty segment keeps the closing slash: "/a/b/.."
      // gives "/a/".
      if (last) out.push_back({});
    } else if (dot(seg)) {
      if (last) out.push_back({});
    } else {
      // Empty segments stay, so "/a//b" keeps both slashes here; from_files joins them later.
      out.push_back(seg);
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string path;
  for (std::string_view seg : out) (path += '/') += seg;
  return path.empty() ? "/" : path;
}

// Replaces the redirects of s and adds to its warnings. A line that cannot be used is reported and
// passed over, so one mistake does not cost the other rules.
void parse_redirects(std::string_view text, Site& s) {
  s.redirects.clear();
  std::vector<std::string> sources;
  size_t statics = 0, dynamics = 0;
  std::vector<std::string_view> lines = lines_of(text);
  for (size_t n = 0; n < lines.size(); n++) {
    std::string where = "_redirects 第 " + std::to_string(n + 1) + " 行：";
    std::vector<std::string_view> w = words(lines[n]);
    // A word that starts with "#" begins a comment for the rest of the line; a "#" inside a word
    // does not.
    auto comment = std::find_if(w.begin(), w.end(), [](std::string_view x) { return x[0] == '#'; });
    w.erase(comment, w.end());
    if (w.empty()) continue;
    if (w.size() > 3 || w.size() < 2) {
      s.warnings.push_back(where + "应有两到三项（源、目标、状态），这里有 " + std::to_string(w.size()) + " 项");
      continue;
    }
    Redirect r;
    // The status when the line names none.
    r.status = 302;
    if (w.size() == 3) {
      static const char* const codes[] = {"200", "301", "302", "303", "307", "308"};
      // Compared as text with the allowed codes, so "0301" is refused and atoi below has a known
      // number to read.
      if (std::none_of(std::begin(codes), std::end(codes), [&](const char* c) { return w[2] == c; })) {
        s.warnings.push_back(where + "状态只能是 200、301、302（默认）、303、307 或 308，这里是 " + std::string(w[2]));
        continue;
      }
      r.status = atoi(std::string(w[2]).c_str());
    }
    std::string_view from = w[0], to = w[1];
    // A source with a host names the published one, which a preview never is.
    if (from.compare(0, 8, "https://") == 0) continue;
    if (from[0] != '/') {
      s.warnings.push_back(where + "源应以 / 开头：" + std::string(from));
      continue;
    }
    bool absolute = to.compare(0, 8, "https://") == 0;
    if (to[0] != '/' && !absolute) {
      s.warnings.push_back(where + "目标应以 / 开头，或是 https:// 网址：" + std::string(to));
      continue;
    }
    // Status 200 answers with a local file under the requested address, which an address elsewhere
    // cannot supply.
    if (absolute && r.status == 200) {
      s.warnings.push_back(where + "状态 200 的改写只能指向站内路径：" + std::string(to));
      continue;
    }
    // Requests are matched without their query, so the source's query is cut off as well.
    std::string source = url_path(from.substr(0, from.find('?')));
    // Duplicates are judged in URL form, so "/a/../b" and "/b" are the same source. The first
    // stays, in line with route, which takes the first match.
    if (std::find(sources.begin(), sources.end(), source) != sources.end()) {
      s.warnings.push_back(where + "重复的源 " + source + "，只用第一条");
      continue;
    }
    if (!compile(source, r.from)) {
      s.warnings.push_back(where + "一条规则只能有一个 *，占位符也不能重名：" + std::string(from));
      continue;
    }
    if (dynamic(r.from)) {
      // The two limits act differently: one dynamic rule too many ends the reading, static rules
      // after it included, while one static rule too many skips just its own line.
      if (dynamics == kMaxDynamicRedirects) {
        s.warnings.push_back(where + "动态规则最多 " + std::to_string(kMaxDynamicRedirects) + " 条，略去余下的 " +
                             std::to_string(lines.size() - n) + " 行");
        break;
      }
      dynamics++;
    } else {
      if (statics == kMaxStaticRedirects) {
        s.warnings.push_back(where + "静态规则最多 " + std::to_string(kMaxStaticRedirects) + " 条，略去此行");
        continue;
      }
      statics++;
    }
    // Noted only once the rule is accepted, so a refused line does not make a later good one a
    // duplicate.
    sources.push_back(source);
    r.to = location_of(to);
    s.redirects.push_back(std::move(r));
  }
}

namespace {

// Headers that frame the message or the connection: the server's own, never a rule's.
bool framing(std::string_view name) {
  // finish and respond set the length and connection fields to suit what is really sent; a
  // different value from a rule would make the client misjudge where the answer ends.
  for (const char* n : {"content-length", "transfer-encoding", "connection", "keep-alive", "upgrade", "te",
                        "trailer", "proxy-connection"})
    if (iequal(name, n)) return true;
  return false;
}

}  // namespace

void parse_headers(std::string_view text, Site& s) {
  // An unindented line opens a block for a path, and the indented lines after it add to that
  // block. The rules are replaced, and warnings are added.
  s.rules.clear();
  // Runs parallel to s.rules, index for index; whatever adds to or erases from one must do so to
  // the other.
  std::vector<std::string> paths;  // each rule's path in URL form
  constexpr size_t none = size_t(-1);
  size_t current = none;  // the rule the header lines go to
  bool skipping = false;  // in the lines of a path that could not be used
  size_t blocks = 0;
  // Ends the open block and drops its rule when it has no header and removes none. Erasing shifts
  // later indices, so current is reset in any case.
  auto close_rule = [&]() {
    if (current != none && s.rules[current].headers.empty() && s.rules[current].detach.empty()) {
      s.warnings.push_back("_headers：路径 " + paths[current] + " 下没有头");
      s.rules.erase(s.rules.begin() + long(current));
      paths.erase(paths.begin() + long(current));
    }
    current = none;
  };
  std::vector<std::string_view> lines = lines_of(text);
  for (size_t n = 0; n < lines.size(); n++) {
    std::string_view line = lines[n], t = trim(line);
    std::string where = "_headers 第 " + std::to_string(n + 1) + " 行：";
    if (t.empty() || t[0] == '#') continue;
    // t is not empty, so line has a first character. Indentation alone tells a header from a path.
    if (line[0] != ' ' && line[0] != '\t') {
      close_rule();
      // Stays set until the path proves usable, so the header lines below a bad path are passed
      // over silently instead of each raising a warning.
      skipping = true;
      if (blocks == kMaxHeaderRules) {
        s.warnings.push_back(where + "规则最多 " + std::to_string(kMaxHeaderRules - 1) + " 条，略去余下的 " +
                             std::to_string(lines.size() - n) + " 行");
        break;
      }
      // Counts each unindented line that gets this far, including paths that turn out unusable or
      // repeated.
      blocks++;
      if (t[0] != '/') {
        // An absolute URL names the published host, which a preview never is.
        if (t.compare(0, 8, "https://") != 0) s.warnings.push_back(where + "路径应以 / 开头：" + std::string(t));
        continue;
      }
      std::string path = url_path(t);
      Pattern p;
      if (!compile(path, p)) {
        s.warnings.push_back(where + "一条规则只能有一个 *，占位符也不能重名：" + std::string(t));
        continue;
      }
      // A path given again keeps its place and takes the later headers.
      auto same = std::find(paths.begin(), paths.end(), path);
      if (same != paths.end()) {
        // The rule keeps its index, and with it its turn in add_headers, but starts empty again.
        current = size_t(same - paths.begin());
        s.rules[current].detach.clear();
        s.rules[current].headers.clear();
      } else {
        current = s.rules.size();
        s.rules.push_back(HeaderRule{std::move(p), {}, {}});
        paths.push_back(path);
      }
      skipping = false;
      continue;
    }
    if (skipping) continue;
    if (current == none) {
      s.warnings.push_back(where + "头之前没有路径");
      continue;
    }
    HeaderRule& rule = s.rules[current];
    // "! Name" asks for a header to be taken away; add_headers does so before it adds the rule's
    // own.
    if (t[0] == '!') {
      std::string_view name = trim(t.substr(1));
      if (!is_token(name)) {
        s.warnings.push_back(where + "不是头的名字：" + std::string(name));
        continue;
      }
      rule.detach.push_back(std::string(name));
      continue;
    }
    // The first colon divides name and value, so a value may contain colons, as an address does.
    size_t colon = t.find(':');
    std::string_view name = colon == std::string_view::npos ? t : trim(t.substr(0, colon));
    std::string_view value = colon == std::string_view::npos ? std::string_view() : trim(t.substr(colon + 1));
    if (colon == std::string_view::npos || !is_token(name)) {
      s.warnings.push_back(where + "应是“名字: 值”：" + std::string(t));
      continue;
    }
    if (value.empty() || !safe_value(value)) {
      s.warnings.push_back(where + "头 " + std::string(name) + " 没有可用的值");
      continue;
    }
    // A name repeated within one rule joins its values: "Link: a" and then "link: b" give "Link:
    // a, b", in the first spelling. Across rules, add_headers writes separate lines instead.
    auto same = std::find_if(rule.headers.begin(), rule.headers.end(), [&](auto& h) { return iequal(h.first, name); });
    if (same != rule.headers.end())
      (same->second += ", ") += value;
    else
      rule.headers.push_back({std::string(name), std::string(value)});
  }
  // No path line follows the last block, so it is closed here to get the same check for emptiness.
  close_rule();
}

void parse_ignore(std::string_view text, Site& s) {
  // The order of the lines is kept because the last one that matches decides.
  s.ignored.clear();
  for (std::string_view line : lines_of(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trailing spaces go unless escaped; a leading "\" keeps a "#" or "!" literal.
    while (!line.empty() && line.back() == ' ' && !(line.size() > 1 && line[line.size() - 2] == '\\'))
      line.remove_suffix(1);
    // Tested before the leading backslash is removed, so a pattern starting with an escaped "#" is
    // not taken for a comment.
    if (line.empty() || line[0] == '#') continue;
    Ignore g{};
    if (line[0] == '!') {
      g.negated = true;
      line.remove_prefix(1);
    } else if (line.size() > 1 && line[0] == '\\' && (line[1] == '#' || line[1] == '!')) {
      line.remove_prefix(1);
    }
    // A closing slash limits the pattern to folders; it goes before the next test so that "build/"
    // is not taken as anchored.
    if (!line.empty() && line.back() == '/') {
      g.directory = true;
      line.remove_suffix(1);
    }
    // A slash at the start or inside ties the pattern to the whole path: "/a" and "a/b" are
    // anchored, and "a" matches a name at any depth.
    g.anchored = line.find('/') != std::string_view::npos;
    if (!line.empty() && line[0] == '/') line.remove_prefix(1);
    // Lines such as "/" or "!" have nothing left to match.
    if (line.empty()) continue;
    g.glob = std::string(line);
    s.ignored.push_back(std::move(g));
  }
}

namespace {

// Whether text matches the glob: "*" and "?" within a segment, "[...]" classes, "**" across
// segments where it is a segment of its own, "\" before a character taken as it is.
bool glob_match(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  // Compares p from pi with t from ti. Single characters advance in this loop, and a run of stars
  // calls the function again for each place where it could end.
  while (pi < p.size()) {
    char c = p[pi];
    if (c == '*') {
      size_t stars = pi;
      while (stars < p.size() && p[stars] == '*') stars++;
      // Two or more stars count as folder-crossing only with a slash or an edge on both sides; in
      // "a**b" they act like one star.
      bool whole = stars - pi >= 2 && (pi == 0 || p[pi - 1] == '/') && (stars == p.size() || p[stars] == '/');
      if (whole) {
        // A closing "**" takes whatever is left, slashes included.
        if (stars == p.size()) return true;
        // "**/": no folder or any number of them.
        for (size_t at = ti;;) {
          if (glob_match(p, stars + 1, t, at)) return true;
          size_t slash = t.find('/', at);
          if (slash == std::string_view::npos) return false;
          at = slash + 1;
        }
      }
      // An ordinary star tries the empty text first and then one character more each time, up to
      // the next slash, which it may not cross.
      for (size_t at = ti;; at++) {
        if (glob_match(p, stars, t, at)) return true;
        if (at == t.size() || t[at] == '/') return false;
      }
    }
    // Pattern is left but the text has run out. Only stars can match nothing, and they were
    // handled above.
    if (ti == t.size()) return false;
    // Neither "?" nor a class crosses into another segment, not even a negated class that a slash
    // would satisfy.
    if ((c == '?' || c == '[') && t[ti] == '/') return false;
    if (c == '?') {
      pi++;
      ti++;
    } else if (c == '[') {
      // Searching from pi + 2 gives the set at least one character, so "[]a]" is the set of "]"
      // and "a", and set[0] below exists.
      size_t end = p.find(']', pi + 2);
      // A bracket that is not closed stands for itself.
      if (end == std::string_view::npos) {
        if (t[ti] != '[') return false;
        pi++;
        ti++;
        continue;
      }
      std::string_view set = p.substr(pi + 1, end - pi - 1);
      bool negate = set[0] == '!' || set[0] == '^';
      if (negate) set.remove_prefix(1);
      bool in = false;
      for (size_t k = 0; k < set.size(); k++) {
        // A range needs a character on both sides of the "-", so in "[a-]" the "-" is an ordinary
        // member.
        if (k + 2 < set.size() && set[k + 1] == '-') {
          in |= (unsigned char)t[ti] >= (unsigned char)set[k] && (unsigned char)t[ti] <= (unsigned char)set[k + 2];
          k += 2;
        } else {
          in |= t[ti] == set[k];
        }
      }
      // The class fails when the character is in a negated set or missing from a plain one.
      if (in == negate) return false;
      pi = end + 1;
      ti++;
    } else {
      // The next character is compared as it is, so "\\*" matches a star; a backslash at the very
      // end stands for itself.
      if (c == '\\' && pi + 1 < p.size()) c = p[++pi];
      if (t[ti] != c) return false;
      pi++;
      ti++;
    }
  }
  // The pattern is used up, and the match holds only if the text is as well.
  return ti == t.size();
}

// Whether the path (without its leading "/"), a folder or not, is named by the last line that
// names it, and not as an exception.
bool ignored_one(const Site& s, std::string_view path, bool folder) {
  // rfind gives npos for a path without a slash, and npos + 1 is 0, so the base is then the whole
  // path.
  std::string_view base = path.substr(path.rfind('/') + 1);
  bool out = false;
  // All lines are tried, with no early exit, because a later one may reverse the verdict: "*.txt"
  // and then "!keep.txt" lets keep.txt through.
  for (const Ignore& g : s.ignored) {
    if (g.directory && !folder) continue;
    if (glob_match(g.glob, 0, g.anchored ? path : base, 0)) out = !g.negated;
  }
  return out;
}

}  // namespace

bool ignored(const Site& s, std::string_view rel) {
  // rel must start with its slash, which is cut off below. For "/a/b/c.txt" the folders "a" and
  // "a/b" are asked about first, then the file itself.
  if (s.ignored.empty()) return false;
  std::string_view path = rel.substr(1);
  // A file in an ignored folder stays out, whatever a later line says of the file.
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
    if (ignored_one(s, path.substr(0, slash), true)) return true;
  return ignored_one(s, path, false);
}

namespace {

// The type is checked before opening because opening a named pipe for reading waits until
// something writes to it.
bool read_whole(const std::string& path, std::string& out) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && read_file(path, out);
}

// Reads the rule files whose stamps differ from the ones kept; s.warnings then has what is wrong in
// those.
bool read_rules(Site& s) {
  // Warnings cover this call alone, so they have to be read before the next one; a file that did
  // not change adds none.
  s.warnings.clear();
  bool changed = false;
  // Each entry ties a file to its stamp in s and its parser; all three parsers replace just their
  // own part of the Site.
  for (auto [name, stamp, parse] : {std::tuple("/_redirects", &s.redirects_stamp, &parse_redirects),
                                    std::tuple("/_headers", &s.headers_stamp, &parse_headers),
                                    std::tuple("/.assetsignore", &s.ignore_stamp, &parse_ignore)}) {
    // The stamp is taken before the file is read. If the file changes in between, the kept stamp
    // no longer fits and the next call reads it again.
    Stamp now = stamp_of(s.root + name);
    if (now == *stamp) continue;
    std::string text;
    // A file that went away or cannot be read counts as empty. The parser runs all the same, which
    // is what clears the rules of a deleted file.
    if (now.exists && !read_whole(s.root + name, text)) text.clear();
    parse(text, s);
    *stamp = now;
    changed = true;
  }
  return changed;
}

// ---- Answers ------------------------------------------------------------------------------------

struct Response {
  // What the routing functions build up. The headers stay a list until finish, so add_headers can
  // still take some away or replace them.
  int status = 200;
  bool rule = false;  // a redirect of _redirects
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  File file;  // the body, when a file is (body is then empty)
};

Answer finish(Response r, bool head_only, bool body_sent) {
  // Turns a Response into bytes and adds the length and connection fields, which no earlier step
  // sets.
  Answer a;
  a.status = r.status;
  // True for a request whose body is left unread and for several refusals; respond then neither
  // applies conditions nor keeps the connection.
  a.body_sent = body_sent;
  a.bytes = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  for (auto& [k, v] : r.headers) a.bytes += k + ": " + v + "\r\n";
  // The length is that of the body a GET would get, even when the body itself is held back just
  // below.
  size_t length = r.file.path.empty() ? r.body.size() : r.file.size;
  // The connection field is a default that respond replaces once it knows whether the connection
  // can go on.
  a.bytes += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  if (!head_only) {
    a.bytes += r.body;
    a.file = std::move(r.file);
  }
  return a;
}

// The server's own refusals, with a page of their own.
Response page(int status) {
  // The title comes from reason and holds no outside text, so nothing here needs HTML escaping.
  Response r;
  r.status = status;
  std::string title = std::to_string(status) + " " + reason(status);
  r.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
  r.body = "<!DOCTYPE html>\n<html lang=\"zh\">\n<head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body><h1>" + title + "</h1></body>\n</html>\n";
  return r;
}

// A redirect, as the host sends it: no body.
Response moved(int status, const std::string& location) {
  Response r;
  r.status = status;
  // A path that starts with two slashes would name another host.
  size_t extra = 0;
  if (!location.empty() && location[0] == '/')
    while (extra + 1 < location.size() && (location[extra + 1] == '/' || location[extra + 1] == '\\')) extra++;
  r.headers.push_back({"Location", location.substr(extra)});
  return r;
}

// A 404 without body or file. answer recognises a missing path by just this, unlike a 404 page of
// the site, which carries a file.
Response nothing() {
  Response r;
  r.status = 404;
  return r;
}

// The slash after the root is part of the test: with root "/srv/site", "/srv/site2/a" begins the
// same way but is outside. An empty root, which load uses for "/", works too.
bool inside(const Site& s, const std::string& real) {
  return real.size() > s.root.size() && real.compare(0, s.root.size(), s.root) == 0 && real[s.root.size()] == '/';
}

// The regular file at the decoded site path rel, inside the site and not one of its rule files.
bool asset(const Site& s, const std::string& rel, File& f) {
  // A NUL would end the path early for the system calls, which would then look at another file
  // than the one checked here.
  if (rel.find('\0') != std::string::npos) return false;
  // url_path has removed dot segments already, but decoding can make new ones: "/a/..%2Fb" passes
  // it as one segment and arrives here as "/a/../b".
  for (size_t i = 1; i <= rel.size();) {
    size_t e = std::min(rel.find('/', i), rel.size());
    std::string_view seg(rel.data() + i, e - i);
    if (seg == "." || seg == "..") return false;
    i = e + 1;
  }
  std::string file = s.root + rel;
  // Longer paths are refused up front; the buffer given to realpath below has this size.
  if (file.size() >= PATH_MAX) return false;
  // The root is a real path already, so only the components of rel can be links: lstat them
  // one by one, and resolve the whole path only when one is a link or rel is not plain.
  struct stat st;
  // Plain means each component can be tested by name. An empty, slash-ended or doubled-slash path
  // goes through realpath instead.
  bool plain = !rel.empty() && rel[0] == '/' && rel.back() != '/' && rel.find("//") == std::string::npos;
  // With root "/srv" and rel "/a/b.txt" it checks "/srv/a" and then "/srv/a/b.txt"; e is the end
  // of the component in rel.
  for (size_t e = 1; plain;) {
    e = std::min(rel.find('/', e), rel.size());
    bool last = e == rel.size();
    // Ends the path at this component for lstat without a copy. The slash is put back straight
    // after, before any way out of the loop.
    if (!last) file[s.root.size() + e] = '\0';
    int r = lstat(file.c_str(), &st);
    if (!last) file[s.root.size() + e] = '/';
    if (r != 0) return false;
    // Clearing plain ends the loop and sends the path through realpath. Otherwise the last
    // component ends the walk with its data in st, and one before it has to be a folder.
    if (S_ISLNK(st.st_mode)) plain = false;
    else if (last) break;
    else if (!S_ISDIR(st.st_mode)) return false;
    else e++;
  }
  if (!plain) {
    // realpath follows the links, and file becomes the place they lead to. The test for being
    // inside the root then judges the real target, and st describes it.
    char real[PATH_MAX];
    if (!realpath(file.c_str(), real) || stat(real, &st) != 0) return false;
    file = real;
  }
  // Rule files are compared by their resolved path, so a link to one is refused too. Ignore
  // patterns look at the site path that was asked for.
  if (!inside(s, file) || file == s.root + "/_redirects" || file == s.root + "/_headers" ||
      file == s.root + "/.assetsignore" || ignored(s, rel) || !S_ISREG(st.st_mode))
    return false;
  // Size and inode are kept so that open_body can tell whether the file it opens later is still
  // this one.
  f = File{file, uint64_t(st.st_size), uint64_t(st.st_ino), uint64_t(st.st_dev), modified_ns(st)};
  return true;
}

// What a decoded, single-slashed path leads to under the html handling: a file to serve, a path
// to redirect to, or nothing.
struct Intent {
  // Only kind says what to do: lookup's helper fills file and name on each find, even when the
  // outcome is a redirect.
  enum Kind { none, serve, redirect } kind = none;
  File file;
  std::string name;    // the site path of the file served, for its type
  std::string target;  // the decoded path to redirect to
};

// p is not empty and starts with a slash. By default "/a" serves a.html, "/a.html" redirects to
// "/a" and "/a/" serves a/index.html; force and drop make pages end with or without a slash.
// Redirects are given only when a file was found.
Intent lookup(const Site& s, const std::string& p) {
  HtmlHandling mode = s.options.html;
  bool force = mode == HtmlHandling::force_trailing_slash, drop = mode == HtmlHandling::drop_trailing_slash;
  Intent it;
  auto file = [&](const std::string& rel) {
    if (!asset(s, rel, it.file)) return false;
    it.name = rel;
    return true;
  };
  auto serve = [&]() {
    it.kind = Intent::serve;
    return it;
  };
  auto redirect = [&](std::string to) {
    it.kind = Intent::redirect;
    // Removing the slash or suffix from the site's top page leaves an empty path, which stands for
    // "/".
    it.target = to.empty() ? "/" : std::move(to);
    return it;
  };
  // Paths are file names as they stand; a path ending in a slash finds nothing, not even
  // index.html.
  if (mode == HtmlHandling::none) {
    if (p.back() != '/' && file(p)) return serve();
    return Intent{};
  }
  if (p.back() == '/') {
    std::string stem = p.substr(0, p.size() - 1);
    if (drop) {
      // The top page cannot lose its slash, so it is served here instead of redirected.
      if (stem.empty()) return file("/index.html") ? serve() : Intent{};
      if (file(stem + ".html") || file(p + "index.html")) return redirect(stem);
      return Intent{};
    }
    if (file(p + "index.html")) return serve();
    // Only a.html exists for "/a/": force serves it here, since that is its address in that mode,
    // and the default sends the client to "/a".
    if (!stem.empty() && file(stem + ".html")) return force ? serve() : redirect(stem);
    return Intent{};
  }
  // ".../index" and ".../index.html" name their folder.
  for (std::string_view suffix : {std::string_view("/index.html"), std::string_view("/index")}) {
    if (!ends_with(p, suffix)) continue;
    // A real file called "index" without extension goes before the page reading of the name.
    if (suffix == "/index" && file(p)) return serve();
    // For "/docs/index" the lengths give 11 - 6 + 1 = 6, so folder is "/docs/" and stem is
    // "/docs".
    std::string folder = p.substr(0, p.size() - suffix.size() + 1), stem = folder.substr(0, folder.size() - 1);
    if (file(folder + "index.html")) {
      // With slashes allowed, the folder's own address serves this same page.
      if (!drop) return redirect(folder);
      File other;
      // Its folder's path without the slash is the page beside it: this one stays where it is.
      if (suffix == "/index.html" && !stem.empty() && asset(s, stem + ".html", other)) return serve();
      return redirect(stem);
    }
    // There is no index page, but docs.html stands beside the folder, so the request goes to that
    // page's address under the mode.
    if (!stem.empty() && file(stem + ".html")) return redirect(force ? folder : stem);
    return Intent{};
  }
  if (ends_with(p, ".html")) {
    std::string stem = p.substr(0, p.size() - 5);
    File other;
    if (file(p)) {
      // When a.html and a/index.html both exist, force gives "/a/" to the index page, so a.html is
      // served at its own name; a redirect would show the other page.
      if (force && asset(s, stem + "/index.html", other)) return serve();
      return redirect(force ? stem + "/" : stem);
    }
    // "/a.html" does not exist but the folder a has an index page, so the client is sent there.
    if (file(stem + "/index.html")) return redirect(drop ? stem : stem + "/");
    return Intent{};
  }
  // An exact file wins over pages, so a file "a" hides a.html for the path "/a".
  if (file(p)) return serve();
  if (force) {
    if (file(p + "/index.html") || file(p + ".html")) return redirect(p + "/");
    return Intent{};
  }
  // Tried before the folder's index: with both present, "/a" shows a.html and, by default, "/a/"
  // shows a/index.html.
  if (file(p + ".html")) return serve();
  if (file(p + "/index.html")) return drop ? serve() : redirect(p + "/");
  return Intent{};
}

std::string with_query(std::string location, const std::string& query) {
  if (!query.empty()) (location += '?') += query;
  return location;
}

// The answer from the files for a path in URL form: the html handling, then what is missing.
Response from_files(const Site& s, const std::string& path, const std::string& query) {
  std::string decoded;
  // decode may leave a partial result when it fails, so the path as sent replaces it.
  if (!decode(path, decoded)) decoded = path;
  // Runs of slashes become one, including those that decoding produced: "/a//b" is looked up as
  // "/a/b".
  std::string single;
  for (char c : decoded)
    if (c != '/' || single.empty() || single.back() != '/') single += c;
  Intent it = lookup(s, single);
  int status = 200;
  // Applies only when lookup found nothing; without a handling set, the answer is an empty 404.
  if (it.kind == Intent::none && s.options.not_found != NotFoundHandling::none) {
    if (s.options.not_found == NotFoundHandling::page_404) {
      // The nearest 404.html up the path.
      std::string folder = single.substr(0, single.rfind('/') + 1);
      for (;;) {
        if (asset(s, folder + "404.html", it.file)) {
          it.kind = Intent::serve;
          it.name = folder + "404.html";
          status = 404;
          break;
        }
        if (folder == "/") break;
        // Starts at size - 2 to pass over the closing slash: "/a/b/" becomes "/a/" and then "/",
        // where the test above ends the search.
        folder = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
      }
    } else if (asset(s, "/index.html", it.file)) {
      it.kind = Intent::serve;
      it.name = "/index.html";
    }
  }
  // Comes before the spelling check below, so a path with nothing to show is a plain 404, not a
  // redirect to a tidier 404.
  if (it.kind == Intent::none) return nothing();
  if (it.kind == Intent::redirect) return moved(307, with_query(encode_path(it.target), query));
  std::string canonical = encode_path(single);
  // Something will be served, but only under the canonical spelling: "/%61" is sent to "/a". The
  // new path encodes to itself, so the redirect does not repeat.
  if (canonical != path) return moved(307, with_query(canonical, query));
  Response r;
  r.status = status;
  std::string type = content_type(it.name);
  // An unknown extension leaves the field out instead of claiming a type.
  if (!type.empty()) r.headers.push_back({"Content-Type", type});
  r.file = std::move(it.file);
  return r;
}

// The rules of _headers that match the request's path, in their order: each `! Name` takes the
// header away, each header replaces the server's own of its name and adds to an earlier rule's.
void add_headers(const Site& s, const std::string& path, Response& r) {
  // Names that a rule has set during this request, which tell the server's own header, to be
  // replaced, from an earlier rule's, to be added to.
  std::vector<std::string> added;
  Captures caps;
  auto drop = [&](std::string_view name) {
    std::erase_if(r.headers, [&](auto& h) { return iequal(h.first, name); });
  };
  for (const HeaderRule& rule : s.rules) {
    if (!match(rule.path, path, caps)) continue;
    // Removal comes before the rule's own headers, so one rule can take a name away and set it
    // afresh. It also removes what earlier rules added.
    for (const std::string& name : rule.detach)
      if (!framing(name)) drop(name);
    for (const auto& header : rule.headers) {
      const std::string& name = header.first;
      if (framing(name)) continue;
      auto seen = [&](const std::string& a) { return iequal(a, name); };
      // Only the first rule that sets a name drops what was there. If two matching rules set X-A,
      // the answer has two X-A lines.
      if (std::none_of(added.begin(), added.end(), seen)) {
        drop(name);
        added.push_back(name);
      }
      // The captured text comes from a path in URL form, where control characters are escaped, so
      // it cannot break the header line.
      r.headers.push_back({name, substitute(header.second, caps)});
    }
  }
}

// The response for the path (in URL form) of a GET or HEAD: _redirects first, then the files.
Response route(const Site& s, const std::string& path, const std::string& query) {
  // The first rule that matches decides; the ones after it are not looked at.
  Captures caps;
  for (const Redirect& d : s.redirects) {
    if (!match(d.from, path, caps)) continue;
    std::string to = substitute(d.to, caps);
    if (d.status == 200) {
      std::string target = to.substr(0, to.find_first_of("?#"));
      // A rewrite looks straight in the files and does not go through the redirects again, so
      // rules cannot form a loop. The request's query is passed along and the target's own is
      // dropped.
      return from_files(s, url_path(target), query);
    }
    // The request's query goes on, unless the target has one of its own.
    size_t hash = to.find('#');
    // The fragment has to come last, so it is set aside while the query goes on: "/b#x" with query
    // "q=1" gives "/b?q=1#x".
    std::string fragment = hash == std::string::npos ? "" : to.substr(hash);
    to = to.substr(0, hash);
    if (to.find('?') == std::string::npos) to = with_query(to, query);
    Response r = moved(d.status, to + fragment);
    // Lets a rule's redirect answer other methods as well; rewrites and the redirects of
    // from_files leave this unset.
    r.rule = true;
    return r;
  }
  return from_files(s, path, query);
}

}  // namespace

// Reads up to the size seen at the start; a file that shrinks meanwhile gives a shorter text.
// False means it could not be opened or is not a regular file.
bool read_file(const std::string& path, std::string& out) {
  int fd = open_file(path);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out.resize(size_t(st.st_size));
    size_t got = 0;
    // read may return less than asked, so it is repeated until the size is reached or the file
    // ends. A signal that interrupts it just means another try.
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

// Opens the file a response was built for, or gives -1. The descriptor goes back through
// close_body.
int open_body(const File& f) {
  int fd = open_file(f.path);
  if (fd < 0) return -1;
  struct stat st;
  // The answer's length is settled already, so a file replaced or resized since would not fit it.
  // The test is made on the open descriptor, where a later rename cannot matter.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_ino) != f.inode || uint64_t(st.st_size) != f.size) {
    close_file(fd);
    return -1;
  }
  return fd;
}

// Goes through close_file so that a spent reserve descriptor is taken back after sending, too.
void close_body(int fd) { close_file(fd); }

// s is left as it was until the folder has passed its checks, so a failed load does not destroy a
// site already loaded.
bool load(const std::string& dir, const Options& options, Site& s, std::string& error) {
  char real[PATH_MAX];
  struct stat st;
  // The root is resolved once here; asset relies on it holding no links and tests only the
  // components after it.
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
  // Site paths bring their own leading slash, so an empty root makes the joined path "/a" instead
  // of "//a", and inside works unchanged.
  if (s.root == "/") s.root.clear();
  s.options = options;
  // Needs the root set above. What is wrong in the rule files ends up in s.warnings and does not
  // fail the load.
  read_rules(s);
  if (spare < 0) spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return true;
}

// Takes an optional port, then an optional directory, with options anywhere between. On true,
// either inv.config or inv.directory is set, which is what open_site tells the two ways apart by.
bool parse_arguments(const std::vector<std::string>& args, Invocation& inv, std::string& error) {
  inv = Invocation{};
  std::vector<std::string> rest;
  bool have_config = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--config" || a.compare(0, 9, "--config=") == 0) {
      if (have_config) {
        error = "--config 只能给一次";
        return false;
      }
      if (a == "--config" && i + 1 == args.size()) {
        error = "--config 后面应是发布配置文件";
        return false;
      }
      // The separate form consumes the next argument, and the joined one starts after the 9
      // characters of "--config=". An empty name is refused for both.
      inv.config = a == "--config" ? args[++i] : a.substr(9);
      have_config = true;
      if (inv.config.empty()) {
        error = "--config 后面应是发布配置文件";
        return false;
      }
    } else if (a == "--host") {
      if (i + 1 == args.size() || args[i + 1].empty()) {
        error = "--host 后面应是地址";
        return false;
      }
      inv.host = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      error = "不认识的选项 " + a;
      return false;
    } else {
      rest.push_back(a);
    }
  }
  // The directory comes from the config, so with one given only the port may remain.
  if (rest.size() > 2 || (have_config && rest.size() > 1)) {
    error = have_config ? "有了 --config 就不再给目录" : "参数太多";
    return false;
  }
  if (!rest.empty()) {
    const std::string& p = rest[0];
    // At most five digits, so atoi cannot overflow; 99999 still gets through to the range test.
    // Signs and blanks are refused, which atoi alone would accept.
    bool digits = !p.empty() && p.size() <= 5 && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || atoi(p.c_str()) > 65535) {
      error = "端口应是 0 到 65535 的十进制数：" + p;
      return false;
    }
    inv.port = atoi(p.c_str());
  }
  if (rest.size() == 2) inv.directory = rest[1];
  // With neither a config nor a directory, the default config is used; an empty directory argument
  // counts as none.
  if (inv.directory.empty() && !have_config) inv.config = kDefaultConfig;
  return true;
}

bool open_site(const Invocation& inv, Site& s, std::string& error) {
  // A directory given directly has no config, so the default options apply.
  if (inv.config.empty()) return load(inv.directory, Options{}, s, error);
  Config c;
  if (!read_config(inv.config, c, error)) {
    // The hint is added only when the default config is really absent, not when it exists but has
    // a mistake in it.
    struct stat st;
    if (inv.config == kDefaultConfig && stat(kDefaultConfig, &st) != 0)
      error += "（请在仓库根目录运行，或用 --config 文件或目录指明站点）";
    return false;
  }
  return load(c.directory, c.options, s, error);
}

// True when a rule file was read again. The folder and options stay as load set them.
bool refresh(Site& s) { return read_rules(s); }

// Gives the length of the head with its blank line, 0 while more bytes are needed, or a refusal's
// status made negative. "GET / HTTP/1.1" and two CRLFs give 14 + 4 = 18.
long head_length(std::string_view in) {
  constexpr size_t npos = std::string_view::npos;
  size_t crlf = in.find("\r\n\r\n"), lf = in.find("\n\n");
  // Whichever blank line comes first ends the head. npos is the largest value, so min picks the
  // one that was found, or npos for neither.
  size_t end = std::min(crlf == npos ? npos : crlf + 4, lf == npos ? npos : lf + 2);
  // A target already too long is refused without waiting for the rest.
  std::string_view line = in.substr(0, std::min(in.find('\n'), end));
  size_t sp = line.find(' ');
  if (sp != npos) {
    size_t sp2 = line.find(' ', sp + 1);
    // Without a second space the target is still arriving, and what has come so far is measured.
    if ((sp2 == npos ? line.size() : sp2) - sp - 1 > kMaxTarget) return -414;
  }
  if (end != npos) return end <= kMaxHead ? long(end) : -431;
  // As much as a head may hold has arrived without its end, so waiting longer cannot help.
  return in.size() >= kMaxHead ? -431 : 0;
}

// The last argument marks the rest of the request as unread, so the connection is not used again.
Answer refusal(int status) { return finish(page(status), false, true); }

// Expects a complete head. Refusals for its form come first, then routing, then the headers;
// respond calls it for GET in place of HEAD and adds what concerns caching and the connection.
Answer answer(const Site& s, std::string_view head) {
  std::vector<std::string_view> lines = lines_of(head);
  for (std::string_view& l : lines)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  // The request line: method, target and version, one space apart.
  std::string_view line = lines.empty() ? std::string_view() : lines[0];
  size_t sp = line.find(' '), sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
  // Exactly two spaces are required, so a target containing a blank is refused rather than guessed
  // at.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return finish(page(400), false, false);
  std::string_view method = line.substr(0, sp), target = line.substr(sp + 1, sp2 - sp - 1),
                   version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty()) return finish(page(400), false, false);
  if (target.size() > kMaxTarget) return finish(page(414), false, true);
  if (head.size() > kMaxHead) return finish(page(431), false, true);
  // The form must be "HTTP/", a digit, a dot and a digit; the length test makes the indexing
  // valid.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !isdigit((unsigned char)version[5]) ||
      version[6] != '.' || !isdigit((unsigned char)version[7]))
    return finish(page(400), false, false);
  // Any version 1.x is accepted, and other major versions get 505.
  if (version[5] != '1') return finish(page(505), false, false);
  // The header fields: a body is recognised only to be left unread.
  bool host = false, body = false, personal = false;
  for (size_t i = 1; i < lines.size(); i++) {
    std::string_view l = lines[i];
    if (l.empty()) continue;
    size_t colon = l.find(':');
    // A blank before the colon is not a token character, so "Host : x" is refused.
    if (colon == std::string_view::npos || !is_token(l.substr(0, colon))) return finish(page(400), false, true);
    std::string_view name = l.substr(0, colon), value = trim(l.substr(colon + 1));
    if (iequal(name, "Host")) host = true;
    if (iequal(name, "Authorization") || iequal(name, "Range")) personal = true;
    if (iequal(name, "Transfer-Encoding") || (iequal(name, "Content-Length") && value != "0")) body = true;
  }
  // HTTP/1.1 requires the field; HTTP/1.0 may leave it out.
  if (version == "HTTP/1.1" && !host) return finish(page(400), false, body);
  bool head_only = method == "HEAD";
  // The target: origin form, or absolute form whose path is taken.
  if (target[0] != '/') {
    size_t scheme = target.find("://");
    size_t slash = scheme == std::string_view::npos ? scheme : target.find('/', scheme + 3);
    if (scheme == std::string_view::npos || !(iequal(target.substr(0, scheme), "http")))
      return finish(page(400), head_only, body);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  target = target.substr(0, target.find('#'));
  // The query is split off before url_path, which would take the "?" as part of the path.
  size_t q = target.find('?');
  std::string query(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
  std::string path = url_path(target.substr(0, q));
  Response r = route(s, path, query);
  // Another method is refused where the site has something, after the redirects, as the host
  // does; unlike the host, the refusal says what is allowed.
  if (method != "GET" && !head_only && !r.rule && !(r.status == 404 && r.file.path.empty())) {
    r = Response{};
    r.status = 405;
    r.headers.push_back({"Allow", "GET, HEAD"});
  }
  // A file may be kept, but is checked again on each use (unless the request is one client's own).
  if (!r.file.path.empty() && !personal) r.headers.push_back({"Cache-Control", "public, max-age=0, must-revalidate"});
  // Matched against the path requested, not the target of a rewrite. It comes after the server's
  // own fields so that a rule can replace them, Cache-Control included.
  add_headers(s, path, r);
  return finish(std::move(r), head_only, body);
}

namespace {

// What respond reads from a head besides what answer routes on.
struct Request {
  // Views into the received bytes, which must stay in place while the Request is used.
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
  // With fewer than two spaces target and version stay empty; answer refuses such a line.
  if (sp2 != std::string_view::npos) {
    r.target = line.substr(sp + 1, sp2 - sp - 1);
    r.version = line.substr(sp2 + 1);
  }
  int hosts = 0, lengths = 0;
  bool chunked = false;
  for (size_t i = 1; i < lines.size(); i++) {
    std::string_view l = lines[i];
    if (l.empty()) continue;
    // A carriage return or NUL inside a line may be read as its end by one program and as text by
    // another.
    if (l.find('\r') != std::string_view::npos || l.find('\0') != std::string_view::npos) return 400;
    if (l[0] == ' ' || l[0] == '\t') return 400;  // a folded line
    size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;  // answer refuses it
    std::string_view name = l.substr(0, colon), value = trim(l.substr(colon + 1));
    if (iequal(name, "Host")) {
      hosts++;
    } else if (iequal(name, "Content-Length")) {
      lengths++;
      // The number is not converted, just limited to digits and a sensible length; an empty value
      // is refused.
      if (value.empty() || value.size() > 18) return 400;
      for (char c : value)
        if (c < '0' || c > '9') return 400;
      // "0" and "000" both announce no body.
      if (value.find_first_not_of('0') != std::string_view::npos) r.body = true;
    } else if (iequal(name, "Transfer-Encoding")) {
      chunked = true;
      r.body = true;
    } else if (iequal(name, "Connection")) {
      // The field is a list, so "keep-alive, Upgrade" is split at the commas and each word
      // compared by itself.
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
  // Two lengths, or a length beside a transfer coding, give two answers to where the body ends,
  // and HTTP/1.0 has no transfer codings. Two Host fields leave the site in doubt.
  if (hosts > 1 || lengths > 1 || (chunked && lengths) || (chunked && r.version == "HTTP/1.0")) return 400;
  return 0;
}

// A response as lines: its status line, its fields, and the rest after the blank line.
struct Parts {
  // Lets respond change single fields of what finish wrote; split makes it and join writes it back
  // with order and repeated fields kept.
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
};

Parts split(const std::string& bytes) {
  Parts p;
  // The first blank line ends the head, so blank lines inside the body stay in the body.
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
    // The first colon divides the line, and a value with colons of its own stays whole.
    p.fields.push_back({std::string(l.substr(0, colon)), std::string(trim(l.substr(colon + 1)))});
  }
  return p;
}

std::string join(const Parts& p) {
  std::string b = p.status_line + "\r\n";
  for (auto& [k, v] : p.fields) b += k + ": " + v + "\r\n";
  return b + "\r\n" + p.body;
}

// Removes all fields of that name, whatever their case, so a field pushed afterwards is the only
// one.
void drop(Parts& p, std::string_view name) {
  std::erase_if(p.fields, [&](auto& f) { return iequal(f.first, name); });
}

// The status is held in the Answer and in the status line; changing it here keeps the two equal.
void set_status(Parts& p, Answer& a, int status) {
  a.status = status;
  p.status_line = "HTTP/1.1 " + std::to_string(status) + " " + reason(status);
}

// Size and modification time in hex, so a file of 1000 bytes starts with "3e8-". A change of
// either gives a new tag without reading the contents.
std::string etag_of(const File& f) {
  char b[24];
  std::string tag = "\"";
  tag.append(b, std::to_chars(b, b + sizeof b, f.size, 16).ptr);
  tag += '-';
  // The time is taken as unsigned so that one before 1970 brings no minus sign; 64 bits need at
  // most 16 hex digits, which b can hold.
  tag.append(b, std::to_chars(b, b + sizeof b, uint64_t(f.modified_ns), 16).ptr);
  tag += '"';
  return tag;
}

// Whether a list of entity tags (or "*") names tag, compared weakly (a W/ prefix does not count).
bool names_tag(std::string_view list, std::string_view tag) {
  if (trim(list) == "*") return true;
  while (!list.empty()) {
    // Cutting at commas is enough here, since the tags etag_of makes contain none.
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
int range_of(std::string_view wanted, uint64_t size, uint64_t& from, uint64_t& end) {
  if (wanted.substr(0, 6) != "bytes=") return 0;
  wanted = trim(wanted.substr(6));
  // Several ranges would need a multipart answer, so the whole body is sent instead.
  if (wanted.find(',') != std::string_view::npos) return 0;
  size_t dash = wanted.find('-');
  if (dash == std::string_view::npos) return 0;
  auto number = [](std::string_view t, uint64_t& v) {
    // 18 digits fit easily in 64 bits, so neither the sum here nor the y + 1 below can overflow.
    if (t.empty() || t.size() > 18) return false;
    v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + uint64_t(c - '0');
    }
    return true;
  };
  std::string_view a = trim(wanted.substr(0, dash)), b = trim(wanted.substr(dash + 1));
  uint64_t x, y;
  // The form "-n" asks for the last n bytes: of 1000, "-200" gives 800 to 1000, and "-5000" gives
  // the whole body.
  if (a.empty()) {
    if (!number(b, y)) return 0;
    if (y == 0 || size == 0) return -1;
    from = y >= size ? 0 : size - y;
    end = size;
    return 1;
  }
  if (!number(a, x)) return 0;
  // An end before the start makes the range invalid, so it is ignored rather than refused.
  if (!b.empty() && (!number(b, y) || y < x)) return 0;
  if (x >= size) return -1;
  from = x;
  // The last byte is named inclusively and end is exclusive: "0-499" gives end 500, and "900-2000"
  // of 1000 bytes stops at 1000.
  end = b.empty() || y >= size ? size : y + 1;
  return 1;
}

// Fixed English names, as HTTP dates require, independent of the locale; the order is that of
// tm_wday and tm_mon.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string http_date(int64_t t) {
  // Every answer carries the date of now and a file's its modification time: each made once.
  struct Made {
    int64_t t = INT64_MIN;
    std::string text;
  };
  // Each thread has its own eight slots, so no lock is needed.
  static thread_local Made made[8];
  // The slot is the time modulo 8, so consecutive seconds do not push each other out. The time
  // stored in the slot tells whether it holds this one.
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

// Accepts this one form of date and gives -1 for anything else, including years before 1970, so a
// valid result is not negative. The name of the weekday is not checked.
int64_t parse_http_date(std::string_view s) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (s.size() != 29 || s.substr(3, 2) != ", " || s.substr(25) != " GMT" || s[7] != ' ' || s[11] != ' ' ||
      s[16] != ' ' || s[19] != ':' || s[22] != ':')
    return -1;
  // Gives -1 when a character is not a digit. The positions are in range because the length was
  // checked to be 29.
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
  // For 6 Nov 1994 mp is 8 and doy is 245 + 5 = 250; with yoe 394, doe is 144155.
  int64_t doy = (153 * mp + 2) / 5 + day - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and the last number makes 1 January 1970 day 0. The example gives
  // 584388 + 144155 - 719468 = 9075.
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + h * 3600 + mi * 60 + sec;
}

// n is what head_length gave for received and must not be 0. The answer is first made as if for a
// whole GET, then narrowed by conditions and ranges, and finally stripped of its body for HEAD.
Answer respond(const Site& s, std::string_view received, long n, int64_t now) {
  Request r;
  Answer a;
  if (n < 0) {
    // Refused before its end: the method, if it came, still decides whether a body is sent.
    size_t sp = received.find(' ');
    r.method = sp == std::string_view::npos ? std::string_view() : received.substr(0, sp);
    size_t sp2 = sp == std::string_view::npos ? sp : received.find(' ', sp + 1);
    // The target ends at the second space or the carriage return, whichever comes first, or where
    // the bytes stop.
    if (sp != std::string_view::npos)
      r.target = received.substr(sp + 1, std::min(sp2, received.find('\r', sp + 1)) - sp - 1);
    a = refusal(int(-n));
  } else {
    std::string_view head = received.substr(0, size_t(n));
    // The strict check goes first, so an ambiguous head does not reach the routing.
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
  // The whole file for now; the branches below shorten it for a range or set it to 0.
  a.length = a.file.size;
  // Both are cut to a limit, so a huge request line does not travel on in the Answer.
  a.method = r.method.substr(0, 16);
  a.target = r.target.substr(0, 1024);
  Parts p = split(a.bytes);
  // Validators and conditions belong to what a file answers whole.
  if (a.status == 200 && !a.file.path.empty() && !a.body_sent) {
    std::string tag = etag_of(a.file);
    // HTTP dates have whole seconds, so the nanoseconds are dropped before comparing; otherwise a
    // file would seem newer than its own Last-Modified.
    int64_t modified = a.file.modified_ns / 1000000000;
    // The validators and ranges are the server's, whatever the site's rules add.
    for (const char* own : {"ETag", "Last-Modified", "Accept-Ranges", "Content-Range"}) drop(p, own);
    p.fields.push_back({"ETag", tag});
    p.fields.push_back({"Last-Modified", http_date(modified)});
    p.fields.push_back({"Accept-Ranges", "bytes"});
    // When tags are given they alone decide, and the date is looked at only without them. A date
    // that does not parse counts as changed.
    bool unchanged = !r.if_none_match.empty() ? names_tag(r.if_none_match, tag)
                     : !r.if_modified_since.empty()
                         ? [&] {
                             int64_t since = parse_http_date(r.if_modified_since);
                             return since >= 0 && modified <= since;
                           }()
                         : false;
    if (unchanged) {
      set_status(p, a, 304);
      // Nothing follows a 304, so the length and the file go, while the tag and date stay for the
      // client's copy.
      drop(p, "Content-Length");
      a.file = File{};
      a.length = 0;
    } else if (!r.range.empty()) {
      // If-Range: the range is for this version only; any other gets the whole body.
      bool current = r.if_range.empty() || r.if_range == tag ||
                     (r.if_range[0] != '"' && r.if_range.substr(0, 2) != "W/" && parse_http_date(r.if_range) == modified);
      uint64_t from = 0, end = 0;
      // A range for an outdated version becomes 0, no range, so the client gets the new file whole
      // and does not join parts of two versions. Weak tags do not count as current, and a date
      // must be equal.
      int k = current ? range_of(r.range, a.file.size, from, end) : 0;
      if (k != 0) drop(p, "Content-Length");
      if (k > 0) {
        set_status(p, a, 206);
        // For "bytes=0-499" of 1000 bytes this says "bytes 0-499/1000", with a length of 500.
        p.fields.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(end - 1) + "/" +
                                                 std::to_string(a.file.size)});
        p.fields.push_back({"Content-Length", std::to_string(end - from)});
        // Tells the sender where to start in the file and how many bytes to send.
        a.from = from;
        a.length = end - from;
      } else if (k < 0) {
        // Only the page's body is taken over; its type and length are set here because the fields
        // in p still describe the file.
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
  // A request body left unread, or a head that was refused, would leave bytes that could be taken
  // for the next request, so framed rules those out first.
  a.keep_alive = framed && !r.close && (r.version == "HTTP/1.1" || (r.version == "HTTP/1.0" && r.keep));
  // Removed before being set, so a Date from the site's rules or the default from finish does not
  // appear twice.
  drop(p, "Connection");
  drop(p, "Date");
  p.fields.insert(p.fields.begin(), {"Date", http_date(now)});
  p.fields.push_back({"Connection", a.keep_alive ? "keep-alive" : "close"});
  // Done last, once the length field is settled, so a HEAD shows the same Content-Length as its
  // GET and sends nothing after the head.
  if (r.method == "HEAD") {
    p.body.clear();
    a.file = File{};
    a.length = 0;
  }
  a.bytes = join(p);
  return a;
}

}  // namespace site
