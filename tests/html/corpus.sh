#!/usr/bin/env bash
# Every file of the corpus to a page, with the input options its dialect
# needs, and with -x and -M: each page must be well-formed.
#
#   corpus.sh KROMAT HTMLCHECK CORPUS
set -u
bin=$1 check=$2 corpus=$3
if [ ! -f "$corpus/INDEX.tsv" ]; then
	echo "skipped: no corpus at $corpus"
	exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pass=0 fail=0
while IFS=$'\t' read -r path size dialect rest; do
	[ "$path" = path ] && continue
	case $dialect in
	avatar) in=-v ;; pcboard) in=-b ;; wildcat) in=-i ;; renegade) in=-e ;;
	mixed) in=-e ;; *) in= ;;
	esac
	for extra in "" -x -M; do
		# shellcheck disable=SC2086
		"$bin" "$corpus/$path" $in $extra -H >"$tmp/page" 2>/dev/null
		st=$?
		if [ $st -ne 0 ] || ! "$check" "$tmp/page" >"$tmp/why"; then
			echo "FAIL $path $in $extra -H: status $st $(cat "$tmp/why")"
			fail=$((fail + 1))
		else
			pass=$((pass + 1))
		fi
	done
done <"$corpus/INDEX.tsv"
echo "html corpus: $pass passed, $fail failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
