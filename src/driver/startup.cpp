/*
 * startup.cpp: the program name, banner, files and buffers, and the way out.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kromat.h"

const char *progname = "kromat";
const char versionline[] = "KROMAT 1.4: Text format conversion program.";
const char *inname;
int bbsout;
void (*onquit)(int status);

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
	flushout();
	if (status == 0 && readerr) {
		banner();
		fprintf(stderr, "%s: error reading input\n", progname);
		failed = 1;
	}
	if (status == 0 && writeerr) {
		banner();
		fprintf(stderr, "%s: error writing output\n", progname);
		failed = 1;
	}
	if (failed)
		status = 1;
	if (onquit)
		onquit(status);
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

/*
 * Everything before the first input byte is read.  The arguments that do
 * not begin with '-' are the file names, wherever they stand: the input,
 * then the output; the option loop refuses any further one.
 */
void startup(int argc, char **argv)
{
	int in = 0, out = 0;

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
	options(argc, argv, in, out);
	banner();
	bbsout = racode || rencode || wcatcode || pcbcode;
	startinput();

	/* the row writers may read 16 bytes past the last row */
	size_t room = (size_t)(MAXLINE + SCROLLROOM) * COLS + 16;
	screen = screenbase = (unsigned char *)calloc(room, 1);
	scratr = scratrbase = (unsigned char *)calloc(room, 1);
	linatr = (unsigned char *)calloc((size_t)MAXLINE, 1);
	if (!screen || !scratr || !linatr)
		fail("%s: insufficient memory for operation", progname);
	takeoutput();
	initdisplay();
	if (html)
		htmlhead(inname);
}

/* Every global back to its value before the command line is read. */
void resetstate(void)
{
	free(screenbase);
	free(scratrbase);
	free(linatr);
	screen = scratr = linatr = screenbase = scratrbase = nullptr;
	if (textf)
		fclose(textf);
	textf = nullptr;
	if (infd > 2)
		close(infd);
	if (outfd > 2)
		close(outfd);
	outname = nullptr;
	outpending = outcreated = outregular = 0;
	infd = 0;
	outfd = 1;
	inpos = inend = nullptr;
	outpos = outbuf;
	readerr = writeerr = 0;
	outflushed = 0;
	rowsout = 0;
	nstuff = 0;
	ch = 0;
	progname = "kromat";
	bannered = 0;
	inname = nullptr;
	bbsout = 0;
	MAXLINE = 24;
	pflag = tabs = deferwrap = rowsgiven = 0;
	woflag = -1;
	newline = LFAUTO;
	keepsauce = 1;
	wflag = notran = ffeed = mono = 1;
	seticemode(0);
	sauceclear();
	utf8in = utf8out = 0;
	avatarin = racodein = renegadein = wcatin = pcbin = 0;
	ansi = avatar = racode = rencode = wcatcode = pcbcode = html = 0;
	curx = cury = 0;
	attrib = clsattrib = outattrib = 7;
	outknown = 1;
	resetansi();
}

int kromatmain(int argc, char **argv)
{
	resetstate();
	startup(argc, argv);
	dispatch();
}
