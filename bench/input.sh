# The benchmark inputs, for bench/run and bench/web (sourced): $corpus is
# the corpus, $out the folder of the inputs.
files() { # dialects... : the corpus paths of those dialects, NUL-separated
	awk -F'\t' -v want=" $* " 'NR > 1 && index(want, " " $3 " ") {
	    print $1 }' "$corpus/INDEX.tsv" | tr '\n' '\0'
}
# What each file leaves set for the next, put back after it as a viewer
# starting the next file has it: insert mode, no wrap at the right edge,
# a scroll region.  A few test files of other programs' suites end with
# them set; left so, insert mode held every file after them (most of the
# 100 MB input), which is no screen file's work.
RESET=$'\e[4l\e[?7h\e[r'
# One pass of every file of the dialects, repeated up to the size.
makeinput() { # file size dialects...
	local f=$1 size=$2 p
	shift 2
	(cd "$corpus" && files "$@" | while IFS= read -r -d '' p; do
		cat -- "$p"
		printf '%s' "$RESET"
	done) >"$out/pass.tmp"
	: >"$f.tmp"
	while [ "$(stat -c %s "$f.tmp")" -lt "$size" ]; do
		cat "$out/pass.tmp" >>"$f.tmp"
		if [ "$(stat -c %s "$f.tmp")" -gt $((size * 21 / 20)) ]; then
			head -c "$size" "$f.tmp" >"$f"
			rm -f "$f.tmp"
			break
		fi
	done
	[ -f "$f.tmp" ] && mv "$f.tmp" "$f"
	rm -f "$out/pass.tmp"
}
# Inputs made before the modes were put back after each file go.
freshinputs() {
	if [ ! -e "$out/inputs-reset" ]; then
		rm -f "$out"/ansi-*.ans "$out"/board-*.ans "$out"/utf8-*.ans
		: >"$out/inputs-reset"
	fi
}
