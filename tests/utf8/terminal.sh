#!/usr/bin/env bash
# A real terminal: tmux, in a UTF-8 locale, 80 columns wide and 132, is
# given KROMAT's -A -U output of a few corpus pieces by cat.  What it then
# shows (capture-pane -p -e, the history included), played back on the
# libvterm player, must equal cell for cell, characters and colours, the
# original as the player shows it: the original's bytes are PC-8, each
# placed one goes to the player as its glyph.  The iCE pieces are played
# with iCE colours on both sides (the player's -i; KROMAT's iCE mode, where
# a bright background is ESC[100m-107m and never blink).
#
#   terminal.sh KROMAT ICEKROMAT VTSCREEN CORPUS [--blind] --pieces FILE...
#       [--ice FILE...] [--deferred FILE...]
#
# The --deferred pieces were drawn for a terminal that defers the wrap,
# as the player is one, with rows of 80 columns followed by a line end:
# KROMAT reads them by that rule (-d), and its UTF-8 output, written for
# today's terminals, ends those rows with a line end too, so that they
# show as drawn at 80 columns and at 132.
#
# With --blind the conversions are made wrong on purpose, to show that the
# check can fail: the pieces without -U, the iCE pieces without iCE
# colours; every one must then differ.
#
# Skips (status 77) without tmux, the player (libvterm), a UTF-8 locale or
# the corpus.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kromat=$1 icekromat=$2 vt=$3 corpus=$4
shift 4
pieces=() icepieces=() deferred=() list=pieces blind=0
for a in "$@"; do
	case $a in
	--blind) blind=1 ;;
	--pieces) list=pieces ;;
	--ice) list=icepieces ;;
	--deferred) list=deferred ;;
	*) eval "$list+=(\"\$a\")" ;;
	esac
done

skip() {
	echo "skipped: $*"
	exit 77
}
command -v tmux >/dev/null || skip "tmux is not installed (Debian package tmux)"
[ -x "$vt" ] || skip "no libvterm player (vtscreen needs libvterm-dev and pkg-config)"
[ -f "$corpus/INDEX.tsv" ] || skip "no corpus at $corpus"
utf8=$(locale -a 2>/dev/null | grep -i -m1 -E '^c\.utf-?8$')
[ -n "$utf8" ] || skip "no C.UTF-8 locale"
export LC_ALL=$utf8

. "$here/../tools/scratch.sh"
scratch
sock=kromat-terminal-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT

pass=0 fail=0
# show WIDTH OUT CAPTURE: tmux's picture of OUT, cat in a pane of WIDTH
# columns, with its attributes as escape sequences.
show() {
	local rows
	rows=$(($(wc -l <"$2") + 2))
	tmux -L "$sock" -f /dev/null -u start-server \; \
	    set -g history-limit 10000 \; \
	    new-session -d -x "$1" -y "$rows" \
	    "cat '$2'; tmux -L '$sock' wait-for -S shown; sleep 600" ||
		return 1
	timeout 20 tmux -L "$sock" wait-for shown || return 1
	tmux -L "$sock" capture-pane -p -e -S - -E - >"$3"
	tmux -L "$sock" kill-server
}

# check FILE ICE [RULE]: one piece, both widths; RULE -d for a piece
# drawn for a terminal that defers the wrap.
check() {
	local name=$1 ice=$2 k=$kromat vopt="" kopt=-U same rule=${3:-}
	if [ "$ice" = 1 ]; then
		k=$icekromat vopt=-i
		[ $blind = 1 ] && k=$kromat
	elif [ $blind = 1 ]; then
		kopt=
	fi
	if [ ! -f "$corpus/$name" ]; then
		echo "FAIL $name: not in the corpus"
		fail=$((fail + 1))
		return
	fi
	# an art player stops at the ^Z before the SAUCE record
	"$here/../tools/picture" cut "$corpus/$name" "$tmp/in" || exit 2
	# shellcheck disable=SC2086
	"$vt" $vopt "$tmp/in" >"$tmp/want" || exit 2
	# shellcheck disable=SC2086
	"$k" "$tmp/in" $rule -A $kopt >"$tmp/out" 2>/dev/null || {
		echo "FAIL $name: KROMAT failed"
		fail=$((fail + 1))
		return
	}
	for width in 80 132; do
		if ! show "$width" "$tmp/out" "$tmp/shown"; then
			echo "FAIL $name: tmux did not show it"
			fail=$((fail + 1))
			continue
		fi
		# the capture is UTF-8 text with line feeds; 1000 rows, so that
		# nothing scrolls in the player
		"$vt" -u -n -l 1000 "$tmp/shown" >"$tmp/got" || exit 2
		same=0
		cmp -s "$tmp/want" "$tmp/got" && same=1
		# the player folds blink and a bright background into one digit
		# on a character: iCE output must have no blink at all (the flag
		# k among the terminal's own flags of each cell, -x)
		if [ "$ice" = 1 ] && "$vt" -u -n -l 1000 -x "$tmp/shown" |
		    cut -f4 | grep -q k; then
			same=0
		fi
		if [ $same != $blind ]; then
			pass=$((pass + 1))
		elif [ $blind = 1 ]; then
			echo "FAIL $name (iCE $ice, $width columns): a wrong conversion looks right"
			fail=$((fail + 1))
		else
			echo "FAIL $name (iCE $ice, $width columns): the terminal shows otherwise"
			diff "$tmp/want" "$tmp/got" | head -6
			fail=$((fail + 1))
		fi
	done
}

for p in "${pieces[@]}"; do
	check "$p" 0
done
for p in "${icepieces[@]}"; do
	check "$p" 1
done
for p in "${deferred[@]}"; do
	check "$p" 0 -d
done
echo "terminal: $pass passed, $fail failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
