/*
 * kromat-tree.cpp: converts every screen file under one folder into the
 * same place under another, one kromat process per file, several at once.
 *
 * A program of its own rather than a script: it hands each file to kromat
 * on standard input and output, so no name ever reaches a command line or a
 * shell, whatever bytes it holds; it puts each result in place with one
 * rename that cannot replace a file, so that nothing in the destination is
 * overwritten unless asked and a failed or interrupted conversion leaves
 * nothing behind; and it walks the tree as it goes, holding no list of it.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <getopt.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifndef KROMAT_VERSION
#define KROMAT_VERSION "1.4"
#endif

#define PATHLEN 8192    /* room for any path the kernel will open, and more */
#define MAXDEPTH 2048   /* folders below SRC; each holds one open descriptor */
#define MAXJOBS 1024    /* each running job holds one descriptor here */
#define ERRLEN 2048     /* what is kept of one conversion's standard error */

/*
 * The output dialect decides the suffix: the last of these switches among
 * the kromat options, else plain text.  A new dialect is one more line.
 */
static const struct {
	const char *option;
	const char *suffix;
} suffixes[] = {
	{"-A", ".ans"},  /* ANSI */
	{"-M", ".ans"},  /* ANSI positioning only */
	{"-V", ".avt"},  /* AVATAR */
	{"-R", ".ra"},   /* RemoteAccess */
	{"-E", ".rg"},   /* Renegade */
	{"-I", ".bbs"},  /* WildCat! */
	{"-B", ".pcb"},  /* PCBoard */
	{"-H", ".html"}, /* HTML */
};
static const char plainsuffix[] = ".txt";

/* The names taken when no --name is given: the screen files of boards. */
static const char *const screennames[] = {
	"*.ans", "*.asc", "*.avt", "*.ice", "*.pcb", "*.bbs", "*.ra", "*.rg",
	"*.pip", "*.diz", "*.nfo",
};

static const char *progname = "kromat-tree";
static char kromat[PATHLEN];     /* the kromat that converts */
static char **kargv;             /* its arguments: the kromat options */
static const char *suffix;       /* appended to each output name */
static const char **patterns;    /* names to convert, matched in any case */
static int npatterns;
static int force;                /* replace what stands in DST */
static int jobs;                 /* conversions at a time */
static mode_t filemode;          /* 0666 less the umask, as kromat creates */

static const char *srcname;      /* SRC as given, for messages */
static dev_t srcdev;             /* SRC itself, to refuse writing inside it */
static ino_t srcino;
static char dstroot[PATHLEN];    /* DST, absolute and resolved */

static long converted, skipped, failed, done, total;
static FILE *failures;           /* one line per failure, for the summary */
static volatile sig_atomic_t stop; /* the signal that ends the run */

/* Progress on a terminal. */
static int showprogress;
static struct timespec started, shownat;
static char current[PATHLEN];    /* the file most recently started */

struct job {
	pid_t pid;                   /* 0: the slot is free */
	int errfd;                   /* its standard error */
	size_t errlen;
	char err[ERRLEN];
	char src[PATHLEN];           /* as shown: SRC and the relative path */
	char tmp[PATHLEN];           /* where kromat writes */
	char dst[PATHLEN];           /* where the result goes */
};
static struct job *slots;
static int running;

[[noreturn]] static void die(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));

/* Trouble before anything is converted: the message, status 2. */
static void die(const char *fmt, ...)
{
	va_list ap;

	fprintf(stderr, "%s: ", progname);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
	exit(2);
}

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
 * backslashes and bytes that are no UTF-8 written as escapes, so that a
 * name with a newline stays on its line and no name can drive the
 * terminal.  Returns the length written into buf, at most room - 1.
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

/* One line of the summary, for a file or folder that failed. */
static void note(const char *what, const char *msg)
{
	static char name[PATHLEN * 4];

	shown(name, sizeof name, what);
	fprintf(failures, "%s: %s: %s\n", progname, name, msg);
	failed++;
}

/* The progress line: files done of all, the rate, the current file. */
static void progress(int last)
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

static int wanted(const char *name)
{
	for (int i = 0; i < npatterns; i++)
		if (fnmatch(patterns[i], name, FNM_CASEFOLD) == 0)
			return 1;
	return 0;
}

