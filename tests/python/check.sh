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
# The example's struct must be the header's, field for field: a short one
# has kromat_defaults write past its end and kromat_new read what follows.
if command -v cc >/dev/null; then
	cat >"$tmp/layout.c" <<'EOT'
#include <stddef.h>
#include <stdio.h>
#include <kromat.h>
#define AT(f) printf(#f " %zu\n", offsetof(struct kromat_options, f))
int main(void)
{
	AT(dialect); AT(input); AT(flags); AT(rows); AT(attrib);
	AT(overlay); AT(overlaycookie); AT(name); AT(charset); AT(cols);
	printf("size %zu\n", sizeof(struct kromat_options));
	return 0;
}
EOT
	cc -I"$src/include" "$tmp/layout.c" -o "$tmp/layout" && "$tmp/layout" >"$tmp/c.layout"
	python3 - "$example" >"$tmp/py.layout" <<'EOT'
import importlib.util, sys, ctypes
spec = importlib.util.spec_from_file_location("convert", sys.argv[1])
m = importlib.util.module_from_spec(spec)
spec.loader.exec_module(m)
for name, _ in m.Options._fields_:
    print(name, getattr(m.Options, name).offset)
print("size", ctypes.sizeof(m.Options))
EOT
	if cmp -s "$tmp/c.layout" "$tmp/py.layout"; then
		pass=$((pass + 1))
	else
		echo "FAIL the example's struct kromat_options is not the header's:"
		diff "$tmp/c.layout" "$tmp/py.layout"
		fail=$((fail + 1))
	fi
else
	echo "the struct's layout unchecked: no C compiler (cc)"
fi
for d in text:"" ansi:-A avatar:-V pcboard:-B html:-H; do
	check "$src/examples/menu.ans" "${d%%:*}" "" ${d#*:}
	check "$src/tests/fixtures/screens/box.avt" "${d%%:*}" avatar -v ${d#*:}
	check "$src/tests/fixtures/screens/menu.pcb" "${d%%:*}" pcboard -b ${d#*:}
	check "$src/tests/fixtures/screens/menu.rg" "${d%%:*}" renegade,wildcat -e -i ${d#*:}
done
echo "python: $pass passed, $fail failed"
[ $fail = 0 ]
