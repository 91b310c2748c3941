/*
 * cli.h: the kromat program, on the library's public face alone: its
 * command line, banner and messages, its files, and its exit statuses.
 */
#ifndef KROMAT_CLI_H
#define KROMAT_CLI_H

#include "kromat.h"

/* src/cli/startup.cpp */
extern const char *progname;     /* invocation name, first in every message */
void banner(void);
extern const char versionline[]; /* the banner's first line, for --version */
extern int answerfailed;         /* --help or --version could not be written */
int kromatmain(int argc, char **argv);
[[noreturn]] void quit(int status);
[[noreturn]] void fail(const char *fmt, ...);

/* src/cli/options.cpp */
enum { OPTOK, OPTBAD, OPTUSAGE, OPTHELP, OPTVERSION };
struct optionerror {
	const char *fmt;      /* an error's message, a format for the program's */
	const char *what;     /* name and this; no line end */
	const char *overlay;  /* the -T file's name, or null */
};
int parseoptions(int n, char **args, struct kromat_options *o,
    struct optionerror *e);
void options(int argc, char **argv, int in, int out, struct kromat_options *o);
[[noreturn]] void usage(const char *name);

#endif
