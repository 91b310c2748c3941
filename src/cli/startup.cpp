/*
 * startup.cpp: the program name, banner and files, the conversion through
 * the library, and the way out.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

const char *progname = "kromat";
const char versionline[] = "KROMAT 1.4: Text format conversion program.";
int answerfailed;
static const char *inname;  /* the input file's name as given, or null */
static int infd = 0, outfd = 1;
static int convfailed;      /* what kromat_run returned */

/*
 * A named output is opened before the options are read, so that a file that
 * cannot be opened is reported where it always was, but it is emptied only
 * once the whole command line is accepted: a mistyped option never costs the
 * file that happens to stand second on it.
 */
static const char *outname;  /* the output file's name, while pending */
static int outpending;       /* opened but not yet emptied */
static int outcreated;       /* this run created it */
static int outregular;       /* a regular file, which emptying destroys */

/* Long enough for any file name; a longer invocation path is cut short. */
static char namebuf[4096];

/* The last part of the invocation path, cut before its last '.'. */
static void setprogname(const char *path)
{
	if (path == nullptr) {
		progname = "kromat";
		return;
	}
	const char *base = strrchr(path, '/');
	base = base ? base + 1 : path;
	size_t n = strlen(base);
	const char *dot = strrchr(base, '.');
	if (dot)
		n = (size_t)(dot - base);
	if (n >= sizeof namebuf)
		n = sizeof namebuf - 1;
	memcpy(namebuf, base, n);
	namebuf[n] = 0;
	progname = namebuf;
}

/*
 * The banner comes before every message and before any conversion, but
 * not before the answer to --help or --version, which is all they write.
 */
static int bannered;

void banner(void)
{
	if (bannered)
		return;
	bannered = 1;
	fprintf(stderr, "%s\n"
	    "Free software, without any warranty.\n"
	    "Run %s -? for help.\n", versionline, progname);
}

/*
 * A run that ends before its command line was accepted leaves no file it
 * created.  The name is resolved and checked to be still the file we opened,
 * so that nothing put there since is removed; through a dangling symbolic
 * link it is the link's target that was created.
 */
static void dropoutput(void)
{
	char real[PATH_MAX];
	struct stat ours, named;

	if (!outpending || !outcreated)
		return;
	outpending = 0;
	if (fstat(outfd, &ours) == 0 && realpath(outname, real) &&
	    stat(real, &named) == 0 && named.st_dev == ours.st_dev &&
	    named.st_ino == ours.st_ino)
		unlink(real);
}

/* Report a failure on standard error and end with status 1. */
void fail(const char *fmt, ...)
{
	va_list ap;

	banner();
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	quit(1);
}

/*
 * Every end of the process passes here.  Output that could not be written
 * turns a successful run into a failure, so a full disk is never silent.
 */
void quit(int status)
{
	int failed = 0;

	dropoutput();
	if (status == 0 && (convfailed & KROMAT_EREAD)) {
		banner();
		fprintf(stderr, "%s: error reading input\n", progname);
		failed = 1;
	}
	if (status == 0 && ((convfailed & KROMAT_EWRITE) || answerfailed)) {
		banner();
		fprintf(stderr, "%s: error writing output\n", progname);
		failed = 1;
	}
	if (failed)
		status = 1;
	exit(status);
}

/*
 * Open the output without emptying it, so that an output naming the input
 * file (by any path or hard link) is refused before it is destroyed, and so
 * that a refused command line leaves it as it was.  Only a regular file can
 * be destroyed so; a terminal may well be both.
 */
static int openoutput(const char *name, int in)
{
	struct stat is, os;
	int fd = open(name, O_WRONLY);

	if (fd < 0 && errno == ENOENT) {
		fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
		outcreated = fd >= 0;
		/* a name that exists now but did not just now: a dangling link */
		if (fd < 0 && errno == EEXIST) {
			fd = open(name, O_WRONLY | O_CREAT, 0666);
			outcreated = fd >= 0 && lstat(name, &os) == 0 &&
			    S_ISLNK(os.st_mode);
		}
	}
	if (fd < 0)
		return -1;
	if (fstat(fd, &os) == 0 && fstat(in, &is) == 0 &&
	    S_ISREG(os.st_mode) && os.st_dev == is.st_dev && os.st_ino == is.st_ino)
		fail("%s: input and output are the same file %s", progname,
		    name);
	outregular = S_ISREG(os.st_mode);
	outname = name;
	outpending = 1;
	return fd;
}

/* The command line is accepted: now the output may be emptied. */
static void takeoutput(void)
{
	if (!outpending)
		return;
	if (outregular && ftruncate(outfd, 0) != 0)
		fail("%s: Cannot open output file %s.", progname, outname);
	outpending = 0;
}

/* The library's output, written to outfd whole. */
static int writeout(void *, const void *p, size_t n)
{
	const char *s = (const char *)p;

	while (n > 0) {
		ssize_t w = write(outfd, s, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return -1;
		s += w;
		n -= (size_t)w;
	}
	return 0;
}

/* The library's input, read from infd straight into its block. */
static long readin(void *, void *p, size_t n)
{
	ssize_t r;

	do
		r = read(infd, p, n);
	while (r < 0 && errno == EINTR);
	return (long)r;
}

/*
 * The whole run: command line, files, the conversion.  The arguments that
 * do not begin with '-' are the file names, wherever they stand: the
 * input, then the output; the option loop refuses any further one.
 */
int kromatmain(int argc, char **argv)
{
	struct kromat_options o;
	int in = 0, out = 0;

	kromat_defaults(&o);
	setprogname(argc > 0 ? argv[0] : nullptr);
	for (int i = 1; i < argc && !out; i++)
		if (argv[i][0] != '-') {
			if (!in)
				in = i;
			else
				out = i;
		}
	if (in) {
		infd = open(argv[in], O_RDONLY);
		if (infd < 0)
			fail("%s: Cannot open input file %s.", progname, argv[in]);
		inname = argv[in];
	}
	if (out) {
		outfd = openoutput(argv[out], infd);
		if (outfd < 0)
			fail("%s: Cannot open output file %s.", progname, argv[out]);
	}
	options(argc, argv, in, out, &o);
	banner();
	o.name = inname;
	kromat *k = kromat_new(&o, writeout, nullptr, nullptr);
	if (!k)
		fail("%s: insufficient memory for operation", progname);
	takeoutput();
	saucestart(k, infd);
	convfailed = kromat_run(k, readin, nullptr);
	kromat_free(k);
	quit(0);
}
