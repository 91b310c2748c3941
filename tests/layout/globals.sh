#!/usr/bin/env bash
# The conversion core keeps all its state in the context: a library of it
# holds no mutable global, no symbol in a writable data section (.data and
# .bss, thread-local or not; .data.rel.ro is read-only once loaded) and no
# common symbol, but those ALLOW lists, one a line.  The list may only
# shrink, and is empty: a new global fails here.
#
#   globals.sh LIBRARY ALLOW
set -u
lib=$1 allow=$2
command -v nm >/dev/null || { echo "skipped: no nm"; exit 77; }
[ -f "$lib" ] || { echo "globals: no $lib"; exit 2; }
found=$(nm -f sysv --defined-only "$lib" 2>/dev/null | awk -F'|' '
	NF >= 7 {
		name = $1; class = $3; sect = $7
		gsub(/ /, "", name); gsub(/ /, "", class); gsub(/ /, "", sect)
		if (name ~ /^DW\.ref\./)
			next  # the compiler-made pointer to the exception routine
		if (class == "C" || sect ~ /^\.(bss|tbss|tdata)/ ||
		    (sect ~ /^\.data/ && sect !~ /^\.data\.rel\.ro/))
			print name
	}' | sort -u)
bad=$(comm -23 <(echo "$found" | sed '/^$/d') <(sed '/^#/d; /^$/d' "$allow" | sort -u))
if [ -n "$bad" ]; then
	echo "globals: mutable globals in ${lib##*/} outside ${allow##*/}:"
	echo "$bad" | c++filt | sed 's/^/  /'
	exit 1
fi
echo "globals: ${lib##*/} holds no mutable global outside ${allow##*/}" \
    "($(sed '/^#/d; /^$/d' "$allow" | wc -l) allowed)"
