/*
 * Turns source text into the expression nodes that the evaluator runs, and answers the prompt's
 * questions about whether an entry is finished and how a word may go on. read has a Reader parse
 * one form at a time, with its position, and a fresh Builder resolve that form's names against the
 * local scope and the module tables. Both report an error by recording a message and throwing
 * Fault. A fault while building costs one expression; a fault while parsing ends the text. Nodes
 * and string bytes are allocated here and never freed here.
 */
#include "syntax.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>

#include "runtime/module.hpp"

namespace zkeval {

namespace {

// ---- Text to a tree of forms ----

struct Form {
  enum Kind { Atom, Str, Paren, Bracket } kind;
  std::string text;  // Atom: the token; Str: the bytes
  std::vector<Form> kids;
  // Where the form begins, counted from 1; messages about it point here.
  int line, col;
};

struct Fault {};  // unwinds the reader after a syntax error has been recorded

class Reader {
 public:
  // Keeps references, so the source and the error list must outlive the reader.
  Reader(const Source& src, std::vector<std::string>& errors) : src_(src), s_(src.text), errors_(errors) {}

  // The next form, or false at the end of the text.
  bool next(Form& out) {
    // Skipping first means that trailing blanks and comments end the text cleanly instead of
    // starting a form.
    skip();
    if (i_ >= s_.size()) return false;
    out = form();
    return true;
  }

  // Never returns. Callers depend on that: after a failed check they go on to use the pointer or
  // index that the check was about.
  void fail(int line, int col, const std::string& msg) {
    errors_.push_back(src_.place + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + msg);
    throw Fault{};
  }

  int line() const { return line_; }
  int col() const { return col_; }

 private:
  const Source& src_;
  const std::string& s_;
  std::vector<std::string>& errors_;
  size_t i_ = 0;
  int line_ = 1, col_ = 1;
  // Brackets open at this point. A fault leaves it and the position in the middle of a form, so
  // next must not be called after a fault of the reader itself.
  int depth_ = 0;
  static constexpr int kMaxDepth = 1000;

  // Columns count characters, not bytes: UTF-8 continuation bytes do not advance them.
  void advance() {
    // The caller makes sure that a byte is left. Of the three bytes of 阳, E9 98 B3, just the first
    // moves the column.
    unsigned char c = s_[i_++];
    if (c == '\n') {
      line_++;
      col_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      col_++;
    }
  }

