/* zk2_bs SOURCE-FOLDER -o OUTPUT
 *
 * Builds one program from the shell units of a source folder: every "*.sh" file, in byte order
 * of its name, goes after a common prologue, and the program ends by calling the units' "main"
 * with its arguments. The result is syntax-checked with "sh -n" before it replaces OUTPUT, so a
 * broken source never leaves a half-built program behind. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

static int by_name(const void* a, const void* b) {
  return strcmp(*(char* const*)a, *(char* const*)b);
}

static int ends_with(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  return n > m && strcmp(s + n - m, suffix) == 0;
}

static int fail(const char* what, const char* path) {
  fprintf(stderr, "zk2_bs：%s %s：%s\n", what, path, strerror(errno));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4 || strcmp(argv[2], "-o") != 0) {
    fprintf(stderr, "用法：zk2_bs 源目录 -o 输出\n");
    return 64;
  }
  const char* src = argv[1];
  const char* out = argv[3];
  DIR* d = opendir(src);
  if (!d) return fail("无法打开源目录", src);
  char** units = NULL;
  size_t n = 0, cap = 0;
  for (struct dirent* e; (e = readdir(d));) {
    if (e->d_name[0] == '.' || !ends_with(e->d_name, ".sh")) continue;
    if (n == cap) {
      cap = cap ? 2 * cap : 8;
      char** grown = realloc(units, cap * sizeof *units);
      if (!grown) return fail("内存不足", src);
      units = grown;
    }
    units[n] = strdup(e->d_name);
    if (!units[n++]) return fail("内存不足", src);
  }
  closedir(d);
  if (n == 0) {
    fprintf(stderr, "zk2_bs：%s 里没有源文件\n", src);
    return 65;
  }
  qsort(units, n, sizeof *units, by_name);

  size_t tlen = strlen(out) + 5;
  char* tmp = malloc(tlen);
  if (!tmp) return fail("内存不足", out);
  snprintf(tmp, tlen, "%s.tmp", out);
  FILE* o = fopen(tmp, "w");
  if (!o) return fail("无法写入", tmp);
  fprintf(o, "#!/bin/sh\n# 由 zk2_bs 从 %s 构建，请勿手改。\nset -eu\n", src);
  for (size_t i = 0; i < n; i++) {
    size_t plen = strlen(src) + strlen(units[i]) + 2;
    char* path = malloc(plen);
    if (!path) return fail("内存不足", units[i]);
    snprintf(path, plen, "%s/%s", src, units[i]);
    FILE* in = fopen(path, "r");
    if (!in) return fail("无法读取", path);
    fprintf(o, "\n# ---- %s ----\n", units[i]);
    char buf[8192];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, got, o);
    fclose(in);
    free(path);
  }
  fprintf(o, "\nmain \"$@\"\n");
  if (fclose(o) != 0) return fail("无法写入", tmp);
  if (chmod(tmp, 0755) != 0) return fail("无法设置权限", tmp);

  char* check[] = {"sh", "-n", tmp, NULL};
  pid_t pid;
  int w;
  if ((errno = posix_spawnp(&pid, "sh", NULL, NULL, check, environ)) != 0) return fail("无法检查", tmp);
  while (waitpid(pid, &w, 0) < 0)
    if (errno != EINTR) return fail("无法检查", tmp);
  if (!WIFEXITED(w) || WEXITSTATUS(w) != 0) {
    remove(tmp);
    fprintf(stderr, "zk2_bs：%s 有语法错误\n", src);
    return 65;
  }
  if (rename(tmp, out) != 0) return fail("无法替换", out);
  for (size_t i = 0; i < n; i++) free(units[i]);
  free(units);
  free(tmp);
  return 0;
}
