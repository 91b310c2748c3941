#!/usr/bin/env bash
# The SAUCE record carried to the output, as another program reads it:
# ansilove -s shows the same fields for the input and for KROMAT's output
# (title, author, group, date, flags, font, comments; data type 1, the
# dialect's file type, width 80 and the rows written), and the size the
# record gives is that of the output before its ^Z.  Read back by KROMAT
# and converted again, the output carries the same record once more.
# With 0, 1 and 255 comment lines, in ANSI, AVATAR and PCBoard output.
#
#   record.sh KROMAT
set -u
bin=$1
command -v ansilove >/dev/null || { echo "skipped: ansilove is not installed"; exit 77; }
command -v perl >/dev/null || { echo "skipped: perl is not installed"; exit 77; }
. "$(dirname "$0")/../tools/scratch.sh"
scratch

pass=0 fail=0
bad() {
	echo "FAIL $*"
	fail=$((fail + 1))
}

# input N: a screen of two rows and a record with N comment lines
input() {
	perl -e '
		my $n = $ARGV[0];
		my $r = "SAUCE00" . sprintf("%-35s%-20s%-20s", "A title", "An author",
		    "A group") . "20240101" . pack("V", 0) . pack("CC", 1, 1) .
		    pack("vvvv", 80, 25, 0, 0) . pack("CC", $n, 0x13) .
		    pack("a22", "IBM VGA");
		my $c = $n ? "COMNT" . join("", map { chr(65 + $_ % 26) x 64 } 0 .. $n - 1) : "";
		print "\e[1;31mHi\e[0m\r\nthere\r\n\x1a", $c, $r;
	' "$1"
}

# fields FILE: what ansilove -s shows, but the line with the time taken
fields() {
	ansilove -s "$1" 2>&1 | grep -v -e '^Processed' -e '^$'
}

for n in 0 1 255; do
	input $n >"$tmp/in.ans"
	for pair in -A=1 -V=5 -B=4; do
		d=${pair%=*} type=${pair#*=}
		"$bin" "$tmp/in.ans" $d >"$tmp/out" 2>/dev/null
		fields "$tmp/in.ans" | sed -e "s/^Filetype: .*/Filetype: $type/" \
		    -e 's/^Tinfo2: .*/Tinfo2: 2/' >"$tmp/want"
		fields "$tmp/out" >"$tmp/got"
		if ! cmp -s "$tmp/want" "$tmp/got"; then
			bad "$n comment lines, $d: ansilove reads other fields"
			diff "$tmp/want" "$tmp/got" | head -6
			continue
		fi
		size=$(perl -0777 -ne '
			my $n = ord substr($_, -24, 1);
			my $t = 1 + ($n ? 5 + 64 * $n : 0) + 128;
			print unpack("V", substr($_, -38, 4)) == length($_) - $t &&
			    substr($_, -$t, 1) eq "\x1a" ? "ok" : "wrong"' "$tmp/out")
		if [ "$size" != ok ]; then
			bad "$n comment lines, $d: the size is not the output's"
			continue
		fi
		back=
		case $d in -V) back=-v ;; -B) back=-b ;; esac
		"$bin" "$tmp/out" $back $d >"$tmp/again" 2>/dev/null
		if ! cmp -s "$tmp/out" "$tmp/again"; then
			bad "$n comment lines, $d: converted again, the output changes"
			continue
		fi
		pass=$((pass + 1))
	done
done
echo "record: $pass passed, $fail failed"
[ $fail -eq 0 ]
