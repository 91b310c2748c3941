/*
 * htmlcheck.cpp: htmlcheck.h on a file, for the scripts.
 *
 *	htmlcheck [FILE]	status 0 when the page (standard input without
 *				FILE) is well-formed, else 1 and what is wrong
 */
#include <stdio.h>
#include <stdlib.h>

#include "htmlcheck.h"

int main(int argc, char **argv)
{
	FILE *f = argc > 1 ? fopen(argv[1], "rb") : stdin;
	size_t len = 0, room = 1 << 16;
	unsigned char *page = (unsigned char *)malloc(room);

	if (!f || !page) {
		fprintf(stderr, "htmlcheck: cannot read %s\n",
		    argc > 1 ? argv[1] : "standard input");
		return 2;
	}
	for (size_t n; (n = fread(page + len, 1, room - len, f)) > 0;) {
		len += n;
		if (len == room && !(page = (unsigned char *)realloc(page,
		    room *= 2)))
			return 2;
	}
	size_t at;
	const char *why = htmlpage(page, len, &at);
	if (why) {
		printf("htmlcheck: %s at byte %zu\n", why, at);
		return 1;
	}
	return 0;
}
