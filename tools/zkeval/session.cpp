// The evaluator at a terminal. Each entry runs in a child process forked from a session that has
// done nothing but initialise the library, so whatever ends that process (an uncaught accident, a
// fatal error, an abort at a broken invariant, Ctrl-C) ends the entry and not the session, and
// every entry starts from the same collector state, as in a fresh session. Nothing that an entry
// binds outlives it; of what it changes in its process, the working directory is what later
// entries can see, so a child that finishes hands it back. An entry that fails leaves the session
// as it was. Each child draws its random numbers from a seed of the session's, so they go on
// changing from entry to entry.
#include "session.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/osenv.hpp"

#ifdef ZKEVAL_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace zkeval {

namespace {

// Ctrl-C: the session survives it. While a child runs, the terminal's signal ends the child; at
// the prompt it drops the entry being typed.
volatile sig_atomic_t g_interrupted = 0;
// The handler also writes a byte here, which wakes the wait for the next key wherever the signal
// falls (a signal that comes just before the wait would not interrupt it).
int g_wake[2] = {-1, -1};

void on_interrupt(int) {
  int e = errno;
  g_interrupted = 1;
  if (g_wake[1] >= 0 && ::write(g_wake[1], "", 1) < 0) {
    // Full: a wake-up is already waiting.
  }
  errno = e;
}

// Forgets a Ctrl-C that came between two waits for a line.
int g_interrupt_keys;  // keys handed to the line editor for the present Ctrl-C

void forget_interrupt() {
  char buf[64];
  while (g_wake[0] >= 0 && ::read(g_wake[0], buf, sizeof buf) > 0) {
  }
  g_interrupted = 0;
  g_interrupt_keys = 0;
}

enum class Got { Line, Cancelled, End };

#ifdef ZKEVAL_READLINE

// ---- History ----

constexpr int kHistoryLines = 1000;

// $ZKEVAL_HISTORY when it is set (set and empty: no history is kept), else zkeval/history in the
// user's state directory: $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
std::string history_path() {
  if (const char* h = getenv("ZKEVAL_HISTORY")) {
    // Relative to where the session starts: an entry may change the working directory.
    char here[PATH_MAX];
    if (h[0] && h[0] != '/' && getcwd(here, sizeof here)) return std::string(here) + "/" + h;
    return h;
  }
  const char* state = getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/zkeval/history";
  const char* home = getenv("HOME");
  if (!home || !*home) return "";
  return std::string(home) + "/.local/state/zkeval/history";
}

// The directories above path, made when missing, private as the state directory's are.
int make_parents(const std::string& path) {
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
    if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Lines are appended to the file as they are entered, so that a session that is killed keeps
// them and sessions side by side interleave rather than overwrite each other; the file is cut
// back to the last kHistoryLines at the start and the end of a session.
class History {
 public:
  void open() {
    path_ = history_path();
    stifle_history(kHistoryLines);
    if (path_.empty()) return;
    int e = make_parents(path_);
    if (e == 0) {
      int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd < 0) e = errno;
      else
        ::close(fd);
    }
    if (e != 0) return fail(e);
    if ((e = read_history(path_.c_str())) != 0) return fail(e);
    history_truncate_file(path_.c_str(), kHistoryLines);
  }

  void add(const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    HIST_ENTRY* last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (last && line == last->line) return;
    add_history(line.c_str());
    if (path_.empty()) return;
    if (int e = append_history(1, path_.c_str())) fail(e);
  }

  void close() {
    if (!path_.empty()) history_truncate_file(path_.c_str(), kHistoryLines);
  }

 private:
  std::string path_;  // empty: kept for this session only

  void fail(int e) {
    fprintf(stderr, "zkeval: 无法保存输入历史“%s”：%s（设 ZKEVAL_HISTORY= 可不保存）\n", path_.c_str(),
            strerror(e));
    path_.clear();
  }
};

// ---- Completion ----

std::vector<std::string> g_matches;
size_t g_next_match;

char* next_match(const char*, int) {
  return g_next_match < g_matches.size() ? strdup(g_matches[g_next_match++].c_str()) : nullptr;
}

char** complete_word(const char* text, int, int) {
  rl_attempted_completion_over = 1;  // names only, never file names
  g_matches = completions(text);
  g_next_match = 0;
  // A module completes to its dot, where its definition's name follows.
  rl_completion_suppress_append = g_matches.size() == 1 && g_matches[0].back() == '.';
  return rl_completion_matches(text, next_match);
}

// ---- Reading ----

// Ctrl-C reaches readline as this key: no terminal delivers the byte itself while it makes the
// signal of it, and readline's key reads never sleep through the signal this way.
constexpr int kInterruptKey = 3;
constexpr int kAbortKey = 7;  // Ctrl-G, which ends readline's own questions
bool g_cancelled;

// The interrupt key, or when a prompt of readline's own (whether to list the completions) has
// taken it as an answer, the key that aborts that prompt, in turn; a few of each at most.
int interrupt_key() {
  if (g_interrupt_keys >= 8) {
    forget_interrupt();
    return -1;
  }
  return g_interrupt_keys++ % 2 ? kAbortKey : kInterruptKey;
}

int wait_key(FILE* in) {
  for (;;) {
    if (g_interrupted) {
      int k = interrupt_key();
      if (k >= 0) return k;
    }
    pollfd p[2] = {{fileno(in), POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return EOF;
    }
    if (g_interrupted) continue;
    if (!p[0].revents) continue;
    unsigned char c;
    ssize_t n = ::read(fileno(in), &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return EOF;
  }
}

// Bound to the interrupt key: the entry being typed is dropped.
int cancel_entry(int, int) {
  forget_interrupt();
  g_cancelled = true;
  rl_done = 1;
  return 0;
}

void start_reading(History& history) {
  rl_readline_name = "zkeval";
  rl_catch_signals = 0;  // the session's own handler sees Ctrl-C
  rl_getc_function = wait_key;
  rl_attempted_completion_function = complete_word;
  // Names share long prefixes: list the candidates at the first Tab (a user's inputrc may say
  // otherwise).
  rl_variable_bind("show-all-if-ambiguous", "on");
  static char breaks[] = " \t\n()[]\"";
  rl_completer_word_break_characters = breaks;
  rl_initialize();
  rl_bind_key(kInterruptKey, cancel_entry);
  history.open();
}

Got terminal_line(const char* prompt, std::string& line) {
  forget_interrupt();
  g_cancelled = false;
  char* l = readline(prompt);
  if (g_cancelled) {
    free(l);
    return Got::Cancelled;
  }
  if (!l) return Got::End;
  line = l;
  free(l);
  return Got::Line;
}

#else

class History {
 public:
  void add(const std::string&) {}
  void close() {}
};

void start_reading(History&) {}

Got terminal_line(const char* prompt, std::string& line) {
  forget_interrupt();
  fputs(prompt, stdout);
  fflush(stdout);
  line.clear();
  for (;;) {
    int c = getchar();
    if (c == '\n') return Got::Line;
    if (c != EOF) {
      line += char(c);
      continue;
    }
    if (g_interrupted) {
      clearerr(stdin);
      return Got::Cancelled;
    }
    return line.empty() ? Got::End : Got::Line;
  }
}

#endif

// ---- Running an entry ----

// A child's last word to the session, through a pipe: 'C' and its working directory when the
// entry has finished, or 'X' and the status when the entry asked the process to end.
int g_report_fd = -1;

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;
    p += k;
    n -= size_t(k);
  }
}

void exit_requested(int status) {
  char rec[1 + sizeof status];
  rec[0] = 'X';
  memcpy(rec + 1, &status, sizeof status);
  write_all(g_report_fd, rec, sizeof rec);
}

// The status the session ends with, when the entry ended it.
struct Ending {
  bool session;
  int status;
};

Ending run_entry(void (*run)(const std::vector<const Node*>&), const std::vector<const Node*>& exprs) {
  int fds[2];
  if (pipe(fds) != 0) {
    fprintf(stderr, "zkeval: 无法创建管道：%s\n", strerror(errno));
    return {false, 0};
  }
  // Programs that the entry starts must not hold the pipe open after the child has ended.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  unsigned seed = unsigned(rand());
  termios mode;
  bool tty = tcgetattr(0, &mode) == 0;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "zkeval: 无法创建求值进程：%s\n", strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return {false, 0};
  }
  if (pid == 0) {
    close(fds[0]);
    signal(SIGINT, SIG_DFL);
    close(g_wake[0]);
    close(g_wake[1]);
    g_report_fd = fds[1];
    zk::osenv::on_exit_request = &exit_requested;
    srand(seed);
    run(exprs);
    fflush(stdout);
    std::string rec = "C";
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) rec += cwd;
    write_all(fds[1], rec.data(), rec.size());
    exit(0);
  }
  close(fds[1]);
  // The record is far smaller than a pipe's buffer: the child never waits for this read.
  std::string rec;
  char buf[PATH_MAX + 16];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0)
      rec.append(buf, size_t(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  close(fds[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A child that ends with the terminal in a mode of its own does not leave it so.
  if (tty) tcsetattr(0, TCSANOW, &mode);

  int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  if (!rec.empty() && rec[0] == 'X') return {true, status};
  if (WIFEXITED(st) && status == 0 && rec.size() > 1 && rec[0] == 'C') {
    char here[PATH_MAX];
    std::string there = rec.substr(1);
    if ((!getcwd(here, sizeof here) || there != here) && chdir(there.c_str()) != 0)
      fprintf(stderr, "zkeval: 无法进入工作目录“%s”：%s\n", there.c_str(), strerror(errno));
  } else if (WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) {
    fputs("\n已中断\n", stderr);
  } else if (WIFSIGNALED(st) && WTERMSIG(st) == SIGABRT) {
    // The report of a broken invariant has said why; it ends with a value's dump, not a line.
    fputs("\n", stderr);
  } else if (WIFSIGNALED(st)) {
    fprintf(stderr, "zkeval: 求值进程因信号而终止：%s\n", strsignal(WTERMSIG(st)));
  }
  return {false, 0};
}

}  // namespace

int session(void (*run)(const std::vector<const Node*>& exprs)) {
  if (pipe(g_wake) == 0) {
    for (int fd : g_wake) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  } else {
    g_wake[0] = g_wake[1] = -1;
  }
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
#ifdef ZKEVAL_READLINE
  // The wait for a key wakes through the pipe; nothing else may fail for the signal (a write
  // to the terminal that failed would make the session's output an error at exit).
  sa.sa_flags = SA_RESTART;
#else
  sa.sa_flags = 0;  // the plain read of the terminal returns, and the line is dropped
#endif
  sigaction(SIGINT, &sa, nullptr);
  History history;
  start_reading(history);

  std::string text, line;
  int entry = 0;
  for (;;) {
    Got got = terminal_line(text.empty() ? "zk> " : "... ", line);
    if (got == Got::End) break;
    if (got == Got::Cancelled) {
      text.clear();
      fputs("\n", stdout);
      continue;
    }
    history.add(line);
    text += line;
    text += '\n';
    if (!complete(text)) continue;
    std::vector<std::string> errors;
    Source src{"输入" + std::to_string(++entry), text};
    text.clear();
    std::vector<const Node*> exprs = read(src, false, errors);
    if (!errors.empty()) {
      report(errors);
      continue;
    }
    if (exprs.empty()) continue;
    Ending e = run_entry(run, exprs);
    if (e.session) {
      history.close();
      return e.status;
    }
  }
  if (isatty(1)) fputs("\n", stdout);
  if (!text.empty()) {
    // The end of input came inside an expression: say what is missing.
    std::vector<std::string> errors;
    read(Source{"输入" + std::to_string(++entry), text}, false, errors);
    report(errors);
  }
  history.close();
  return 0;
}

}  // namespace zkeval
