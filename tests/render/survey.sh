#!/usr/bin/env bash
# How much of the corpus's ANSI art KROMAT keeps, as ansilove draws it:
# each CR LF ANSI file drawn for 80 columns (SAUCE width 80, or no SAUCE
# record) and KROMAT's -A -w conversion of it on a screen of 200 rows are
# drawn by ansilove, and the file counts when the two pictures are the same.
#
#   survey.sh KROMAT CORPUS [--floor N] [--ceiling N] [--list] [-j N]
#             [-- KROMAT OPTIONS]
#
# --floor fails below that many files the same, --ceiling above it (to
# show that the survey can tell a worse conversion).
#
# Both programs get the file as tests/tools/picture cuts it, at its first
# ^Z.  A file whose SAUCE record asks for iCE colours is drawn with them
# (picture's "ans"), original and conversion alike, and converted with -g,
# since the cut took its record away; any other without ("txt").  ansilove writes the same PNG bytes for the same picture, so the
# two are compared byte for byte (ImageMagick refuses pictures taller than
# 16,384 pixels, and some art is).  ansilove's canvas never scrolls, so art
# taller than the screen differs where rows scroll in coloured;
# docs/fidelity.md names what else still differs.
set -u
picture=$(dirname "$0")/../tools/picture

if [ "${1:-}" = --one ]; then
	path=$2
	f="$SURVEY_CORPUS/$path"
	d=$(mktemp -d "$SURVEY_TMP/f.XXXXXX") || exit 1
	# SAUCE: the width (TInfo1) and the iCE flag (bit 0 of the flags)
	set -- $(perl -e 'open F, "<", $ARGV[0] or die; binmode F; local $/;
		$_ = <F>; my ($w, $ice) = (0, 0);
		if (length($_) >= 128 && substr($_, -128, 7) eq "SAUCE00") {
			my $s = substr($_, -128);
			$w = unpack("v", substr($s, 96, 2));
			$ice = ord(substr($s, 105, 1)) & 1;
		}
		print "$w $ice\n"' "$f")
	width=$1 type=txt ice=""
	[ "$2" = 1 ] && type=ans ice=-g
	if [ "$width" = 0 ] || [ "$width" = 80 ]; then
		"$picture" cut "$f" "$d/in.ans" || exit 1
		# shellcheck disable=SC2086
		"$SURVEY_KROMAT" "$d/in.ans" -A -w -l200 $ice $SURVEY_KOPTS \
		    >"$d/out.ans" 2>/dev/null
		# a file ansilove cannot draw says nothing either way
		if "$picture" draw $type "$d/in.ans" "$d/a.png" 2>/dev/null; then
			r=diff
			"$picture" draw $type "$d/out.ans" "$d/b.png" 2>/dev/null &&
				cmp -s "$d/a.png" "$d/b.png" && r=same
			printf '%s\t%s\n' "$r" "$path"
		fi
	fi
	rm -rf "$d"
	exit 0
fi

bin=$1 corpus=$2
shift 2
floor="" ceiling="" list="" jobs=8 kopts=""
while [ $# -gt 0 ]; do
	case $1 in
	--floor) floor=$2; shift ;;
	--ceiling) ceiling=$2; shift ;;
	--list) list=1 ;;
	-j) jobs=$2; shift ;;
	--) shift; kopts="$*"; break ;;
	*) echo "survey.sh: unknown option $1" >&2; exit 2 ;;
	esac
	shift
done
if ! why=$("$picture" check) || ! command -v perl >/dev/null; then
	echo "skipped: ${why:-perl is not installed}"
	exit 77
fi
if [ ! -f "$corpus/INDEX.tsv" ]; then
	echo "skipped: no corpus at $corpus"
	exit 77
fi
case $bin in /*) ;; *) bin=$PWD/$bin ;; esac

. "$(dirname "$0")/../tools/scratch.sh"
scratch
# Each column of INDEX.tsv becomes an awk variable of its name.
assign=$(head -1 "$corpus/INDEX.tsv" | tr '\t' '\n' |
	awk '{ printf "%s = $%d; ", $1, NR }')
awk -F'\t' "NR > 1 { $assign
	if (dialect == \"ansi\" && eol == \"crlf\") print path }" \
	"$corpus/INDEX.tsv" >"$tmp/selection"
export SURVEY_CORPUS=$corpus SURVEY_KROMAT=$bin SURVEY_KOPTS=$kopts
export SURVEY_TMP=$tmp
tr '\n' '\0' <"$tmp/selection" |
	xargs -0 -n 1 -P "$jobs" "$0" --one >"$tmp/results"

total=$(wc -l <"$tmp/results")
same=$(grep -c '^same' "$tmp/results")
echo "survey: kromat -A -w -l200${kopts:+ $kopts} drawn by ansilove:" \
	"$same of $total 80-column CR LF ANSI files the same"
if [ -n "$list" ]; then
	echo "differing:"
	grep '^diff' "$tmp/results" | cut -f2 | sort | sed 's/^/  /'
fi
if [ "$total" -eq 0 ]; then
	echo "no file was drawn"
	exit 1
fi
status=0
if [ -n "$floor" ] && [ "$same" -lt "$floor" ]; then
	echo "below the floor of $floor"
	status=1
fi
if [ -n "$ceiling" ] && [ "$same" -gt "$ceiling" ]; then
	echo "above the ceiling of $ceiling"
	status=1
fi
exit $status
