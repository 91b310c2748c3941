#!/usr/bin/env bash
# htmlcheck is not blind: a page kromat writes passes, and the same page
# with any one of these damages in its body or head fails.
#
#   checker.sh KROMAT HTMLCHECK
set -u
bin=$1 check=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'ab\e[31mcd\e[44mxy\e[0mQQ\r\n' | "$bin" -H >"$tmp/good" 2>/dev/null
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
an attribute in a start tag|s/<e->/<e- onclick=x>/
a class other than blink's|s/<e->/<e- class=y>/
a quoted class|s/<e->/<e- class="z">/
a class on a background|s/<q->/<q- class=z>/
a name the page does not write|s/<e->(.*?)<\/e->/<ex->$1<\/ex->/s
a foreground of no colour|s/<e->(.*?)<\/e->/<q2->$1<\/q2->/s
a foreground inside a background|s/xy/x<c->y<\/c->/
a background inside a background|s/xy/x<r->y<\/r->/
a foreground inside a foreground|s/cd/c<c->d<\/c->/
an element not closed|s/<\/q->//
end tags crossed|s/<\/q-><\/e->/<\/e-><\/q->/
an end tag with no element|s/QQ/Q<\/e->f/
a rule inside an element|s/xy/x<\/pre>\n<hr>\n<pre>\ny/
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
a quote in a meta value|s/(<\/title>\n)/$1<meta name=author content="a"b">\n/
a meta of another name|s/(<\/title>\n)/$1<meta name=x content="a">\n/
a tag in the style sheet|s/<style>\n/<style>\n<\/style><script>x<\/script><style>\n/
a page without its tail|s/<\/pre>\n\z//
bytes after the tail|s/\z/x/
EOF2
echo "htmlcheck: $pass passed, $fail failed"
[ $fail -eq 0 ]
