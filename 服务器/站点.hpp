// What the preview server answers: a request head in, the whole response out. Plain C++ on the
// file system, apart from the event loop (入口.cpp), so that every answer can be tested alone.
//
// A site is a directory served as the host serves the published site under its deployment config:
// pretty URLs as assets.html_handling says (a 307 to the canonical form of a page's URL, which
// also takes doubled slashes and needless percent-escapes away), the site's `_redirects` (static
// and dynamic rules, first match in file order, before any file) and `_headers` (every matching
// rule, in file order, on every answer), and what assets.not_found_handling says for what is
// missing. Nothing outside the directory is ever served: a path is resolved inside it, and a file
// whose real path (symbolic links followed) leaves it counts as missing. The root's `_redirects`,
// `_headers` and `.assetsignore` are never served, nor the files `.assetsignore` names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site {

// The longest request target, and the longest request head with its blank line.
inline constexpr size_t kMaxTarget = 8192;
inline constexpr size_t kMaxHead = 16384;

// The host's limits on the rule files: rules past them are dropped (with a warning), the rest of
// _redirects once its dynamic rules are full, the rest of _headers once its rules are.
inline constexpr size_t kMaxStaticRedirects = 2000;
inline constexpr size_t kMaxDynamicRedirects = 100;
inline constexpr size_t kMaxHeaderRules = 101;  // what the host applies, one past the 100 it states

enum class HtmlHandling { auto_trailing_slash, force_trailing_slash, drop_trailing_slash, none };
enum class NotFoundHandling { none, page_404, single_page_application };

struct Options {
  HtmlHandling html = HtmlHandling::auto_trailing_slash;
  NotFoundHandling not_found = NotFoundHandling::none;
};

// What the preview takes from a deployment config.
struct Config {
  std::string directory;  // assets.directory, resolved against the config's folder
  Options options;
};

// Reads the deployment config at path (JSON with comments and trailing commas). False, with a
// message naming the file in error, when it cannot be read or parsed, lacks assets.directory, or
// has an option or value the preview does not know.
bool read_config(const std::string& path, Config& c, std::string& error);

// The same, from the config's text; folder is what a relative directory is taken against.
bool parse_config(std::string_view text, const std::string& folder, const std::string& name, Config& c,
                  std::string& error);

// One piece of a rule's path pattern: literal text, `*` (the splat, any text), or `:name` (one or
// more characters other than "/").
struct Piece {
  enum Kind { text, splat, placeholder } kind;
  std::string value;  // the text, or the placeholder's name
};
using Pattern = std::vector<Piece>;

struct Redirect {
  Pattern from;    // matched against the request's path as sent, percent-escapes and all
  std::string to;  // a path or https URL, with :splat and :placeholders to fill in
  int status;
};

struct HeaderRule {
  Pattern path;
  std::vector<std::string> detach;                           // the `! Name` lines
  std::vector<std::pair<std::string, std::string>> headers;  // one per name, repeated values joined
};

// A rule file as last read: its identity, so that a change is seen.
struct Stamp {
  bool exists = false;
  uint64_t size = 0, inode = 0, device = 0;
  int64_t modified_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// A line of the root's .assetsignore (the syntax of .gitignore): the files the host never uploads.
struct Ignore {
  std::string glob;  // without its "!", its leading "/" and its trailing "/"
  bool negated, anchored, directory;
};

struct Site {
  std::string root;  // the directory's real path
  Options options;
  std::vector<Redirect> redirects;
  std::vector<HeaderRule> rules;
  std::vector<Ignore> ignored;
  Stamp redirects_stamp, headers_stamp, ignore_stamp;
  std::vector<std::string> warnings;  // about the rule files, from their latest reading
};

// Reads dir's real path and its _redirects and _headers (either may be missing; a line that is
// not a rule is skipped with a warning). False, with the reason in error, when dir is not a
// directory.
bool load(const std::string& dir, const Options& options, Site& s, std::string& error);

// What the command line names: `服务器 [--config 文件] [--host 地址] [端口] [目录]`. A directory
// is served with the host's defaults; without one, the config (kDefaultConfig from a repository
// root) names the directory and the options.
inline constexpr const char* kDefaultConfig = "网站/入口/发布配置.jsonc";
struct Invocation {
  int port = 0;  // 0: one the system chooses
  std::string config, directory;
  std::string host = "127.0.0.1";  // the address to listen on
};

// False, with what is wrong in error, for arguments that are not of that form.
bool parse_arguments(const std::vector<std::string>& args, Invocation& inv, std::string& error);

// Loads the site an invocation names, its config read first when it has one.
bool open_site(const Invocation& inv, Site& s, std::string& error);

// Rereads _redirects, _headers or .assetsignore when it has changed since it was read. True when one was, with
// what is wrong in it in s.warnings.
bool refresh(Site& s);

// The rules of a _redirects, _headers or .assetsignore text, as load reads them (for the tests).
void parse_redirects(std::string_view text, Site& s);
void parse_headers(std::string_view text, Site& s);
void parse_ignore(std::string_view text, Site& s);

// Whether the site path rel ("/a/b.txt", decoded) is one that .assetsignore keeps from the host.
bool ignored(const Site& s, std::string_view rel);

// Of the bytes a client has sent so far: 0 while its head may still be coming, the length of the
// head (blank line included) once it has ended, or the negated refusal status (-414, -431) of a
// head that can no longer be acceptable.
long head_length(std::string_view received);

// A file to send as the body, as answer found it.
struct File {
  std::string path;  // its real path; empty for none
  uint64_t size = 0, inode = 0, device = 0;
  int64_t modified_ns = 0;
};

struct Answer {
  std::string bytes;  // the whole response; only its head when file is set
  int status;
  bool body_sent;  // the request announced a body of its own (never read)
  File file;       // the body of a GET that a file answers, size bytes of it
  // Set by respond: the part of file that is the body (all of it unless a range was asked for),
  // whether the connection stays open for another request, and what the access log names.
  uint64_t from = 0, length = 0;
  bool keep_alive = false;
  std::string method, target;
};

// The answer to one request head, as head_length delimited it.
Answer answer(const Site& s, std::string_view head);

// What the server sends for the bytes a client has sent, of which head_length found n (nonzero)
// to be the head or its refusal, at now (seconds since the epoch). The stages around answer: the
// head is checked strictly first (one Host, one well-formed Content-Length and never beside a
// Transfer-Encoding, no CR or NUL inside a field, no folded line, no control byte in the request
// line), then a file's answer gets its
// validators (ETag, Last-Modified) and meets the request's conditions (304) and range (206, 416),
// and last every answer gets its Date and Connection and loses its body when the method is HEAD.
Answer respond(const Site& s, std::string_view received, long n, int64_t now);

// The HTTP date (IMF-fixdate) of t seconds since the epoch, and back: -1 for text that is not one.
std::string http_date(int64_t t);
int64_t parse_http_date(std::string_view text);

// The answer to a head refused before its end (a status from head_length), or an error page.
Answer refusal(int status);

// A descriptor open on f's file, when it is still f (the same inode and size), or -1. At the
// descriptor limit it uses the one kept in reserve; close it with close_body, which takes that
// back.
int open_body(const File& f);
void close_body(int fd);

// The content of the regular file at path, false when it cannot be read. At the descriptor limit
// it uses a descriptor kept in reserve.
bool read_file(const std::string& path, std::string& out);

// The path of a request target as the host's URL parser leaves it: characters a browser would
// escape escaped, "." and ".." segments (escaped or not) resolved, the fragment dropped.
std::string url_path(std::string_view target);

}  // namespace site
