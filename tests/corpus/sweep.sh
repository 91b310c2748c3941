#!/usr/bin/env bash
# Converts every real screen file of one dialect of the corpus with the given
# options and checks that each conversion ends with status 0 and nothing on
# standard error but the banner.  With --ascii the output must also hold
# only bytes 0x20-0x7f, CR, LF and form feeds.  With --same, each further
# binary named must make of every file the same bytes, on both streams,
# with the same status.
#
#   sweep.sh KROMAT CORPUS DIALECTS [--ascii] [--same KROMAT...] -- OPTIONS...
#
# DIALECTS is a comma list of the dialect column of INDEX.tsv, or "all".
set -u
bin=$1 corpus=$2 dialects=$3
shift 3
ascii=0 insame=0
same=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	case $1 in
	--ascii) ascii=1 insame=0 ;;
	--same) insame=1 ;;
	*)
		if [ $insame = 0 ]; then
			echo "sweep.sh: what is $1?"
			exit 2
		fi
		same+=("$1")
		;;
	esac
	shift
done
[ "${1:-}" = -- ] && shift

if [ ! -f "$corpus/INDEX.tsv" ]; then
	echo "skipped: no corpus at $corpus"
	exit 77
fi

. "$(dirname "$0")/../tools/scratch.sh"
scratch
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
	mapfile -t err <"$tmp/err"
	if [ $st -ne 0 ]; then
		bad="status $st"
	elif [ ${#err[@]} -gt 3 ]; then
		bad="messages: ${err[*]:3:3}"
	elif [ $ascii = 1 ] && LC_ALL=C grep -q -P '[^\x20-\x7f\r\n\f]' "$tmp/out"; then
		bad="output holds bytes outside ASCII text"
	fi
	for other in "${same[@]}"; do
		[ -z "$bad" ] || break
		# under the same name, which the banner shows
		(exec -a "${bin##*/}" "$other" "$corpus/$path" "$@") \
		    >"$tmp/out2" 2>"$tmp/err2"
		st2=$?
		mapfile -t err2 <"$tmp/err2"
		if [ $st2 -ne $st ]; then
			bad="${other##*/} ends with status $st2"
		elif [ "${err2[*]}" != "${err[*]}" ]; then
			bad="${other##*/} writes other messages: ${err2[*]:3:3}"
		elif ! cmp -s "$tmp/out" "$tmp/out2"; then
			at=$(cmp "$tmp/out" "$tmp/out2" 2>&1 | head -1)
			bad="${other##*/} writes other bytes, from ${at##* differ: }"
		fi
	done
	if [ -n "$bad" ]; then
		echo "FAIL $path $*: $bad"
		fail=$((fail + 1))
	else
		pass=$((pass + 1))
	fi
done <"$corpus/INDEX.tsv"
with=
for o in "${same[@]}"; do with="$with${with:+, }${o##*/}"; done
[ -z "$with" ] || with=" (the same bytes from $with)"
echo "sweep $dialects $*: $pass passed, $fail failed$with"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
