#!/usr/bin/env bash
# scripts/readme-txt.sh, the guide of the release zip: README.md's user sections as plain text
# that reads in Notepad with or without word wrap. A small guide of every kind of block shows the
# conversion line for line; the real guide is checked for its width and the order of its
# sections. Starts no Wine.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

work=${KAVU_TEST_DIR:-$kavu_root/build/native/tests/tools/readme-txt}
rm -rf -- "$work"
mkdir -p -- "$work"
convert() { "$kavu_root/scripts/readme-txt.sh" "$1" "$2" && tr -d '\r' <"$2" | sed '1s/^\xef\xbb\xbf//'; }

cat >"$work/blocks.md" <<'EOF'
# Title

Intro words that run on across two lines of the markdown source so that the plain text has to
fold them again at its own width, which is seventy-eight columns, no more.

## Repository part
<!-- repository only -->

Not in the text.

## Guide

1. A numbered step whose text is long enough to need a second line in the plain text, with **bold** and `code`.
   - A nested item, also long enough to be folded under its own first word, [linked](docs/X.md).
2. Short — and [absolute](https://example.org/).

| Name | Value |
|---|---|
| a | 1 |

| State | Meaning | What to do |
|---|---|---|
| green disc | receiving: the last frame (or none yet) asked for receive | nothing at all |

```
a code line that is kept exactly as it is written, however long it happens to be, never folded
```
EOF
cat >"$work/blocks.expected" <<'EOF'
Title
=====

Intro words that run on across two lines of the markdown source so that the
plain text has to fold them again at its own width, which is seventy-eight
columns, no more.

Guide
=====

1. A numbered step whose text is long enough to need a second line in the
   plain text, with bold and code.
   - A nested item, also long enough to be folded under its own first word,
     linked.
2. Short - and absolute (https://example.org/).

    Name   Value
    ----   -----
    a      1

- green disc
  Meaning: receiving: the last frame (or none yet) asked for receive
  What to do: nothing at all

    a code line that is kept exactly as it is written, however long it happens to be, never folded
EOF
convert "$work/blocks.md" "$work/blocks.txt" >"$work/blocks.out"
check "every kind of block comes out as it should" diff -u "$work/blocks.expected" "$work/blocks.out"
check "the lines end in CRLF" bash -c '[ "$(grep -c $'"'"'\r$'"'"' "$1")" = "$(wc -l <"$1")" ]' _ "$work/blocks.txt"

convert "$kavu_root/README.md" "$work/README.txt" >"$work/guide.out"
longest=$(awk '{ if (length > m) { m = length; line = $0 } } END { print m ": " line }' "$work/guide.out")
echo "     longest line of README.txt: $longest"
check "no line of README.txt is wider than 78 columns" test "${longest%%:*}" -le 78
check "README.txt has no table rows left" bash -c '! grep -q "^ *|" "$1"' _ "$work/guide.out"
line_of() { grep -nxF -- "$1" "$work/guide.out" | head -1 | cut -d: -f1; }
check "finding the radio comes before the first set-up" \
  test "$(line_of "Finding your radio")" -lt "$(line_of "First set-up with the host program")"
check "problems and what to do are in the guide" test -n "$(line_of "Problems and what to do")"
check "Linux users are sent to their section near the top" \
  bash -c 'head -n 20 "$1" | tr "\n" " " | grep -q "On Linux, kavu runs under Wine: the steps are in \"Linux: kavu *and the host program under Wine\""' _ "$work/guide.out"
check "how kavu-probe searches comes after the set-up steps" \
  test "$(line_of "How kavu-probe searches")" -gt "$(line_of "First set-up with the host program")"
finish
