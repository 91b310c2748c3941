#!/usr/bin/env bash
# Renders a real screen file and KROMAT's conversion of it with ansilove and
# checks that the two pictures are pixel-identical (ImageMagick compare).
#
#   render.sh KROMAT CORPUS MODE FILE [lf]
#
# MODE  original read as   KROMAT run with   its output read as
# ansi  ANSI               -A -w             ANSI
# pcb   ANSI               -B -w             PCBoard
# board PCBoard            -b -A -w          ANSI
# wrong ANSI               -A -w and -B -w, each deliberately damaged: the
#                          pictures must then differ, or the check is blind
#
# So that both programs mean the same picture, ansilove is given the file
# cut at its first ^Z (it stops there, and would take the SAUCE record's
# flags for its own), KROMAT the whole file, whose trailer it takes out
# itself; with "lf" every bare line feed is made CR LF (ansilove's PCBoard
# reader takes LF as a line break, KROMAT keeps the column).  ANSI is
# drawn with iCE colours (-i) when the file's SAUCE record asks for them,
# and KROMAT takes them from the record.  ansilove's PCBoard reader always
# shows blink as a bright background, so where PCBoard is drawn the ANSI
# is drawn with -i and KROMAT is given -g.  ansilove's PCBoard reader takes
# only capital hex digits in @X codes and refuses the file otherwise, so
# KROMAT's lowercase ones are raised before rendering; the codes mean the
# same.
set -u
bin=$1 corpus=$2 mode=$3 file=$4 lf=${5:-}

for tool in ansilove compare identify perl; do
	if ! command -v $tool >/dev/null; then
		echo "skipped: $tool is not installed"
		exit 77
	fi
done
if ! compare -version 2>/dev/null | grep -q ImageMagick; then
	echo "skipped: compare is not ImageMagick's"
	exit 77
fi
if [ ! -f "$corpus/$file" ]; then
	echo "skipped: no $file in the corpus at $corpus"
	exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

perl -0777 -e '$_ = <STDIN>; s/\x1a.*//s; s/(?<!\r)\n/\r\n/g if @ARGV;
	print' $lf <"$corpus/$file" >"$tmp/in"
perl -0777 -e '$_ = <STDIN>; s/(?<!\r)\n/\r\n/g if @ARGV;
	print' $lf <"$corpus/$file" >"$tmp/whole"
# -i where the record asks for iCE colours: character art, flags bit 0
ansice=$(perl -0777 -ne 'print length >= 128 && substr($_, -128, 7) eq "SAUCE00" &&
	ord(substr($_, -34, 1)) == 1 && (ord(substr($_, -23, 1)) & 1) ? "-i" : ""' \
	"$corpus/$file")

# draw TYPE IN PNG: ansilove's picture of IN read as TYPE.
draw() {
	local ice=""
	[ "$1" = ans ] && ice=$ansice
	if ! ansilove -q $ice -t "$1" -o "$3" "$2" >"$tmp/log" 2>&1; then
		echo "ansilove could not read $2 as $1: $(cat "$tmp/log")"
		return 1
	fi
}

# same A B: 0 when the two pictures are pixel-identical.
same() {
	local s1 s2 ae
	s1=$(identify -format '%wx%h' "$1") s2=$(identify -format '%wx%h' "$2")
	if [ "$s1" != "$s2" ]; then
		echo "sizes differ: $s1 and $s2"
		return 1
	fi
	ae=$(compare -metric AE "$1" "$2" null: 2>&1)
	if [ "$ae" != 0 ]; then
		echo "$ae pixels differ"
		return 1
	fi
}

kromat() {
	"$bin" "$tmp/whole" "$@" 2>"$tmp/err"
	local st=$?
	if [ $st -ne 0 ]; then
		echo "kromat $* ended with status $st" >&2
		exit 1
	fi
}

capital() {
	LC_ALL=C sed 's/@X\([0-9a-f][0-9a-f]\)/@X\U\1/g'
}

# Damage that a faithful check must see: the colour of the first coded
# run of visible characters, or the width of the first cursor move.
ansicolour() {
	perl -0777 -pe 's/(\e\[(?:\d+;)*3)([0-7])(m[^ \e\r\n])/$1.(($2+1)%8).$3/e'
}
ansimove() {
	perl -0777 -pe 's/\e\[(\d+)C/"\e[".($1+1)."C"/e'
}
pcbcolour() {
	perl -0777 -pe 's/(\@X[0-9A-F])([0-9A-F])([^ \@\r\n])/
		$1.sprintf("%X",hex($2)^1).$3/ex'
}

case $mode in
ansi)
	draw ans "$tmp/in" "$tmp/want.png" || exit 1
	kromat -A -w >"$tmp/out"
	draw ans "$tmp/out" "$tmp/got.png" || exit 1
	;;
pcb)
	ansice=-i
	draw ans "$tmp/in" "$tmp/want.png" || exit 1
	kromat -B -w -g >"$tmp/raw"
	capital <"$tmp/raw" >"$tmp/out"
	draw pcb "$tmp/out" "$tmp/got.png" || exit 1
	;;
board)
	ansice=-i
	draw pcb "$tmp/in" "$tmp/want.png" || exit 1
	kromat -b -A -w -g >"$tmp/out"
	draw ans "$tmp/out" "$tmp/got.png" || exit 1
	;;
wrong)
	draw ans "$tmp/in" "$tmp/want.png" || exit 1
	kromat -A -w >"$tmp/out"
	draw ans "$tmp/out" "$tmp/got.png" || exit 1
	same "$tmp/want.png" "$tmp/got.png" || exit 1
	fail=0
	for damage in ansicolour ansimove; do
		$damage <"$tmp/out" >"$tmp/bad"
		if cmp -s "$tmp/out" "$tmp/bad"; then
			echo "$damage found nothing to damage in $file"
			fail=1
		fi
		draw ans "$tmp/bad" "$tmp/bad.png" || exit 1
		if same "$tmp/want.png" "$tmp/bad.png" >/dev/null; then
			echo "$damage: the damaged output still renders the same"
			fail=1
		fi
	done
	ansice=-i
	draw ans "$tmp/in" "$tmp/want.png" || exit 1
	kromat -B -w -g >"$tmp/raw"
	capital <"$tmp/raw" >"$tmp/out"
	pcbcolour <"$tmp/out" >"$tmp/bad"
	cmp -s "$tmp/out" "$tmp/bad" && { echo "pcbcolour damaged nothing"; fail=1; }
	draw pcb "$tmp/bad" "$tmp/bad.png" || exit 1
	if same "$tmp/want.png" "$tmp/bad.png" >/dev/null; then
		echo "pcbcolour: the damaged output still renders the same"
		fail=1
	fi
	[ $fail = 0 ] && echo "$file: every damaged output renders differently"
	exit $fail
	;;
*)
	echo "unknown mode $mode"
	exit 2
	;;
esac

if ! same "$tmp/want.png" "$tmp/got.png"; then
	echo "$file ($mode): KROMAT's output renders differently"
	exit 1
fi
echo "$file ($mode): pixel-identical"