  void skip() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ';') {
        while (i_ < s_.size() && s_[i_] != '\n') advance();
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        advance();
      } else {
        break;
      }
    }
  }

  static bool delimiter(char c) {
    // An atom ends at these without a blank, so f"x" is two forms. Bytes of 0x80 and up are not
    // among them, which lets names use any script; a full-width space or bracket is part of a
    // name.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '(' || c == ')' ||
           c == '[' || c == ']' || c == '"' || c == ';';
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Expects i_ at a byte that is neither blank nor the start of a comment, as skip leaves it.
  Form form() {
    Form f{Form::Atom, {}, {}, line_, col_};
    char c = s_[i_];
    if (c == '(' || c == '[') {
      char close = c == '(' ? ')' : ']';
      f.kind = c == '(' ? Form::Paren : Form::Bracket;
      // Reading and building recurse on the native stack.
      if (++depth_ > kMaxDepth) fail(line_, col_, "括号嵌套超过 " + std::to_string(kMaxDepth) + " 层");
      advance();
      for (;;) {
        skip();
        // complete looks for the words 没有配对 in this message to tell an unfinished entry from a
        // wrong one; change both together. The mismatch message below says 不配对, so that a wrong
        // closer is reported at once.
        if (i_ >= s_.size()) fail(f.line, f.col, std::string("“") + c + "”没有配对的“" + close + "”");
        char d = s_[i_];
        if (d == ')' || d == ']') {
          if (d != close)
            fail(line_, col_, std::string("“") + d + "”与第 " + std::to_string(f.line) + " 行第 " +
                                  std::to_string(f.col) + " 列的“" + c + "”不配对");
          advance();
          depth_--;
          return f;
        }
        f.kids.push_back(form());
      }
    }
    if (c == ')' || c == ']') fail(line_, col_, std::string("多余的“") + c + "”");
    if (c == '"') {
      f.kind = Form::Str;
      advance();
      for (;;) {
        // complete also relies on the words 没有结束 here.
        if (i_ >= s_.size()) fail(f.line, f.col, "字符串没有结束的引号");
        char d = s_[i_];
        if (d == '"') {
          advance();
          return f;
        }
        if (d != '\\') {
          // A line break inside the quotes is kept, so a string may span lines.
          f.text += d;
          advance();
          continue;
        }
        // The position of the backslash, which is where a bad escape is reported.
        int el = line_, ec = col_;
        advance();
        // At the end of the text this is 0, which ends up in the default case as an unknown
        // escape.
        char e = i_ < s_.size() ? s_[i_] : 0;
        switch (e) {
          case '"': f.text += '"'; break;
          case '\\': f.text += '\\'; break;
          case 'n': f.text += '\n'; break;
          case 't': f.text += '\t'; break;
          case 'r': f.text += '\r'; break;
          case 'x': {
            // i_ is at the x, with the digits after it. The two calls of advance below and the one
            // after the switch step over all three. \x41 gives 4 * 16 + 1 = 65, a single byte and
            // not a code point.
            int h = i_ + 1 < s_.size() ? hex(s_[i_ + 1]) : -1;
            int l = i_ + 2 < s_.size() ? hex(s_[i_ + 2]) : -1;
            if (h < 0 || l < 0) fail(el, ec, "\\x 后面要有两位十六进制数字");
            f.text += char(h * 16 + l);
            advance();
            advance();
            break;
          }
          default: fail(el, ec, "不认识的转义序列（可用 \\\" \\\\ \\n \\t \\r \\xHH）");
        }
        advance();
      }
    }
    // Takes at least one byte, since every delimiter has been dealt with by now; numeric and
    // number rely on that when they read s[0].
    while (i_ < s_.size() && !delimiter(s_[i_])) {
      f.text += s_[i_];
      advance();
    }
    return f;
  }
};

// ---- Module tables ----

struct Found {
  const zk::Module* module;
  const zk::Definition* def;
};

struct Tables {
  std::vector<const zk::Module*> modules;
  std::map<std::string, std::vector<const zk::Module*>> by_path, by_last;
  std::unordered_map<std::string, std::vector<Found>> by_name;
  // From a definition's own cell back to the definition, so that origin can follow a copy to its
  // source.
  std::unordered_map<const Value*, const zk::Definition*> by_cell;
  // Stays null when no module has that path; bare then goes by agreement between the modules
  // alone.
  const zk::Module* total = nullptr;

  Tables() {
    for (int k = 1; k < zk::module_count(); k++) {
      const zk::Module* m = zk::module_at(k);
      if (!m) continue;
      modules.push_back(m);
      std::string path = m->path;
      by_path[path].push_back(m);
      // For a path without a slash, rfind gives npos and npos + 1 is 0, so the whole path is its
      // last component.
      by_last[path.substr(path.rfind('/') + 1)].push_back(m);
      if (path == "标准库/总集") total = m;
      for (size_t i = 0; i < m->ndefs; i++) {
        by_name[m->defs[i].name].push_back(Found{m, &m->defs[i]});
        by_cell[m->defs[i].cell] = &m->defs[i];
      }
    }
  }

  // The cell of the definition a re-export copies, following re-exports of re-exports.
  const Value* origin(const zk::Definition* d) const {
    // The limit on hops makes the walk end even if copies referred to each other in a ring.
    for (int hops = 0; d->kind == zk::DefKind::Copy && hops < 64; hops++) {
      auto it = by_cell.find(d->from);
      // A source cell that belongs to no listed definition counts as the origin itself.
      if (it == by_cell.end()) return d->from;
      d = it->second;
    }
    return d->cell;
  }

