#!/usr/bin/env bash
# The man page's recipe for a tree of art to pages with find and xargs -P,
# taken from the page itself and run as printed, on a tree of awkward
# names: every page must be the one kromat writes for that file alone,
# under the same relative name, and nothing may be written into the art.
#
#   recipe.sh KROMAT MANPAGE
set -u
bin=$1 man=$2
. "$(dirname "$0")/../tools/scratch.sh"
scratch

for tool in find xargs; do
	if ! command -v $tool >/dev/null; then
		echo "SKIP: no $tool"
		exit 77
	fi
done

# The example after "The same with", roff escapes undone.
recipe=$(awk '/^The same with/ { found = 1 }
	found && /^\.fi/ { exit }
	found && take { print }
	found && /^\.nf/ { take = 1 }' "$man" |
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g")
case $recipe in
*find*xargs*-P*kromat*) ;;
*) echo "FAIL: no find/xargs recipe in $man"; exit 1 ;;
esac

mkdir -p "$tmp/art/sub dir/deeper" "$tmp/bin"
ln -s "$(realpath "$bin")" "$tmp/bin/kromat"
printf '\e[1;33mA b\e[44m<&>\e[0m\r\n' >"$tmp/art/sub dir/a b.ans"
printf '\e[31mdash\r\n' >"$tmp/art/-x.ans"
printf '\e[32mline\r\nfeed\r\n' >"$tmp/art/new
line.ANS"
printf 'plain\r\n' >"$tmp/art/sub dir/deeper/\$(touch gotcha).ans"
printf 'not art\r\n' >"$tmp/art/notes.txt"
(cd "$tmp/art" && find . -type f | sort) >"$tmp/before"

status=0
(cd "$tmp" && PATH="$tmp/bin:$PATH" bash -c "$recipe") 2>"$tmp/err" || status=$?
if [ $status -ne 0 ]; then
	echo "FAIL: the recipe ended with status $status"
	cat "$tmp/err"
	exit 1
fi

fail=0
(cd "$tmp/art" && find . -type f | sort) >"$tmp/after"
if ! cmp -s "$tmp/before" "$tmp/after"; then
	echo "FAIL: the recipe wrote into the art"
	fail=1
fi
if [ -e "$tmp/gotcha" ] || [ -e "$tmp/art/gotcha" ]; then
	echo "FAIL: a file name ran as a command"
	fail=1
fi
n=0
while IFS= read -r -d '' f; do
	n=$((n + 1))
	page="$tmp/pages/$f.html"
	if [ ! -f "$page" ]; then
		echo "FAIL: no page for '$f'"
		fail=1
		continue
	fi
	"$bin" "$tmp/art/$f" -H 2>/dev/null >"$tmp/want"
	if ! cmp -s "$tmp/want" "$page"; then
		echo "FAIL: the page of '$f' is not kromat's"
		fail=1
	fi
done < <(cd "$tmp/art" && find . -type f -iname '*.ans' -print0)
if [ $n -ne 4 ]; then
	echo "FAIL: $n art files, not 4"
	fail=1
fi
if [ -e "$tmp/pages/notes.txt.html" ]; then
	echo "FAIL: a page for a file that is not art"
	fail=1
fi
[ $fail -eq 0 ] && echo "the recipe made the 4 pages"
exit $fail
