#!/usr/bin/env bash
# Checks that the options a program's --help lists are exactly the options
# that the OPTIONS section of its manual page documents.
# usage: options_match.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2
options() { grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u; }
from_help=$("$program" --help | options)
# roff writes a minus as \- and switches fonts with \fB, \fI, \fR, \fP.
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' | options)
missing=$(comm -23 <(echo "$from_help") <(echo "$from_page"))
extra=$(comm -13 <(echo "$from_help") <(echo "$from_page"))
[ -z "$missing" ] || echo "in $(basename "$program") --help but not in $(basename "$page"): $(echo $missing)"
[ -z "$extra" ] || echo "in $(basename "$page") but not in $(basename "$program") --help: $(echo $extra)"
[ -n "$from_help" ] && [ -z "$missing" ] && [ -z "$extra" ]
