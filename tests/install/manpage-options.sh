#!/usr/bin/env bash
# A program's --help and its manual page list the same options.
#   manpage-options.sh PROGRAM MANUAL-PAGE
set -euo pipefail
program=$1 page=$2

# --help: the option column, lines that start with blanks and a dash ("  -h, --help  ...").
from_help=$("$program" --help | grep -E '^ +-' | sed -E 's/^ +//; s/  .*//' |
  grep -oE -- '(^|[ ,])-{1,2}[a-zA-Z][a-zA-Z-]*' | sed -E 's/^[ ,]//' | sort -u)
# The manual page: the tag line after each .TP of the OPTIONS section.
from_page=$(awk '/^\.SH /{in_opts = ($0 ~ /^\.SH OPTIONS/)} in_opts && tag {print; tag=0} in_opts && /^\.TP/{tag=1}' "$page" |
  sed 's/\\-/-/g; s/\\f[BIRP]//g' | grep -oE -- '(^|[ "])-{1,2}[a-zA-Z][a-zA-Z-]*' | sed -E 's/^[ "]//' | sort -u)

if [ -z "$from_help" ] || [ -z "$from_page" ]; then
  echo "no options found (--help: '${from_help}', page: '${from_page}')" >&2
  exit 1
fi
if [ "$from_help" != "$from_page" ]; then
  echo "$(basename "$program") --help and $(basename "$page") list different options:" >&2
  diff <(echo "$from_help") <(echo "$from_page") | sed 's/^</  only in --help:/; s/^>/  only in the page:/' | grep only >&2
  exit 1
fi
echo "$(basename "$page"): $(echo $from_help)"
