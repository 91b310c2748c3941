#!/usr/bin/env bash
# vtscreen on small inputs: what it hands the terminal and what it prints.
#
#   vtscreen.sh VTSCREEN
#
# Each case gives the player's options, the input (a printf format) and the
# lines it must print, shortened so that a case fits on a line: trailing
# blanks of the characters, trailing '.' of the foregrounds and trailing 0
# of the backgrounds are dropped, and the fields are joined by '|'.
set -u
vt=$1
pass=0 fail=0

shorten() {
	perl -ne 'chomp; my @f = split /\t/, $_, -1;
		$f[0] =~ s/ +$//; $f[1] =~ s/\.+$// if @f > 1; $f[2] =~ s/0+$// if @f > 2;
		print join("|", @f), "\n"'
}

# check NAME OPTIONS INPUT EXPECTED-LINE...
check() {
	local name=$1 opts=$2 input=$3 got want
	shift 3
	# shellcheck disable=SC2059,SC2086
	got=$(printf "$input" | "$vt" $opts | shorten)
	want=$(printf '%s\n' "$@")
	if [ "$got" = "$want" ]; then
		pass=$((pass + 1))
	else
		fail=$((fail + 1))
		echo "FAIL $name: vtscreen $opts"
		echo "  input:    $input"
		echo "  expected: $(printf '%s' "$want" | sed 's/^/  /; 1s/^  //')"
		echo "  got:      $(printf '%s' "$got" | sed 's/^/  /; 1s/^  //')"
	fi
}

x80=$(printf 'x%.0s' {1..80})
blue80=$(printf '1%.0s' {1..80})

# Bytes placed as characters reach the terminal as their PC-8 glyphs.
check glyphs "" '\x01\x7f\x80\xdb\x07\x0b\x0e\x1f' '☺⌂Ç█•♂♫▼|77777777|'
check pc8_back "-8" '\x01\x7f\x80\xdbA' $'\x01\x7f\x80\xdbA|77777|'
check utf8_text "-u" '█\xe2\x86\x90\x01\e[1m═' '█←☺═|777f|'
check controls_act "" 'ab\bc\td\r\ne' 'ac      d|77......7|' 'e|7|'

# Colours as IBM numbers: bold is the bright foreground; a blank shows no
# foreground; blink is bit 7 of the background, on a blank only in iCE.
check sgr "" 'A\e[1;31mB\e[44mC \e[0mD' 'ABC D|7cc.7|0011'
check blink "" '\e[5;44mX \e[0m' 'X|7|91'
check blink_ice "-i" '\e[5;44mX \e[0m' 'X|7|99'
# libvterm passes the iCE marks of KROMAT's ANSI output by
check ice_marks "" '\e[?33h\e[5;44mX \e[0m\e[?33l' 'X|7|91'
check bright_codes "" '\e[91mA\e[102mB\e[39;49mC' 'ABC|cc7|0a'
check reverse "" '\e[34;47mA\e[7mB ' 'AB|17|711'
# 256 colours: 0-15 one to one, the cube and the greys to the nearest.
check colour256 "" '\e[38;5;1mA\e[38;5;9mB\e[38;5;196mC\e[38;5;231mD\e[48;5;17mE\e[38;5;244mF' \
	'ABCDEF|4c4ff7|000011'
check colour24 "" '\e[38;2;255;255;85mA\e[48;2;170;85;0mB\e[1;38;2;0;0;170mC' 'ABC|ee9|066'
check exact "-x" '\e[38;5;196mR\e[48;2;0;0;170mB \e[1;5mK' \
	'RB K|44.c|0119|196/d 196/#0000aa ./#0000aa 196/#0000aabk ./d*76'

# Rows that scroll off, then the last screen down to its last row that
# shows anything; a row scrolled in takes the background then in force.
check scroll "-l2" 'a\r\nb\r\nc' 'a|7|' 'b|7|' 'c|7|'
check trailing_rows "-l3" 'a\r\n\r\n' 'a|7|'
check scrolled_in_blue "-l2" 'a\r\nb\e[44m\r\n' 'a|7|' 'b|7|' "||$blue80"
check text_only "-l3 -t" 'A\r\n\e[44m\e[K\r\n' 'A'

# The deferred wrap: after 80 characters the cursor waits in column 79.
check full_row_crlf "" "$x80"'\r\ny' "$x80|$(printf '7%.0s' {1..80})|" 'y|7|'
check full_row_move "" "$x80"'\e[5Cy' "${x80%x}y|$(printf '7%.0s' {1..80})|"

# Clears: ESC[2J paints the current background; -d also homes the cursor.
check clear_shown "-c" 'a\e[2Jb' 'a|7|' '=== clear' ' b|.7|'
check clear_home "-c -d" 'a\e[2Jb' 'a|7|' '=== clear' 'b|7|'
check clear_02 "-c -d" 'a\e[02Jb' 'a|7|' '=== clear' 'b|7|'
check clear_below "-c -d" 'a\e[Jb' 'ab|77|'
check clear_colour "-l2 -d" '\e[44m\e[2J' "||$blue80" "||$blue80"
check ff_clear "-c" 'a\fb' 'a|7|' '=== clear' 'b|7|'
check ff_glyph "-f glyph" 'a\fb' 'a♀b|777|'
check ff_lf "-f lf" 'a\fb' 'a|7|' ' b|.7|'
check ctrlz_stop "" 'a\x1ab' 'a|7|'
check ctrlz_drop "-z drop" 'a\x1ab' 'ab|77|'
check ctrlz_glyph "-z glyph" 'a\x1ab' 'a→b|777|'
check lf_alone "" 'a\nb' 'a|7|' ' b|.7|'
check lf_as_crlf "-n" 'a\nb' 'a|7|' 'b|7|'

# A byte that cannot go on with a sequence ends it and is placed.
check cut_csi "" 'A\e[1\xdbB' 'A█B|777|'
check cut_esc "" 'A\e\x01B' 'A☺B|777|'
check esc_final "" 'A\e7B\e8C' 'AC|77|'
# No control string: a DOS screen has none, and the terminal would eat
# the text after one.  Requests for an answer change nothing.
check no_osc "" 'a\e]0;t\ab' 'a]0;t•b|7777777|'
check answers "" 'a\e[c\e[6nb' 'ab|77|'

# -r: a terminal's own stream goes as it is, strings and controls acting;
# only the byte of a character from 0x80 on is a PC-8 glyph, and -c still
# prints the screen at each ESC[2J.
check raw_osc "-r" 'a\e]0;t\ab\x07c' 'abc|777|'
check raw_dcs "-r" 'a\eP1q#0\e\\b' 'ab|77|'
check raw_pc8 "-r" '\xdb\e[1m\xdb' '██|7f|'
check raw_clear "-r -c" 'a\e[2Jb' 'a|7|' '=== clear' ' b|.7|'

# Glyphs across the player's 64 KiB blocks arrive whole (libvterm would
# show U+FFFD for a cut one).
n=$(head -c 70000 /dev/zero | tr '\0' '\333' | "$vt" | grep -c -v $'\xef\xbf\xbd')
if [ "$n" = 875 ] && [ "$(head -c 70000 /dev/zero | tr '\0' '\333' | "$vt" | grep -c $'\xef\xbf\xbd')" = 0 ]; then
	pass=$((pass + 1))
else
	fail=$((fail + 1))
	echo "FAIL long_input: 875 rows of full blocks expected, $n without U+FFFD"
fi

echo "vtscreen: $pass passed, $fail failed"
[ $fail -eq 0 ]
