#!/usr/bin/env bash
# Writes the user's guide that goes into the release zip, README.txt, from the repository's
# README.md: plain text with CRLF line ends that Notepad shows as it is meant.
#
#   scripts/readme-txt.sh README.md README.txt
#
# Every "## " section of README.md goes in, in its order, except a section whose heading line is
# followed by the line "<!-- repository only -->" (the quick start and the developers' pointer).
# The markdown becomes text: headings are underlined, paragraphs and list items wrapped at 78
# columns (list items with a hanging indent), code blocks indented and left as they are, tables
# aligned when they fit in a line and turned into lists when not, images and comments dropped,
# **bold** and `code` lose their marks, [text](link) keeps an absolute link and drops a link into
# the repository. Typographic dashes and quotes become ASCII; anything else outside ASCII makes the
# file start with a UTF-8 byte order mark, so Notepad reads it as UTF-8.
set -euo pipefail

[ $# -eq 2 ] || {
  echo "usage: scripts/readme-txt.sh README.md README.txt" >&2
  exit 2
}
source_md=$1
target_txt=$2
# Notepad's default window shows 80 columns; a line of the guide leaves two of them free.
readonly kWidth=78

to_text() {
  # ASCII first, so that awk counts one column a character whatever its locale.
  sed -e 's/—/-/g; s/–/-/g; s/‘/'"'"'/g; s/’/'"'"'/g; s/“/"/g; s/”/"/g; s/…/.../g; s/→/->/g; s/×/x/g' \
    "$source_md" |
    LC_ALL=C.UTF-8 awk -v width="$kWidth" '
    function inline(text) {
      gsub(/\*\*/, "", text)
      gsub(/`/, "", text)
      # [text](http...) keeps the address; a link into the repository keeps only its text.
      while (match(text, /\[[^]]*\]\([^)]*\)/)) {
        link = substr(text, RSTART, RLENGTH)
        label = link; sub(/\]\(.*$/, "", label); sub(/^\[/, "", label)
        target = link; sub(/^\[[^]]*\]\(/, "", target); sub(/\)$/, "", target)
        if (target ~ /^(https?|mailto):/) label = label " (" target ")"
        text = substr(text, 1, RSTART - 1) label substr(text, RSTART + RLENGTH)
      }
      return text
    }
    function underline(text, mark,   line) {
      line = text
      gsub(/./, mark, line)
      return line
    }
    function trim(text) {
      sub(/^[ \t]+/, "", text)
      sub(/[ \t]+$/, "", text)
      return text
    }
    function spaces(n,   text) {
      text = ""
      while (n-- > 0) text = text " "
      return text
    }
    # Prints text word-wrapped at width: the first line after `first`, the others indented by
    # `hang` spaces. A word longer than a line stands on a line of its own.
    function wrap(text, first, hang,   words, n, i, line, indent) {
      n = split(text, words, /[ \t]+/)
      line = first
      indent = length(first)
      for (i = 1; i <= n; i++) {
        if (words[i] == "") continue
        if (length(line) > indent && length(line) + 1 + length(words[i]) > width) {
          print line
          line = spaces(hang)
          indent = hang
        }
        line = line (length(line) > indent ? " " : "") words[i]
      }
      if (length(line) > indent) print line
    }
    function flush_paragraph() {
      if (paragraph != "") wrap(paragraph, lead, hang)
      paragraph = ""
    }
    # A table as wide as a line is aligned in columns; a wider one becomes a list: the first
    # cell of each row, then each other cell under its column heading.
    function flush_table(   r, c, line, total) {
      total = 4
      for (c = 1; c <= columns[1]; c++) total += widths[c] + (c > 1 ? 3 : 0)
      if (total <= width) {
        for (r = 1; r <= rows; r++) {
          line = ""
          for (c = 1; c <= columns[r]; c++) {
            if (c < columns[r]) line = line sprintf("%-" widths[c] "s   ", cells[r, c])
            else line = line cells[r, c]
          }
          print "    " line
          if (r == 1) {
            line = ""
            for (c = 1; c <= columns[r]; c++) line = line underline(sprintf("%-" widths[c] "s", ""), "-") (c < columns[r] ? "   " : "")
            print "    " line
          }
        }
      } else {
        for (r = 2; r <= rows; r++) {
          wrap(cells[r, 1], "- ", 2)
          for (c = 2; c <= columns[r]; c++) wrap(cells[1, c] ": " cells[r, c], "  ", 4)
        }
      }
      rows = 0
      delete widths
    }
    BEGIN { skipping = 0; fenced = 0; rows = 0; pending_heading = ""; paragraph = "" }
    {
      sub(/\r$/, "")
    }
    pending_heading != "" {
      heading = pending_heading
      pending_heading = ""
      if ($0 == "<!-- repository only -->") { skipping = 1; next }
      print ""
      print heading
      print underline(heading, "=")
    }
    /^## / && !fenced {
      flush_paragraph()
      if (rows) flush_table()
      skipping = 0
      pending_heading = inline(substr($0, 4))
      next
    }
    skipping { next }
    /^```/ { flush_paragraph(); fenced = !fenced; next }
    fenced { print "    " $0; next }
    /^\|/ {
      flush_paragraph()
      row = $0
      sub(/^\|/, "", row); sub(/\|[ \t]*$/, "", row)
      if (row ~ /^[-:| ]+$/) next
      rows++
      n = split(row, parts, "|")
      columns[rows] = n
      for (c = 1; c <= n; c++) {
        cell = inline(trim(parts[c]))
        cells[rows, c] = cell
        if (length(cell) > widths[c]) widths[c] = length(cell)
      }
      next
    }
    rows { flush_table() }
    /^<!--.*-->$/ { next }
    /^!\[/ { next }
    /^[ \t]*$/ { flush_paragraph(); print ""; next }
    /^# / { flush_paragraph(); title = inline(substr($0, 3)); print title; print underline(title, "="); next }
    /^### / { flush_paragraph(); title = inline(substr($0, 5)); print ""; print title; print underline(title, "-"); next }
    # A list item: its text hangs under its first word.
    /^ *([-*]|[0-9]+\.) / {
      flush_paragraph()
      match($0, /^ *([-*]|[0-9]+\.) /)
      lead = substr($0, 1, RLENGTH)
      hang = RLENGTH
      paragraph = inline(substr($0, RLENGTH + 1))
      next
    }
    # A line of the paragraph (or list item) begun above, or the first of a new paragraph.
    {
      if (paragraph == "") { lead = ""; hang = 0 }
      paragraph = paragraph (paragraph == "" ? "" : " ") inline(trim($0))
    }
    END { flush_paragraph(); if (rows) flush_table() }
  ' |
    cat -s
}

text=$(to_text)
{
  if LC_ALL=C grep -q '[^[:print:][:space:]]' <<<"$text"; then printf '\xef\xbb\xbf'; fi
  printf '%s\n' "$text" | sed 's/$/\r/'
} >"$target_txt.tmp"
mv -f -- "$target_txt.tmp" "$target_txt"
