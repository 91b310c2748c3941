/*
 * scratch.cpp: each output is written to a scratch file beside it and put
 * in place with one rename that cannot replace a file, so that nothing in
 * DST is overwritten unless asked and a failed or interrupted conversion
 * leaves nothing behind.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tree.h"

/* The scratch file of j's output, in j->outfd: 0, or an errno. */
int makescratch(struct job *j, mode_t mode)
{
	snprintf(j->tmp, sizeof j->tmp, "%s", j->dst);
	strcpy(strrchr(j->tmp, '/') + 1, ".kromat-tree.XXXXXX");
	j->outfd = mkostemp(j->tmp, O_CLOEXEC);
	if (j->outfd < 0)
		return errno;
	if (fchmod(j->outfd, mode) != 0) {
		int e = errno;
		dropscratch(j);
		return e;
	}
	return 0;
}

/* The scratch file of j, closed and removed. */
void dropscratch(struct job *j)
{
	if (j->outfd >= 0)
		close(j->outfd);
	j->outfd = -1;
	unlink(j->tmp);
}

/* Move a finished conversion into place, never over a file unless forced. */
int putinplace(struct job *j)
{
	const char *tmp = j->tmp, *dst = j->dst;
	struct stat st;

	if (j->outfd >= 0)
		close(j->outfd);
	j->outfd = -1;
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
