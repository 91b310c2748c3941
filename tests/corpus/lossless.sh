#!/usr/bin/env bash
# Does AVATAR and board output lose nothing of the screen?  Each corpus file
# is converted by name to the dialect D; the output, saved and converted
# again by name with D's reader to ANSI, must give the bytes of the file
# converted to ANSI straight: no text of the screen may read back as a
# code, and no cell as a byte its reader acts on.
#
#   lossless.sh KROMAT CORPUS DIALECT [--most N] [--list] [-j N] [-- OPTIONS]
#
# DIALECT is one of -V -R -E -I -B; OPTIONS go to every conversion.  Fails
# when more than N files differ (default 0); --list names every one.
set -u
if [ "${1:-}" = --one ]; then
	path=$2
	f=$LL_CORPUS/$path
	d=$(mktemp -d "$LL_TMP/l.XXXXXX") || exit 1
	dialect=$(awk -F'\t' -v p="$path" '$1 == p { print $3; exit }' \
	    "$LL_CORPUS/INDEX.tsv")
	case $dialect in
	pcboard) in=-b ;; wildcat) in=-i ;; renegade|mixed) in=-e ;;
	avatar) in=-v ;; *) in= ;;
	esac
	case $LL_DIALECT in
	-V) back=-v ;; -B) back=-b ;; -I) back=-i ;; -R) back=-r ;; -E) back=-e ;;
	esac
	# D's output keeps its record, whose height and iCE flag its reader
	# reads; the ANSI ones leave theirs out, which differ by origin
	# shellcheck disable=SC2086
	"$LL_KROMAT" "$f" $in -A -z $LL_OPTS >"$d/want" 2>/dev/null
	# shellcheck disable=SC2086
	"$LL_KROMAT" "$f" $in "$LL_DIALECT" $LL_OPTS >"$d/x" 2>/dev/null
	# shellcheck disable=SC2086
	"$LL_KROMAT" "$d/x" $back -A -z $LL_OPTS >"$d/got" 2>/dev/null
	r=same
	cmp -s "$d/want" "$d/got" || r=differ
	printf '%s\t%s\n' "$r" "$path"
	rm -rf "$d"
	exit 0
fi

bin=$1 corpus=$2 dialect=$3
shift 3
most=0 list="" jobs=8 opts=""
while [ $# -gt 0 ]; do
	case $1 in
	--most) most=$2; shift ;;
	--list) list=1 ;;
	-j) jobs=$2; shift ;;
	--) shift; opts="$*"; break ;;
	*) echo "lossless.sh: unknown option $1" >&2; exit 2 ;;
	esac
	shift
done
case $dialect in
-V|-R|-E|-I|-B) ;;
*) echo "lossless.sh: no AVATAR or board dialect: $dialect" >&2; exit 2 ;;
esac
if [ ! -f "$corpus/INDEX.tsv" ]; then
	echo "skipped: no corpus at $corpus"
	exit 77
fi
case $bin in /*) ;; *) bin=$PWD/$bin ;; esac
. "$(dirname "$0")/../tools/scratch.sh"
scratch
export LL_CORPUS=$corpus LL_KROMAT=$bin LL_DIALECT=$dialect LL_OPTS=$opts
export LL_TMP=$tmp
awk -F'\t' 'NR > 1 { print $1 }' "$corpus/INDEX.tsv" | tr '\n' '\0' |
	xargs -0 -n 1 -P "$jobs" "$0" --one >"$tmp/results"
total=$(wc -l <"$tmp/results")
same=$(grep -c '^same' "$tmp/results")
differ=$(grep -c '^differ' "$tmp/results")
echo "lossless $dialect${opts:+ $opts}: of $total files $same give the ANSI" \
    "of the file itself, $differ another"
if [ -n "$list" ]; then
	grep '^differ' "$tmp/results" | sort
else
	grep '^differ' "$tmp/results" | sort | head -20
fi
if [ "$differ" -gt "$most" ]; then
	echo "more than $most differ"
	exit 1
fi
exit 0
