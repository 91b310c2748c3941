/*
 * sauceread.cpp: a regular file's SAUCE record, read from its end before
 * its first byte, for kromat and kromat-tree alike.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"

/*
 * A regular file is read at its end first, so that the record's fields
 * and mode are known before any row is written, and so that only its
 * last bytes are held back as a trailer may begin there; a pipe's come
 * with its end.
 */
void saucestart(kromat *k, int fd)
{
	struct stat st;
	unsigned char rec[128];

	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
		return;
	off_t at = lseek(fd, 0, SEEK_CUR);
	if (at < 0 || st.st_size - at < (off_t)sizeof rec)
		return;
	if (pread(fd, rec, sizeof rec, st.st_size - (off_t)sizeof rec) ==
	    (ssize_t)sizeof rec)
		kromat_sauce(k, rec, st.st_size - at);
	else
		kromat_sauce(k, nullptr, st.st_size - at);
}