  // The cell a bare name stands for: the total module's definition, or the one definition that
  // all its modules re-export; null when the name is ambiguous.
  const Value* bare(const std::vector<Found>& all) const {
    for (const Found& c : all)
      if (c.module == total) return c.def->cell;
    // The list is never empty: by_name gets an entry only together with its first definition.
    const Value* one = origin(all.front().def);
    for (const Found& c : all)
      if (origin(c.def) != one) return nullptr;
    return one;
  }

  // The modules a written module name stands for: a full path, else a last component.
  const std::vector<const zk::Module*>* named(const std::string& mod) const {
    // A full path wins over a last component. The result can hold several modules, so callers
    // check its size before they take the first.
    auto it = by_path.find(mod);
    if (it != by_path.end()) return &it->second;
    auto jt = by_last.find(mod);
    return jt != by_last.end() ? &jt->second : nullptr;
  }
};

const Tables& tables() {
  // Built at the first call from the modules registered by then; later calls share it.
  static Tables t;
  return t;
}

// ---- Suggestions for unknown names ----

std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Keeps the payload bits of the lead byte. For 阳, E9 gives n = 3 and 9, and the bytes 98 and
    // B3 then add six bits each: 0x9633. A sequence cut off by the end of the string just stops
    // early.
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); k++) cp = cp << 6 | (s[i + k] & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// The edit distance of a and b when it is at most limit, otherwise limit + 1. Every edit changes
// the length by at most one, and the values along a row never fall below the row's least, so the
// lengths or one row past the limit settle it.
size_t distance(const std::u32string& a, const std::u32string& b, size_t limit) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  // Names are short: their row fits on the stack, and one name is compared with thousands.
  size_t small[64];
  std::vector<size_t> large(b.size() < 64 ? 0 : b.size() + 1);
  // The row needs b.size() + 1 entries, so 64 fit a name of up to 63 characters.
  size_t* row = b.size() < 64 ? small : large.data();
  // Row 0: making the first j characters of b out of nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    // One row is overwritten in place, so diag saves the value up and to the left before it is
    // lost.
    size_t diag = row[0];
    row[0] = i;
    size_t least = row[0];
    for (size_t j = 1; j <= b.size(); j++) {
      size_t up = row[j];
      // The least of dropping a character of a, inserting one of b, and replacing or keeping one.
      // From lst to list the result is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
      least = std::min(least, row[j]);
      diag = up;
    }
    if (least > limit) return limit + 1;
  }
  return std::min(row[b.size()], limit + 1);
}

// Names that suggestions are taken from, each with its code points.
struct Known {
  std::vector<std::string> names;
  std::vector<std::u32string> points;
  // The two lists run in parallel, and suggest indexes them together; add keeps them in step.
  void add(const std::string& s) {
    names.push_back(s);
    points.push_back(code_points(s));
  }
};

// Every definition name once, sorted (the order of suggestions), made on the first unknown name.
const Known& definition_names() {
  static const Known k = [] {
    std::vector<std::string> names;
    for (const auto& [name, defs] : tables().by_name) names.push_back(name);
    // by_name is unordered, so without the sort the order of suggestions would be arbitrary.
    std::sort(names.begin(), names.end());
    Known k;
    for (const std::string& n : names) k.add(n);
    return k;
  }();
  return k;
}

