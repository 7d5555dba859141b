// What the preview server answers: a request head in, the whole response out. Plain C++ on the
// file system, apart from the event loop (入口.cpp), so that every answer can be tested alone.
//
// A site is a directory served as the published site would be: its `_redirects` (lines
// "FROM TO [STATUS]", exact paths) apply before its files, its `_headers` (a path, or a path
// ending in "*" for a prefix, then indented "Name: value" lines) add headers to what they match,
// and its own 404.html, when there is one, is the page for what is missing. Nothing outside the
// directory is ever served: ".." and NUL are refused, and a file whose real path (symbolic links
// followed) leaves the directory is forbidden.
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

struct Redirect {
  std::string from, to;  // decoded paths (to may also be a whole URL)
  int status;
};

struct HeaderRule {
  std::string path;  // decoded; with prefix, what a matching path starts with
  bool prefix;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Site {
  std::string root;  // the directory's real path
  std::vector<Redirect> redirects;
  std::vector<HeaderRule> rules;
};

// Reads dir's real path and its _redirects and _headers (either may be missing; lines that do not
// parse are skipped). False, with the reason in error, when dir is not a directory.
bool load(const std::string& dir, Site& s, std::string& error);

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

}  // namespace site
