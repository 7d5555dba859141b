# zk网站源码 构建 OUTPUT
#
# A browsable copy of the repository's sources: one page per file, with its text escaped, and
# an index of all of them.
SOURCES="Makefile 编译器 Zelk编译器 源码树浏览器 文档网站生成器 网站资料生成 文档"

main() {
  if [ $# -ne 2 ] || [ "$1" != 构建 ]; then
    echo "用法：zk网站源码 构建 输出目录" >&2
    exit 64
  fi
  out=$2
  mkdir -p "$out"
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  for s in $SOURCES; do
    [ -e "$s" ] && find "$s" -type f
  done | LC_ALL=C sort > "$list"
  {
    page_start "源码"
    printf '<h1>源码</h1>\n<ul>\n'
    while IFS= read -r f; do
      printf '<li><a href="%s.html">%s</a></li>\n' "$(printf '%s' "$f" | escape)" "$(printf '%s' "$f" | escape)"
    done < "$list"
    printf '</ul>\n'
    page_end
  } > "$out/index.html"
  while IFS= read -r f; do
    mkdir -p "$out/$(dirname "$f")"
    {
      page_start "$f"
      printf '<h1>%s</h1>\n<pre>' "$(printf '%s' "$f" | escape)"
      escape < "$f"
      printf '</pre>\n'
      page_end
    } > "$out/$f.html"
  done < "$list"
  echo "zk网站源码：$(wc -l < "$list") 个文件"
}
