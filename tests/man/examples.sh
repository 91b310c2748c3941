#!/usr/bin/env bash
# Every example of the README and of the manual pages, run as it is
# printed, in a folder that holds the files the examples name.
#
#   examples.sh KROMAT KROMAT-TREE SRCDIR
#
# An example that shows its output (the README's "$ command" lines and the
# lines under them) must show exactly that: what the command writes, both
# streams as a terminal shows them, compared byte for byte with the lines
# shown, with the README's four blanks of indent taken off, a carriage
# return before a line feed taken out (a terminal shows none) and a line
# feed put after output that ends without one (a block of text cannot show
# that it has none).  Every other
# example must end with status 0.  The README's blocks that build, test or
# install, and its usage synopsis, are no examples; the part of a command
# line after "cmake ... &&" is one.
set -u
export LC_ALL=C
bin=$1 tree=$2 src=$3
case $bin in /*) ;; *) bin=$PWD/$bin ;; esac
case $tree in /*) ;; *) tree=$PWD/$tree ;; esac
. "$(dirname "$0")/../tools/scratch.sh"
scratch
fail=0

# The examples, one a file: N.sh the commands, N.want the output shown (an
# example that shows one), N.at where it stands.
mkdir "$tmp/ex"
perl -e '
	my ($out, $readme, @pages) = @ARGV;
	my $n = 0;
	sub emit {
		my ($at, $cmd, $want) = @_;
		$n++;
		open my $f, ">", "$out/$n.sh" or die; print $f $cmd; close $f;
		open $f, ">", "$out/$n.at" or die; print $f $at; close $f;
		if (defined $want) {
			open $f, ">", "$out/$n.want" or die; print $f $want; close $f;
		}
	}
	sub skip { print "not an example: $_[0] ($_[1])\n" }

	# The README: indented blocks after a blank line.
	open my $r, "<", $readme or die "$readme: $!";
	my @l = <$r>;
	for (my $i = 0; $i < @l; $i++) {
		next unless $l[$i] =~ /^    \S/ && ($i == 0 || $l[$i - 1] =~ /^\s*$/);
		my $start = $i + 1;
		my @b;
		while ($i < @l && ($l[$i] =~ /^    / ||
		    ($l[$i] =~ /^\s*$/ && $i + 1 < @l && $l[$i + 1] =~ /^    /))) {
			(my $x = $l[$i++]) =~ s/^    //;
			$x = "\n" if $x =~ /^\s*$/;
			push @b, $x;
		}
		my $at = "README.md:$start";
		if ($b[0] =~ /^\$ /) {
			my ($cmd, $want, $from);
			for my $x (@b, "\$ ") {
				if ($x =~ /^\$ (.*)/s) {
					emit($from, $cmd, $want) if defined $cmd;
					($cmd, $want) = ($1, "");
					$from = "README.md:" . ($start++);
				} else {
					$want .= $x;
					$start++;
				}
			}
			next;
		}
		my $text = join "", @b;
		if ($text =~ /\b(sudo|cpack|apt)\b/) { skip($at, "it installs"); next }
		if ($b[0] =~ /^kromat \[/) { skip($at, "the usage synopsis"); next }
		# the build (and the test run) a command line begins with is done
		$text =~ s/^(\s*(cmake|ctest)\b[^\n]*?(&&\s*|$))+//mg;
		$text =~ s/^\s*\n//mg;
		if ($text eq "") { skip($at, "it builds or runs the tests"); next }
		emit($at, $text);
	}

	# The manual pages: the blocks of their EXAMPLES.
	for my $page (@pages) {
		open my $p, "<", $page or die "$page: $!";
		my ($in, $nf, $line, $start, $text) = (0, 0, 0, 0, "");
		(my $name = $page) =~ s{.*/}{};
		while (<$p>) {
			$line++;
			if (/^\.SH\s+"?(\S+)/) { $in = $1 eq "EXAMPLES"; next }
			next unless $in;
			if (/^\.nf/) { ($nf, $start, $text) = (1, $line + 1, ""); next }
			if (/^\.fi/) { $nf = 0; emit("$name:$start", $text); next }
			next unless $nf;
			s/\\-/-/g; s/\\\(aq/\x27/g; s/\\\(dq/"/g; s/\\~/ /g;
			s/\\&//g; s/\\e/\\/g;
			$text .= $_;
		}
	}' "$tmp/ex" "$src/README.md" "$src/kromat.1" "$src/kromat-tree.1" ||
	{ echo "the examples could not be read"; exit 1; }

# The files the examples name, made from the screens kept here: each
# example runs in a copy of this folder.
fix=$tmp/fixture
mkdir -p "$fix/build" "$fix/bin" "$fix/art/foo" "$fix/art/x" "$fix/archive/old" \
    "$fix/bbs/art/menus"
ln -s "$bin" "$fix/build/kromat"
ln -s "$tree" "$fix/build/kromat-tree"
ln -s "$bin" "$fix/bin/kromat"
ln -s "$tree" "$fix/bin/kromat-tree"
# a pager in a pipe copies its input, which is all an example asks of it
command -v less >/dev/null || ln -s "$(command -v cat)" "$fix/bin/less"
cp -r "$src/examples" "$fix/examples"
menu=$src/examples/menu.ans
screens=$src/tests/fixtures/screens
for f in art.ans menu.ans part1.ans part2.ans chat.ans art/menu.ans art/foo/bar.ans \
    art/x/y.ans archive/menu.ans archive/old/news.ans bbs/art/menus/main.ans; do
	cp "$menu" "$fix/$f"
done
cp "$screens/menu.rg" "$fix/menu.rg"
tr -d '\r' <"$screens/menu.pcb" >"$fix/unix.pcb"
cp "$screens/menu.pcb" "$fix/archive/menu.pcb"
"$bin" "$menu" -A -U >"$fix/art.utf8.ans" 2>/dev/null

shown=0 ran=0
for sh in $(ls "$tmp/ex" | grep '\.sh$' | sort -n); do
	n=${sh%.sh}
	at=$(cat "$tmp/ex/$n.at")
	rm -rf "$tmp/run"
	cp -a "$fix" "$tmp/run"
	if [ -f "$tmp/ex/$n.want" ]; then
		(cd "$tmp/run" && PATH=$tmp/run/bin:$PATH bash -c "$(cat "$tmp/ex/$n.sh")" \
		    </dev/null >"$tmp/got" 2>&1)
		perl -0777 -pe 's/\r\n/\n/g; s/(?<=[^\n])\z/\n/' "$tmp/got" >"$tmp/seen"
		if ! cmp -s "$tmp/ex/$n.want" "$tmp/seen"; then
			echo "FAIL $at: $(head -1 "$tmp/ex/$n.sh")"
			echo "  shown:"
			od -c "$tmp/ex/$n.want" | head -20 | sed 's/^/    /'
			echo "  written:"
			od -c "$tmp/seen" | head -20 | sed 's/^/    /'
			fail=1
		fi
		shown=$((shown + 1))
	else
		(cd "$tmp/run" && PATH=$tmp/run/bin:$PATH bash -eo pipefail "$tmp/ex/$sh" \
		    </dev/null >"$tmp/got" 2>&1)
		st=$?
		if [ $st -ne 0 ]; then
			echo "FAIL $at: status $st: $(head -1 "$tmp/ex/$sh")"
			tail -5 "$tmp/got" | sed 's/^/    /'
			fail=1
		fi
		ran=$((ran + 1))
	fi
done
echo "$shown examples compared with the output shown, $ran run"
# the examples are there to be found: none found is a fault of this test
if [ $shown -eq 0 ] || [ $ran -eq 0 ]; then
	echo "FAIL: too few examples found"
	fail=1
fi
exit $fail
