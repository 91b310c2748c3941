#!/usr/bin/env bash
# The program stands on the library's public face alone: the files of
# src/cli/ include no header of the core but include/kromat.h, and the
# program's objects take from the core library no symbol but the kromat_
# functions that header declares.
#
#   boundary.sh CLIDIR CLILIB CORELIB
set -u
dir=$1 cli=$2 core=$3
command -v nm >/dev/null || { echo "skipped: no nm"; exit 77; }
status=0
if [ -d "$dir" ]; then
	inc=$(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir"/*.cpp "$dir"/*.h 2>/dev/null |
	    grep -vE '#[[:space:]]*include[[:space:]]*"(kromat|cli|options)\.h"')
	if [ -n "$inc" ]; then
		echo "boundary: src/cli includes what is not the public header:"
		echo "$inc" | sed 's/^/  /'
		status=1
	fi
fi
defined=$(nm --defined-only -g "$core" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u)
wanted=$(nm -u "$cli" 2>/dev/null | awk '{ print $NF }' | sort -u)
inner=$(comm -12 <(echo "$defined") <(echo "$wanted") | grep -v '^kromat_')
if [ -n "$inner" ]; then
	echo "boundary: ${cli##*/} takes from ${core##*/} what is no public function:"
	echo "$inner" | c++filt | sed 's/^/  /'
	status=1
fi
[ $status = 0 ] && echo "boundary: ${cli##*/} uses only the public face of ${core##*/}" \
    "($(comm -12 <(echo "$defined") <(echo "$wanted") | wc -l) functions)"
exit $status
