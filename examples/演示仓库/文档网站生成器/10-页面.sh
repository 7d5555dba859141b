# HTML text from plain text on standard input.
escape() {
  sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'
}

# page_start TITLE: the head of a page in the site's look.
page_start() {
  printf '<!DOCTYPE html>\n<html lang="zh">\n<head>\n<meta charset="utf-8">\n'
  printf '<title>%s · Zelk</title>\n' "$(printf '%s' "$1" | escape)"
  printf '<link rel="stylesheet" href="/共用/样式.css">\n<script src="/共用/界面.js" defer></script>\n'
  printf '</head>\n<body>\n<nav><a href="/">首页</a> <a href="/教程/">教程</a> <a href="/指南/">指南</a> '
  printf '<a href="/文档/">文档</a> <a href="/源码/">源码</a></nav>\n<main>\n'
}

page_end() {
  printf '</main>\n</body>\n</html>\n'
}
