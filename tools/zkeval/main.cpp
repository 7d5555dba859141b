// zkeval: evaluates expressions against the standard library and prints their results.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "eval.hpp"
#include "runtime/frame.hpp"
#include "runtime/host.hpp"
#include "session.hpp"
#include "show.hpp"
#include "syntax.hpp"


namespace {

const char kUsage[] =
    "用法：zkeval [--dump] [-q] [-f 文件] [表达式 …]\n"
    "  每个表达式参数是一个表达式；-f 从文件读取表达式；两者都没有时从标准输入读取。\n"
    "  --dump  结果以值转储的形式打印\n"
    "  -q      只打印表达式自己打印的内容\n"
    "  --      其后的参数都是表达式\n"
    "在终端上，每条输入在子进程中求值，出错或按 Ctrl-C 后回到提示符；输入历史保存在\n"
    "$XDG_STATE_HOME/zkeval/history（默认 ~/.local/state/zkeval/history），\n"
    "ZKEVAL_HISTORY=文件 另选位置，ZKEVAL_HISTORY= 则不保存。\n";

enum class Mode { Readable, Dump, Quiet };

// Set once from the options, before anything is evaluated; a session's child processes inherit it
// through fork.
Mode g_mode = Mode::Readable;

void print_result(Value v) {
  // The expression has already run by now, so with -q its own printing still appears and just the
  // result is dropped.
  if (g_mode == Mode::Quiet) return;
  std::string s;
  if (g_mode == Mode::Dump)
    s = zk::host::dump(v);
  else
    zkeval::show(v, s);
  s += '\n';
  fwrite(s.data(), 1, s.size(), stdout);
  // Library output may bypass this stream's buffer; keep the order of lines.
  fflush(stdout);
}

// False means the file could not be opened, and the caller then reports errno. An empty file gives
// true and an empty text.
bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

std::string read_all(FILE* f) {
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

// Evaluates the expressions of one entry in order, printing each result.
void run_all(const std::vector<const zkeval::Node*>& exprs) {
  for (const zkeval::Node* n : exprs) print_result(zkeval::evaluate(n));
}

}  // namespace

void zkeval::report(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) fprintf(stderr, "zkeval: %s\n", e.c_str());
}

int main(int argc, char** argv) {
  zk::host::start(argc, argv);
  argc = 全局参数数量;
  argv = 全局参数值;

  // Both fields go to read: an argument holding no expression or two is an error, while a file or
  // standard input may hold any number.
  struct Input {
    zkeval::Source src;
    bool one;  // an argument: exactly one expression
  };
  std::vector<Input> inputs;
  bool dump = false, quiet = false, options = true;
  int args = 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // A dash before a digit starts a number, so -5 is an expression, and so is a lone "-". An
    // expression such as -x has to come after "--".
    bool option = options && a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9');
    if (!option) {
      // The number becomes the place in error messages, as in 参数2:1:4. Inputs from -f do not
      // advance it.
      inputs.push_back({{"参数" + std::to_string(++args), a}, true});
    } else if (a == "--") {
      options = false;
    } else if (a == "--dump") {
      dump = true;
    } else if (a == "-q") {
      quiet = true;
    } else if (a == "-f") {
      if (i + 1 >= argc) {
        fprintf(stderr, "zkeval: -f 后面要有文件名\n%s", kUsage);
        return 2;
      }
      std::string path = argv[++i], text;
      if (path == "-") {
        text = read_all(stdin);
      } else if (!read_file(path, text)) {
        fprintf(stderr, "zkeval: 无法读取文件“%s”：%s\n", path.c_str(), strerror(errno));
        return 2;
      }
      inputs.push_back({{path == "-" ? "标准输入" : path, text}, false});
    } else if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      fprintf(stderr, "zkeval: 不认识的选项“%s”\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // -q wins over --dump, whichever comes first.
  g_mode = quiet ? Mode::Quiet : dump ? Mode::Dump : Mode::Readable;

  // An -f file counts as input even when it is empty, so it never leads to a session.
  bool terminal = inputs.empty() && isatty(0);
  if (inputs.empty() && !terminal) inputs.push_back({{"标准输入", read_all(stdin)}, false});

  // Every expression is read and every name resolved before anything runs.
  std::vector<const zkeval::Node*> exprs;
  std::vector<std::string> errors;
  // Errors gather over all inputs, so one run reports the faults of each of them and then ends
  // with 2, before the library is initialised.
  for (const Input& in : inputs) {
    std::vector<const zkeval::Node*> got = zkeval::read(in.src, in.one, errors);
    exprs.insert(exprs.end(), got.begin(), got.end());
  }
  if (!errors.empty()) {
    zkeval::report(errors);
    return 2;
  }

  std::string message;
  // This comes before the session starts, so each forked child finds the library initialised and
  // need not repeat the work. Failure here ends with 1, unlike the 2 of usage and syntax errors.
  if (!zk::host::init_modules(zk::library_module_count(), &message)) {
    // As the global handler reports an accident that nothing caught.
    fflush(stdout);
    fputs("未捕捉的Zelk异常：\n尝试打印异常值（打印过程也可能失败）：\n", stderr);
    fputs(message.c_str(), stderr);
    fputs("\n", stderr);
    return 1;
  }

  if (terminal) return zkeval::session(&run_all);
  run_all(exprs);
  return 0;
}
