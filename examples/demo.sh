#!/bin/sh
# make demo: builds the demo site repository with the publisher, in a fresh folder, with the real
# npm and jekyll, then checks it. The folder is left behind for a preview. ZIDOVA=path runs
# another build of the publisher; DEMO_DIR=path builds in that folder instead of a new one.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
zidova="${ZIDOVA:-$here/../build/zidova}"

if [ ! -x "$zidova" ]; then
  echo "demo：没有 build/zidova，请先运行 make" >&2
  exit 1
fi
if ! command -v jekyll >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "demo：安装 jekyll（Debian 软件包）"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y jekyll
  else
    echo "demo：需要 jekyll。请以 root 身份安装 Debian 软件包：apt-get update && apt-get install -y jekyll" >&2
    exit 1
  fi
fi
for tool in npm node cc make; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "demo：需要 $tool（Debian 软件包：npm、nodejs、gcc、make）" >&2
    exit 1
  fi
done

if [ -n "${DEMO_DIR:-}" ]; then
  work=$DEMO_DIR
  rm -rf "$work/仓库" "$work/网站条款"
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/zidova-demo-XXXXXX")
fi
cp -R "$here/演示仓库" "$work/仓库"
cp -R "$here/网站条款" "$work/网站条款"
cp "$zidova" "$work/仓库/zidova"
cd "$work/仓库"
# The legal pages are kept outside the repository.
export ZK_WEBSITE_LEGAL_DIR="$work/网站条款"
./zidova 构建
./zidova 检查
echo "demo：站点在 $work/仓库/dist/网站"
