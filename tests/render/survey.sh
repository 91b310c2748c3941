#!/usr/bin/env bash
# How much of the corpus's ANSI art KROMAT keeps, as ansilove draws it:
# each CR LF ANSI file drawn for 80 columns (SAUCE width 80, or no SAUCE
# record) and KROMAT's -A -w conversion of it on a screen of 200 rows are
# drawn by ansilove, and the file counts when the two pictures are the same.
#
#   survey.sh KROMAT CORPUS [--named] [--pcb] [--tall] [--wide] [--eol E]
#             [--floor N] [--ceiling N] [--list] [-j N] [-- KROMAT OPTIONS]
#
# --floor fails below that many files the same, --ceiling above it (to
# show that the survey can tell a worse conversion).
#
# With --named KROMAT converts the whole file by name, with -A and the
# options given alone, as a user would: its SAUCE record gives the screen
# its height and the iCE colours, and the output is cut at the ^Z of the
# record it carries.  --pcb converts to -B instead and has ansilove draw
# the PCBoard output; its PCBoard reader shows blink as a bright
# background, so the original is drawn so too, and KROMAT is given -g.
# --tall takes only the files whose record says they are taller than 24
# rows; --eol lf or --eol mixed the files whose lines end so, instead of
# the CR LF ones.  --wide takes instead every file, of any dialect and line
# ends, whose record says it is character art wider than 80 columns: both
# pictures are drawn that wide, and the conversion is made on a screen that
# wide (-m; by name, its record makes it so).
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
	# SAUCE: the width (TInfo1), the iCE flag (bit 0 of the flags) and the
	# height (TInfo2) of character art, and its width again (0 for other data)
	set -- $(perl -e 'open F, "<", $ARGV[0] or die; binmode F; local $/;
		$_ = <F>; my ($w, $ice, $h, $cw) = (0, 0, 0, 0);
		if (length($_) >= 128 && substr($_, -128, 7) eq "SAUCE00") {
			my $s = substr($_, -128);
			$w = unpack("v", substr($s, 96, 2));
			$ice = ord(substr($s, 105, 1)) & 1;
			if (ord(substr($s, 94, 1)) == 1) {
				$h = unpack("v", substr($s, 98, 2));
				$cw = $w;
			}
		}
		print "$w $ice $h $cw\n"' "$f")
	width=$1 type=txt ice="" height=$3 cols="" wide=""
	[ "$2" = 1 ] && type=ans ice=-g
	if [ -n "$SURVEY_TALL" ] && [ "$height" -le 24 ]; then
		width=none
	fi
	if [ -n "$SURVEY_WIDE" ]; then
		width=none
		if [ "$4" -gt 80 ]; then
			width=80 cols=$4
			[ -z "$SURVEY_NAMED" ] && wide=-m$4
		fi
	fi
	if [ "$width" = 0 ] || [ "$width" = 80 ]; then
		"$picture" cut "$f" "$d/in.ans" || exit 1
		outtype=$type
		if [ -n "$SURVEY_PCB" ]; then
			type=ans outtype=pcb
			# shellcheck disable=SC2086
			"$SURVEY_KROMAT" "$f" -B -g $SURVEY_KOPTS >"$d/out" 2>/dev/null
		elif [ -n "$SURVEY_NAMED" ]; then
			# shellcheck disable=SC2086
			"$SURVEY_KROMAT" "$f" -A $SURVEY_KOPTS >"$d/out" 2>/dev/null
		else
			# shellcheck disable=SC2086
			"$SURVEY_KROMAT" "$d/in.ans" -A -w -l200 $ice $wide $SURVEY_KOPTS \
			    >"$d/out" 2>/dev/null
		fi
		"$picture" cut "$d/out" "$d/out.ans" || exit 1
		# a file ansilove cannot draw says nothing either way
		if "$picture" draw $type "$d/in.ans" "$d/a.png" $cols 2>/dev/null; then
			r=diff
			"$picture" draw $outtype "$d/out.ans" "$d/b.png" $cols 2>/dev/null &&
				cmp -s "$d/a.png" "$d/b.png" && r=same
			printf '%s\t%s\n' "$r" "$path"
		fi
	fi
	rm -rf "$d"
	exit 0
fi

bin=$1 corpus=$2
shift 2
floor="" ceiling="" list="" jobs=8 kopts="" named="" pcb="" tall="" wide=""
eol=crlf
while [ $# -gt 0 ]; do
	case $1 in
	--floor) floor=$2; shift ;;
	--ceiling) ceiling=$2; shift ;;
	--list) list=1 ;;
	--named) named=1 ;;
	--pcb) pcb=1 ;;
	--tall) tall=1 ;;
	--wide) wide=1 ;;
	--eol) eol=$2; shift ;;
	-j) jobs=$2; shift ;;
	--) shift; kopts="$*"; break ;;
	*) echo "survey.sh: unknown option $1" >&2; exit 2 ;;
	esac
	shift
done
if [ -n "$wide" ] && [ -n "$pcb" ]; then
	# ansilove draws PCBoard codes 80 columns wide, whatever it is told
	echo "survey.sh: --wide draws ANSI only, not --pcb" >&2
	exit 2
fi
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
	if (\"$wide\" ? has_sauce == 1 : dialect == \"ansi\" && eol == \"$eol\")
		print path }" "$corpus/INDEX.tsv" >"$tmp/selection"
export SURVEY_CORPUS=$corpus SURVEY_KROMAT=$bin SURVEY_KOPTS=$kopts
export SURVEY_NAMED=$named SURVEY_PCB=$pcb SURVEY_TALL=$tall SURVEY_WIDE=$wide
export SURVEY_TMP=$tmp
tr '\n' '\0' <"$tmp/selection" |
	xargs -0 -n 1 -P "$jobs" "$0" --one >"$tmp/results"

total=$(wc -l <"$tmp/results")
same=$(grep -c '^same' "$tmp/results")
how="-A -w -l200 (the file cut at its ^Z)"
[ -n "$named" ] && how="FILE -A"
[ -n "$pcb" ] && how="FILE -B -g"
[ -n "$wide" ] && how="$how -mN"
[ -n "$wide" ] && [ -n "$named" ] && how="FILE -A"
what="80-column $eol ANSI files${tall:+ taller than 24 rows}"
[ -n "$wide" ] && what="files wider than 80 columns"
echo "survey: kromat $how${kopts:+ $kopts} drawn by ansilove:" \
	"$same of $total $what the same"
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
