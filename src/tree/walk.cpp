/*
 * walk.cpp: the walk of SRC, depth first, one open folder a level, each
 * file handed out as it is met; memory does not grow with the size of the
 * tree.  Every folder is opened from the open folder above it and every
 * file from its own, never by its path again, so that a folder swapped
 * for a link while the walk is under way cannot lead it elsewhere.
 *
 * What it hands out are regular files and links to them; a link is never
 * followed into a folder.  Other entries whose name would be converted (a
 * FIFO, a device, a link to nothing, a link that loops) are left alone,
 * and the summary names each.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tree.h"

const char **patterns;
int npatterns;
char walkpath[PATHLEN];
size_t rootlen;
int walklink;
int walkdepth = -1;

static size_t walklen[MAXDEPTH];
static DIR *walkdir[MAXDEPTH];
static mode_t walkmodes[MAXDEPTH];
static int counting;   /* the first pass, which only counts */
static size_t heldlen; /* a folder held back by a shortage: its path's length */
static int helderr;

static int wanted(const char *name)
{
	for (int i = 0; i < npatterns; i++)
		if (fnmatch(patterns[i], name, FNM_CASEFOLD) == 0)
			return 1;
	return 0;
}

static void walkfail(const char *what, int err)
{
	char msg[256];

	if (counting)
		return;
	snprintf(msg, sizeof msg, "cannot read folder: %s", strerror(err));
	note(what, msg);
}

/* What an entry of type t is, for the summary, when it is no file. */
static const char *kind(unsigned char t, int link)
{
	switch (t) {
	case DT_FIFO: return link ? "a link to a FIFO" : "a FIFO";
	case DT_CHR:
	case DT_BLK: return link ? "a link to a device" : "a device";
	case DT_SOCK: return link ? "a link to a socket" : "a socket";
	default: return link ? "a link to something that is no file" :
	    "not a regular file";
	}
}

/* The folder open in fd as the walk's next level; -1 with errno if not. */
static int descend(int fd, size_t len)
{
	struct stat st;
	DIR *d;

	if (walkdepth + 1 >= MAXDEPTH) {
		close(fd);
		return errno = ELOOP, -1;
	}
	if (fstat(fd, &st) != 0 || !(d = fdopendir(fd))) {
		int e = errno;
		close(fd);
		return errno = e, -1;
	}
	walkdepth++;
	walkdir[walkdepth] = d;
	walklen[walkdepth] = len;
	walkmodes[walkdepth] = st.st_mode;
	return 0;
}

/*
 * The folder walkpath names, len long, entered: WALKFOLDER; or WALKSHORT,
 * held back by a shortage of descriptors to be tried again; or 0, noted
 * as a failure.  Counting, nothing is held back or noted.
 */
static int enter(size_t len)
{
	int dfd = dirfd(walkdir[walkdepth]);
	int fd = openat(dfd, walkpath + walklen[walkdepth] + 1, O_RDONLY |
	    O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

	heldlen = 0;
	if (fd >= 0 && descend(fd, len) == 0)
		return WALKFOLDER;
	if (!counting && shortage(errno)) {
		heldlen = len;
		helderr = errno;
		return WALKSHORT;
	}
	walkfail(walkpath, errno);
	return 0;
}

/* The folder held back by a shortage is given up: a failure. */
void walkgiveup(void)
{
	walkfail(walkpath, helderr);
	heldlen = 0;
}

void walkstart(const char *src, int count)
{
	counting = count;
	heldlen = 0;
	walkdepth = -1;
	rootlen = strlen(src);
	while (rootlen > 1 && src[rootlen - 1] == '/')
		rootlen--;
	memcpy(walkpath, src, rootlen);
	walkpath[rootlen] = 0;
	int fd = open(walkpath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0 || descend(fd, rootlen) != 0)
		walkfail(walkpath, errno);
}

/*
 * The next entry: WALKFILE, a file to convert in walkpath (a link to one
 * when walklink is set); WALKFOLDER, a folder just entered, or WALKSHORT,
 * one that a shortage holds back (neither when counting); or WALKEND.
 * Counting, every entry that the walk will account for is a WALKFILE.
 */
int nextfile(void)
{
	if (heldlen) {
		int r = enter(heldlen);
		if (r)
			return r;
	}
	while (walkdepth >= 0) {
		size_t at = walklen[walkdepth];
		int dfd = dirfd(walkdir[walkdepth]);
		walkpath[at] = 0;
		errno = 0;
		struct dirent *e = readdir(walkdir[walkdepth]);
		if (!e) {
			if (errno)
				walkfail(walkpath, errno);
			closedir(walkdir[walkdepth--]);
			continue;
		}
		const char *name = e->d_name;
		if (!strcmp(name, ".") || !strcmp(name, ".."))
			continue;
		size_t len = strlen(name);
		if (at + 1 + len >= sizeof walkpath) {
			walkfail(walkpath, ENAMETOOLONG);
			continue;
		}
		walkpath[at] = '/';
		memcpy(walkpath + at + 1, name, len + 1);

		struct stat st;
		unsigned char type = e->d_type;
		if (type == DT_UNKNOWN) {
			if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
				continue;   /* gone since it was listed */
			type = IFTODT(st.st_mode);
		}
		if (type == DT_DIR) {
			int r = enter(at + 1 + len);
			if (r && !counting)
				return r;
			continue;
		}
		if (!wanted(name))
			continue;
		walklink = type == DT_LNK;
		if (walklink) {
			if (fstatat(dfd, name, &st, 0) != 0) {
				if (counting)
					return WALKFILE;
				if (errno == ENOENT || errno == ENOTDIR)
					leave(walkpath, "a link to nothing");
				else if (errno == ELOOP)
					leave(walkpath, "a link that loops");
				else
					failfile(walkpath, "cannot read it", errno);
				continue;
			}
			/* a link is followed to a file, never into a folder */
			if (S_ISDIR(st.st_mode))
				continue;
			type = IFTODT(st.st_mode);
		}
		if (type == DT_REG || counting)
			return WALKFILE;
		leave(walkpath, kind(type, walklink));
	}
	return WALKEND;
}

/*
 * The file the walk met last, opened for reading from its folder: not
 * blocking, in case a FIFO has taken its place, and, unless it was met as
 * a link, not through a link that has taken its place.  -1 with errno.
 */
int walkopen(void)
{
	const char *name = walkpath + walklen[walkdepth] + 1;

	return openat(dirfd(walkdir[walkdepth]), name, O_RDONLY | O_CLOEXEC |
	    O_NOCTTY | O_NONBLOCK | (walklink ? 0 : O_NOFOLLOW));
}

/* The mode of the walk's folder at level (SRC is 0), which is open. */
mode_t walkmode(int level)
{
	return walkmodes[level];
}
