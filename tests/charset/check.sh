#!/usr/bin/env bash
# The character sets against iconv (glibc's), which knows every code page
# kromat has a table for, and the corpus's Amiga pieces as ISO 8859-1.
#
#   check.sh pages KROMAT
#       every byte of every set through -U is the character iconv reads it
#       as, wherever iconv reads a character that shows (not a control
#       code, not the soft hyphen, not nothing); and -U then -u gives every
#       byte back, but the pictures of 20 and 21 in a set that has the
#       pilcrow and the section sign of its own, which come back as those.
#   check.sh amiga KROMAT CORPUS
#       every corpus file whose SAUCE record names an Amiga font, named,
#       through -A -U and through -H, shows each byte iconv reads in ISO
#       8859-1 as iconv's character, and the others as -aamiga does.
#   check.sh generated SRCDIR
#       charsets.h is what charsets.py writes.
set -u
mode=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

need() {
	command -v "$1" >/dev/null || { echo "skipped: $1 is not installed"; exit 77; }
}

# The sets, as -a names them, and iconv's name for each.
sets="437:CP437 737:CP737 775:CP775 819:CP819 850:CP850 852:CP852
855:CP855 857:CP857 858:CP858 860:CP860 861:CP861 862:CP862 863:CP863
864:CP864 865:CP865 866:CP866 869:CP869 amiga:ISO-8859-1"

# table.pl ICONVNAME: iconv's character for each byte it reads as one that
# shows, a line each: the byte in decimal, a tab, the character.
cat >"$tmp/table.pl" <<'PERL'
for my $c (0 .. 255) {
	my $oct = sprintf '%03o', $c;
	my $u = `printf '\\$oct' | iconv -f $ARGV[0] -t UTF-8 2>/dev/null`;
	next if $? != 0 || $u eq '';
	utf8::decode($u);
	next unless $u =~ /^[^\x00-\x1f\x7f-\x9f\xad]$/;
	utf8::encode($u);
	print "$c\t$u\n";
}
PERL

# cmp.pl BYTES KROMATUTF8 TABLE NAME: the characters of KROMATUTF8, cell
# for cell the bytes of BYTES (the same line structure, one cell a byte),
# against TABLE's for each byte; prints the faults and a count.
cat >"$tmp/cmp.pl" <<'PERL'
use strict;
my ($bytes, $got, $table, $set) = @ARGV;
open my $b, '<:raw', $bytes or die; my $in = do { local $/; <$b> };
open my $g, '<:raw', $got or die; my $out = do { local $/; <$g> };
utf8::decode($out) or die "not UTF-8: $got\n";
my %iconv;
open my $t, '<:utf8', $table or die;
while (<$t>) { chomp; my ($c, $u) = split /\t/; $iconv{$c} = $u }
my @in = split //, $in;
my @out = split //, $out;
if (@in != @out) { print "$set: ", scalar @in, " bytes, ", scalar @out, " characters\n"; exit 1 }
my ($same, $high, $bad) = (0, 0, 0);
for my $i (0 .. $#in) {
	my $c = ord $in[$i];
	next if $in[$i] eq "\r" || $in[$i] eq "\n" || !exists $iconv{$c};
	if ($out[$i] eq $iconv{$c}) { $same++; $high++ if $c >= 128 }
	else { printf "%s: byte %02x is U+%04X, iconv U+%04X\n", $set, $c, ord $out[$i], ord $iconv{$c}; $bad++ }
}
print "$set: $same bytes as iconv reads them, $high of them above 127\n";
exit($bad ? 1 : 0);
PERL

