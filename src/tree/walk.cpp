/*
 * walk.cpp: the walk of SRC, depth first, one open folder a level, each
 * file handed out as it is met; memory does not grow with the size of the
 * tree.
 */
#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "tree.h"

const char **patterns;
int npatterns;
char walkpath[PATHLEN];
size_t rootlen;
int walkdepth = -1;

static size_t walklen[MAXDEPTH];
static DIR *walkdir[MAXDEPTH];
static int counting;   /* the first pass, which only counts */

static int wanted(const char *name)
{
	for (int i = 0; i < npatterns; i++)
		if (fnmatch(patterns[i], name, FNM_CASEFOLD) == 0)
			return 1;
	return 0;
}

static void walkfail(const char *what)
{
	char msg[256];

	if (counting)
		return;
	snprintf(msg, sizeof msg, "cannot read folder: %s", strerror(errno));
	note(what, msg);
}

void walkstart(const char *src, int count)
{
	counting = count;
	walkdepth = -1;
	rootlen = strlen(src);
	while (rootlen > 1 && src[rootlen - 1] == '/')
		rootlen--;
	memcpy(walkpath, src, rootlen);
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

/* The next file to convert, in walkpath: WALKFILE, or WALKEND. */
int nextfile(void)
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
			return WALKFILE;
	}
	return WALKEND;
}