/*
 * The walk: depth first, one open folder a level, each file handed out as
 * it is met; memory does not grow with the size of the tree.
 */
static char walkpath[PATHLEN];
static size_t walklen[MAXDEPTH];
static DIR *walkdir[MAXDEPTH];
static int walkdepth = -1;
static size_t rootlen;
static int counting;   /* the first pass, which only counts */

static void walkfail(const char *what)
{
	char msg[256];

	if (counting)
		return;
	snprintf(msg, sizeof msg, "cannot read folder: %s", strerror(errno));
	note(what, msg);
}

static void walkstart(void)
{
	walkdepth = -1;
	rootlen = strlen(srcname);
	while (rootlen > 1 && srcname[rootlen - 1] == '/')
		rootlen--;
	memcpy(walkpath, srcname, rootlen);
	walkpath[rootlen] = 0;
	DIR *d = opendir(walkpath);
	if (!d) {
		walkfail(walkpath);
		return;
	}
	walkdir[0] = d;
	walklen[0] = rootlen;
	walkdepth = 0;
}

/* The next file to convert, in walkpath; 0 at the end of the tree. */
static int nextfile(void)
{
	while (walkdepth >= 0) {
		size_t at = walklen[walkdepth];
		walkpath[at] = 0;
		errno = 0;
		struct dirent *e = readdir(walkdir[walkdepth]);
		if (!e) {
			if (errno)
				walkfail(walkpath);
			closedir(walkdir[walkdepth--]);
			continue;
		}
		const char *name = e->d_name;
		if (!strcmp(name, ".") || !strcmp(name, ".."))
			continue;
		size_t len = strlen(name);
		if (at + 1 + len >= sizeof walkpath) {
			errno = ENAMETOOLONG;
			walkfail(walkpath);
			continue;
		}
		walkpath[at] = '/';
		memcpy(walkpath + at + 1, name, len + 1);

		struct stat st;
		unsigned char type = e->d_type;
		if (type == DT_UNKNOWN) {
			if (lstat(walkpath, &st) != 0)
				continue;
			type = S_ISDIR(st.st_mode) ? DT_DIR :
			    S_ISLNK(st.st_mode) ? DT_LNK :
			    S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
		}
		/* a link is followed to a file, never into a folder */
		if (type == DT_LNK)
			type = stat(walkpath, &st) == 0 && S_ISREG(st.st_mode) ?
			    DT_REG : DT_UNKNOWN;
		if (type == DT_DIR) {
			DIR *d = walkdepth + 1 < MAXDEPTH ? opendir(walkpath) :
			    nullptr;
			if (!d) {
				if (walkdepth + 1 >= MAXDEPTH)
					errno = ELOOP;
				walkfail(walkpath);
				continue;
			}
			walkdepth++;
			walkdir[walkdepth] = d;
			walklen[walkdepth] = at + 1 + len;
			continue;
		}
		if (type == DT_REG && wanted(name))
			return 1;
	}
	return 0;
}

/* Is path, or a folder above it, the folder dev/ino?  path is resolved. */
static int within(const char *path, dev_t dev, ino_t ino)
{
	char p[PATHLEN];
	struct stat st;

	snprintf(p, sizeof p, "%s", path);
	for (;;) {
		if (stat(p, &st) == 0 && st.st_dev == dev && st.st_ino == ino)
			return 1;
		char *slash = strrchr(p, '/');
		if (!slash || slash == p) {
			if (p[0] == '/' && p[1] != 0) {
				p[1] = 0;
				continue;
			}
			return 0;
		}
		*slash = 0;
	}
}

/* Every folder of path, made where missing, as mkdir -p does. */
static int makedirs(char *path)
{
	struct stat st;

	if (mkdir(path, 0777) == 0)
		return 0;
	if (errno == EEXIST)
		return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 :
		    (errno = ENOTDIR, -1);
	if (errno != ENOENT)
		return -1;
	char *slash = strrchr(path, '/');
	if (!slash || slash == path)
		return -1;
	*slash = 0;
	int r = makedirs(path);
	*slash = '/';
	if (r != 0)
		return -1;
	if (mkdir(path, 0777) == 0 || errno == EEXIST)
		return 0;
	return -1;
}

