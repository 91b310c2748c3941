#!/usr/bin/env bash
# Converts every real screen file of one dialect of the corpus with the given
# options and checks that each conversion ends with status 0 and nothing on
# standard error but the banner.  With --ascii the output must also hold
# only bytes 0x20-0x7f, CR, LF and form feeds.
#
#   sweep.sh KROMAT CORPUS DIALECTS [--ascii] -- OPTIONS...
#
# DIALECTS is a comma list of the dialect column of INDEX.tsv, or "all".
set -u
bin=$1 corpus=$2 dialects=$3
shift 3
ascii=0
if [ "${1:-}" = --ascii ]; then ascii=1; shift; fi
[ "${1:-}" = -- ] && shift

if [ ! -f "$corpus/INDEX.tsv" ]; then
	echo "skipped: no corpus at $corpus"
	exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pass=0 fail=0
while IFS=$'\t' read -r path size dialect rest; do
	[ "$path" = path ] && continue
	case ",$dialects," in
	*",all,"* | *",$dialect,"*) ;;
	*) continue ;;
	esac
	"$bin" "$corpus/$path" "$@" >"$tmp/out" 2>"$tmp/err"
	st=$?
	bad=""
	[ $st -eq 0 ] || bad="status $st"
	[ -z "$bad" ] && [ "$(sed -n '4,$p' "$tmp/err" | wc -c)" -eq 0 ] || bad="${bad:-messages: $(sed -n '4,$p' "$tmp/err" | head -c 200)}"
	if [ -z "$bad" ] && [ $ascii = 1 ] &&
	    LC_ALL=C grep -q -P '[^\x20-\x7f\r\n\f]' "$tmp/out"; then
		bad="output holds bytes outside ASCII text"
	fi
	if [ -n "$bad" ]; then
		echo "FAIL $path $*: $bad"
		fail=$((fail + 1))
	else
		pass=$((pass + 1))
	fi
done <"$corpus/INDEX.tsv"
echo "sweep $dialects $*: $pass passed, $fail failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
