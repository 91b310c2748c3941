# The benchmark inputs, for bench/run and bench/web (sourced): $corpus is
# the corpus, $out the folder of the inputs.
files() { # dialects... : the corpus paths of those dialects, NUL-separated
	awk -F'\t' -v want=" $* " 'NR > 1 && index(want, " " $3 " ") {
	    print $1 }' "$corpus/INDEX.tsv" | tr '\n' '\0'
}
# One pass of every file of the dialects, repeated up to the size.
makeinput() { # file size dialects...
	local f=$1 size=$2
	shift 2
	(cd "$corpus" && files "$@" | xargs -0 cat --) >"$out/pass.tmp"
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