/*
 * The folder of an output, made if need be, and never one inside SRC: a
 * link in DST that leads back into SRC is refused, not followed.  The last
 * folder made is remembered, since the walk meets a folder's files together.
 */
static int outputdir(const char *dst, char *why, size_t whylen)
{
	static char known[PATHLEN];
	char dir[PATHLEN], head[PATHLEN], real[PATH_MAX];
	struct stat st;

	snprintf(dir, sizeof dir, "%s", dst);
	*strrchr(dir, '/') = 0;
	if (known[0] && strcmp(dir, known) == 0)
		return 0;
	/* where the folders would be made, before any is */
	snprintf(head, sizeof head, "%s", dir);
	while (stat(head, &st) != 0 && errno == ENOENT && strrchr(head, '/'))
		*strrchr(head, '/') = 0;
	if (realpath(head, real) && within(real, srcdev, srcino)) {
		snprintf(why, whylen, "its folder in DST leads into SRC");
		return -1;
	}
	if (makedirs(dir) != 0) {
		snprintf(why, whylen, "cannot make folder: %s", strerror(errno));
		return -1;
	}
	if (!realpath(dir, real)) {
		snprintf(why, whylen, "cannot resolve folder: %s", strerror(errno));
		return -1;
	}
	if (within(real, srcdev, srcino)) {
		snprintf(why, whylen, "its folder in DST leads into SRC");
		return -1;
	}
	snprintf(known, sizeof known, "%s", dir);
	return 0;
}

/* Move a finished conversion into place, never over a file unless forced. */
static int putinplace(const char *tmp, const char *dst)
{
	struct stat st;

	if (force)
		return rename(tmp, dst);
	if (renameat2(AT_FDCWD, tmp, AT_FDCWD, dst, RENAME_NOREPLACE) == 0)
		return 0;
	if (errno != EINVAL && errno != ENOSYS)
		return -1;
	/* a file system without that rename: a link cannot replace either */
	if (link(tmp, dst) == 0)
		return unlink(tmp), 0;
	if (errno == EEXIST)
		return -1;
	/* nor links: look, then rename */
	if (lstat(dst, &st) == 0)
		return errno = EEXIST, -1;
	return rename(tmp, dst);
}

/* A job has ended: count it, keep its message, put its result in place. */
static void finish(struct job *j, int status)
{
	char msg[ERRLEN + 64];

	close(j->errfd);
	j->pid = 0;
	running--;
	done++;
	if (stop) {
		unlink(j->tmp);
		return;
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
		if (putinplace(j->tmp, j->dst) == 0) {
			converted++;
		} else if (errno == EEXIST) {
			unlink(j->tmp);
			skipped++;
		} else {
			snprintf(msg, sizeof msg, "cannot put the output in place: %s",
			    strerror(errno));
			unlink(j->tmp);
			note(j->src, msg);
		}
		return;
	}
	unlink(j->tmp);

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
	note(j->src, msg);
}

/*
 * kromat on in, writing to out, its messages to errfd; 0, or an errno.
 * A plain fork, not posix_spawn: the parent goes on to the next file while
 * the child is still loading kromat, where a spawn that waits for the exec
 * made the parent the bottleneck (2,800 files a second against 4,300).
 */
static int spawn(pid_t *pid, int in, int out, int errfd)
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
		execv(kromat, kargv);
		dprintf(2, "cannot run %s: %s\n", kromat, strerror(errno));
		_exit(127);
	}
	*pid = p;
	return 0;
}

/* The file walkpath names cannot be converted: why, with errno's reason. */
static void refuse(const char *why, int err)
{
	char msg[1024];

	if (err)
		snprintf(msg, sizeof msg, "%s: %s", why, strerror(err));
	else
		snprintf(msg, sizeof msg, "%s", why);
	done++;
	note(walkpath, msg);
}

/*
 * Start kromat on the file walkpath names, in a free slot, unless its
 * output stands in DST already.  kromat reads it on standard input and
 * writes a scratch file beside the output, so that no name of either
 * reaches its command line.
 */
