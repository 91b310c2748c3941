#!/usr/bin/env bash
# kromat-tree against kromat alone, on small trees made here and on the
# corpus.
#
#   check.sh CHECK KROMAT-TREE KROMAT
#   check.sh corpus KROMAT-TREE KROMAT CORPUS SUFFIX [OPTIONS...]
#
# CHECK is one of the functions below.  Each builds its trees in a scratch
# folder and fails with a line saying what differed.
set -u
export LC_ALL=C
check=$1 tree=$2 bin=$3
shift 3
case $tree in /*) ;; *) tree=$PWD/$tree ;; esac
case $bin in /*) ;; *) bin=$PWD/$bin ;; esac
tmp=$(mktemp -d)
trap 'chmod -R u+rwx "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail=0

bad() {
	echo "FAIL: $*"
	fail=1
}

# The files of a tree, one per line, names escaped (a newline in a name
# must not split it), with a checksum of each: a tree's whole state.
state() {
	(cd "$1" && find . -print0 | sort -z | while IFS= read -r -d '' f; do
		if [ -f "$f" ] && [ ! -L "$f" ]; then
			printf '%q %s\n' "$f" "$(cksum <"$f")"
		else
			printf '%q\n' "$f"
		fi
	done)
}

# kromat-tree's standard error: its last line must be the summary given.
summary() {
	local want="kromat-tree: $1"
	local got
	got=$(tail -n 1 "$2")
	[ "$got" = "$want" ] || bad "summary: wanted \"$want\", got \"$got\" ($(head -c 600 "$2"))"
}

# A path as kromat takes it for a file name: one that begins with a dash
# would be an option.
named() {
	case $1 in -*) printf './%s' "$1" ;; *) printf '%s' "$1" ;; esac
}

# Every output under DST is what kromat alone gives for its source, named,
# with the same options, and the outputs are exactly the sources that match.
sameaskromat() {
	local src=$1 dst=$2 suffix=$3 want=$4
	shift 4
	local n=0 f rel
	while IFS= read -r -d '' f; do
		rel=${f#"$dst"/}
		rel=${rel%"$suffix"}
		if [ ! -f "$src/$rel" ]; then
			bad "$(printf '%q' "$f") has no source $(printf '%q' "$src/$rel")"
			continue
		fi
		"$bin" "$(named "$src/$rel")" "$@" </dev/null >alone 2>alone.err
		st=$?
		if ! cmp -s alone "$f"; then
			bad "$(printf '%q' "$f") ($(wc -c <"$f") bytes) is not what kromat $* gives for its source ($(wc -c <alone) bytes, status $st, $(tail -c 300 alone.err | tr '\n' ' '))"
		fi
		n=$((n + 1))
	done < <(find "$dst" -type f -print0)
	[ "$n" -eq "$want" ] || bad "$n outputs under $dst, not $want"
}

# A tree of awkward names: blanks, a newline, leading dashes, bytes that
# are no UTF-8, upper case, a hidden file, a link to a file, a link to a
# folder (not followed), a FIFO (not read), a file of another kind.
# A file of n MiB of carriage returns, which kromat takes a while to read
# and writes nothing for: a conversion that is still under way when the
# test looks.
bigfile() {
	head -c "${2}M" /dev/zero | tr '\0' '\r' >"$1"
}

# How many of the files of SRC the process pid holds open: the
# conversions it has under way.
opened() {
	ls -l /proc/"$1"/fd 2>/dev/null | grep -o "$tmp/src/.*\.ans\$" |
	    sort -u | wc -l
}

# The tests that watch conversions under way read /proc.
needproc() {
	[ -d /proc/self/fd ] || { echo "skipped: no /proc"; exit 77; }
}

awkward() {
	mkdir -p src/"sub dir"/deeper src/empty
	printf '\e[1;33mplain\xb3\r\n' >src/plain.ans
	printf 'with blank\r\n' >src/"with blank.ans"
	printf 'newline\r\n' >src/$'new\nline.ans'
	printf 'dash\r\n' >src/-dash.ans
	printf 'help\r\n' >src/--help.ans
	printf '\xff\xfe bytes\r\n' >src/$'\xff\xfe bytes.ans'
	printf '\e[2J\e[5Cupper\r\n' >src/UPPER.ANS
	printf '\x16\x01\x1eavatar\r\n' >src/"sub dir"/deeper/x.avt
	printf '@X1Fpcb\r\n' >src/"sub dir"/y.PCB
	printf 'hidden\r\n' >src/.hidden.ans
	printf 'not a screen\r\n' >src/notes.doc
	ln -s plain.ans src/link.ans
	ln -s "sub dir" src/linkdir
	mkfifo src/pipe.ans
}

names() {
	awkward
	before=$(state src)
	"$tree" src dst -x </dev/null >out 2>err
	st=$?
	[ $st -eq 0 ] || bad "status $st: $(cat err)"
	[ -s out ] && bad "standard output: $(cat out)"
	summary "11 converted, 0 skipped (already in DST), 1 left alone, 0 failed" err
	[ "$(head -n 1 err)" = "kromat-tree: src/pipe.ans: left alone: a FIFO" ] &&
	    [ "$(wc -l <err)" -eq 2 ] || bad "more on standard error than the FIFO and the summary: $(cat err)"
	sameaskromat src dst .txt 11 -x
	for f in plain.ans.txt "with blank.ans.txt" $'new\nline.ans.txt' -dash.ans.txt \
	    --help.ans.txt $'\xff\xfe bytes.ans.txt' UPPER.ANS.txt \
	    "sub dir/deeper/x.avt.txt" "sub dir/y.PCB.txt" .hidden.ans.txt link.ans.txt; do
		[ -f "dst/$f" ] || bad "no $(printf '%q' "dst/$f")"
	done
	[ -e dst/linkdir ] && bad "a link to a folder was followed"
	[ -e dst/empty ] && bad "a folder without screen files was made"
	[ -L dst/link.ans.txt ] && bad "a link was copied as a link"
	[ "$(state src)" = "$before" ] || bad "SRC changed"

	# a name pattern of one's own, matched in any case
	"$tree" --name '*.doc' --name 'UPPER*' src dst2 -A </dev/null 2>err
	summary "2 converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	[ -f dst2/notes.doc.ans ] && [ -f dst2/UPPER.ANS.ans ] ||
		bad "--name: $(ls dst2)"
	"$tree" --name '*.ANS' src dst3 </dev/null 2>err
	summary "9 converted, 0 skipped (already in DST), 1 left alone, 0 failed" err
	exit $fail
}

# Entries whose name would be converted but that are no files to read are
# left alone, and the summary names and counts each; a link to a folder is
# no screen file and is not followed.  Names are escaped, C1 controls and
# DEL included.
leftalone() {
	mkdir -p src/folder src/$'a\xc2\x85b\x7f'
	printf 'x\r\n' >src/good.ans
	ln -s nowhere src/dangling.ans
	ln -s loop.ans src/loop.ans
	mkfifo src/fifo.ans src/fifo
	ln -s fifo src/tofifo.ans
	ln -s /dev/null src/device.ans
	ln -s folder src/folder.ans
	mkfifo src/$'a\xc2\x85b\x7f'/p.ans
	"$tree" src dst -x </dev/null >out 2>err
	st=$?
	[ $st -eq 0 ] || bad "status $st, not 0"
	summary "1 converted, 0 skipped (already in DST), 6 left alone, 0 failed" err
	while IFS= read -r line; do
		grep -qxF -- "kromat-tree: $line" err || bad "not in the summary: $line ($(cat err))"
	done <<-'EOF'
		src/dangling.ans: left alone: a link to nothing
		src/loop.ans: left alone: a link that loops
		src/fifo.ans: left alone: a FIFO
		src/tofifo.ans: left alone: a link to a FIFO
		src/device.ans: left alone: a link to a device
		src/a\xc2\x85b\x7f/p.ans: left alone: a FIFO
	EOF
	[ "$(wc -l <err)" -eq 7 ] || bad "more than six files and the counts: $(cat err)"
	[ "$(ls -A dst)" = good.ans.txt ] || bad "made in DST: $(ls -A dst)"
	exit $fail
}

# A link whose file lies outside SRC is not followed unless
# --follow-outside asks for it; links that stay inside are, however they
# get there.
outside() {
	mkdir -p s/sub priv
	printf 'secret\r\n' >priv/x.txt
	chmod 600 priv/x.txt
	ln -s ../priv/x.txt s/leak.ans
	ln -s ../priv s/privlink
	ln -s privlink/x.txt s/via.ans
	printf 'mine\r\n' >s/mine.ans
	ln -s mine.ans s/in.ans
	ln -s ../s/mine.ans s/round.ans
	ln -s ../mine.ans s/sub/up.ans
	ln -s "$tmp/priv/x.txt" s/absolute.ans
	"$tree" s d -x </dev/null >out 2>err
	st=$?
	[ $st -eq 0 ] || bad "status $st, not 0"
	summary "4 converted, 0 skipped (already in DST), 3 left alone, 0 failed" err
	for f in leak via absolute; do
		grep -qxF "kromat-tree: s/$f.ans: left alone: a link that leads out of SRC" err ||
			bad "$f.ans not named as left alone: $(cat err)"
		[ -e d/$f.ans.txt ] && bad "$f.ans was followed out of SRC"
	done
	for f in mine in round sub/up; do
		printf 'mine\r\n' | cmp -s - d/$f.ans.txt || bad "$f.ans was not converted"
	done
	"$tree" --follow-outside s d2 -x </dev/null >out 2>err
	summary "7 converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	printf 'secret\r\n' | cmp -s - d2/leak.ans.txt || bad "--follow-outside did not follow leak.ans"
	exit $fail
}

# Each output is no more open to others than its source, and never
# executable; each folder made in DST has its folder's mode in SRC, always
# open to the user; the umask applies to both.
modes() {
	mkdir -p src/private src/open
	for m in 644 600 640 755 444; do
		printf '%s\r\n' $m >src/m$m.ans
		chmod $m src/m$m.ans
	done
	printf 'p\r\n' >src/private/p.ans
	printf 'o\r\n' >src/open/o.ans
	chmod 700 src/private
	chmod 555 src/open
	(umask 022 && "$tree" src dst -x </dev/null 2>err)
	summary "7 converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	while read -r f want; do
		got=$(stat -c %a "dst/$f")
		[ "$got" = "$want" ] || bad "umask 022: $f has mode $got, not $want"
	done <<-EOF
		.	755
		m644.ans.txt	644
		m600.ans.txt	600
		m640.ans.txt	640
		m755.ans.txt	644
		m444.ans.txt	444
		private	700
		private/p.ans.txt	644
		open	755
		open/o.ans.txt	644
	EOF
	(umask 077 && "$tree" src dst2 -x </dev/null 2>err)
	while read -r f want; do
		got=$(stat -c %a "dst2/$f")
		[ "$got" = "$want" ] || bad "umask 077: $f has mode $got, not $want"
	done <<-EOF
		.	700
		m644.ans.txt	600
		m444.ans.txt	400
		open	700
	EOF
	# replaced, an output takes its source's mode as it is now
	chmod 600 src/m644.ans
	(umask 022 && "$tree" --force src dst -x </dev/null 2>err)
	got=$(stat -c %a dst/m644.ans.txt)
	[ "$got" = 600 ] || bad "--force: m644.ans.txt has mode $got, not 600"
	exit $fail
}

# kromat is given each file by a name of its own: a page is titled after
# its file, whatever the name, and the name's folder is gone afterwards.
# Without /proc (a mount namespace of its own, where that can be had) the
# file comes on standard input, titled stdin.
titles() {
	awkward
	mkdir names
	TMPDIR=$tmp/names "$tree" src dst -H </dev/null 2>err
	summary "11 converted, 0 skipped (already in DST), 1 left alone, 0 failed" err
	sameaskromat src dst .html 11 -H
	for f in plain.ans -dash.ans --help.ans UPPER.ANS x.avt; do
		grep -rqxF "<title>$f</title>" dst || bad "no page titled $f"
	done
	[ -z "$(ls -A names)" ] || bad "left in TMPDIR: $(ls -AR names)"
	if ! unshare -m --propagation private true 2>/dev/null; then
		echo "skipped the half without /proc: no mount namespace here"
		exit $fail
	fi
	# the sanitizers' runtime needs /proc itself
	if ASAN_OPTIONS=help=1 "$tree" --version 2>&1 | grep -q AddressSanitizer; then
		echo "skipped the half without /proc: a sanitized build"
		exit $fail
	fi
	# the conversions need no /proc: the pages have their titles all the same
	unshare -m --propagation private sh -c \
	    'mount -t tmpfs none /proc && exec "$1" src dst2 -H' sh "$tree" </dev/null 2>err
	summary "11 converted, 0 skipped (already in DST), 1 left alone, 0 failed" err
	for f in plain.ans -dash.ans --help.ans UPPER.ANS x.avt; do
		grep -rqxF "<title>$f</title>" dst2 || bad "without /proc: no page titled $f"
	done
	exit $fail
}

# The suffix follows the last dialect switch; --suffix replaces it.
suffixes() {
	mkdir src
	printf '\e[1;31mred\r\n' >src/a.ans
	while read -r want opts; do
		rm -rf dst
		# shellcheck disable=SC2086
		"$tree" src dst $opts </dev/null 2>err
		[ -f "dst/a.ans$want" ] && [ "$(ls dst | wc -l)" -eq 1 ] ||
			bad "with \"$opts\": $(ls dst 2>&1), not a.ans$want"
		# shellcheck disable=SC2086
		sameaskromat src dst "$want" 1 $opts
	done <<-EOF
		.txt
		.txt -t -x
		.ans -A
		.ans -M
		.avt -V
		.ra -R
		.rg -E
		.bbs -I
		.pcb -B
		.pcb -A -B
		.ans -B -M
		.avt -v -V -t
	EOF
	# HTML output, once kromat has it; until then kromat refuses -H
	rm -rf dst
	if "$bin" -H </dev/null >/dev/null 2>&1; then
		"$tree" src dst -H </dev/null 2>err
		[ -f dst/a.ans.html ] || bad "-H: $(ls dst 2>&1), not a.ans.html"
	else
		"$tree" src dst -H </dev/null 2>err
		[ $? -eq 2 ] && [ ! -e dst ] || bad "-H refused by kromat: $(cat err)"
	fi
	rm -rf dst
	"$tree" --suffix=.out src dst -V </dev/null 2>err
	[ -f dst/a.ans.out ] || bad "--suffix=.out: $(ls dst)"
	rm -rf dst
	"$tree" --suffix= src dst -A </dev/null 2>err
	[ -f dst/a.ans ] || bad "--suffix= : $(ls dst)"
	sameaskromat src dst "" 1 -A
	exit $fail
}

# DST must lie outside SRC and SRC outside DST, however they are named;
# nothing is made when they do not.
refused() {
	mkdir w && cd w || exit 1
	mkdir -p src/sub top/src2
	printf 'x\r\n' >src/a.ans
	printf 'x\r\n' >top/src2/b.ans
	ln -s src srclink
	before=$(state .)
	while IFS='|' read -r s d msg; do
		"$tree" "$s" "$d" </dev/null >../out 2>../err
		st=$?
		[ $st -eq 2 ] || bad "$s $d: status $st, not 2"
		grep -qF "$msg" ../err || bad "$s $d: no \"$msg\" in: $(cat ../err)"
		[ "$(state .)" = "$before" ] || { bad "$s $d: something was made"; before=$(state .); }
	done <<-EOF
		src|src|DST is SRC
		src|src/|DST is SRC
		src|./src/.|DST is SRC
		src|srclink|DST is SRC
		srclink|src|DST is SRC
		src|src/out|DST is inside SRC
		src|src/sub|DST is inside SRC
		src|srclink/new/deeper|DST is inside SRC
		src|new/../src/out|DST is inside SRC
		src|$tmp/w/src/x|DST is inside SRC
		top/src2|top|SRC is inside DST
		top/src2|.|SRC is inside DST
		src|/|SRC is inside DST
		missing|dst|missing: No such file or directory
		src/a.ans|dst|src/a.ans: not a folder
		src|src/a.ans/x|src/a.ans/x: Not a directory
		src|src/a.ans|src/a.ans: not a folder
	EOF

	# a folder in DST that leads back into SRC is not written through, and
	# no folder is made through it
	mkdir dst src/other
	ln -s ../src/sub dst/sub
	ln -s ../src/other dst/more
	mkdir -p src/more/deeper
	printf 'y\r\n' >src/sub/c.ans
	printf 'z\r\n' >src/more/deeper/d.ans
	before=$(state src)
	"$tree" src dst </dev/null 2>../err
	st=$?
	[ $st -eq 1 ] || bad "a link into SRC: status $st, not 1"
	grep -qxF "kromat-tree: src/sub/c.ans: its folder in DST leads into SRC" ../err ||
		bad "a link into SRC: $(cat ../err)"
	grep -qxF "kromat-tree: src/more/deeper/d.ans: its folder in DST leads into SRC" ../err ||
		bad "a link into SRC: $(cat ../err)"
	summary "1 converted, 0 skipped (already in DST), 0 left alone, 2 failed" ../err
	[ "$(state src)" = "$before" ] || bad "a link into SRC: SRC changed"
	exit $fail
}

# Nothing in DST is replaced without --force; with it, it is.
overwrite() {
	mkdir src dst
	printf 'one\r\n' >src/a.ans
	printf 'two\r\n' >src/b.ans
	printf 'three\r\n' >src/c.ans
	printf 'keep me' >dst/a.ans.txt
	ln -s nowhere dst/c.ans.txt
	"$tree" src dst </dev/null 2>err
	st=$?
	[ $st -eq 0 ] || bad "status $st"
	summary "1 converted, 2 skipped (already in DST), 0 left alone, 0 failed" err
	[ "$(cat dst/a.ans.txt)" = "keep me" ] || bad "a file in DST was replaced"
	[ -L dst/c.ans.txt ] && [ ! -e nowhere ] && [ ! -e dst/nowhere ] ||
		bad "a dangling link in DST was written through"
	printf 'two\r\n' | cmp -s - dst/b.ans.txt || bad "b.ans was not converted"
	"$tree" src dst </dev/null 2>err
	summary "0 converted, 3 skipped (already in DST), 0 left alone, 0 failed" err
	# -f after DST is kromat's, and the summary says what replaces
	"$tree" src dst -f </dev/null 2>err
	summary "0 converted, 3 skipped (already in DST), 0 left alone, 0 failed" err
	grep -qxF "kromat-tree: -f after DST is kromat's (no form feeds); --force before SRC replaces the files that stand in DST" err ||
		bad "no word on -f after DST: $(cat err)"
	[ "$(cat dst/a.ans.txt)" = "keep me" ] || bad "-f after DST replaced a file"
	"$tree" --force src dst </dev/null 2>err
	summary "3 converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	printf 'one\r\n' | cmp -s - dst/a.ans.txt || bad "--force did not replace a.ans.txt"
	[ -f dst/c.ans.txt ] && [ ! -L dst/c.ans.txt ] || bad "--force did not replace the link"
	[ -e nowhere ] && bad "--force wrote through the link"
	ls -a dst | grep -q kromat-tree && bad "a scratch file was left: $(ls -a dst)"
	exit $fail
}

# Outputs that cannot be written whole (a limit on the size of a file):
# a failure is that file's alone, reported by name with kromat's message,
# and leaves no output behind; the other files are converted.
failures() {
	mkdir -p src/deep dst
	# 3 MB of text that -x writes as it is, past the limit of 1 MiB
	big=$(head -c 3000000 /dev/zero | tr '\0' 'x')
	printf 'good\r\n' >src/good.ans
	printf '%s' "$big" >src/deep/$'bad\nna\xff\e[31mme.ans'
	printf '%s' "$big" >src/'déjà vu.ans'
	printf 'good too\r\n' >src/deep/fine.asc
	mkdir src/sub
	printf 'x\r\n' >src/sub/x.ans
	printf 'a file where DST needs a folder' >dst/sub
	(ulimit -f 1024 && exec "$tree" src dst -x </dev/null >out 2>err)
	st=$?
	[ $st -eq 1 ] || bad "status $st, not 1"
	summary "2 converted, 0 skipped (already in DST), 0 left alone, 3 failed" err
	# the name escaped: its newline, the byte that is no UTF-8, the ESC
	grep -qxF 'kromat-tree: src/deep/bad\nna\xff\x1b[31mme.ans: kromat: error writing output' err ||
		bad "the failure of bad\\nna\\xff\\x1b[31mme.ans: $(od -c err | head -20)"
	grep -qxF 'kromat-tree: src/déjà vu.ans: kromat: error writing output' err ||
		bad "a name in UTF-8 was not shown as it is: $(cat err)"
	grep -qxF 'kromat-tree: src/sub/x.ans: cannot make folder: Not a directory' err ||
		bad "the failure of sub/x.ans: $(cat err)"
	[ -e dst/deep/$'bad\nna\xff\e[31mme.ans.txt' ] && bad "a failed conversion left its output"
	ls -aR dst | grep -q kromat-tree && bad "a scratch file was left: $(ls -aR dst)"
	rm dst/sub
	sameaskromat src dst .txt 2 -x
	# a rerun tries the failed files again, and skips the others
	(ulimit -f 1024 && exec "$tree" src dst -x </dev/null 2>err)
	summary "1 converted, 2 skipped (already in DST), 0 left alone, 2 failed" err
	# and without the limit they convert
	"$tree" src dst -x </dev/null 2>err
	summary "2 converted, 3 skipped (already in DST), 0 left alone, 0 failed" err
	sameaskromat src dst .txt 5 -x
	exit $fail
}

# Options kromat refuses are reported once, before anything is made; so is
# a wrong command line of kromat-tree itself.
options() {
	mkdir src
	printf 'x\r\n' >src/a.ans
	printf ' O\n' >ov.txt
	while IFS='|' read -r want args; do
		# shellcheck disable=SC2086
		"$tree" $args </dev/null >out 2>err
		st=$?
		[ $st -eq 2 ] || bad "$args: status $st, not 2"
		grep -qF -- "$want" err || bad "$args: no \"$want\" in: $(cat err)"
		[ -e dst ] && { bad "$args: DST was made"; rm -rf dst; }
	done <<-EOF
		kromat: Unrecognized switch -Z|src dst -x -Z
		kromat: Can't open text overlay file none.txt|src dst -Tnone.txt
		not a kromat conversion option: extra|src dst -x extra
		not a kromat conversion option: --help|src dst --help
		--jobs takes a number from 1 to 1024: 0|-j 0 src dst
		--jobs takes a number from 1 to 1024: 2x|--jobs=2x src dst
		a suffix cannot hold a '/': /x|--suffix=/x src dst
		Usage: kromat-tree|src
		Usage: kromat-tree|--bogus src dst
		-f is not an option of kromat-tree: to replace the files that stand in DST type --force; for kromat's -f (no form feeds) put it after DST|-f src dst
		-f is not an option of kromat-tree|-j 2 -f src dst -x
	EOF
	"$tree" --help >out 2>err
	[ $? -eq 0 ] && grep -q '^Usage: kromat-tree \[options\] SRC DST \[kromat options\]' out ||
		bad "--help: $(cat out err)"
	"$tree" --version >out 2>err
	[ $? -eq 0 ] && [ "$(cat out)" = "kromat-tree (KROMAT) 1.4" ] || bad "--version: $(cat out err)"

	# an overlay named relative to where kromat-tree runs; a SRC with a dash
	mkdir -- -src
	printf 'abc\r\n' >./-src/b.ans
	"$tree" -j 1 -- -src dst -Tov.txt </dev/null 2>err
	summary "1 converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	sameaskromat -src dst .txt 1 -Tov.txt
	exit $fail
}

# Never more conversions at once than -j says, and more than one when it
# allows: a kromat that notes how many run beside it.
parallel() {
	needproc
	mkdir src
	bigfile big 32
	for i in 1 2 3 4 5 6 7 8 9; do ln big src/$i.ans; done
	for j in 1 3; do
		rm -rf dst
		"$tree" -j $j src dst </dev/null 2>err &
		pid=$!
		most=0
		while kill -0 $pid 2>/dev/null; do
			n=$(opened $pid)
			[ "$n" -gt "$most" ] && most=$n
			sleep 0.01
		done
		wait $pid
		summary "9 converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
		[ "$most" -le $j ] || bad "-j $j: $most conversions ran at once"
		[ $j -eq 1 ] || [ "$most" -ge 2 ] || bad "-j $j: never more than one at once"
		sameaskromat src dst .txt 9
	done
	exit $fail
}

# Short of descriptors, a file or folder waits for a conversion to end and
# is never failed: 40 conversions at a time allowed, 24 descriptors, and
# 400 files, 40 at the top and 36 at the end of each of ten chains of
# folders nine deep, which the walk enters one after the other while the
# conversions hold what descriptors there are.
shortage() {
	mkdir src
	for k in $(seq 40); do printf '\e[3%dmx%d\r\n' $((k % 8)) $k >src/$k.ans; done
	for c in 0 1 2 3 4 5 6 7 8 9; do
		d=src/c$c/1/2/3/4/5/6/7/8
		mkdir -p $d
		for k in $(seq 36); do printf '\e[3%dmy%d\r\n' $((k % 8)) $k >$d/$k.ans; done
	done
	(ulimit -n 24 && exec "$tree" -j 40 src dst -A </dev/null 2>err)
	st=$?
	[ $st -eq 0 ] || bad "status $st, not 0"
	summary "400 converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	sameaskromat src dst .ans 400 -A
	exit $fail
}

# A run killed outright leaves the scratch files its conversions go on
# writing; the next run into those folders removes them, and only them:
# not one another run holds (locked), not a file of another name or kind,
# not one in SRC that a folder of DST leads to.
stale() {
	needproc
	mkdir -p src/sub
	bigfile big 64
	for i in 1 2 3 4; do ln big src/$i.ans; ln big src/sub/$i.ans; done
	"$tree" -j 8 src dst </dev/null 2>err &
	pid=$!
	for _ in $(seq 200); do
		[ "$(opened $pid)" -ge 8 ] && break
		sleep 0.02
	done
	kill -KILL $pid
	wait $pid 2>/dev/null
	left=$(find dst -name '.kromat-tree.*' | wc -l)
	[ "$left" -eq 8 ] || bad "after kill -9, $left scratch files, not 8: $(ls -AR dst)"
	: >dst/.kromat-tree.toolong1
	: >dst/.kromat-tree.ab
	ln -s 1.ans.txt dst/.kromat-tree.Link01
	mkdir -p src/other
	printf 'x\r\n' >src/other/.kromat-tree.InSrc1
	ln -s ../src/other dst/other
	if command -v flock >/dev/null; then
		: >dst/sub/.kromat-tree.Locked
		# -F: the lock is sleep's, and so is the process id
		flock -F dst/sub/.kromat-tree.Locked sleep 5 </dev/null >/dev/null 2>&1 &
		lock=$!
		for _ in $(seq 100); do
			flock -n dst/sub/.kromat-tree.Locked true || break
			sleep 0.05
		done
	fi
	"$tree" src dst </dev/null 2>err
	summary "8 converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	[ "$(cd dst && find . -name '.kromat-tree.*' | sort | tr '\n' ' ')" = \
	    "./.kromat-tree.Link01 ./.kromat-tree.ab ./.kromat-tree.toolong1 ${lock:+./sub/.kromat-tree.Locked }" ] ||
		bad "scratch files after the second run: $(cd dst && find . -name '.kromat-tree.*')"
	[ -f src/other/.kromat-tree.InSrc1 ] || bad "a file in SRC was removed"
	if [ -n "${lock:-}" ]; then
		kill $lock
		wait $lock 2>/dev/null
	fi
	find dst -name '.kromat-tree.*' -delete
	rm dst/other
	sameaskromat src dst .txt 8
	exit $fail
}

# Stopped by a signal (SIGTERM, SIGINT): the conversions under way are
# ended, their scratch files and names removed, the summary says so, and
# the status is the signal's.
interrupt() {
	needproc
	mkdir src
	bigfile big 256
	for i in 1 2 3 4 5 6; do ln big src/$i.ans; done
	for sig in TERM:143 INT:130; do
		rm -rf names dst
		mkdir names
		TMPDIR=$tmp/names "$tree" -j 2 src dst </dev/null 2>err &
		pid=$!
		for _ in $(seq 200); do
			[ "$(opened $pid)" -ge 2 ] && break
			sleep 0.02
		done
		SECONDS=0
		kill -${sig%:*} $pid
		wait $pid
		st=$?
		# the conversions under way end at once, not at their input's end
		[ $SECONDS -lt 4 ] || bad "SIG${sig%:*}: the conversions were waited for"
		[ $st -eq ${sig#*:} ] || bad "SIG${sig%:*}: status $st, not ${sig#*:}"
		summary "0 converted, 0 skipped (already in DST), 0 left alone, 0 failed, interrupted" err
		[ -z "$(ls -A dst)" ] || bad "SIG${sig%:*}: left in DST: $(ls -A dst)"
		[ -z "$(ls -A names)" ] || bad "SIG${sig%:*}: left in TMPDIR: $(ls -AR names)"
	done
	exit $fail
}

# Progress only on a terminal; in a pipe only the summary.
progress() {
	mkdir src
	for i in 1 2 3; do printf '%s\r\n' $i >src/$i.ans; done
	"$tree" src dst 2>err </dev/null
	grep -q $'[\r\e]' err && bad "progress in a pipe: $(od -c err | head)"
	if ! command -v script >/dev/null; then
		echo "skipped the terminal half: no script(1)"
		exit $fail
	fi
	rm -rf dst
	script -qec "$(printf '%q ' "$tree" src dst)" /dev/null </dev/null >tty
	grep -qF $'\r0/3 files, ' tty || bad "no progress on a terminal: $(od -c tty | head -20)"
	grep -qF $'\r\e[Kkromat-tree: 3 converted, 0 skipped (already in DST), 0 left alone, 0 failed' tty ||
		bad "the progress line was not cleared before the summary: $(od -c tty | head -20)"
	exit $fail
}

# Memory does not grow with the number of files: a tree of 4000 files
# against one of 200, with long names, converted by a kromat that does
# nothing.  kromat-tree runs on one processor: the kernel counts resident
# pages per processor and adds them up late, and a process that starts
# thousands of others from all of them would see its peak grow by that
# error alone, up to megabytes.
memory() {
	if [ ! -x /usr/bin/time ]; then
		echo "skipped: /usr/bin/time is missing (Debian package time)"
		exit 77
	fi
	if ! command -v taskset >/dev/null; then
		echo "skipped: taskset is missing (Debian package util-linux)"
		exit 77
	fi
	# each file's context is freed at its end, but a sanitizer's allocator
	# keeps what is freed for a while, to catch its use
	if ASAN_OPTIONS=help=1 "$tree" --version 2>&1 | grep -q AddressSanitizer; then
		echo "skipped: a sanitized build"
		exit 77
	fi
	cpu=$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')
	mkdir bin
	cp "$tree" bin/kromat-tree
	long=$(printf 'n%.0s' {1..150})
	for n in 200 4000; do
		mkdir -p src$n/a src$n/b
		for ((i = 0; i < n; i++)); do : >src$n/$((i % 2 == 0 ? 0 : 1 ))${i}$long.ans; done
		mv src$n/0* src$n/a/ 2>/dev/null
		mv src$n/1* src$n/b/ 2>/dev/null
		/usr/bin/time -f %M -o rss$n taskset -c "$cpu" bin/kromat-tree src$n dst$n </dev/null 2>err
		summary "$n converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	done
	small=$(cat rss200) big=$(cat rss4000)
	echo "peak resident size: $small KiB for 200 files, $big KiB for 4000"
	[ $((big - small)) -le 256 ] || bad "4000 files took $((big - small)) KiB more than 200"
	exit $fail
}

# The page documents what the program does: every option of --help is a
# tag of its OPTIONS and every tag an option of --help, its table of
# suffixes is the program's, and every message in the sources (the folder
# given) stands in it.
manpage() {
	local page=$1 source=$2
	"$tree" --help >help || bad "--help failed"
	grep -oE -- '(^| )--?[a-z]+(-[a-z]+)*' help | sed 's/^ //' | sort -u >fromhelp
	sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
		awk 'tag { print; tag = 0 } /^\.T[PQ]/ { tag = 1 }' |
		grep -oE '\\-(\\-)?[a-z]+(\\-[a-z]+)*' | sed 's/\\//g' | sort -u >frompage
	diff fromhelp frompage >/dev/null ||
		bad "options of --help and of the page differ: $(diff fromhelp frompage | tr '\n' ' ')"
	sed -n '/^Suffixes/,$p' help | grep -oE -- '-[A-Z] \.[a-z]+' | sort >fromhelp
	sed -n '/^\.TS/,/^\.TE/p' "$page" | awk -F'\t' '$2 ~ /^\\-[A-Z]$/ {
		sub(/^\\/, "", $2); print $2 " " $3 }' | sort >frompage
	[ -s fromhelp ] && diff fromhelp frompage >/dev/null ||
		bad "suffixes of --help and of the page differ: $(diff fromhelp frompage | tr '\n' ' ')"

	# every message of the program, its fixed parts as the page reads
	sed 's/\\(aq/'"'"'/g; s/\\-/-/g; s/\\&//g; s/\\f[BIRP]//g' "$page" >text
	grep -ohE '(die|refuse)\("[^"]*"|(leave|failfile)\([a-z]+, "[^"]*"|snprintf\((why|msg), [a-z ]+, "[^"]*"' "$source"/*.cpp |
	    sed 's/^[^"]*"//; s/"$//' | sort -u | while IFS= read -r msg; do
		while IFS= read -r part; do
			part=$(echo "$part" | sed 's/^ *//; s/ *$//')
			[ ${#part} -gt 3 ] || continue
			grep -qF -- "$part" text || { bad "message not in the page: $msg"; break; }
		done < <(echo "$msg" | sed 's/%[a-z]*/\n/g')
	done
	exit $fail
}

# The whole corpus in one dialect: every screen file converted, each byte
# for byte as kromat alone converts it.  The corpus is taken through a
# link, as a user's often is, and counted with find through it.
corpus() {
	local corpus=$1 suffix=$2
	shift 2
	if [ ! -f "$corpus/INDEX.tsv" ]; then
		echo "skipped: no corpus at $corpus"
		exit 77
	fi
	case $corpus in /*) ;; *) corpus=$OLDPWD/$corpus ;; esac
	ln -s "$corpus" corpuslink
	corpus=corpuslink
	want=$(find "$corpus/" -type f \( -iname '*.ans' -o -iname '*.asc' -o -iname '*.avt' \
	    -o -iname '*.ice' -o -iname '*.pcb' -o -iname '*.bbs' -o -iname '*.ra' -o -iname '*.rg' \
	    -o -iname '*.pip' -o -iname '*.diz' -o -iname '*.nfo' \) | wc -l)
	"$tree" "$corpus" dst "$@" </dev/null 2>err
	st=$?
	[ $st -eq 0 ] || bad "status $st"
	summary "$want converted, 0 skipped (already in DST), 0 left alone, 0 failed" err
	sameaskromat "$corpus" dst "$suffix" "$want" "$@"
	exit $fail
}

"$check" "$@"
