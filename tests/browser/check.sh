#!/usr/bin/env bash
# Real corpus pieces as KROMAT's HTML pages in headless Chromium: the
# layout of every cell (layout.js) read back and compared, row by row,
# with the screen of the original file as vtscreen (libvterm) plays it.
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
[ -f "$corpus/INDEX.tsv" ] || skip "no corpus at $corpus"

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

# PIECES=FILE checks the corpus paths listed in FILE, one a line, instead.
if [ -n "${PIECES:-}" ]; then
	mapfile -t pieces <"$PIECES"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The glyph of every PC-8 byte, for the font check.
grep -o '0x[0-9a-f]\{4\}' "$src/src/screen/pc8glyph.cpp" |
	perl -CO -ne 'print chr(hex($_))' >"$tmp/glyphs"
args=()
i=0
for p in "${pieces[@]}" "${clearing[@]}"; do
	[ -f "$corpus/$p" ] || { echo "missing from the corpus: $p"; exit 1; }
	# Both programs get the piece up to its first ^Z: what follows is a
	# SAUCE record, which a player never draws.
	perl -0777 -pe 's/\x1a.*//s' "$corpus/$p" >"$tmp/$i.ans"
	opts=
	[ $i -ge ${#pieces[@]} ] && opts="-d -c"
	# shellcheck disable=SC2086
	"$vt" $opts "$tmp/$i.ans" >"$tmp/$i.want" || { echo "vtscreen failed on $p"; exit 1; }
	# libvterm defers the wrap at the right edge: so does -d
	"$bin" "$tmp/$i.ans" "$tmp/$i.html" -H -d 2>/dev/null || { echo "kromat -H failed on $p"; exit 1; }
	args+=("$tmp/$i.html" "$tmp/$i.got")
	i=$((i + 1))
done
fail=0
node "$here/layout.js" "$chromium" "$tmp/glyphs" "${args[@]}" || fail=1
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
			pop @l while @l && $l[-1] =~ /^[ \x{a0}\x{2007}]*\t\.{80}\t0{80}$/;
			push @out, join "", @l if @l;
		}
		print join "=== clear\n", @out' <"$1"
}
i=0
for p in "${pieces[@]}" "${clearing[@]}"; do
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

# The check is not blind: the first page with one element's colour
# changed (its start and end tags' name, a foreground a-o or a background
# q-w one letter on) must read back differently.
perl -0777 -pe 's{(<pre>\n.*?)<([a-oq-v])->(.*?)</\2->}{
	my $n = chr(ord($2) + 1); "$1<$n->$3</$n->" }se' \
    "$tmp/0.html" >"$tmp/bad.html"
if cmp -s "$tmp/0.html" "$tmp/bad.html"; then
	echo "the damage changed nothing in the first page"
	fail=1
elif node "$here/layout.js" "$chromium" "$tmp/glyphs" "$tmp/bad.html" \
    "$tmp/bad.got" >/dev/null && cmp -s "$tmp/0.got" "$tmp/bad.got"; then
	echo "a page with a run's colour changed reads back the same"
	fail=1
fi
exit $fail
