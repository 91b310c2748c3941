#!/usr/bin/env bash
# Keeps the manual page honest.
#
#   check.sh lint PAGE
#       groff reads the page without a single warning.
#   check.sh sync KROMAT PAGE SRCDIR...
#       the options in the usage text, the options the program accepts and
#       the options the page's OPTIONS section documents are the same, and
#       --help and --version are documented and answer; the page carries
#       the banner's version and every message in the SRCDIRs.
set -u
export LC_ALL=C

if [ "$1" = lint ]; then
	page=$2
	if ! command -v groff >/dev/null; then
		echo "skipped: groff is not installed"
		exit 77
	fi
	out=$(groff -t -man -ww -z "$page" 2>&1)
	if [ -n "$out" ]; then
		echo "groff warns about $page:"
		echo "$out"
		exit 1
	fi
	exit 0
fi

bin=$2 page=$3
shift 3
src=("$@")
# The probe below runs in a scratch folder.
case $bin in /*) ;; *) bin=$PWD/$bin ;; esac
. "$(dirname "$0")/../tools/scratch.sh"
scratch
fail=0

# A list of option letters, one a line, sorted: name the ones it holds.
report() {
	if [ -s "$2" ]; then
		echo "$1: $(sed 's/^/-/' "$2" | tr '\n' ' ')"
		fail=1
	fi
}

# The usage text lists the options as -p, -cN, -v/-V or [-t|-A]; a dash
# inside a word (PC-8) is none.
"$bin" '-?' </dev/null >/dev/null 2>"$tmp/err"
sed -n '/^Usage:/,$p' "$tmp/err" | grep -oE '(^|[][ |/])-[A-Za-z?]' |
	sed 's/.*-//' | sort -u >"$tmp/usage"

# The page's options are the tags of the OPTIONS section that begin with
# \- (a bare - would print as a hyphen), in any font; the code tags nested
# under -v do not.
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
	awk 'tag { print; tag = 0 } /^\.T[PQ]/ { tag = 1 }' |
	grep -E '^(\.[BIR]+[[:space:]]+)?"?(\\f[BIR])?\\-' | grep -v '\\-\\-' |
	grep -oE '\\-[A-Za-z?]' | sed 's/^\\-//' | sort -u >"$tmp/page"

# What the program takes: a switch alone, or a letter with a value.
(cd "$tmp" && for c in {A..Z} {a..z} {0..9} '?'; do
	for arg in "-$c" "-${c}1"; do
		if ! "$bin" "$arg" </dev/null 2>&1 >/dev/null |
		    grep -q Unrecognized; then
			echo "$c"
		fi
	done
done) | sort -u >"$tmp/taken"

if [ ! -s "$tmp/usage" ] || [ ! -s "$tmp/page" ]; then
	echo "no options found: usage text $(wc -l <"$tmp/usage"), page $(wc -l <"$tmp/page")"
	exit 1
fi

# -? prints the usage text, which does not list it.
grep -vxF '?' "$tmp/page" >"$tmp/listed"
comm -23 "$tmp/usage" "$tmp/listed" >"$tmp/x"
report "in the usage text but not in the OPTIONS of $page" "$tmp/x"
comm -13 "$tmp/usage" "$tmp/listed" >"$tmp/x"
report "in the OPTIONS of $page but not in the usage text" "$tmp/x"
comm -23 "$tmp/taken" "$tmp/page" >"$tmp/x"
report "taken by the program but not in the OPTIONS of $page" "$tmp/x"
comm -13 "$tmp/taken" "$tmp/page" >"$tmp/x"
report "in the OPTIONS of $page but refused by the program" "$tmp/x"

# The two long options, which the usage text does not list: each is a tag
# of the OPTIONS section, and each answers on standard output with status 0,
# --help with the usage text of -?, --version with the banner's first line.
"$bin" '-?' </dev/null 2>&1 >/dev/null | sed -n '/^Usage:/,$p' >"$tmp/help.txt"
"$bin" </dev/null 2>&1 >/dev/null | head -1 >"$tmp/version.txt"
for long in help version; do
	if ! sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
	    awk 'tag { print; tag = 0 } /^\.T[PQ]/ { tag = 1 }' |
	    grep -qE '^(\.[BIR]+[[:space:]]+)?\\-\\-'"$long"'([[:space:]]|$)'; then
		echo "--$long is not in the OPTIONS of $page"
		fail=1
	fi
	"$bin" "--$long" </dev/null >"$tmp/answer" 2>/dev/null
	st=$?
	if [ $st -ne 0 ] || ! cmp -s "$tmp/answer" "$tmp/$long.txt"; then
		echo "--$long: status $st, and its standard output is not what it should be"
		fail=1
	fi
done

# The version in the page's title is the banner's, and the banner's fixed
# lines stand in the page as the program writes them.
"$bin" </dev/null >/dev/null 2>"$tmp/err"
version=$(sed -n '1s/:.*//p' "$tmp/err")
if ! grep -q "^\.TH .*\"$version\"" "$page"; then
	echo "the title of $page does not carry \"$version\" of the banner"
	fail=1
fi
head -2 "$tmp/err" >"$tmp/banner"
while IFS= read -r line; do
	if ! grep -qF -- "$line" "$page"; then
		echo "banner line not in $page: $line"
		fail=1
	fi
done <"$tmp/banner"

# Every message format of the program, "%s: ..." in its source: each of
# its fixed parts stands in the page, once its escapes are read.
sed 's/\\(aq/'"'"'/g; s/\\-/-/g; s/\\&//g' "$page" >"$tmp/text"
grep -rhoE '"%s: [^"]*"' "${src[@]}" | sed 's/^"//; s/"$//; s/\\n$//' |
	sort -u >"$tmp/messages"
while IFS= read -r msg; do
	while IFS= read -r part; do
		part=$(echo "$part" | sed 's/^ *//; s/ *$//')
		[ ${#part} -gt 1 ] || continue
		if ! grep -qF -- "$part" "$tmp/text"; then
			echo "message not in $page: $msg"
			fail=1
			break
		fi
	done < <(echo "${msg//%s/$'\n'}")
done <"$tmp/messages"
if [ ! -s "$tmp/messages" ]; then
	echo "no messages found in ${src[*]}"
	fail=1
fi
exit $fail
