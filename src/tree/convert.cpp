/*
 * convert.cpp: one file converted by a kromat process of its own, so that
 * a failure is that file's alone; several run at once.  kromat writes the
 * scratch file on standard output, and reads the file that the walk has
 * opened and checked on standard input, by a name of its own: a link in
 * a private folder named as the file is, to /proc/self/fd/0.  So its -H
 * page is titled after the file, the record at a regular file's end is
 * read first, and yet kromat never opens the file by its path in SRC, where
 * a link or a FIFO could take its place, and no name of SRC can be taken
 * for an option.  Without /proc it reads standard input alone.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tree.h"

static char kromat[PATHLEN];     /* the kromat that converts */
static char **kargv;             /* its arguments: the kromat options */
static char **namedargv;         /* the same after the input's name */
static char names[PATHLEN];      /* the private folder of the names, or "" */

/*
 * kromat on in, writing to out, its messages to errfd; 0, or an errno.
 * A plain fork, not posix_spawn: the parent goes on to the next file while
 * the child is still loading kromat, where a spawn that waits for the exec
 * made the parent the bottleneck (2,800 files a second against 4,300).
 */
static int spawn(pid_t *pid, char **argv, int in, int out, int errfd)
{
	pid_t p = fork();

	if (p < 0)
		return errno;
	if (p == 0) {
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		signal(SIGINT, SIG_DFL);
		signal(SIGTERM, SIG_DFL);
		signal(SIGHUP, SIG_DFL);
		signal(SIGPIPE, SIG_DFL);
		if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errfd, 2) < 0)
			_exit(127);
		execv(kromat, argv);
		dprintf(2, "cannot run %s: %s\n", kromat, strerror(errno));
		_exit(127);
	}
	*pid = p;
	return 0;
}

/*
 * The name kromat reads the file of slot j by, base as its last part, in
 * j->name; 0, or an errno.  Each slot has a folder of its own, since two
 * files under one name may be converted at once, and one link in it, made
 * once and renamed for each file: one step on the file system a file.
 */
static int makename(struct job *j, const char *base)
{
	char to[PATHLEN];
	int n = snprintf(to, sizeof to, "%s/%d/", names, (int)(j - slots));

	if ((size_t)snprintf(to + n, sizeof to - (size_t)n, "%s", base) >=
	    sizeof to - (size_t)n)
		return ENAMETOOLONG;
	if (!j->name[0]) {
		to[n - 1] = 0;
		if (mkdir(to, 0700) != 0 && errno != EEXIST)
			return errno;
		to[n - 1] = '/';
		if (symlink("/proc/self/fd/0", to) != 0)
			return errno;
	} else if (rename(j->name, to) != 0) {
		return errno;
	}
	snprintf(j->name, sizeof j->name, "%s", to);
	return 0;
}

/*
 * Start converting the file open in in, named base, into j's scratch
 * file: 0, or an errno.  in stays the caller's.
 */
int convstart(struct job *j, int in, const char *base)
{
	int err[2], r;
	char **argv = kargv;

	if (names[0]) {
		if ((r = makename(j, base)) != 0)
			return r;
		namedargv[1] = j->name;
		argv = namedargv;
	}
	if (pipe2(err, O_CLOEXEC) != 0)
		return errno;
	r = spawn(&j->pid, argv, in, j->outfd, err[1]);
	close(err[1]);
	if (r != 0) {
		close(err[0]);
		return r;
	}
	j->errfd = err[0];
	j->errlen = 0;
	return 0;
}

/* A kromat has ended with status: its message, on one line, to finish. */
static void ended(struct job *j, int status)
{
	char msg[ERRLEN + 64];

	close(j->errfd);
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
		return finish(j, nullptr);

	/* kromat's message, without its banner and usage text, on one line */
	j->err[j->errlen] = 0;
	char *s = j->err;
	if (strncmp(s, "KROMAT ", 7) == 0)
		for (int i = 0; i < 3 && s; i++)
			s = strchr(s, '\n') ? strchr(s, '\n') + 1 : nullptr;
	size_t n = 0;
	while (s && *s && strncmp(s, "Usage:", 6) != 0 && n + 3 < ERRLEN) {
		char *nl = strchr(s, '\n');
		size_t len = nl ? (size_t)(nl - s) : strlen(s);
		if (len > 0) {
			if (n > 0)
				n += (size_t)snprintf(msg + n, sizeof msg - n, "; ");
			n += (size_t)snprintf(msg + n, sizeof msg - n, "%.*s",
			    (int)len, s);
		}
		s = nl ? nl + 1 : nullptr;
	}
	if (n == 0 && WIFSIGNALED(status))
		snprintf(msg, sizeof msg, "kromat was killed by signal %d (%s)",
		    WTERMSIG(status), strsignal(WTERMSIG(status)));
	else if (n == 0)
		snprintf(msg, sizeof msg, "kromat ended with status %d",
		    WEXITSTATUS(status));
	finish(j, msg);
}

/*
 * Wait until a running conversion has said all it has to say, then reap
 * it.  A job's end is seen as the end of its standard error, so that no
 * message can fill a pipe and stall it.
 */
