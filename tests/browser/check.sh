#!/usr/bin/env bash
# Real corpus pieces as KROMAT's HTML pages in headless Chromium: the
# layout of every cell (layout.js) read back and compared, row by row,
# with the screen of the original file as vtscreen (libvterm) plays it;
# or, with RECORDINGS (below), the recordings of today's programs.
#
#   check.sh KROMAT VTSCREEN SRCDIR CORPUS
#
# Needs node, chromium (Debian's package; CHROMIUM names another binary)
# and puppeteer-core installed here by `npm ci` (.ci/run does it); skips
# without any of them.
set -u
bin=$1 vt=$2 src=$3 corpus=$4
here=$(cd "$(dirname "$0")" && pwd)

skip() {
	echo "skipped: $*"
	exit 77
}
command -v node >/dev/null || skip "node is not installed"
chromium=${CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] && [ -x "$chromium" ] || skip "chromium is not installed"
[ -d "$here/node_modules/puppeteer-core" ] ||
	skip "puppeteer-core is not installed here; install it with: (cd $(printf %q "$here") && PUPPETEER_SKIP_DOWNLOAD=1 npm ci)"
[ -x "$vt" ] || skip "vtscreen was not built (no libvterm)"

# Pieces whose -A conversion vtscreen plays as it plays the original (CR
# LF, no clears), picked for their variety: block and shade art, cursor
# moves, blink, long scrolls, text in colours.
pieces=(
	"ansilove/examples/burps/bs-ansilove.ans"
	"retrotxtgo/sample/ansi/retrotxt.ans"
	"proboard/BBS/TXTFILES/LOGOFF.ANS"
	"blocktronics-artpacks/16 Colors/we-c22.ans"
	"blocktronics-artpacks/Blocktober/_Pumpkin_by_mypalGOO.ans"
	"blocktronics-artpacks/Blockfury/ZIII-BLX.ans"
	"blocktronics-artpacks/ACiD Trip/rad-MARVELOUS.ANS"
	"blocktronics-artpacks/WTF4/om-ratrace.ans"
	"blocktronics-artpacks/Block'n Roll/1_BLOCKTRONICS_BLOCK_N_ROLL_MEMBERLIST_AND_STATS.ans"
	"pablodraw/Source/Pablo/Formats/Character/Icons/DrawForeground.ans"
)

# Pieces that clear the screen between screens, played with -d -c: each
# clear homes the cursor, and every screen is printed as it stood then.
clearing=(
	"icy_tools/crates/icy_engine/tests/output/ansi/files/blademaster_issue136.ans"
)

# Pieces wider than 80 columns, with the width their SAUCE record gives
# them: KROMAT converts each by name, as its record says (width, height),
# vtscreen plays it cut at its ^Z on a terminal that wide.  The pages of
# the others are 80 columns wide.
wide=(
	"120 blocktronics-artpacks/Block'n Roll/tcf-coca.ans"
	"160 blocktronics-artpacks/Globalblockdown/ob_sunkissed.ans"
	"325 blocktronics-artpacks/ANSi Love/Luciano-Blocktronics_Ambigram.ans"
)

# PIECES=FILE checks the corpus paths listed in FILE, one a line, instead.
if [ -n "${PIECES:-}" ]; then
	mapfile -t pieces <"$PIECES"
fi

# RECORDINGS=DIR checks the recordings in DIR instead (tests/recordings):
# what today's programs wrote to a terminal, which vtscreen plays as a
# terminal's own stream (-r), clears printed; they need no corpus.
recordings=()
if [ -n "${RECORDINGS:-}" ]; then
	pieces=() clearing=() wide=()
	recordings=("$RECORDINGS"/*.rec)
else
	[ -f "$corpus/INDEX.tsv" ] || skip "no corpus at $corpus"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The glyphs of every byte of every character set, a file for each, for
# the font check: but 862's, whose Hebrew letters DejaVu Sans Mono does
# not have (the page draws them in another font), and 864's Arabic
# letters, which Chromium lays out without the letter spacing that makes
# a cell (it spaces no cursive script), so they are wider than a cell.
glyphs=
for set in $(perl -ne 'print "$1\n" if /^\t\{ \/\* (\S+): /' "$src/src/screen/charsets.h"); do
	[ "$set" = 862 ] && continue
	perl -CO -0777 -ne 'm{\{ /\* \Q'"$set"'\E: .*?\{(.*?)\}, \{}s or die;
		(my $t = $1) =~ s{/\*.*?\*/}{}gs;
		print grep { !/[\x{600}-\x{6ff}\x{fe70}-\x{feff}]/ }
		    map { chr hex } $t =~ /0x([0-9a-f]{4})/g' \
	    "$src/src/screen/charsets.h" >"$tmp/glyphs-$set" || exit 1
	glyphs=${glyphs:+$glyphs,}$tmp/glyphs-$set
