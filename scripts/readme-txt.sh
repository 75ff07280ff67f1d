#!/usr/bin/env bash
# Writes the user's guide that goes into the release zip, README.txt, from the repository's
# README.md: plain text with CRLF line ends that Notepad shows as it is meant.
#
#   scripts/readme-txt.sh README.md README.txt
#
# Every "## " section of README.md goes in, in its order, except a section whose heading line is
# followed by the line "<!-- repository only -->" (the quick start and the developers' pointer).
# The markdown becomes text: headings are underlined, code blocks indented, tables aligned, images
# and comments dropped, **bold** and `code` lose their marks, [text](link) keeps an absolute link
# and drops a link into the repository. Typographic dashes and quotes become ASCII; anything else
# outside ASCII makes the file start with a UTF-8 byte order mark, so Notepad reads it as UTF-8.
set -euo pipefail

[ $# -eq 2 ] || {
  echo "usage: scripts/readme-txt.sh README.md README.txt" >&2
  exit 2
}
source_md=$1
target_txt=$2

to_text() {
  LC_ALL=C.UTF-8 awk '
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
    function flush_table(   r, c, line, cell, width) {
      for (r = 1; r <= rows; r++) {
        line = ""
        for (c = 1; c <= columns[r]; c++) {
          cell = cells[r, c]
          width = widths[c]
          if (c < columns[r]) line = line sprintf("%-" width "s   ", cell)
          else line = line cell
        }
        print "    " line
        if (r == 1) {
          line = ""
          for (c = 1; c <= columns[r]; c++) line = line underline(sprintf("%-" widths[c] "s", ""), "-") (c < columns[r] ? "   " : "")
          print "    " line
        }
      }
      rows = 0
      delete widths
    }
    BEGIN { skipping = 0; fenced = 0; rows = 0; pending_heading = "" }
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
      if (rows) flush_table()
      skipping = 0
      pending_heading = inline(substr($0, 4))
      next
    }
    skipping { next }
    /^```/ { fenced = !fenced; next }
    fenced { print "    " $0; next }
    /^\|/ {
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
    /^# / { title = inline(substr($0, 3)); print title; print underline(title, "="); next }
    /^### / { title = inline(substr($0, 5)); print ""; print title; print underline(title, "-"); next }
    { print inline($0) }
    END { if (rows) flush_table() }
  ' "$source_md" |
    sed -e 's/—/-/g; s/–/-/g; s/‘/'"'"'/g; s/’/'"'"'/g; s/“/"/g; s/”/"/g; s/…/.../g; s/→/->/g; s/×/x/g' |
    cat -s
}

text=$(to_text)
{
  if LC_ALL=C grep -q '[^[:print:][:space:]]' <<<"$text"; then printf '\xef\xbb\xbf'; fi
  printf '%s\n' "$text" | sed 's/$/\r/'
} >"$target_txt.tmp"
mv -f -- "$target_txt.tmp" "$target_txt"
