# zk网站文档 构建 ENTRY OUTPUT
#
# The reference page of a Zelk source file. Lines that begin with "--|" document what follows:
# the block before the "模块" line describes the module, a block before a "定义 名 …" line
# describes that definition.
main() {
  if [ $# -ne 3 ] || [ "$1" != 构建 ]; then
    echo "用法：zk网站文档 构建 入口文件 输出目录" >&2
    exit 64
  fi
  entry=$2
  out=$3
  [ -f "$entry" ] || { echo "zk网站文档：没有入口文件 $entry" >&2; exit 66; }
  mkdir -p "$out"
  module=""
  intro=""
  doc=""
  sections=""
  count=0
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      '--|'*)
        text=${line#--|}
        text=${text# }
        doc="$doc$(printf '%s' "$text" | escape) "
        ;;
      模块\ *)
        module=${line#模块 }
        intro=$doc
        doc=""
        ;;
      定义\ *)
        rest=${line#定义 }
        name=${rest%% *}
        count=$((count + 1))
        sections="$sections<section id=\"$(printf '%s' "$name" | escape)\"><h2>$(printf '%s' "$name" | escape)</h2>"
        sections="$sections<p>$doc</p><pre>$(printf '%s' "$line" | escape)</pre></section>
"
        doc=""
        ;;
      *)
        [ -n "$line" ] || doc=""
        ;;
    esac
  done < "$entry"
  [ -n "$module" ] || { echo "zk网站文档：$entry 没有模块声明" >&2; exit 65; }
  {
    page_start "$module"
    printf '<h1>%s</h1>\n<p>%s</p>\n' "$(printf '%s' "$module" | escape)" "$intro"
    printf '<p>%d 个定义。</p>\n%s' "$count" "$sections"
    page_end
  } > "$out/index.html"
}
