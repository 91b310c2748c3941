#!/usr/bin/env bash
# htmlcheck is not blind: a page kromat writes passes, and the same page
# with any one of these damages in its body or head fails.
#
#   checker.sh KROMAT HTMLCHECK
set -u
bin=$1 check=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'ab\e[31mcd\e[0mQQ\r\n' | "$bin" -H >"$tmp/good" 2>/dev/null
if ! "$check" "$tmp/good"; then
	echo "FAIL: a page kromat wrote does not pass"
	exit 1
fi
pass=1 fail=0
# Each damage is a perl substitution on the whole page.
while IFS='|' read -r what subst; do
	[ -n "$what" ] || continue
	perl -0777 -pe "$subst" "$tmp/good" >"$tmp/bad"
	if cmp -s "$tmp/good" "$tmp/bad"; then
		echo "FAIL: the damage '$what' changed nothing"
		fail=$((fail + 1))
	elif "$check" "$tmp/bad" >/dev/null; then
		echo "FAIL: a page with $what passes"
		fail=$((fail + 1))
	else
		pass=$((pass + 1))
	fi
done <<'EOF2'
a tag of its own in a row|s/ab/a<b>b/
a script in a row|s/ab/<script>x<\/script>/
an attribute in a run's tag|s/<i class=e>/<i class=e onclick=x>/
a run's class with another letter|s/<i class=e>/<i class=ex>/
a quoted class|s/<i class=e>/<i class="e">/
a run inside a run|s/cd<\/i>/<i class=e>c<\/i>d<\/i>/
a run not closed|s/cd<\/i>/cd/
an end tag with no run|s/QQ/Q<\/i>f/
a raw '>'|s/QQ/Q>f/
a raw '&'|s/QQ/Q&f/
an unknown reference|s/QQ/Q&nbsp;f/
a control byte|s/QQ/Q\x01f/
a carriage return|s/QQ/Q\rf/
a byte that is not UTF-8|s/QQ/Q\xfff/
an overlong form|s/QQ/Q\xc0\xafe/
a surrogate|s/QQ/Q\xed\xa0\x80f/
a UTF-8 form cut short|s/QQ/Q\xe2\x98/
a C1 control in UTF-8|s/QQ/Q\xc2\x85f/
markup in the title|s/<title>stdin/<title><b>stdin/
a quote in a meta value|s/(<title>)/<meta name="author" content="a"b">\n$1/
a meta of another name|s/(<title>)/<meta name="x" content="a">\n$1/
a tag in the style sheet|s/<style>\n/<style>\n<\/style><script>x<\/script><style>\n/
a page without its tail|s/<\/body>\n<\/html>\n//
bytes after the tail|s/\z/x/
EOF2
echo "htmlcheck: $pass passed, $fail failed"
[ $fail -eq 0 ]
