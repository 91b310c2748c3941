/*
 * options.h: the program's option loop as a function, for kromat and for
 * kromat-tree, which gives its files kromat's options: the arguments read
 * into the library's options, or what stopped them.
 */
#ifndef KROMAT_OPTIONS_H
#define KROMAT_OPTIONS_H

#include <stdio.h>

#include "kromat.h"

enum { OPTOK, OPTBAD, OPTUSAGE, OPTHELP, OPTVERSION };
struct optionerror {
	const char *fmt;      /* an error's message, a format for the program's */
	const char *what;     /* name and this; no line end */
	const char *overlay;  /* the -T file's name, or null */
};
int parseoptions(int n, char **args, struct kromat_options *o,
    struct optionerror *e);
void writeusage(FILE *f, const char *name);

/* src/cli/sauceread.cpp: a regular file's record, before its first byte */
void saucestart(kromat *k, int fd);

#endif
