/*
 * cli.h: the kromat program, on the library's public face alone: its
 * command line, banner and messages, its files, and its exit statuses.
 */
#ifndef KROMAT_CLI_H
#define KROMAT_CLI_H

#include "kromat.h"
#include "options.h"

/* src/cli/startup.cpp */
extern const char *progname;     /* invocation name, first in every message */
void banner(void);
extern const char versionline[]; /* the banner's first line, for --version */
extern int answerfailed;         /* --help or --version could not be written */
int kromatmain(int argc, char **argv);
[[noreturn]] void quit(int status);
[[noreturn]] void fail(const char *fmt, ...);

/* src/cli/options.cpp (and options.h, which kromat-tree shares) */
void options(int argc, char **argv, int in, int out, struct kromat_options *o);
[[noreturn]] void usage(const char *name);

#endif
