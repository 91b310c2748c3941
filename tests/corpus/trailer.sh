#!/usr/bin/env bash
# The SAUCE trailers of the real art files: every corpus file that ends with
# one converts, as a named file and through a pipe, to exactly the output
# of the file cut where its trailer begins, and nothing of the record shows
# in it.  A record that asks for iCE colours gives the cut file -g, which is
# what the record does for the whole file; the pipe gets -g too, since a
# pipe learns the record only at its end.  A named file's record of
# character art taller than 24 rows gives the cut file -l with its height
# (at most 9999), one wider than 80 columns -m with its width (at most
# 1024), and its font a character set other than PC-8 gives it -a with
# that set; a pipe's comes too late for any.  Where the dialect is art (-A
# -M -V -R -E -I -B), the output then ends with the record carried over: a
# ^Z, the comment block as it was, and a record with the input's text
# fields, date and comment count, data type 1, the size of what stands
# before the ^Z and the width of the screen it was converted on.  Where
# the cut file's output ends with a record made for it (its codes switch
# iCE colours on, which AVATAR and the board dialects can only say in a
# record), the carried one asks for iCE colours too.  With --cat, three
# files with trailers run together in one input give the three screens.
#
#   trailer.sh KROMAT CORPUS -- OPTIONS...
#   trailer.sh KROMAT CORPUS --cat -- OPTIONS...
#   trailer.sh KROMAT CORPUS --against OLD -- OPTIONS...
#
# --against holds KROMAT against an older build OLD that knew no trailers:
# every file whose record does not ask for iCE colours (and every file
# without one) must convert as OLD converts the file cut at its trailer,
# with the input options of its dialect.
#
# Where the trailer begins is worked out here on its own, from its
# definition: the record in the last 128 bytes, the comment block before it
# when it counts that many lines, up to 64 NULs and a ^Z before those.
set -u
bin=$1 corpus=$2
shift 2
cat=0 old=
if [ "${1:-}" = --cat ]; then cat=1; shift; fi
if [ "${1:-}" = --against ]; then old=$2; shift 2; fi
[ "${1:-}" = -- ] && shift

if [ ! -f "$corpus/INDEX.tsv" ]; then
	echo "skipped: no corpus at $corpus"
	exit 77
fi
command -v perl >/dev/null || { echo "skipped: perl is not installed"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# trailer FILE: prints where its trailer begins, whether it asks for iCE
# colours (1 or 0), its title and author (trimmed), tab-separated; prints
# nothing for a file without one.
trailer() {
	perl -0777 -ne '
		my $n = length;
		exit if $n < 128 || substr($_, $n - 128, 7) ne "SAUCE00";
		my $r = $n - 128;
		my $rec = substr($_, $r);
		my $count = ord substr($rec, 104, 1);
		my $s = $r;
		my $alone = 0;
		if ($count > 0) {
			my $c = $r - 5 - 64 * $count;
			if ($c >= 0 && substr($_, $c, 5) eq "COMNT") { $s = $c }
			else { $alone = 1 }
		}
		unless ($alone) {
			my $t = $s;
			$t-- while $t > 0 && $s - $t < 64 && substr($_, $t - 1, 1) eq "\0";
			$t-- if $t > 0 && substr($_, $t - 1, 1) eq "\x1a";
			$s = $t;
		}
		my $ice = ord(substr($rec, 94, 1)) == 1 && (ord(substr($rec, 105, 1)) & 1);
		my ($title, $author) = map { (my $f = $_) =~ s/\0.*//s; $f =~ s/^ +| +$//g; $f }
		    substr($rec, 7, 35), substr($rec, 42, 20);
		print join("\t", $s, $ice ? 1 : 0, $title, $author), "\n";
	' "$1"
}

# The input options each file's dialect needs.
inopt() {
	case $1 in
	pcboard) echo -b ;;
	wildcat) echo -i ;;
	renegade) echo -e ;;
	avatar) echo -v ;;
	mixed) echo -e ;;
	*) ;;
	esac
}

run() {
	"$bin" "$@" 2>/dev/null
}

# Whether the options name an art dialect, whose output carries the record.
carries() {
	local art=0 o
	for o in "$@"; do
		case $o in
		-A|-M|-V|-R|-E|-I|-B) art=1 ;;
		-t|-H) art=0 ;;
		-U|-z) return 1 ;;
		esac
	done
	[ $art = 1 ]
}