static void startfile(void)
{
	const char *rel = walkpath + rootlen + 1;
	char why[512];
	struct job *j = slots;
	struct stat st;
	int err[2];

	while (j->pid)
		j++;
	snprintf(current, sizeof current, "%s", rel);
	/* room left for the scratch name beside it */
	if ((size_t)snprintf(j->dst, sizeof j->dst, "%s/%s%s", dstroot, rel,
	    suffix) >= sizeof j->dst - 32)
		return refuse("its name in DST is too long", 0);
	if (!force && lstat(j->dst, &st) == 0) {
		done++;
		skipped++;
		return;
	}
	if (outputdir(j->dst, why, sizeof why) != 0)
		return refuse(why, 0);

	/* not blocking, in case a FIFO has taken the file's place since */
	int in = open(walkpath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (in < 0)
		return refuse("cannot read it", errno);
	if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(in);
		return refuse("not a regular file", 0);
	}
	fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
	snprintf(j->tmp, sizeof j->tmp, "%s", j->dst);
	strcpy(strrchr(j->tmp, '/') + 1, ".kromat-tree.XXXXXX");
	int out = mkostemp(j->tmp, O_CLOEXEC);
	if (out < 0 || fchmod(out, filemode) != 0) {
		int e = errno;
		if (out >= 0) {
			close(out);
			unlink(j->tmp);
		}
		close(in);
		return refuse("cannot make its output", e);
	}
	int r = pipe2(err, O_CLOEXEC) != 0 ? errno : 0;
	if (r == 0) {
		r = spawn(&j->pid, in, out, err[1]);
		close(err[1]);
		if (r != 0)
			close(err[0]);
	}
	close(in);
	close(out);
	if (r != 0) {
		j->pid = 0;
		unlink(j->tmp);
		return refuse("cannot run kromat", r);
	}
	j->errfd = err[0];
	j->errlen = 0;
	snprintf(j->src, sizeof j->src, "%s", walkpath);
	running++;
}

/*
 * Wait until a running conversion has said all it has to say, then reap
 * it.  A job's end is seen as the end of its standard error, so that no
 * message can fill a pipe and stall it.
 */
static void waitsome(void)
{
	static struct pollfd fds[MAXJOBS];
	static struct job *of[MAXJOBS];
	sigset_t block, old;
	int n = 0;

	for (int i = 0; i < jobs; i++)
		if (slots[i].pid) {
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
		finish(j, status);
	}
}

