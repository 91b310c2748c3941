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
# tall  ANSI               -A -w -lN, the file cut at its ^Z and N the rows
#                          its record says it has; with -l200, fewer than N,
#                          the pictures must differ
#
# So that both programs mean the same picture, ansilove is given the file
# cut at its first ^Z (it stops there), KROMAT the whole file, whose SAUCE
# trailer it takes out itself; with "lf" both get CR LF line ends.  ANSI
# is drawn with iCE colours where the file's SAUCE record asks for them,
# as KROMAT then converts; ansilove's PCBoard reader always shows blink as
# a bright background, so where PCBoard is drawn the ANSI is drawn with
# iCE colours and KROMAT is given -g.  PCBoard is drawn with capital hex
# digits; tests/tools/picture says why.
set -u
bin=$1 corpus=$2 mode=$3 file=$4 lf=${5:-}
picture=$(cd "$(dirname "$0")/../tools" && pwd)/picture

if ! command -v perl >/dev/null; then
	echo "skipped: perl is not installed"
	exit 77
fi
if ! why=$("$picture" check); then
	echo "skipped: $why"
	exit 77
fi
if [ ! -f "$corpus/$file" ]; then
	echo "skipped: no $file in the corpus at $corpus"
	exit 77
fi

. "$(dirname "$0")/../tools/scratch.sh"
scratch

"$picture" cut "$corpus/$file" "$tmp/in" $lf || exit 1
perl -0777 -e '$_ = <STDIN>; s/(?<!\r)\n/\r\n/g if @ARGV; print' $lf \
    <"$corpus/$file" >"$tmp/whole"
# iCE colours where the record asks for them: character art, flags bit 0
ice=$(perl -0777 -ne 'print length >= 128 && substr($_, -128, 7) eq "SAUCE00" &&
	ord(substr($_, -34, 1)) == 1 && (ord(substr($_, -23, 1)) & 1) ? 1 : 0' \
	"$corpus/$file")

# draw TYPE IN PNG: ansilove's picture of IN read as TYPE; ANSI without
# iCE colours is drawn as plain text is.
draw() {
	local type=$1
	[ "$type" = ans ] && [ "$ice" = 0 ] && type=txt
	shift
	"$picture" draw "$type" "$@" 2>&1
}

# same A B: 0 when the two pictures are pixel-identical.
same() {
	local how
	how=$("$picture" compare "$1" "$2")
	case $? in
	0) return 0 ;;
	1) ;;
	*) echo "$how"; exit 1 ;;
	esac
	case $how in
	size*) set -- $how; echo "sizes differ: $2 and $3" ;;
	pixels*) echo "${how#pixels } pixels differ" ;;
	esac
	return 1
}

kromat() {
	"$bin" "$tmp/whole" "$@" 2>"$tmp/err"
	local st=$?
	if [ $st -ne 0 ]; then
		echo "kromat $* ended with status $st" >&2
		exit 1
	fi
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
	perl -0777 -pe 's/(\@X[0-9a-f])([0-9a-f])([^ \@\r\n])/
		$1.sprintf("%x",hex($2)^1).$3/ex'
}

case $mode in
ansi)
	draw ans "$tmp/in" "$tmp/want.png" || exit 1
	kromat -A -w >"$tmp/out"
	draw ans "$tmp/out" "$tmp/got.png" || exit 1
	;;
pcb)
	ice=1
	draw ans "$tmp/in" "$tmp/want.png" || exit 1
	kromat -B -w -g >"$tmp/out"
	draw pcb "$tmp/out" "$tmp/got.png" || exit 1
	;;
board)
	ice=1
	draw pcb "$tmp/in" "$tmp/want.png" || exit 1
	kromat -b -A -w -g >"$tmp/out"
	draw ans "$tmp/out" "$tmp/got.png" || exit 1
	;;
tall)
	rows=$(perl -0777 -ne 'print unpack("v", substr($_, -30, 2))
		if length >= 128 && substr($_, -128, 7) eq "SAUCE00" &&
		    ord(substr($_, -34, 1)) == 1' "$corpus/$file")
	if [ "${rows:-0}" -le 200 ]; then
		echo "$file: its record says it has ${rows:-no} rows, not more than 200"
		exit 1
	fi
	g=
	[ "$ice" = 1 ] && g=-g
	draw ans "$tmp/in" "$tmp/want.png" || exit 1
	for l in $rows 200; do
		"$bin" "$tmp/in" -A -w -l$l $g >"$tmp/out" 2>/dev/null ||
			{ echo "kromat -l$l failed"; exit 1; }
		draw ans "$tmp/out" "$tmp/got$l.png" || exit 1
	done
	same "$tmp/want.png" "$tmp/got$rows.png" || exit 1
	if same "$tmp/want.png" "$tmp/got200.png" >/dev/null; then
		echo "$file: converted on a screen of 200 rows it renders the same"
		exit 1
	fi
	echo "$file: the same on a screen of its $rows rows, not on one of 200"
	exit 0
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
	ice=1
	draw ans "$tmp/in" "$tmp/want.png" || exit 1
	kromat -B -w -g >"$tmp/out"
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
