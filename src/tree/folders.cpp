/*
 * folders.cpp: SRC and DST kept apart.  Nothing is ever written inside
 * SRC: a DST that is SRC, lies inside it or holds it is refused, however
 * the two are named, and so is a folder of DST that leads back into SRC.
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "tree.h"

char dstroot[PATHLEN];
char srcreal[PATHLEN];

static dev_t srcdev;             /* SRC itself, to refuse writing inside it */
static ino_t srcino;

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

/*
 * The mode of a folder made in DST at level (DST itself is 0, the folders
 * above it are below 0): the mode of its folder in SRC, which the walk
 * has open, so that what SRC keeps from others DST keeps too, but always
 * open to this user, who may convert into it again.
 */
static mode_t dirmode(int level)
{
	return level < 0 ? 0777 : (walkmode(level) & 0777) | 0700;
}

/*
 * Every folder of path, at level, made where missing, as mkdir -p does;
 * the umask applies.
 */
static int makedirs(char *path, int level)
{
	struct stat st;

	if (mkdir(path, dirmode(level)) == 0)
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
	int r = makedirs(path, level - 1);
	*slash = '/';
	if (r != 0)
		return -1;
	if (mkdir(path, dirmode(level)) == 0 || errno == EEXIST)
		return 0;
	return -1;
}

/*
 * The folder of an output for the file the walk met last, made if need
 * be, and never one inside SRC: a link in DST that leads back into SRC is
 * refused, not followed.  The last folder made is remembered, since the
 * walk meets a folder's files together.
 */
int outputdir(const char *dst, char *why, size_t whylen)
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
	if (makedirs(dir, walkdepth) != 0) {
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
void checkfolders(const char *src, const char *dst)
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
	snprintf(srcreal, sizeof srcreal, "%s", real);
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

/*
 * Does the file open in fd, met by the walk as path, lie inside SRC?  The
 * path resolved must lie under SRC's and name the very file that is open,
 * which it would not if a link had taken the place of a part of it since.
 */
int insidesrc(int fd, const char *path)
{
	char real[PATH_MAX];
	struct stat a, b;
	size_t n = strlen(srcreal);

	if (!realpath(path, real) || fstat(fd, &a) != 0 || stat(real, &b) != 0 ||
	    a.st_dev != b.st_dev || a.st_ino != b.st_ino)
		return 0;
	return strncmp(real, srcreal, n) == 0 && real[n] == '/';
}

/*
 * The folder of DST for rel, a folder of SRC ("" for SRC, else from its
 * '/'), in dir: 1 when it stands there and does not lead into SRC.
 */
int dstfolder(const char *rel, char *dir, size_t len)
{
	char real[PATH_MAX];
	struct stat st;

	if ((size_t)snprintf(dir, len, "%s%s", dstroot, rel) >= len ||
	    stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || !realpath(dir, real))
		return 0;
	return !within(real, srcdev, srcino);
}