// "；是不是：甲、乙？" for the names close to `name` among the lists, in their order, or nothing.
std::string suggest(const std::string& name, std::initializer_list<const Known*> lists, const std::string& prefix = "") {
  std::u32string want = code_points(name);
  // Two edits of a name of one or two characters would suggest almost anything.
  size_t limit = want.size() <= 1 ? 0 : want.size() <= 3 ? 1 : 2;
  std::vector<std::pair<size_t, std::string>> close;
  for (const Known* known : lists)
    for (size_t i = 0; i < known->names.size(); i++) {
      size_t d = distance(want, known->points[i], limit);
      if (d <= limit) close.push_back({d, known->names[i]});
    }
  // Closest first; the stable sort keeps equally close names in the order of the lists.
  std::stable_sort(close.begin(), close.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string s;
  // Five at most. The prefix puts the module back in front, so that a suggestion can be typed as
  // it stands.
  for (size_t i = 0; i < close.size() && i < 5; i++) s += (i ? "、" : "") + prefix + close[i].second;
  return s.empty() ? s : "；是不是：" + s + "？";
}

// ---- Forms to expressions ----

class Builder {
 public:
  explicit Builder(Reader& r) : r_(r) {}

  // Resolves names as it goes, so nodes carry cells, scope depths and primitives instead of text.
  // The recursion is as deep as the brackets, which the reader has limited.
  const Node* build(const Form& f) {
    switch (f.kind) {
      case Form::Str: {
        // The bytes stay for the life of the process: a static string points at them.
        auto* keep = new std::string(f.text);
        // The length goes along with the pointer, so a zero byte from \x00 does not cut the string
        // short.
        return constant(zk::static_string(keep->c_str(), keep->size()));
      }
      case Form::Bracket: {
        Node* n = new Node{Node::List};
        for (const Form& k : f.kids) n->items.push_back(build(k));
        return n;
      }
      case Form::Paren: return paren(f);
      case Form::Atom: return atom(f);
    }
    return nullptr;
  }

 private:
  Reader& r_;
  std::vector<std::string> scope_;  // names bound around the current form, innermost last

  static Node* constant(Value v) {
    Node* n = new Node{Node::Const};
    n->value = v;
    return n;
  }

  static bool keyword(const std::string& s) { return s == "fn" || s == "let" || s == "tuple"; }

  // -5 is numeric, while - and -x are names. s must not be empty.
  static bool numeric(const std::string& s) {
    size_t i = s[0] == '-' ? 1 : 0;
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
  }

  const Node* number(const Form& f) {
    const std::string& s = f.text;
    size_t i = s[0] == '-' ? 1 : 0;
    size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    bool is_float = false;
    // Digits after the point may be missing: 1. is the float 1.0.
    if (i < s.size() && s[i] == '.') {
      is_float = true;
      i++;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      is_float = true;
      i++;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
      size_t e = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
      // Catches 1e and 1e+.
      if (i == e) r_.fail(f.line, f.col, "“" + s + "”不是数：指数缺少数字");
    }
    // Anything left over, as in 12ab, makes the whole atom an error and not a number followed by a
    // name.
    if (i != s.size()) r_.fail(f.line, f.col, "“" + s + "”不是数");
    if (is_float) {
      errno = 0;
      double d = strtod(s.c_str(), nullptr);
      // 1e999 is refused, but a number too small to represent, such as 1e-999, is accepted as
      // strtod rounds it.
      if (std::isinf(d)) r_.fail(f.line, f.col, "小数“" + s + "”超出范围");
      return constant(zk::real(d));
    }
    // The largest magnitude: 2^63 after a minus sign, one less without it.
    uint64_t limit = s[0] == '-' ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    uint64_t n = 0;
    for (size_t j = digits; j < s.size(); j++) {
      uint64_t d = uint64_t(s[j] - '0');
      // Tests before multiplying, so n cannot wrap. For a positive number with n =
      // 922337203685477580, the digit 7 still fits, while 8 makes the bound 922337203685477579 and
      // fails.
      if (n > (limit - d) / 10) r_.fail(f.line, f.col, "整数“" + s + "”超出 64 位范围");
      n = n * 10 + d;
    }
    // Negated while unsigned, because 2^63 has no positive int64_t to negate.
    return constant(zk::integer(s[0] == '-' ? int64_t(0 - n) : int64_t(n)));
  }

  const Node* atom(const Form& f) {
    const std::string& s = f.text;
    // Constants and numbers come before the scope; binder refuses them as variable names, so
    // nothing can hide them.
    if (s == "阳") return constant(zk::boolean(true));
    if (s == "阴") return constant(zk::boolean(false));
    if (s == "null") return constant(zk::null());
    if (numeric(s)) return number(f);
    if (keyword(s)) r_.fail(f.line, f.col, "“" + s + "”只能写在括号里的第一个位置");
    // Searches from the innermost name, so an inner binding hides an outer one. With x and then y
    // in scope, y has depth 0 and x depth 1.
    for (size_t i = scope_.size(); i-- > 0;) {
      if (scope_[i] == s) {
        Node* n = new Node{Node::Local};
        n->depth = uint32_t(scope_.size() - 1 - i);
        return n;
      }
    }
    // Tested after the scope, so a local variable with this prefix hides the primitive.
    if (s.rfind("Zelk_", 0) == 0) return primitive(f, nullptr);
    return global(f);
  }

  // A primitive applied to all its arguments at once; a bare primitive name takes none.
  const Node* primitive(const Form& name, const Form* call) {
    const zk::Primitive* p = zk::find_primitive(name.text);
    if (!p) r_.fail(name.line, name.col, "没有名为“" + name.text + "”的运行时原语");
    // The first kid of a call is the primitive's own name. The count must match exactly: there is
    // no partial application here.
    size_t given = call ? call->kids.size() - 1 : 0;
    if (given != p->arity)
      r_.fail(name.line, name.col,
              "原语“" + name.text + "”要 " + std::to_string(p->arity) + " 个参数，这里给了 " +
                  std::to_string(given) + " 个");
    Node* n = new Node{Node::Prim};
    n->prim = p;
    if (call)
      for (size_t i = 1; i < call->kids.size(); i++) n->items.push_back(build(call->kids[i]));
    return n;
  }

  static std::string join(const std::vector<const zk::Module*>& ms) {
    std::string s;
    for (const zk::Module* m : ms) s += (s.empty() ? "" : "、") + std::string(m->path);
    return s;
  }

  static Node* global_node(const Value* cell) {
    Node* n = new Node{Node::Global};
    // Keeps the address and not the value, since expressions from arguments and files are read
    // before the modules are initialised.
    n->cell = cell;
    return n;
  }

  const Node* global(const Form& f) {
    const Tables& t = tables();
    const std::string& s = f.text;
    size_t slash = s.rfind('/');
    // The search starts at the last slash, so dots in earlier path components do not count.
    // a/b.c.d splits into module a/b and name c.d.
    size_t dot = s.find('.', slash == std::string::npos ? 0 : slash);
    if (dot != std::string::npos) {
      std::string mod = s.substr(0, dot), name = s.substr(dot + 1);
      if (mod.empty() || name.empty()) r_.fail(f.line, f.col, "“" + s + "”应写成 模块.名");
      const std::vector<const zk::Module*>* ms = t.named(mod);
      if (!ms) {
        Known known;
        for (const auto& [last, all] : t.by_last) known.add(last);
        // Suggestions come from the last components of paths, even when a full path was written.
        r_.fail(f.line, f.col, "没有模块“" + mod + "”" + suggest(mod, {&known}));
      }
      if (ms->size() > 1) r_.fail(f.line, f.col, "“" + mod + "”可以指几个模块：" + join(*ms) + "；请写出完整路径");
      const zk::Module* m = ms->front();
      for (size_t i = 0; i < m->ndefs; i++)
        if (name == m->defs[i].name) return global_node(m->defs[i].cell);
      Known known;
      for (size_t i = 0; i < m->ndefs; i++) known.add(m->defs[i].name);
      r_.fail(f.line, f.col,
              std::string("模块“") + m->path + "”没有定义“" + name + "”" + suggest(name, {&known}, mod + "."));
    }
    auto it = t.by_name.find(s);
    if (it == t.by_name.end()) {
      Known locals;
      for (const std::string& local : scope_) locals.add(local);
      // Local names are offered too, after definitions that are equally close.
      r_.fail(f.line, f.col, "不认识的名字“" + s + "”" + suggest(s, {&definition_names(), &locals}));
    }
    const std::vector<Found>& all = it->second;
    // Re-exports of one definition are that definition.
    if (const Value* cell = t.bare(all)) return global_node(cell);
    std::vector<const zk::Module*> ms;
    // Entries for a name were added module by module, so comparing with the last one is enough to
    // list each module once.
    for (const Found& c : all)
      if (ms.empty() || ms.back() != c.module) ms.push_back(c.module);
    r_.fail(f.line, f.col, "名字“" + s + "”在几个模块里都有定义：" + join(ms) + "；请写成 模块.名");
    return nullptr;
  }

  std::string binder(const Form& f) {
    // Refuses what atom would read as a constant, number or keyword, as well as dots, which belong
    // to 模块.名.
    if (f.kind != Form::Atom || f.text == "阳" || f.text == "阴" || f.text == "null" || keyword(f.text) ||
        numeric(f.text) || f.text.find('.') != std::string::npos)
      r_.fail(f.line, f.col, "这里应是一个变量名");
    return f.text;
  }

  const Node* paren(const Form& f) {
    if (f.kids.empty()) r_.fail(f.line, f.col, "空的括号：要调用函数请写 (f)，空值写 null");
    const Form& head = f.kids[0];
    // A bound head is an ordinary call. As binder refuses the keywords, this matters for locals
    // that begin with Zelk_.
    bool bound = false;
    if (head.kind == Form::Atom)
      for (const std::string& s : scope_) bound = bound || s == head.text;
    if (head.kind == Form::Atom && !bound) {
      if (head.text == "tuple") {
        Node* n = new Node{Node::Tuple};
        for (size_t i = 1; i < f.kids.size(); i++) n->items.push_back(build(f.kids[i]));
        return n;
      }
      if (head.text == "fn") return fn(f);
      if (head.text == "let") return let(f);
      if (head.text.rfind("Zelk_", 0) == 0) return primitive(head, &f);
    }
    // The function is item 0 and the arguments follow, so (f) is a call with one item.
    Node* n = new Node{Node::App};
    for (const Form& k : f.kids) n->items.push_back(build(k));
    return n;
  }

  const Node* fn(const Form& f) {
    if (f.kids.size() != 3 || f.kids[1].kind != Form::Paren)
      r_.fail(f.line, f.col, "fn 的写法：(fn (参数 …) 函数体)");
    const Form& ps = f.kids[1];
    if (ps.kids.empty()) r_.fail(ps.line, ps.col, "fn 至少要有一个参数");
    size_t mark = scope_.size();
    // Pushed from left to right, so the last parameter is innermost: in (fn (a b) a), a has depth
    // 1. A repeated name means the later parameter.
    for (const Form& p : ps.kids) scope_.push_back(binder(p));
    Node* n = new Node{Node::Fn};
    // How many names are bound outside the function, not counting its own parameters.
    n->depth = uint32_t(mark);
    n->params = uint32_t(ps.kids.size());
    n->body = build(f.kids[2]);
    // The parameters go out of scope with the body; left behind, they would shift the depth of
    // every name that follows.
    scope_.resize(mark);
    return n;
  }

  const Node* let(const Form& f) {
    if (f.kids.size() != 3 || f.kids[1].kind != Form::Paren)
      r_.fail(f.line, f.col, "let 的写法：(let ((名 值) …) 表达式)");
    size_t mark = scope_.size();
    Node* n = new Node{Node::Let};
    for (const Form& b : f.kids[1].kids) {
      if (b.kind != Form::Paren || b.kids.size() != 2) r_.fail(b.line, b.col, "let 的每个绑定写成 (名 值)");
      std::string name = binder(b.kids[0]);
      // Built before its name is pushed, so a value sees the earlier bindings but not itself: in
      // (let ((x 1) (y x)) y), the value of y finds x at depth 0.
      n->items.push_back(build(b.kids[1]));
      scope_.push_back(name);
    }
    n->body = build(f.kids[2]);
    scope_.resize(mark);
    return n;
  }
};

}  // namespace

