# zk网站资料
#
# Writes the tutorial and the guide into the site's source tree (网站/教程 and 网站/指南, which
# the build has just made empty). The tutorial shows every example of 文档/Zelk赋/示例; the
# build copies the example files themselves into 网站/教程/示例 afterwards.
EXAMPLES=文档/Zelk赋/示例

main() {
  [ $# -eq 0 ] || { echo "用法：zk网站资料" >&2; exit 64; }
  [ -d 网站/教程 ] && [ -d 网站/指南 ] || { echo "zk网站资料：请先建立 网站/教程 与 网站/指南" >&2; exit 66; }
  {
    front_matter "教程"
    printf '<h1>教程</h1>\n<p>从例子学 Zelk。每个例子都可以下载。</p>\n'
    for f in "$EXAMPLES"/*; do
      [ -f "$f" ] || continue
      name=$(basename "$f")
      printf '<h2><a href="示例/%s">%s</a></h2>\n<pre>' "$(printf '%s' "$name" | escape)" "$(printf '%s' "$name" | escape)"
      escape < "$f"
      printf '</pre>\n'
    done
  } > 网站/教程/index.html
  {
    front_matter "指南"
    printf '<h1>指南</h1>\n'
    printf '<p>安装：把 zk_bs_stable 放进仓库根目录。构建网站：<code>./zidova 构建</code>。</p>\n'
    printf '<p>预览 dist/网站 之后，<code>./zidova 发布</code> 上传它。</p>\n'
  } > 网站/指南/index.html
  echo "zk网站资料：教程与指南已写好"
}