void convwait(void)
{
	static struct pollfd fds[MAXJOBS];
	static struct job *of[MAXJOBS];
	sigset_t block, old;
	int n = 0;

	for (int i = 0; i < jobs; i++)
		if (slots[i].busy) {
			fds[n].fd = slots[i].errfd;
			fds[n].events = POLLIN;
			of[n++] = &slots[i];
		}
	sigemptyset(&block);
	sigaddset(&block, SIGINT);
	sigaddset(&block, SIGTERM);
	sigaddset(&block, SIGHUP);
	sigprocmask(SIG_BLOCK, &block, &old);
	int r = stop ? -1 : ppoll(fds, (nfds_t)n, nullptr, &old);
	sigprocmask(SIG_SETMASK, &old, nullptr);
	if (r <= 0)
		return;
	for (int i = 0; i < n; i++) {
		if (!fds[i].revents)
			continue;
		struct job *j = of[i];
		char buf[4096];
		ssize_t got = read(j->errfd, buf, sizeof buf);
		if (got < 0 && errno == EINTR)
			continue;
		if (got > 0) {
			size_t keep = (size_t)got;
			if (keep > ERRLEN - 1 - j->errlen)
				keep = ERRLEN - 1 - j->errlen;
			memcpy(j->err + j->errlen, buf, keep);
			j->errlen += keep;
			continue;
		}
		int status;
		while (waitpid(j->pid, &status, 0) < 0 && errno == EINTR)
			;
		ended(j, status);
	}
}

/* Stopped by a signal: the conversions under way are ended and reaped. */
void convstop(void)
{
	for (int i = 0; i < jobs; i++)
		if (slots[i].busy)
			kill(slots[i].pid, SIGTERM);
	for (int i = 0; i < jobs; i++)
		if (slots[i].busy) {
			int status;
			while (waitpid(slots[i].pid, &status, 0) < 0 && errno == EINTR)
				;
			ended(&slots[i], status);
		}
}

/* After the run: nothing of the conversions is left. */
void convend(void)
{
	char dir[PATHLEN + 16];

	if (!names[0])
		return;
	for (int i = 0; i < jobs; i++) {
		if (slots[i].name[0])
			unlink(slots[i].name);
		snprintf(dir, sizeof dir, "%s/%d", names, i);
		rmdir(dir);
	}
	rmdir(names);
}

/*
 * The private folder of the names kromat is given, in TMPDIR: when links
 * to /proc/self/fd/0 lead to a process's standard input here.
 */
static void makenames(void)
{
	const char *t = getenv("TMPDIR");
	char made[PATHLEN];

	if (access("/proc/self/fd", F_OK) != 0)
		return;
	snprintf(made, sizeof made, "%s/kromat-tree.XXXXXX", t && *t ? t : "/tmp");
	if (!mkdtemp(made))
		die("cannot make a scratch file: %s", strerror(errno));
	if (!realpath(made, names)) {
		int e = errno;
		rmdir(made);
		die("cannot make a scratch file: %s", strerror(e));
	}
}

/*
 * kromat beside this program (its real path, links followed), else the
 * first on PATH.
 */
static void findkromat(void)
{
	char self[PATH_MAX];
	struct stat st;
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);

	if (n > 0) {
		self[n] = 0;
		*strrchr(self, '/') = 0;
		snprintf(kromat, sizeof kromat, "%s/kromat", self);
		if (stat(kromat, &st) == 0 && S_ISREG(st.st_mode) &&
		    access(kromat, X_OK) == 0)
			return;
	}
	const char *path = getenv("PATH");
	if (!path)
		path = "/usr/local/bin:/usr/bin:/bin";
	/* an empty entry is the current folder, as for the shell */
	for (;;) {
		size_t len = strcspn(path, ":");
		snprintf(kromat, sizeof kromat, "%.*s%skromat", (int)len, path,
		    len ? "/" : "");
		if (stat(kromat, &st) == 0 && S_ISREG(st.st_mode) &&
		    access(kromat, X_OK) == 0)
			return;
		if (!path[len])
			break;
		path += len + 1;
	}
	die("cannot find kromat beside this program or on PATH");
}

/*
 * Run kromat once on an empty input with the options given, so that an
 * option it refuses is reported once, before anything is made, and not
 * once for every file.
 */
static void tryoptions(void)
{
	int err[2];
	pid_t pid = 0;
	int null = open("/dev/null", O_RDWR | O_CLOEXEC);

	if (null < 0 || pipe2(err, O_CLOEXEC) != 0)
		die("cannot run %s: %s", kromat, strerror(errno));
	int r = spawn(&pid, kargv, null, null, err[1]);
	close(err[1]);
	close(null);
	if (r != 0)
		die("cannot run %s: %s", kromat, strerror(r));
	static char text[65536];
	size_t len = 0;
	ssize_t got;
	while ((got = read(err[0], text + len, sizeof text - 1 - len)) > 0 ||
	    (got < 0 && errno == EINTR))
		if (got > 0)
			len += (size_t)got;
	close(err[0]);
	text[len] = 0;
	int status;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
		return;
	const char *s = text;
	if (strncmp(s, "cannot run ", 11) == 0) {
		fprintf(stderr, "%s: %s", progname, s);
		exit(2);
	}
	if (strncmp(s, "KROMAT ", 7) == 0)
		for (int i = 0; i < 3 && strchr(s, '\n'); i++)
			s = strchr(s, '\n') + 1;
	fprintf(stderr, "%s: kromat refuses the options:\n%s", progname, s);
	if (len && text[len - 1] != '\n')
		fputc('\n', stderr);
	exit(2);
}

/* The kromat that converts, found and given the kromat options. */
void convsetup(char **kopts, int nk)
{
	kargv = (char **)calloc((size_t)nk + 2, sizeof *kargv);
	namedargv = (char **)calloc((size_t)nk + 3, sizeof *namedargv);
	if (!kargv || !namedargv)
		die("out of memory");
	kargv[0] = namedargv[0] = (char *)"kromat";
	for (int i = 0; i < nk; i++)
		kargv[i + 1] = namedargv[i + 2] = kopts[i];
	findkromat();
	tryoptions();
	makenames();
}
