# HTML text from plain text on standard input.
escape() {
  sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'
}

# front_matter TITLE: the header that makes the site renderer lay the page out.
front_matter() {
  printf -- '---\nlayout: default\ntitle: %s\n---\n' "$1"
}