// Returns the expressions that could be built even when others failed, so the caller has to look
// at errors before running them.
std::vector<const Node*> read(const Source& src, bool one_expression, std::vector<std::string>& errors) {
  std::vector<const Node*> out;
  Reader r(src, errors);
  try {
    Form f;
    size_t count = 0;
    while (r.next(f)) {
      // Thrown outside the inner try, so it ends the reading instead of skipping one form.
      if (one_expression && count == 1) r.fail(f.line, f.col, "一个参数只能写一个表达式");
      // Counted before building, so an expression that fails to build is not also reported as
      // missing.
      count++;
      // A fault in one expression does not hide the faults of the others.
      try {
        // A new builder for each form: a fault can leave names in its scope, and they must not
        // leak into the next expression.
        Builder b(r);
        out.push_back(b.build(f));
      } catch (Fault&) {
      }
    }
    if (one_expression && count == 0) r.fail(r.line(), r.col(), "缺少表达式");
  } catch (Fault&) {
  }
  return out;
}

// Only parses, looking up no names, and drops the messages. (f is incomplete; (f] is complete, so
// that read can report it. Blank text is complete too and yields no expressions.
bool complete(const std::string& text) {
  std::vector<std::string> errors;
  Source src{"", text};
  Reader r(src, errors);
  try {
    Form f;
    while (r.next(f)) {
    }
  } catch (Fault&) {
    // Only a missing closer or quote (reported at the opening) means more lines are wanted.
    const std::string& e = errors.back();
    return e.find("没有配对") == std::string::npos && e.find("没有结束") == std::string::npos;
  }
  return true;
}