done
# record FLAGS: a SAUCE record of character art whose flags are FLAGS (a
# number) and that asks for nothing else (no iCE, no height, IBM VGA).
record() {
	perl -e 'print "\x1aSAUCE00", " " x 75, "20260101", pack("V", 0),
	    "\x01\x01", pack("v4", 80, 0, 0, 0), "\0", chr($ARGV[0]),
	    "IBM VGA", "\0" x 15' "$1"
}
# The page's cell that a record's flags ask for, as layout.js prints it:
# 8 or 9 wide by letter spacing (bits 1-2), 16 high, or 2.4 times the
# width in whole pixels for the DOS aspect (bits 3-4).
cellof() {
	perl -e 'my $f = $ARGV[0]; my $w = ($f >> 1 & 3) == 1 ? 8 : 9;
		my $h = ($f >> 3 & 3) == 1 ? int($w * 2.4 + 0.5) : 16;
		print "$w x $h"' "$1"
}

args=()
names=()
i=0
for p in "${pieces[@]}" "${clearing[@]}" "${recordings[@]}"; do
	if [ $i -ge $((${#pieces[@]} + ${#clearing[@]})) ]; then
		cp "$p" "$tmp/$i.ans"
		opts="-r -c"
	else
		[ -f "$corpus/$p" ] || { echo "missing from the corpus: $p"; exit 1; }
		# Both programs get the piece up to its first ^Z: what follows
		# is a SAUCE record, which a player never draws.
		perl -0777 -pe 's/\x1a.*//s' "$corpus/$p" >"$tmp/$i.ans"
		opts=
		[ $i -ge ${#pieces[@]} ] && opts="-d -c"
	fi
	# shellcheck disable=SC2086
	"$vt" $opts "$tmp/$i.ans" >"$tmp/$i.want" || { echo "vtscreen failed on $p"; exit 1; }
	# libvterm defers the wrap at the right edge: so does -d
	"$bin" "$tmp/$i.ans" "$tmp/$i.html" -H -d 2>/dev/null || { echo "kromat -H failed on $p"; exit 1; }
	args+=("$tmp/$i.html" "$tmp/$i.got")
	names+=("$p")
	i=$((i + 1))
done
# A 9-pixel piece, with a record of each geometry after it: 9 by 16 (its
# own, 9-pixel letter spacing and square pixels), 8 by 16, and both
# stretched to the DOS aspect.  The cells are the record's, and what they
# hold is what vtscreen plays.
nine=8
if [ ${#pieces[@]} -gt $nine ]; then
	for flags in 20 18 12 10; do
		{ cat "$tmp/$nine.ans"; record $flags; } >"$tmp/$i.ans"
		cp "$tmp/$nine.want" "$tmp/$i.want"
		"$bin" "$tmp/$i.ans" "$tmp/$i.html" -H -d 2>/dev/null || { echo "kromat -H failed on flags $flags"; exit 1; }
		args+=("$tmp/$i.html" "$tmp/$i.got")
		names+=("${pieces[$nine]} with flags $flags, cell $(cellof $flags)")
		cells[$i]=$(cellof $flags)
		i=$((i + 1))
	done
fi
for entry in "${wide[@]}"; do
	w=${entry%% *} p=${entry#* }
	[ -f "$corpus/$p" ] || { echo "missing from the corpus: $p"; exit 1; }
	perl -0777 -pe 's/\x1a.*//s' "$corpus/$p" >"$tmp/$i.ans"
	"$vt" -w "$w" "$tmp/$i.ans" >"$tmp/$i.want" || { echo "vtscreen failed on $p"; exit 1; }
	"$bin" "$corpus/$p" "$tmp/$i.html" -H -d 2>/dev/null || { echo "kromat -H failed on $p"; exit 1; }
	args+=("-w$w" "$tmp/$i.html" "$tmp/$i.got")
	names+=("$p, $w columns")
	i=$((i + 1))
done
fail=0
node "$here/layout.js" "$chromium" "$glyphs" "${args[@]}" >"$tmp/layout" || fail=1
cat "$tmp/layout"
for j in "${!cells[@]}"; do
	grep -qF "$j.html: " "$tmp/layout" || continue
	if ! grep -F "$j.html: " "$tmp/layout" | grep -qF "cell ${cells[$j]}"; then
		echo "not laid out in cells of ${cells[$j]}: ${names[$j]}"
		fail=1
	fi
done
# A row that shows nothing at the end of a screen is the same as no row,
# and a screen of no rows the same as none (the page marks a clear only
# between screens that show something).
trim() {
	perl -CS -e '
		# 0x00 shows as U+2007, a blank like any other: how a blank on
		# the page is written is no matter
		my @s = split /^=== clear\n/m, join "", map { s/\x{2007}/ /g; $_ } <STDIN>;
		my @out;
		for (@s) {
			my @l = split /^/m;
			pop @l while @l && $l[-1] =~ /^[ \x{a0}\x{2007}]*\t\.+\t0+$/;
			push @out, join "", @l if @l;
		}
		print join "=== clear\n", @out' <"$1"
}
i=0
for p in "${names[@]}"; do
	if [ -f "$tmp/$i.got" ]; then
		trim "$tmp/$i.want" >"$tmp/w" && trim "$tmp/$i.got" >"$tmp/g"
		if cmp -s "$tmp/w" "$tmp/g"; then
			echo "same: $p ($(wc -l <"$tmp/g") rows)"
		else
			echo "DIFFERS: $p (< vtscreen, > Chromium)"
			diff "$tmp/w" "$tmp/g" | head -8
			fail=1
		fi
	fi
	i=$((i + 1))
done

# The check is not blind: the first page that has a coloured element, with
# one element's colour changed (its start and end tags' name, a foreground
# a-o or a background q-w one letter on), must read back differently.
n=0
while [ -f "$tmp/$n.html" ]; do
	perl -0777 -pe 's{(<pre>\n.*?)<([a-oq-v])->(.*?)</\2->}{
		my $n = chr(ord($2) + 1); "$1<$n->$3</$n->" }se' \
	    "$tmp/$n.html" >"$tmp/bad.html"
	cmp -s "$tmp/$n.html" "$tmp/bad.html" || break
	n=$((n + 1))
done
if [ ! -f "$tmp/$n.html" ]; then
	echo "the damage changed nothing in any page"
	fail=1
elif node "$here/layout.js" "$chromium" "$tmp/glyphs-437" "$tmp/bad.html" \
    "$tmp/bad.got" >/dev/null && cmp -s "$tmp/$n.got" "$tmp/bad.got"; then
	echo "a page with a run's colour changed reads back the same"
	fail=1
fi

# Solid blocks of colour show no seam, in every geometry and at one and
# two device pixels a pixel: six rows of 20 blocks in blue over a
# background that changes every 5 cells (each change a new element), 15
# blanks on blue, 20 bright yellow blocks on black.
perl -e 'for (1 .. 6) {
		print map { "\e[0;34;" . (41 + $_ % 2) . "m" . "\xdb" x 5 } 0 .. 3;
		print "\e[31;44m", " " x 15, "\e[0m  \e[1;33m", "\xdb" x 20, "\r\n" }' >"$tmp/solid.ans"
regions="0,0,19,5,#0000aa 20,0,34,5,#0000aa 37,0,56,5,#ffff55"
shots=()
for flags in 20 18 12 10; do
	{ cat "$tmp/solid.ans"; record $flags; } >"$tmp/solid$flags.ans"
	"$bin" "$tmp/solid$flags.ans" "$tmp/solid$flags.html" -H 2>/dev/null ||
		{ echo "kromat -H failed on the solid blocks"; exit 1; }
	# shellcheck disable=SC2206
	shots+=(-- "$tmp/solid$flags.html" $regions)
done
for scale in 1 2; do
	node "$here/seams.js" "$chromium" $scale "${shots[@]}" || fail=1
done
# The check is not blind: the page as it was, cells of 9.03 pixels,
# shows seams.
sed 's/body{background:#000[^}]*}pre{[^}]*}/body{background:#000}pre{font:15px DejaVu Sans Mono;color:#aaa}/' \
    "$tmp/solid20.html" >"$tmp/seamy.html"
if node "$here/seams.js" "$chromium" 1 "$tmp/seamy.html" $regions >/dev/null; then
	echo "the page with cells of 9.03 pixels shows no seam either"
	fail=1
fi
exit $fail
