/*
 * options.cpp: the program's option loop, where a command line that
 * stops it ends the run: the usage text, or the answer to --help and
 * --version.
 */
#include <stdio.h>

#include "cli.h"

void usage(const char *name)
{
	banner();
	writeusage(stderr, name);
	quit(1);
}

/*
 * --help and --version answer on standard output with status 0, as users of
 * every GNU tool expect; nothing is converted.  An answer that could not be
 * written is a failure like any other output.
 */
[[noreturn]] static void answer(int help)
{
	if (help)
		writeusage(stdout, progname);
	else
		printf("%s\n", versionline);
	if (fflush(stdout) != 0 || ferror(stdout))
		answerfailed = 1;
	quit(0);
}

/*
 * The program's arguments from argv[1] on but the file names the entry
 * took, argv[in] and argv[out] (0 for none); what stops them ends it.
 */
void options(int argc, char **argv, int in, int out, struct kromat_options *o)
{
	struct optionerror e;
	int r = OPTOK;

	for (int i = 1; i < argc && r == OPTOK; i++)
		if (i != in && i != out)
			r = parseoptions(1, argv + i, o, &e);
	switch (r) {
	case OPTBAD:
		banner();
		fprintf(stderr, e.fmt, progname, e.what);
		fputc('\n', stderr);
		usage(progname);
	case OPTUSAGE:
		usage(progname);
	case OPTHELP:
		answer(1);
	case OPTVERSION:
		answer(0);
	}
}