static void onsignal(int sig)
{
	stop = sig;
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
	int r = spawn(&pid, null, null, err[1]);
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

/*
 * DST as an absolute path with nothing left to resolve, whether or not it
 * exists yet: its longest existing part resolved by the system, the rest
 * taken as it reads, since the folders it names will be made as plain
 * folders.
 */
static void resolvedst(const char *name)
{
	char head[PATHLEN], tail[PATHLEN], real[PATH_MAX];
	struct stat st;

	if (snprintf(head, sizeof head, "%s", name) >= (int)sizeof head || !*name)
		die("DST is an empty name");
	tail[0] = 0;
	while (stat(head, &st) != 0) {
		if (errno != ENOENT)
			die("%s: %s", name, strerror(errno));
		size_t n = strlen(head);
		while (n > 1 && head[n - 1] == '/')
			head[--n] = 0;
		char *slash = strrchr(head, '/');
		char part[PATHLEN * 2];
		snprintf(part, sizeof part, "%s/%s", slash ? slash + 1 : head, tail);
		if (strlen(part) >= sizeof tail)
			die("DST: name too long");
		strcpy(tail, part);
		if (!slash)
			snprintf(head, sizeof head, ".");
		else if (slash == head)
			head[1] = 0;
		else
			*slash = 0;
	}
	if (!S_ISDIR(st.st_mode))
		die("%s: not a folder", head);
	if (!realpath(head, real))
		die("%s: %s", head, strerror(errno));
	snprintf(dstroot, sizeof dstroot, "%s", strcmp(real, "/") ? real : "");
	for (char *part = strtok(tail, "/"); part; part = strtok(nullptr, "/")) {
		if (!strcmp(part, "."))
			continue;
		if (!strcmp(part, "..")) {
			char *slash = strrchr(dstroot, '/');
			if (slash)
				*slash = 0;
			continue;
		}
		size_t n = strlen(dstroot);
		if (n + 1 + strlen(part) >= sizeof dstroot)
			die("DST: name too long");
		dstroot[n] = '/';
		strcpy(dstroot + n + 1, part);
	}
}

/* SRC and DST must not overlap: nothing is written inside SRC. */
static void checkfolders(const char *src, const char *dst)
{
	char real[PATH_MAX], head[PATHLEN];
	struct stat st, dt;

	if (stat(src, &st) != 0)
		die("%s: %s", src, strerror(errno));
	if (!S_ISDIR(st.st_mode))
		die("%s: not a folder", src);
	if (!realpath(src, real))
		die("%s: %s", src, strerror(errno));
	srcdev = st.st_dev;
	srcino = st.st_ino;
	resolvedst(dst);
	/* the nearest folder of DST that exists */
	snprintf(head, sizeof head, "%s", *dstroot ? dstroot : "/");
	while (stat(head, &dt) != 0) {
		char *slash = strrchr(head, '/');
		if (slash == head)
			head[1] = 0;
		else
			*slash = 0;
	}
	if (dt.st_dev == srcdev && dt.st_ino == srcino && !strcmp(head, *dstroot ?
	    dstroot : "/"))
		die("DST is SRC: %s", dst);
	if (within(head, srcdev, srcino))
		die("DST is inside SRC: %s", dst);
	if (!strcmp(head, *dstroot ? dstroot : "/") &&
	    within(real, dt.st_dev, dt.st_ino))
		die("SRC is inside DST: %s", src);
}

[[noreturn]] static void usage(FILE *f, int status)
{
	fprintf(f,
	    "Usage: %s [options] SRC DST [kromat options]\n"
	    "Converts every screen file under the folder SRC with kromat into the\n"
	    "same place under the folder DST, its name followed by the suffix of\n"
	    "the output dialect.\n"
	    "  -j, --jobs=N      conversions at a time (default: the processors)\n"
	    "      --name=GLOB   convert the files whose name matches GLOB, in any\n"
	    "                    case; repeatable (default:", progname);
	for (size_t i = 0; i < sizeof screennames / sizeof screennames[0]; i++)
		fprintf(f, "%s%s", i == 5 ? "\n                    " : " ",
		    screennames[i]);
	fprintf(f, ")\n"
	    "      --suffix=S    end each output name with S instead\n"
	    "  -f, --force       replace files that already stand in DST\n"
	    "  -h, --help        this text\n"
	    "      --version     the version\n"
	    "Suffixes by the last dialect switch among the kromat options:\n"
	    "  none %s", plainsuffix);
	for (size_t i = 0; i < sizeof suffixes / sizeof suffixes[0]; i++)
		fprintf(f, "%s%s %s", i % 5 == 4 ? "\n  " : ", ",
		    suffixes[i].option, suffixes[i].suffix);
	fputc('\n', f);
	exit(status);
}

static void setup(int argc, char **argv)
{
	static const struct option longs[] = {
		{"jobs", required_argument, nullptr, 'j'},
		{"name", required_argument, nullptr, 'n'},
		{"suffix", required_argument, nullptr, 's'},
		{"force", no_argument, nullptr, 'f'},
		{"help", no_argument, nullptr, 'h'},
		{"version", no_argument, nullptr, 'V'},
		{nullptr, 0, nullptr, 0},
	};
	int c;

	patterns = (const char **)calloc((size_t)argc + sizeof screennames /
	    sizeof screennames[0], sizeof *patterns);
	if (!patterns)
		die("out of memory");
	/* "+": the options end at SRC; what follows DST is kromat's */
	while ((c = getopt_long(argc, argv, "+j:fh", longs, nullptr)) != -1) {
		char *end;
		switch (c) {
		case 'j':
			errno = 0;
			jobs = (int)strtol(optarg, &end, 10);
			if (*optarg == 0 || *end || errno || jobs < 1 || jobs > MAXJOBS)
				die("--jobs takes a number from 1 to %d: %s", MAXJOBS,
				    optarg);
			break;
		case 'n': patterns[npatterns++] = optarg; break;
		case 's': suffix = optarg; break;
		case 'f': force = 1; break;
		case 'h': usage(stdout, 0);
		case 'V':
			printf("kromat-tree (KROMAT) %s\n", KROMAT_VERSION);
			exit(0);
		default:
			usage(stderr, 2);
		}
	}
	if (argc - optind < 2)
		usage(stderr, 2);
	srcname = argv[optind];
	const char *dst = argv[optind + 1];
	char **kopts = argv + optind + 2;
	int nk = argc - optind - 2;

	/*
	 * kromat takes an argument without a dash as a file name, and answers
	 * --help and --version instead of converting: none of them is a
	 * conversion option.
	 */
	for (int i = 0; i < nk; i++)
		if (kopts[i][0] != '-' || !strcmp(kopts[i], "--help") ||
		    !strcmp(kopts[i], "--version"))
			die("not a kromat conversion option: %s", kopts[i]);
	if (!suffix) {
		suffix = plainsuffix;
		for (int i = 0; i < nk; i++)
			for (size_t k = 0; k < sizeof suffixes / sizeof suffixes[0]; k++)
				if (!strcmp(kopts[i], suffixes[k].option))
					suffix = suffixes[k].suffix;
	}
	if (strchr(suffix, '/'))
		die("a suffix cannot hold a '/': %s", suffix);
	if (npatterns == 0) {
		npatterns = (int)(sizeof screennames / sizeof screennames[0]);
		for (int i = 0; i < npatterns; i++)
			patterns[i] = screennames[i];
	}
	if (!jobs) {
		cpu_set_t cpus;
		jobs = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ?
		    CPU_COUNT(&cpus) : (int)sysconf(_SC_NPROCESSORS_ONLN);
		if (jobs < 1)
			jobs = 1;
		if (jobs > MAXJOBS)
			jobs = MAXJOBS;
	}

	kargv = (char **)calloc((size_t)nk + 2, sizeof *kargv);
	slots = (struct job *)calloc((size_t)jobs, sizeof *slots);
	if (!kargv || !slots)
		die("out of memory");
	failures = tmpfile();
	if (!failures)
		die("cannot make a scratch file: %s", strerror(errno));
	fcntl(fileno(failures), F_SETFD, FD_CLOEXEC);
	kargv[0] = (char *)"kromat";
	for (int i = 0; i < nk; i++)
		kargv[i + 1] = kopts[i];

	checkfolders(srcname, dst);
	findkromat();
	tryoptions();
	mode_t mask = umask(0);
	umask(mask);
	filemode = 0666 & ~mask;
}

/* The summary: each failure, then the counts. */
static void summary(void)
{
	char buf[8192];
	size_t n;

	progress(1);
	rewind(failures);
	while ((n = fread(buf, 1, sizeof buf, failures)) > 0)
		fwrite(buf, 1, n, stderr);
	fprintf(stderr, "%s: %ld converted, %ld skipped (already in DST), "
	    "%ld failed%s\n", progname, converted, skipped, failed,
	    stop ? ", interrupted" : "");
}

int main(int argc, char **argv)
{
	struct sigaction sa;

	setup(argc, argv);
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = onsignal;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
	sigaction(SIGHUP, &sa, nullptr);

	clock_gettime(CLOCK_MONOTONIC, &started);
	showprogress = isatty(2);
	if (showprogress) {
		/* a first pass only counts, so that progress can say of how many */
		counting = 1;
		walkstart();
		while (!stop && nextfile())
			total++;
		counting = 0;
	}
	walkstart();
	int walking = 1;
	while (!stop) {
		while (walking && running < jobs && !stop) {
			walking = nextfile();
			if (walking)
				startfile();
			progress(0);
		}
		if (running == 0)
			break;
		waitsome();
		progress(0);
	}
	if (stop) {
		for (int i = 0; i < jobs; i++)
			if (slots[i].pid)
				kill(slots[i].pid, SIGTERM);
		while (running > 0)
			for (int i = 0; i < jobs; i++)
				if (slots[i].pid) {
					int status;
					while (waitpid(slots[i].pid, &status, 0) < 0 &&
					    errno == EINTR)
						;
					finish(&slots[i], status);
				}
	}
	summary();
	if (stop) {
		signal(stop, SIG_DFL);
		raise(stop);
	}
	return failed ? 1 : 0;
}
