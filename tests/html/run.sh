#!/usr/bin/env bash
# Plays the cases of an HTML case file against kromat and checks each page
# with htmlcheck: it must be well-formed, whatever the case, and its body
# (the rows between the first <pre> line and the page's tail, rules
# between screens included) must be the case's.
#
#   run.sh KROMAT HTMLCHECK CASES
#
# A case is a title line "=== ..." and fields, each on one line:
#   args:   arguments after the input file's name, split on blanks
#   in:     the input bytes (on standard input, or in the file of name:)
#   name:   the input is a file of this name in a fresh folder, named first
#           (a folder, when the name ends in /)
#   overlay: the bytes of an overlay file, named %OV% in args:
#   body:   the expected body
#   title:  the expected text of <title>
#   head:   bytes that must stand in the head (may be given more than once)
#   status: the expected exit status (default 0)
# Escapes in in:, name:, overlay:, body:, title: and head: are \e \r \n \t \f \0 \s
# (a blank) \\ \xHH and \(text\)*N for text repeated N times.
set -u
bin=$1 check=$2 cases=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# unescape TEXT > FILE: the bytes TEXT stands for.
unescape() {
	perl -e '
		$_ = $ARGV[0];
		s/\\\((.*?)\\\)\*(\d+)/$1 x $2/ge;
		s/\\(e|r|n|t|f|0|s|\\|x[0-9a-fA-F]{2})/
		    $1 eq "e" ? "\e" : $1 eq "r" ? "\r" : $1 eq "n" ? "\n" :
		    $1 eq "t" ? "\t" : $1 eq "f" ? "\f" : $1 eq "0" ? "\0" :
		    $1 eq "s" ? " " : $1 eq "\\" ? "\\" : chr(hex(substr($1, 1)))/ge;
		print' -- "$1"
}

pass=0 fail=0
title= line=0 start=0
declare -A f
heads=()

runcase() {
	[ -n "$title" ] || return 0
	local dir=$tmp/case out=$tmp/out err=$tmp/err st bad=
	rm -rf "$dir" && mkdir "$dir"
	unescape "${f[in]:-}" >"$tmp/in"
	local -a args=()
	[ -n "${f[args]:-}" ] && read -r -a args <<<"${f[args]}"
	unescape "${f[overlay]:-}" >"$tmp/ov"
	args=("${args[@]//%OV%/$tmp/ov}")
	if [ -n "${f[name]:-}" ]; then
		local name
		name=$(unescape "${f[name]}"; echo x)
		name=${name%x}
		case $name in
		*/) mkdir -p "$dir/$name" ;;
		*) cp "$tmp/in" "$dir/$name" ;;
		esac
		"$bin" "$dir/$name" "${args[@]}" <"$tmp/in" >"$out" 2>"$err"
	else
		"$bin" "${args[@]}" <"$tmp/in" >"$out" 2>"$err"
	fi
	st=$?
	[ "$st" = "${f[status]:-0}" ] || bad="status $st, expected ${f[status]:-0}"
	if [ -z "$bad" ] && ! "$check" "$out" >"$tmp/why"; then
		bad="not well-formed: $(cat "$tmp/why")"
	fi
	if [ -z "$bad" ] && [ -n "${f[body]+x}" ]; then
		unescape "${f[body]}" >"$tmp/want"
		perl -0777 -ne 'print $1 if /<body>\n<pre>\n(.*)<\/pre>\n<\/body>\n<\/html>\n\z/s' \
		    "$out" >"$tmp/got"
		cmp -s "$tmp/want" "$tmp/got" ||
			bad="body: expected $(od -An -c "$tmp/want" | tr -s ' \n' ' ')
       got      $(od -An -c "$tmp/got" | tr -s ' \n' ' ')"
	fi
	if [ -z "$bad" ] && [ -n "${f[title]+x}" ]; then
		unescape "<title>${f[title]}</title>" >"$tmp/want"
		grep -qF -f "$tmp/want" "$out" || bad="title: got $(grep -a '<title>' "$out")"
	fi
	for h in "${heads[@]}"; do
		[ -z "$bad" ] || break
		unescape "$h" >"$tmp/want"
		sed -n '1,/<\/head>/p' "$out" | grep -qF -f "$tmp/want" ||
			bad="head lacks: $h"
	done
	if [ -n "$bad" ]; then
		echo "FAIL ${cases##*/}:$start $title"
		echo "     $bad"
		fail=$((fail + 1))
	else
		pass=$((pass + 1))
	fi
}

while IFS= read -r l || [ -n "$l" ]; do
	line=$((line + 1))
	case $l in
	'#'* | '') continue ;;
	'=== '*)
		runcase
		title=${l#=== } start=$line heads=()
		f=()
		;;
	head:*) v=${l#head:}; heads+=("${v# }") ;;
	*:*) v=${l#*:}; f[${l%%:*}]=${v# } ;;
	esac
done <"$cases"
runcase
echo "${cases##*/}: $pass passed, $fail failed"
[ $fail -eq 0 ] && [ $pass -gt 0 ]
