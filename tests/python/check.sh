#!/usr/bin/env bash
# The Python example converts through the shared library what the program
# converts: each hand-made screen and examples/menu.ans in several
# dialects, byte for byte against kromat with the same options.
#
#   check.sh KROMAT LIBRARY EXAMPLE SRCDIR
set -u
bin=$1 lib=$2 example=$3 src=$4
command -v python3 >/dev/null || { echo "skipped: no python3"; exit 77; }
. "$src/tests/tools/scratch.sh"
scratch
pass=0 fail=0
check() { # file dialect input kromat-options...
	local f=$1 d=$2 in=$3
	shift 3
	if ! python3 "$example" --library "$lib" --dialect "$d" --input "$in" \
	    "$f" "$tmp/py" 2>"$tmp/err"; then
		echo "FAIL ${f##*/} $d: $(head -3 "$tmp/err")"
		fail=$((fail + 1))
		return
	fi
	"$bin" "$f" "$tmp/k" "$@" 2>/dev/null
	if cmp -s "$tmp/py" "$tmp/k"; then
		pass=$((pass + 1))
	else
		echo "FAIL ${f##*/} $d: not kromat's bytes"
		fail=$((fail + 1))
	fi
}
for d in text:"" ansi:-A avatar:-V pcboard:-B html:-H; do
	check "$src/examples/menu.ans" "${d%%:*}" "" ${d#*:}
	check "$src/tests/fixtures/screens/box.avt" "${d%%:*}" avatar -v ${d#*:}
	check "$src/tests/fixtures/screens/menu.pcb" "${d%%:*}" pcboard -b ${d#*:}
	check "$src/tests/fixtures/screens/menu.rg" "${d%%:*}" renegade,wildcat -e -i ${d#*:}
done
echo "python: $pass passed, $fail failed"
[ $fail = 0 ]
