#!/usr/bin/env bash
# codes2ansi on the codes KROMAT writes in each dialect, and on text that
# only looks like a code.
#
#   codes2ansi.sh CODES2ANSI
set -u
tool=$1
pass=0 fail=0

# check NAME DIALECT INPUT EXPECTED (both printf formats)
check() {
	local got want
	# shellcheck disable=SC2059
	got=$(printf "$3" | "$tool" "$2" | od -An -c)
	# shellcheck disable=SC2059
	want=$(printf "$4" | od -An -c)
	if [ "$got" = "$want" ]; then
		pass=$((pass + 1))
	else
		fail=$((fail + 1))
		echo "FAIL $1: codes2ansi $2 of '$3'"
		echo "  expected: $want"
		echo "  got:      $got"
	fi
}

check pcb_attr pcboard '@X1FA@X0eB@x07' '\e[0;1;37;44mA\e[0;1;33;40mB@x07'
check pcb_blink pcboard '@X9ca\r\n' '\e[0;1;5;31;44ma\r\n'
check pcb_clear pcboard '@CLS@x\fy' '\e[2J\e[Hx\e[2J\e[Hy'
check pcb_text pcboard 'a@b.c @XZ1' 'a@b.c @XZ1'
check wcat_attr wildcat '@1F@A@CLS@' '\e[0;1;37;44mA\e[2J\e[H'
check wcat_text wildcat 'me@1F.org' 'me@1F.org'
check ra_attr remoteaccess '\x0b[1fA\x0bB' '\e[0;1;37;44mA\x0bB'
check ren_fg_bg renegade '|14A|17B|03C' '\e[0;1;33;40mA\e[0;1;33;44mB\e[0;36;44mC'
check ren_blink renegade '|25x|32|7' '\e[0;5;37;44mx|32|7'
check avt_attr avatar '\x16\x01\x1fA\x16\x02B' '\e[0;1;37;44mA\e[0;1;5;37;44mB'
check avt_attr_masks_blink avatar '\x16\x02\x16\x01\x9fA' '\e[0;5;37;40m\e[0;1;37;44mA'
check avt_moves avatar '\x16\x03\x16\x04\x16\x05\x16\x06\x16\x07' '\e[A\e[B\e[D\e[C\e[K'
check avt_goto avatar '\x16\x08\x05\x0ax' '\e[5;10Hx'
check avt_repeat avatar '\x19 \x05|\x19\xdb\x03' '     |\333\333\333'
check avt_clear avatar 'a\fb' 'a\e[0;36;40m\e[2J\e[Hb'
check avt_lone avatar 'a\x16zb' 'a\x16zb'

echo "codes2ansi: $pass passed, $fail failed"
[ $fail -eq 0 ]
