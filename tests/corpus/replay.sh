#!/usr/bin/env bash
# Does an output replay as its screen on its own reader?  Each corpus file
# is converted by name to the dialect D; the output, saved and converted
# again by name with D's reader and D, must give the same bytes.  Where the
# bytes differ (an output taller than its input's SAUCE record said has a
# screen of its own height the second time), the screens must not: both
# outputs played by D's reader on a screen of 200 rows give the same bytes.
# The reader's screen is as wide as the input's record says, where it
# says more than 80 columns: the output of art dialects carries the width
# in its record, plain text has none to carry.
#
#   replay.sh KROMAT CORPUS DIALECT [--floor N] [--list] [-j N] [-- OPTIONS]
#
# DIALECT is plain or an output option (-t -A -M -V -R -E -I -B); OPTIONS
# go to every conversion.  --floor fails when fewer files than N give the
# same bytes, --most when more than N give another screen (default 0).
set -u
if [ "${1:-}" = --one ]; then
	path=$2
	f=$RP_CORPUS/$path
	d=$(mktemp -d "$RP_TMP/r.XXXXXX") || exit 1
	dialect=$(awk -F'\t' -v p="$path" '$1 == p { print $3; exit }' \
	    "$RP_CORPUS/INDEX.tsv")
	case $dialect in
	pcboard) in=-b ;; wildcat) in=-i ;; renegade|mixed) in=-e ;;
	avatar) in=-v ;; *) in= ;;
	esac
	out=$RP_DIALECT back=
	[ "$out" = plain ] && out=
	case $out in
	-V) back=-v ;; -B) back=-b ;; -I) back=-i ;; -R) back=-r ;; -E) back=-e ;;
	esac
	# the width of character art wider than 80 columns, as -m takes it
	wide=$(perl -0777 -ne 'my $r = substr($_, -128);
		my $w = unpack("v", substr($r, 96, 2));
		print "-m", $w > 1024 ? 1024 : $w if length >= 128 &&
		    substr($r, 0, 7) eq "SAUCE00" && ord(substr($r, 94, 1)) == 1 &&
		    $w > 80' "$f")
	# shellcheck disable=SC2086
	"$RP_KROMAT" "$f" $in $out $RP_OPTS >"$d/1" 2>/dev/null
	# shellcheck disable=SC2086
	"$RP_KROMAT" "$d/1" $back $out $wide $RP_OPTS >"$d/2" 2>/dev/null
	if cmp -s "$d/1" "$d/2"; then
		r=bytes
	else
		# shellcheck disable=SC2086
		"$RP_KROMAT" "$d/1" $back $out $wide $RP_OPTS -l200 >"$d/s1" 2>/dev/null
		# shellcheck disable=SC2086
		"$RP_KROMAT" "$d/2" $back $out $wide $RP_OPTS -l200 >"$d/s2" 2>/dev/null
		r=screen
		cmp -s "$d/s1" "$d/s2" || r=differ
	fi
	printf '%s\t%s\n' "$r" "$path"
	rm -rf "$d"
	exit 0
fi

bin=$1 corpus=$2 dialect=$3
shift 3
floor="" most=0 list="" jobs=8 opts=""
while [ $# -gt 0 ]; do
	case $1 in
	--floor) floor=$2; shift ;;
	--most) most=$2; shift ;;
	--list) list=1 ;;
	-j) jobs=$2; shift ;;
	--) shift; opts="$*"; break ;;
	*) echo "replay.sh: unknown option $1" >&2; exit 2 ;;
	esac
	shift
done
if [ ! -f "$corpus/INDEX.tsv" ]; then
	echo "skipped: no corpus at $corpus"
	exit 77
fi
case $bin in /*) ;; *) bin=$PWD/$bin ;; esac
. "$(dirname "$0")/../tools/scratch.sh"
scratch
export RP_CORPUS=$corpus RP_KROMAT=$bin RP_DIALECT=$dialect RP_OPTS=$opts
export RP_TMP=$tmp
awk -F'\t' 'NR > 1 { print $1 }' "$corpus/INDEX.tsv" | tr '\n' '\0' |
	xargs -0 -n 1 -P "$jobs" "$0" --one >"$tmp/results"
total=$(wc -l <"$tmp/results")
bytes=$(grep -c '^bytes' "$tmp/results")
screen=$(grep -c '^screen' "$tmp/results")
differ=$(grep -c '^differ' "$tmp/results")
echo "replay $dialect${opts:+ $opts}: of $total files $bytes give the same" \
    "bytes, $screen the same screen, $differ another screen"
if [ -n "$list" ]; then
	grep -v '^bytes' "$tmp/results" | sort
else
	grep '^differ' "$tmp/results" | sort | head -20
fi
status=0
if [ "$differ" -gt "$most" ]; then
	echo "more than $most with another screen"
	status=1
fi
if [ -n "$floor" ] && [ "$bytes" -lt "$floor" ]; then
	echo "below the floor of $floor"
	status=1
fi
exit $status
