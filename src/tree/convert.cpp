/*
 * convert.cpp: one file converted through the library, on a thread of a
 * pool of jobs, each file on a context of its own: a failure is that
 * file's alone, and the contexts share nothing.  The walk hands a worker
 * the file it has opened and checked and the scratch file; the worker
 * reads the one straight into the context's block and writes the other,
 * and says through a pipe that it is done, which the run waits for with
 * the signals it stops on.  The kromat options are read once, by the
 * program's own option loop, and an overlay is opened for each file.  The
 * record at the file's end is read first, as kromat does for a regular
 * file, and an HTML page is titled after the file.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kromat.h"
#include "../cli/options.h"
#include "tree.h"

static struct kromat_options kopts;  /* the kromat options, read */
static const char *overlayname;      /* -T's file, opened for each file */
static int workpipe[2];              /* slot numbers, to the workers */
static int donepipe[2];              /* slot numbers, from the workers */
static pthread_t *workers;
static int nworkers;
static int halt;                     /* the run stops: the workers' reads end */

/* The output, to the scratch file, whole. */
static int writeout(void *cookie, const void *p, size_t n)
{
	struct job *j = (struct job *)cookie;
	const char *s = (const char *)p;

	while (n > 0) {
		ssize_t w = write(j->outfd, s, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return -1;
		s += w;
		n -= (size_t)w;
	}
	return 0;
}

/* The input, straight into the context's block; a stop ends it early. */
static long readin(void *cookie, void *p, size_t n)
{
	struct job *j = (struct job *)cookie;
	ssize_t r;

	if (__atomic_load_n(&halt, __ATOMIC_RELAXED))
		return -1;
	do
		r = read(j->infd, p, n);
	while (r < 0 && errno == EINTR);
	return (long)r;
}

static char *overlayline(char *line, int size, void *cookie)
{
	return fgets(line, size, (FILE *)cookie);
}

/* The conversion of slot j's file; what failed, as kromat says it, or "". */
static void convert(struct job *j)
{
	struct kromat_options o = kopts;
	FILE *ov = nullptr;

	j->err[0] = 0;
	o.name = j->name;
	if (overlayname) {
		ov = fopen(overlayname, "r");
		if (!ov) {
			snprintf(j->err, sizeof j->err,
			    "kromat: Can't open text overlay file %s", overlayname);
			return;
		}
		/* a buffer of the slot's, not one the C library allocates */
		setvbuf(ov, j->ovbuf, _IOFBF, sizeof j->ovbuf);
		o.overlay = overlayline;
		o.overlaycookie = ov;
	}
	kromat *k = kromat_new(&o, writeout, j, nullptr);
	if (!k) {
		snprintf(j->err, sizeof j->err,
		    "kromat: insufficient memory for operation");
	} else {
		saucestart(k, j->infd);
		int r = kromat_run(k, readin, j);
		kromat_free(k);
		snprintf(j->err, sizeof j->err, "%s%s%s",
		    r & KROMAT_EREAD ? "kromat: error reading input" : "",
		    (r & KROMAT_EREAD) && (r & KROMAT_EWRITE) ? "; " : "",
		    r & KROMAT_EWRITE ? "kromat: error writing output" : "");
	}
	if (ov)
		fclose(ov);
}

/* A worker: each slot number it is handed, converted and handed back. */
static void *worker(void *)
{
	int i;

	while (read(workpipe[0], &i, sizeof i) == (ssize_t)sizeof i && i >= 0) {
		convert(&slots[i]);
		close(slots[i].infd);
		slots[i].infd = -1;
		while (write(donepipe[1], &i, sizeof i) < 0 && errno == EINTR)
			;
	}
	return nullptr;
}

/*
 * Start converting the file open in in, named base, into j's scratch
 * file: 0, or an errno.  in stays the caller's.
 */
int convstart(struct job *j, int in, const char *base)
{
	int i = (int)(j - slots);

	if ((size_t)snprintf(j->name, sizeof j->name, "%s", base) >=
	    sizeof j->name)
		return ENAMETOOLONG;
	j->infd = fcntl(in, F_DUPFD_CLOEXEC, 0);
	if (j->infd < 0)
		return errno;
	if (write(workpipe[1], &i, sizeof i) != (ssize_t)sizeof i) {
		int e = errno;
		close(j->infd);
		j->infd = -1;
		return e;
	}
	return 0;
}

/* The conversions that are done, put in place. */
static void reap(void)
{
	int done[64];
	ssize_t n = read(donepipe[0], done, sizeof done);

	for (ssize_t k = 0; k < n / (ssize_t)sizeof done[0]; k++) {
		struct job *j = &slots[done[k]];
		finish(j, j->err[0] ? j->err : nullptr);
	}
}

/*
 * Wait until a conversion is done, or a signal stops the run, and put
 * what is done in place.
 */
void convwait(void)
{
	struct pollfd p = {donepipe[0], POLLIN, 0};
	sigset_t block, old;

	sigemptyset(&block);
	sigaddset(&block, SIGINT);
	sigaddset(&block, SIGTERM);
	sigaddset(&block, SIGHUP);
	sigprocmask(SIG_BLOCK, &block, &old);
	int r = stop ? -1 : ppoll(&p, 1, nullptr, &old);
	sigprocmask(SIG_SETMASK, &old, nullptr);
	if (r > 0)
		reap();
}

/*
 * Stopped by a signal: the conversions under way end at their next read,
 * and what they leave goes.
 */
void convstop(void)
{
	__atomic_store_n(&halt, 1, __ATOMIC_RELAXED);
	while (running > 0)
		reap();
}

/* After the run: the workers end. */
void convend(void)
{
	int end = -1;

	for (int i = 0; i < nworkers; i++)
		while (write(workpipe[1], &end, sizeof end) < 0 && errno == EINTR)
			;
	for (int i = 0; i < nworkers; i++)
		pthread_join(workers[i], nullptr);
}

/*
 * The kromat options read as kromat reads them, and refused before
 * anything is made, with kromat's message and usage text; the workers
 * started, with the signals that stop the run left to the main thread.
 */
void convsetup(char **kargs, int nk)
{
	struct optionerror e;

	kromat_defaults(&kopts);
	int r = parseoptions(nk, kargs, &kopts, &e);
	if (r != OPTOK) {
		fprintf(stderr, "%s: kromat refuses the options:\n", progname);
		if (r == OPTBAD) {
			fprintf(stderr, e.fmt, "kromat", e.what);
			fputc('\n', stderr);
		}
		writeusage(stderr, "kromat");
		exit(2);
	}
	overlayname = e.overlay;
	/* the options' own overlay, opened to check it, is not read */
	kopts.overlay = nullptr;
	kopts.overlaycookie = nullptr;
	/* a file grown past a limit fails that file, not the run */
	signal(SIGXFSZ, SIG_IGN);
	if (pipe2(workpipe, O_CLOEXEC) != 0 || pipe2(donepipe, O_CLOEXEC) != 0)
		die("cannot make a pipe: %s", strerror(errno));
	workers = (pthread_t *)calloc((size_t)jobs, sizeof *workers);
	if (!workers)
		die("out of memory");
	sigset_t block, old;
	sigemptyset(&block);
	sigaddset(&block, SIGINT);
	sigaddset(&block, SIGTERM);
	sigaddset(&block, SIGHUP);
	pthread_sigmask(SIG_BLOCK, &block, &old);
	for (nworkers = 0; nworkers < jobs; nworkers++) {
		int err = pthread_create(&workers[nworkers], nullptr, worker,
		    nullptr);
		if (err != 0) {
			if (nworkers == 0)
				die("cannot start a conversion: %s", strerror(err));
			break;
		}
	}
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