std::vector<std::string> completions(const std::string& prefix) {
  const Tables& t = tables();
  // A set, because one module path can arrive both by its last component and in full; it also
  // sorts the result.
  std::set<std::string> out;
  auto starts = [&](const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; };
  size_t slash = prefix.rfind('/');
  // Split as in Builder's global, so that what is offered is what the reader will resolve.
  size_t dot = prefix.find('.', slash == std::string::npos ? 0 : slash);
  if (dot != std::string::npos) {
    // 模块.名: the definitions of that one module.
    std::string mod = prefix.substr(0, dot), name = prefix.substr(dot + 1);
    const std::vector<const zk::Module*>* ms = t.named(mod);
    // An ambiguous module name offers nothing, as the reader would refuse it.
    if (ms && ms->size() == 1)
      for (size_t i = 0; i < ms->front()->ndefs; i++)
        if (starts(ms->front()->defs[i].name, name)) out.insert(mod + "." + ms->front()->defs[i].name);
    return {out.begin(), out.end()};
  }
  // A module is offered with its dot, by the last component of its path where that names it
  // alone, else by the whole path, which is what the reader accepts.
  for (const auto& [last, ms] : t.by_last)
    if (starts(last, prefix)) {
      if (ms.size() == 1)
        out.insert(last + ".");
      else
        for (const zk::Module* m : ms) out.insert(std::string(m->path) + ".");
    }
  for (const auto& [path, ms] : t.by_path)
    if (starts(path, prefix)) out.insert(path + ".");
  for (const auto& [name, all] : t.by_name)
    if (starts(name, prefix) && t.bare(all)) out.insert(name);
  // Primitives and the words below are matched whatever the word's position, though the reader
  // takes fn, let and tuple only as the head of a parenthesis.
  for (const zk::Primitive& p : zk::primitives())
    if (starts(p.name, prefix)) out.insert(p.name);
  for (const char* k : {"fn", "let", "tuple", "null", "阳", "阴"})
    if (starts(k, prefix)) out.insert(k);
  return {out.begin(), out.end()};
}

}  // namespace zkeval