# split OUT IN BODY [WIDTH]: BODY is OUT without the trailer it ends with,
# which must be IN's carried over, with the width WIDTH (default 80);
# prints what is wrong, if anything.
split() {
	perl -0777 -e '
		open my $o, "<", $ARGV[0] or die; binmode $o; my $out = do { local $/; <$o> };
		open my $i, "<", $ARGV[1] or die; binmode $i; my $in = do { local $/; <$i> };
		my $rin = substr($in, -128);
		my $n = ord substr($rin, 104, 1);
		my $cin = "";
		if ($n > 0 && length($in) >= 128 + 5 + 64 * $n &&
		    substr($in, -128 - 5 - 64 * $n, 5) eq "COMNT") {
			$cin = substr($in, -128 - 5 - 64 * $n, 5 + 64 * $n);
		} else { $n = 0 }
		my $t = 1 + length($cin) + 128;
		if (length($out) < $t || substr($out, -$t, 1) ne "\x1a" ||
		    substr($out, -128, 7) ne "SAUCE00") { print "no trailer\n"; exit }
		my $body = substr($out, 0, length($out) - $t);
		my $r = substr($out, -128);
		my @bad;
		push @bad, "comments" if substr($out, -$t + 1, length $cin) ne $cin;
		push @bad, "text or date" if substr($r, 7, 83) ne substr($rin, 7, 83);
		push @bad, "size" if unpack("V", substr($r, 90, 4)) != length $body;
		push @bad, "data type" if ord(substr($r, 94, 1)) != 1;
		push @bad, "width" if unpack("v", substr($r, 96, 2)) != ($ARGV[3] || 80);
		push @bad, "comment count" if ord(substr($r, 104, 1)) != $n;
		print "record: @bad\n" if @bad;
		open my $b, ">", $ARGV[2] or die; binmode $b; print $b $body;
	' "$1" "$2" "$3" "${4:-}"
}

# unmade FILE: takes off the end of FILE a record KROMAT made for output
# whose input had none (a ^Z, "SAUCE00", no title, author, group or date,
# no height), which AVATAR and the board dialects end with when the input
# switched iCE colours on in its codes; prints "made" when there was one.
unmade() {
	perl -0777 -i -pe '
		my $n = length;
		if ($n >= 129 && substr($_, $n - 129, 8) eq "\x1aSAUCE00" &&
		    substr($_, $n - 121, 83) eq " " x 83 &&
		    substr($_, $n - 30, 2) eq "\0\0") {
			$_ = substr($_, 0, $n - 129);
			print STDERR "made\n";
		}
	' "$1" 2>&1
}

# The rows a named file's record asks for: its height, when it is
# character art taller than 24 rows, at most 9999.
rows() {
	perl -0777 -ne '
		my $r = substr($_, -128);
		my $h = unpack("v", substr($r, 98, 2));
		print $h > 9999 ? 9999 : $h if ord(substr($r, 94, 1)) == 1 && $h > 24;
	' "$1"
}

# The columns: its width, when it is character art wider than 80 columns,
# at most 1024.
cols() {
	perl -0777 -ne '
		my $r = substr($_, -128);
		my $w = unpack("v", substr($r, 96, 2));
		print $w > 1024 ? 1024 : $w if ord(substr($r, 94, 1)) == 1 && $w > 80;
	' "$1"
}

# The character set a named file's record of character art asks for, as
# -a takes it: amiga for the Amiga's fonts, the code page of an IBM font
# with one that has a table; nothing for PC-8.
font() {
	perl -0777 -ne '
		my $r = substr($_, -128);
		exit unless ord(substr($r, 94, 1)) == 1;
		(my $f = substr($r, 106, 22)) =~ s/\0.*//s;
		$f =~ s/ +$//;
		if ($f =~ /^Amiga / || $f =~ /^(Topaz[ 12+]*|P0T-NOoDLE|MicroKnight\+?|mOsOul)$/i) {
			print "amiga";
		} elsif ($f =~ /^IBM .* (\d+)$/ && grep { $_ == $1 }
		    qw(737 775 819 850 852 855 857 858 860 861 862 863 864 865 866 869)) {
			print $1;
		}
	' "$1"
}

pass=0 fail=0
bad() {
	echo "FAIL $*"
	fail=$((fail + 1))
}