case $mode in
pages)
	bin=$1
	need iconv
	need perl
	# every byte that is placed as a character, 16 a row
	perl -e 'my @b = grep { !/^(8|9|10|12|13|26|27)$/ } 0 .. 255;
		while (my @r = splice @b, 0, 16) { print map(chr, @r), "\r\n" }' >"$tmp/all"
	for s in $sets; do
		name=${s%%:*} iconv=${s#*:}
		"$bin" "$tmp/all" -U -a$name 2>/dev/null >"$tmp/u8"
		perl "$tmp/table.pl" "$iconv" >"$tmp/table"
		perl "$tmp/cmp.pl" "$tmp/all" "$tmp/u8" "$tmp/table" "$name" || fail=1
		"$bin" -u -a$name <"$tmp/u8" 2>/dev/null >"$tmp/back"
		# what comes back where it is not the byte itself: only 20
		# and 21 may, as the set's own pilcrow and section sign
		back=$(cmp -l "$tmp/all" "$tmp/back" 2>&1 | awk '
			{ if (!(($2 == 24 || $2 == 25) && $3 >= 200)) print }')
		if [ -n "$back" ] || [ "$(wc -c <"$tmp/all")" != "$(wc -c <"$tmp/back")" ]; then
			echo "$name: -U then -u does not give every byte back:"
			echo "$back" | head -5
			fail=1
		fi
		for c in $(cmp -l "$tmp/all" "$tmp/back" | awk '{ print $3 }'); do
			u=$(printf "\\$c" | iconv -f "$iconv" -t UTF-8)
			case $u in ¶|§) ;; *) echo "$name: 20 or 21 came back as \\$c, not ¶ or §"; fail=1 ;; esac
		done
	done
	;;
amiga)
	bin=$1 corpus=$2
	need iconv
	need perl
	[ -f "$corpus/INDEX.tsv" ] || { echo "skipped: no corpus at $corpus"; exit 77; }
	n=0 high=0
	perl "$tmp/table.pl" ISO-8859-1 >"$tmp/table"
	while IFS=$'\t' read -r path rest; do
		[ "$path" = path ] && continue
		f=$corpus/$path
		perl -0777 -ne 'exit 1 unless length >= 128 && substr($_, -128, 7) eq "SAUCE00" &&
		    ord(substr($_, -34, 1)) == 1 && substr($_, -22) =~ /^Amiga /' "$f" || continue
		n=$((n + 1))
		# -A: the cells' bytes as they are; -U the same codes and
		# cells, each a character
		"$bin" "$f" -A -D -z 2>/dev/null >"$tmp/bytes"
		"$bin" "$f" -A -U 2>/dev/null >"$tmp/u8"
		perl "$tmp/cmp.pl" "$tmp/bytes" "$tmp/u8" "$tmp/table" amiga >"$tmp/out" || {
			echo "$path (-A -U):"; cat "$tmp/out"; fail=1; }
		"$bin" "$f" -A -U -aamiga 2>/dev/null | cmp -s - "$tmp/u8" ||
			{ echo "$path: -U is not as with -aamiga"; fail=1; }
		# -H: the text of the page's rows, markup out, is -U's plain
		# text, trailing blanks of both left out
		"$bin" "$f" -H 2>/dev/null | perl -CS -0777 -ne '
			s/.*?<pre>\n//s; s/<\/pre>\n$//; s/<\/pre>\n<hr>\n<pre>\n//g;
			s/<[^>]*>//g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/&/g;
			s/[ \x{a0}\x{2007}]+$//mg; print' >"$tmp/page"
		"$bin" "$f" -U -f 2>/dev/null | perl -CS -pe 's/\r//; s/[ \x{a0}\x{2007}]+$//' >"$tmp/text"
		cmp -s "$tmp/page" "$tmp/text" || { echo "$path: the page's text is not -U's"; fail=1; }
		echo "$path: $(tail -1 "$tmp/out" | sed 's/.*: //')"
		high=$((high + $(tail -1 "$tmp/out" | sed 's/.* \([0-9]*\) of them.*/\1/')))
	done <"$corpus/INDEX.tsv"
	echo "$n Amiga pieces, $high bytes above 127 as iconv reads them"
	# the check bites: the pieces hold Latin-1 characters that PC-8 reads
	# otherwise
	[ $n -gt 0 ] && [ $high -gt 1000 ] || { echo "too few Amiga pieces or characters"; fail=1; }
	;;
generated)
	src=$1
	need python3
	python3 "$src/src/screen/charsets.py" >"$tmp/charsets.h" || exit 1
	if ! cmp -s "$tmp/charsets.h" "$src/src/screen/charsets.h"; then
		echo "src/screen/charsets.h is not what charsets.py writes:"
		diff "$src/src/screen/charsets.h" "$tmp/charsets.h" | head -20
		fail=1
	fi
	;;
esac
exit $fail
