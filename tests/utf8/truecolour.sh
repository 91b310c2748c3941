#!/usr/bin/env bash
# 24-bit colour output (-O) in a terminal whose theme remaps the sixteen
# colours: tmux, its palette remapped (pane-colours), is given KROMAT's
# -A -U -O output of a few corpus pieces by cat.  capture-pane -e reads the
# cells' codes back as tmux keeps them; they are shown as the theme shows
# them (an indexed colour in the theme's colour for it, a 24-bit one as it
# is, the theme's foreground and background for the default ones) and
# played on the libvterm player, which must see every cell, characters and
# colours, as it sees the original.  The theme's background is black, as
# the art's is, for the cells no output writes.
#
#   truecolour.sh KROMAT ICEKROMAT VTSCREEN CORPUS [--blind] --pieces FILE...
#       [--ice FILE...]
#
# With --blind the pieces are converted without -O: the theme's colours
# then show, and every piece must differ.  Skips (status 77) without tmux,
# the player (libvterm), perl, a UTF-8 locale or the corpus.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kromat=$1 icekromat=$2 vt=$3 corpus=$4
shift 4
pieces=() icepieces=() list=pieces blind=0
for a in "$@"; do
	case $a in
	--blind) blind=1 ;;
	--pieces) list=pieces ;;
	--ice) list=icepieces ;;
	*) eval "$list+=(\"\$a\")" ;;
	esac
done

skip() {
	echo "skipped: $*"
	exit 77
}
command -v tmux >/dev/null || skip "tmux is not installed (Debian package tmux)"
command -v perl >/dev/null || skip "perl is not installed"
[ -x "$vt" ] || skip "no libvterm player (vtscreen needs libvterm-dev and pkg-config)"
[ -f "$corpus/INDEX.tsv" ] || skip "no corpus at $corpus"
utf8=$(locale -a 2>/dev/null | grep -i -m1 -E '^c\.utf-?8$')
[ -n "$utf8" ] || skip "no C.UTF-8 locale"
export LC_ALL=$utf8

. "$here/../tools/scratch.sh"
scratch
sock=kromat-truecolour-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT

# The theme, in ANSI order, then its own foreground and background: the
# PC's colours each moved on by one (red shows as the PC's green, white as
# its black), so that no indexed colour shows as the art's; its foreground
# is yellow, its background black.
theme=(aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa 000000
	ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff 555555
	ffff55 000000)
colours=""
for i in $(seq 0 15); do
	colours="$colours set -g pane-colours[$i] '#${theme[$i]}' \\;"
done

# show WIDTH OUT CAPTURE: tmux's picture of OUT with the theme, cat in a
# pane of WIDTH columns, its cells' codes as escape sequences.
show() {
	local rows
	rows=$(($(wc -l <"$2") + 2))
	eval "tmux -L \"\$sock\" -f /dev/null -u start-server \\; \
	    set -g history-limit 10000 \\; $colours \
	    new-session -d -x \"\$1\" -y \"\$rows\" \
	    \"cat '\$2'; tmux -L '\$sock' wait-for -S shown; sleep 600\"" ||
		return 1
	timeout 20 tmux -L "$sock" wait-for shown || return 1
	tmux -L "$sock" capture-pane -p -e -S - -E - >"$3"
	tmux -L "$sock" kill-server
}

# The capture as the theme shows it: every SGR sequence becomes one that
# names both colours in 24 bits, an indexed colour in the theme's (a bold
# one of the first eight in its bright twin, as terminals show bold), blink
# kept.
seen() {
	perl -CSD -e '
		my @t = map { [ map { hex } unpack "(A2)3" ] } @ARGV;
		my ($fg, $bg, $bold, $blink) = (-1, -1, 0, 0);
		sub rgb { my ($c, $isfg) = @_;
			return $t[$isfg ? 16 : 17] if !ref $c && $c < 0;
			return $c if ref $c;
			return $t[$c] }
		sub pen {
			my $f = $fg;
			$f += 8 if !ref $f && $f >= 0 && $f < 8 && $bold;
			my $a = rgb($f, 1); my $b = rgb($bg, 0);
			return "\e[0" . ($blink ? ";5" : "") .
			    ";38;2;" . join(";", @$a) . ";48;2;" . join(";", @$b) . "m" }
		local $/; $_ = <STDIN>;
		s{\e\[([0-9;:]*)m}{
			my @p = split /[;:]/, $1; @p = (0) unless @p;
			while (@p) { my $v = shift @p; $v = 0 if $v eq "";
				if ($v == 0) { ($fg, $bg, $bold, $blink) = (-1, -1, 0, 0) }
				elsif ($v == 1) { $bold = 1 } elsif ($v == 22) { $bold = 0 }
				elsif ($v == 5) { $blink = 1 } elsif ($v == 25) { $blink = 0 }
				elsif ($v >= 30 && $v <= 37) { $fg = $v - 30 }
				elsif ($v >= 90 && $v <= 97) { $fg = $v - 82 }
				elsif ($v >= 40 && $v <= 47) { $bg = $v - 40 }
				elsif ($v >= 100 && $v <= 107) { $bg = $v - 92 }
				elsif ($v == 39) { $fg = -1 } elsif ($v == 49) { $bg = -1 }
				elsif ($v == 38 || $v == 48) {
					my $s = shift @p; my $c;
					if ($s == 5) { $c = shift @p } else { $c = [splice @p, 0, 3] }
					if ($v == 38) { $fg = $c } else { $bg = $c } } }
			pen() }ge;
		print' "${theme[@]}"
}

pass=0 fail=0
check() {
	local name=$1 ice=$2 k=$kromat vopt="" kopt="-U -O" same
	if [ "$ice" = 1 ]; then
		k=$icekromat vopt=-i
	fi
	[ $blind = 1 ] && kopt=-U
	if [ ! -f "$corpus/$name" ]; then
		echo "FAIL $name: not in the corpus"
		fail=$((fail + 1))
		return
	fi
	"$here/../tools/picture" cut "$corpus/$name" "$tmp/in" || exit 2
	# shellcheck disable=SC2086
	"$vt" $vopt "$tmp/in" >"$tmp/want" || exit 2
	# shellcheck disable=SC2086
	"$k" "$tmp/in" -A $kopt >"$tmp/out" 2>/dev/null || {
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
		seen <"$tmp/shown" >"$tmp/seen"
		# shellcheck disable=SC2086
		"$vt" $vopt -u -n -l 1000 "$tmp/seen" >"$tmp/got" || exit 2
		same=0
		cmp -s "$tmp/want" "$tmp/got" && same=1
		if [ $same != $blind ]; then
			pass=$((pass + 1))
		elif [ $blind = 1 ]; then
			echo "FAIL $name (iCE $ice, $width columns): without -O it looks right"
			fail=$((fail + 1))
		else
			echo "FAIL $name (iCE $ice, $width columns): the theme's colours show"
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
echo "truecolour: $pass passed, $fail failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