if [ $cat = 1 ]; then
	# The first three ANSI files whose trailers begin with a ^Z and ask
	# for no iCE colours, run together.
	list=()
	while IFS=$'\t' read -r path size dialect rest; do
		[ "$dialect" = ansi ] || continue
		t=$(trailer "$corpus/$path") || continue
		[ -n "$t" ] || continue
		IFS=$'\t' read -r start ice title author <<<"$t"
		[ "$ice" = 0 ] || continue
		[ "$(tail -c +$((start + 1)) "$corpus/$path" | head -c 1 | od -An -tx1)" = " 1a" ] ||
			continue
		head -c "$start" "$corpus/$path" | LC_ALL=C grep -q SAUCE00 && continue
		list+=("$path")
		head -c "$start" "$corpus/$path" >>"$tmp/cut"
		[ ${#list[@]} = 3 ] && break
	done <"$corpus/INDEX.tsv"
	[ ${#list[@]} = 3 ] || { echo "skipped: no three such files"; exit 77; }
	for f in "${list[@]}"; do cat "$corpus/$f"; done >"$tmp/whole"
	run "$tmp/cut" "$@" >"$tmp/want"
	cat "$tmp/whole" | run "$@" | cat >"$tmp/pipe"
	run "$tmp/whole" "$@" -l24 -m80 >"$tmp/named"
	for how in pipe named; do
		if carries "$@"; then
			why=$(split "$tmp/$how" "$tmp/whole" "$tmp/body")
			[ -z "$why" ] || { bad "${list[*]} $* ($how): $why"; continue; }
			mv "$tmp/body" "$tmp/$how"
		fi
		if ! cmp -s "$tmp/want" "$tmp/$how"; then
			bad "${list[*]} $* ($how): not the three screens"
		elif LC_ALL=C grep -q SAUCE00 "$tmp/$how"; then
			bad "${list[*]} $* ($how): a record in the output"
		else
			pass=$((pass + 1))
		fi
	done
	echo "trailer --cat $*: ${list[*]}: $pass passed, $fail failed"
	[ $fail -eq 0 ]
	exit
fi

if [ -n "$old" ]; then
	skipped=0
	while IFS=$'\t' read -r path size dialect rest; do
		[ "$path" = path ] && continue
		f=$corpus/$path
		t=$(trailer "$f")
		start=$size ice=0
		[ -n "$t" ] && IFS=$'\t' read -r start ice title author <<<"$t"
		if [ "$ice" = 1 ]; then
			skipped=$((skipped + 1))
			continue
		fi
		in=$(inopt "$dialect")
		head -c "$start" "$f" >"$tmp/cut"
		"$old" "$tmp/cut" $in "$@" >"$tmp/want" 2>/dev/null
		# the older build's defaults: rows, columns, line feeds, line ends, no record
		run "$f" $in "$@" -l24 -m80 -k -D -z >"$tmp/named"
		if cmp -s "$tmp/want" "$tmp/named"; then
			pass=$((pass + 1))
		else
			bad "$path $in $*: not as $old converts it without its trailer"
		fi
	done <"$corpus/INDEX.tsv"
	echo "trailer --against $old $*: $pass files the same, $fail differ," \
	    "$skipped with an iCE record left out"
	[ $fail -eq 0 ]
	exit
fi

while IFS=$'\t' read -r path size dialect rest; do
	[ "$path" = path ] && continue
	f=$corpus/$path
	t=$(trailer "$f")
	[ -n "$t" ] || continue
	IFS=$'\t' read -r start ice title author <<<"$t"
	g=
	[ "$ice" = 1 ] && g=-g
	in=$(inopt "$dialect")
	head -c "$start" "$f" >"$tmp/cut"
	l=$(rows "$f")
	m=$(cols "$f")
	a=$(font "$f")
	run "$tmp/cut" $in "$@" $g ${l:+-l$l} ${m:+-m$m} ${a:+-a$a} >"$tmp/want.named"
	run "$tmp/cut" $in "$@" $g >"$tmp/want.pipe"
	run "$f" $in "$@" >"$tmp/named"
	cat "$f" | run $in "$@" $g | cat >"$tmp/pipe"
	ok=1
	for how in named pipe; do
		if carries "$@"; then
			# the cut file has no record to carry: the record made
			# for it stands where the file's own is carried, which
			# then asks for iCE colours as it did
			if [ -n "$(unmade "$tmp/want.$how")" ] &&
			    [ "$(tail -c 23 "$tmp/$how" | head -c 1 | od -An -tu1)" -ne 1 ]; then
				bad "$path $in $* ($how): the record carried asks for no iCE colours"
				ok=0
				continue
			fi
			w=
			[ $how = named ] && w=$m
			why=$(split "$tmp/$how" "$f" "$tmp/body" $w)
			if [ -n "$why" ]; then
				bad "$path $in $* ($how): $why"
				ok=0
				continue
			fi
			mv "$tmp/body" "$tmp/$how"
		fi
		if ! cmp -s "$tmp/want.$how" "$tmp/$how"; then
			bad "$path $in $* ($how): not the output of the file cut at its trailer"
			ok=0
			continue
		fi
		# Art may show "SAUCE00" (a record of another file, without
		# its ^Z, is text) or its own title; the record may not.
		for text in SAUCE00 "$title" "$author"; do
			[ ${#text} -ge 4 ] || continue
			if LC_ALL=C grep -qF -- "$text" "$tmp/$how" &&
			    ! LC_ALL=C grep -qF -- "$text" "$tmp/want.$how"; then
				bad "$path $in $* ($how): \"$text\" in the output"
				ok=0
			fi
		done
	done
	[ $ok = 1 ] && pass=$((pass + 1))
done <"$corpus/INDEX.tsv"
echo "trailer $*: $pass files passed, $fail checks failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
