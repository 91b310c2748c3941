/*
 * summary.cpp: what kromat-tree says.  The progress line on a terminal,
 * and the summary at the end: each file or folder that failed with its
 * message and each file left alone with the reason, then the counts.
 * Names are shown escaped, so that a name with a newline stays on its line
 * and no name can drive the terminal.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "tree.h"

long converted, skipped, leftalone, failed, done, total;
int showprogress;
char current[PATHLEN];

static FILE *failures;           /* the summary's lines before the counts */
static struct timespec started, shownat;

static double since(const struct timespec *t)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (double)(now.tv_sec - t->tv_sec) +
	    (double)(now.tv_nsec - t->tv_nsec) / 1e9;
}

/*
 * Length of the well-formed UTF-8 character at s, or 0.  The C1 controls
 * (U+0080 to U+009F) count as ill-formed: some terminals obey them.
 */
static int utf8len(const unsigned char *s)
{
	int n, lo = 0x80, hi = 0xbf;

	if (s[0] >= 0xc2 && s[0] <= 0xdf)
		n = 2;
	else if (s[0] >= 0xe0 && s[0] <= 0xef)
		n = 3;
	else if (s[0] >= 0xf0 && s[0] <= 0xf4)
		n = 4;
	else
		return 0;
	if (s[0] == 0xc2)
		lo = 0xa0;
	else if (s[0] == 0xe0)
		lo = 0xa0;
	else if (s[0] == 0xed)
		hi = 0x9f;
	else if (s[0] == 0xf0)
		lo = 0x90;
	else if (s[0] == 0xf4)
		hi = 0x8f;
	if (s[1] < lo || s[1] > hi)
		return 0;
	for (int i = 2; i < n; i++)
		if (s[i] < 0x80 || s[i] > 0xbf)
			return 0;
	return n;
}

/*
 * A name as it can be shown on a terminal or in a log: control bytes,
 * backslashes and bytes that are no UTF-8 written as escapes.  Returns the
 * length written into buf, at most room - 1.
 */
static size_t shown(char *buf, size_t room, const char *name)
{
	const unsigned char *s = (const unsigned char *)name;
	size_t n = 0;

	while (*s && n + 5 < room) {
		int len = *s >= 0x80 ? utf8len(s) : 1;
		if (*s == '\\') {
			buf[n++] = '\\';
			buf[n++] = '\\';
		} else if (*s == '\n') {
			buf[n++] = '\\';
			buf[n++] = 'n';
		} else if (*s == '\t') {
			buf[n++] = '\\';
			buf[n++] = 't';
		} else if (*s < 0x20 || *s == 0x7f || len == 0) {
			n += (size_t)snprintf(buf + n, room - n, "\\x%02x", *s);
			len = 1;
		} else {
			memcpy(buf + n, s, (size_t)len);
			n += (size_t)len;
		}
		s += len;
	}
	buf[n] = 0;
	return n;
}

/* Before the walk: where the failures are kept, and the clock. */
void summarystart(void)
{
	failures = tmpfile();
	if (!failures)
		die("cannot make a scratch file: %s", strerror(errno));
	fcntl(fileno(failures), F_SETFD, FD_CLOEXEC);
	clock_gettime(CLOCK_MONOTONIC, &started);
	showprogress = isatty(2);
}

/* One line of the summary, for a file or folder that failed. */
void note(const char *what, const char *msg)
{
	static char name[PATHLEN * 4];

	shown(name, sizeof name, what);
	fprintf(failures, "%s: %s: %s\n", progname, name, msg);
	failed++;
}

/* The file what cannot be converted: why, with err's reason when not 0. */
void failfile(const char *what, const char *why, int err)
{
	char msg[1024];

	if (err)
		snprintf(msg, sizeof msg, "%s: %s", why, strerror(err));
	else
		snprintf(msg, sizeof msg, "%s", why);
	done++;
	note(what, msg);
}

/* A file whose name would be converted, left alone: why. */
void leave(const char *what, const char *why)
{
	static char name[PATHLEN * 4];

	shown(name, sizeof name, what);
	fprintf(failures, "%s: %s: left alone: %s\n", progname, name, why);
	leftalone++;
	done++;
}

/* The progress line: files done of all, the rate, the current file. */
void progress(int last)
{
	static char line[PATHLEN];
	struct winsize ws;
	int width = 80;

	if (!showprogress || (!last && since(&shownat) < 0.1))
		return;
	clock_gettime(CLOCK_MONOTONIC, &shownat);
	if (last) {
		fputs("\r\x1b[K", stderr);
		return;
	}
	if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 40)
		width = ws.ws_col;
	double t = since(&started);
	int n = snprintf(line, sizeof line, "\r%ld/%ld files, %.0f/s, ", done,
	    total, t > 0 ? (double)done / t : 0.0);
	size_t room = n + 8 < width ? (size_t)(width - n) : 0;
	static char name[PATHLEN * 4];
	size_t len = shown(name, sizeof name, current);
	/* the end of a long name says more than its start */
	const char *tail = name;
	if (room == 0) {
		tail = "";
	} else if (len >= room) {
		tail = name + len - (room - 4);
		while ((*tail & 0xc0) == 0x80)
			tail++;
		n += snprintf(line + n, sizeof line - (size_t)n, "...");
	}
	snprintf(line + n, sizeof line - (size_t)n, "%s\x1b[K", tail);
	fputs(line, stderr);
}

/*
 * The summary: each failure and each file left alone, then the counts.
 * With kromat's -f among the options, files skipped may have been meant to
 * be replaced: a line says how.
 */
void summary(int kromatf)
{
	char buf[8192];
	size_t n;

	progress(1);
	rewind(failures);
	while ((n = fread(buf, 1, sizeof buf, failures)) > 0)
		fwrite(buf, 1, n, stderr);
	if (kromatf && skipped)
		fprintf(stderr, "%s: -f after DST is kromat's (no form feeds); "
		    "--force before SRC replaces the files that stand in DST\n",
		    progname);
	fprintf(stderr, "%s: %ld converted, %ld skipped (already in DST), "
	    "%ld left alone, %ld failed%s\n", progname, converted, skipped,
	    leftalone, failed, stop ? ", interrupted" : "");
}
