/*
 * scratch.cpp: each output is written to a scratch file beside it and put
 * in place with one rename that cannot replace a file, so that nothing in
 * DST is overwritten unless asked and a failed or interrupted conversion
 * leaves nothing behind.
 *
 * A scratch file is locked (flock) by the run that made it from the start
 * until it is renamed or removed; what is left after a run was killed
 * outright is locked by nobody once the conversions it had started have
 * ended, and the next run into that folder removes it.  So a run never
 * takes away the scratch file of another that is under way.
 */
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tree.h"

static const char scratchname[] = ".kromat-tree.XXXXXX";

/*
 * The scratch file of j's output, in j->outfd and locked: 0, or an errno.
 * Another run may find it between its making and its lock and take it for
 * stale; then it is gone, and another is made.
 */
int makescratch(struct job *j, mode_t mode)
{
	struct stat st;

	for (;;) {
		snprintf(j->tmp, sizeof j->tmp, "%s", j->dst);
		strcpy(strrchr(j->tmp, '/') + 1, scratchname);
		j->outfd = mkostemp(j->tmp, O_CLOEXEC);
		if (j->outfd < 0)
			return errno;
		if (flock(j->outfd, LOCK_EX) != 0 || fstat(j->outfd, &st) != 0 ||
		    st.st_nlink > 0)
			break;
		close(j->outfd);
	}
	if (fchmod(j->outfd, mode) != 0) {
		int e = errno;
		dropscratch(j);
		return e;
	}
	return 0;
}

/* The scratch file of j removed, then closed. */
void dropscratch(struct job *j)
{
	unlink(j->tmp);
	if (j->outfd >= 0)
		close(j->outfd);
	j->outfd = -1;
}

/* tmp renamed to dst, never over a file unless forced: 0, or -1. */
static int place(const char *tmp, const char *dst)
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

/*
 * Move a finished conversion into place, never over a file unless forced;
 * the scratch file stays locked until it is.
 */
int putinplace(struct job *j)
{
	int r = place(j->tmp, j->dst), e = errno;

	close(j->outfd);
	j->outfd = -1;
	errno = e;
	return r;
}

/*
 * Remove the scratch files of runs that were killed outright from the
 * folder dir of DST: ours by their name, regular, this user's, and locked
 * by nobody.  0; or -1 when a shortage of descriptors keeps it from
 * looking, to be tried again.
 */
int cleanstale(const char *dir)
{
	DIR *d = opendir(dir);
	struct dirent *e;

	if (!d)
		return shortage(errno) ? -1 : 0;
	int dfd = dirfd(d);
	while ((e = readdir(d))) {
		const char *name = e->d_name;
		size_t n = sizeof scratchname - 7;
		if (strlen(name) != sizeof scratchname - 1 ||
		    strncmp(name, scratchname, n) != 0)
			continue;
		int ours = 1;
		for (const char *s = name + n; *s; s++)
			ours &= isalnum((unsigned char)*s) != 0;
		if (!ours)
			continue;
		int fd = openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
		    O_NOCTTY | O_CLOEXEC);
		struct stat st, now;
		if (fd < 0)
			continue;
		if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
		    st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
		    fstatat(dfd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
		    now.st_dev == st.st_dev && now.st_ino == st.st_ino)
			unlinkat(dfd, name, 0);
		close(fd);
	}
	closedir(d);
	return 0;
}
