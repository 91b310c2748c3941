#!/usr/bin/env bash
# Each recording of a program's terminal output, converted to plain text,
# is the screen libvterm shows for the same bytes: every row that scrolled
# off its top, then its last screen.  KROMAT reads with -d, libvterm's
# deferred wrap; vtscreen plays the bytes as a terminal's own stream (-r).
#
#   check.sh KROMAT VTSCREEN DIR
set -u
bin=$1 vt=$2 dir=$3

[ -x "$vt" ] || { echo "skipped: vtscreen was not built (no libvterm)"; exit 77; }
. "$(dirname "$0")/../tools/scratch.sh"
scratch
fail=0
for rec in "$dir"/*.rec; do
	name=${rec##*/}
	"$vt" -r -t -c "$rec" | sed 's/ *$//' >"$tmp/want"
	# a clear ends a page with a form feed, where vtscreen prints a line
	"$bin" -d "$rec" 2>/dev/null | tr -d '\r' |
		sed 's/ *$//; s/\f/=== clear\n/g' | sed 's/ *$//' >"$tmp/got"
	if cmp -s "$tmp/want" "$tmp/got"; then
		echo "same: $name ($(wc -l <"$tmp/got") rows)"
	else
		echo "DIFFERS: $name (< libvterm, > kromat)"
		diff "$tmp/want" "$tmp/got" | head -8
		fail=1
	fi
done
exit $fail
