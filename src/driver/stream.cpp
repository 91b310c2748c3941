/*
 * stream.cpp: block-buffered input and output on file descriptors, so that
 * no byte costs a system call.
 */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "kromat.h"

/*
 * Big enough that the system calls cost a few per cent of the run, small
 * enough that a long input leaves the process hardly bigger than a short
 * one: each block's pages are only touched once input fills them.
 */
#define BUFLEN 16384

int infd = 0;
int outfd = 1;
int readerr, writeerr;

static unsigned char inbuf[BUFLEN];
const unsigned char *inpos, *inend;

unsigned char outbuf[BUFLEN];
unsigned char *outpos = outbuf;
unsigned char *outend = outbuf + BUFLEN;

/*
 * Read the next block.  A read error ends the input like its end does, but
 * is remembered so that the run does not report success.
 */
int refill(void)
{
	ssize_t n;

	if (infd < 0)
		return -1;
	do
		n = read(infd, inbuf, sizeof inbuf);
	while (n < 0 && errno == EINTR);
	if (n <= 0) {
		if (n < 0)
			readerr = 1;
		inpos = inend = inbuf;
		return -1;
	}
	inpos = inbuf + 1;
	inend = inbuf + n;
	return inbuf[0];
}

/*
 * Write out the block.  After a failure the conversion goes on to its end,
 * but further output is dropped rather than retried.
 */
void flushout(void)
{
	const unsigned char *p = outbuf;

	while (p < outpos && !writeerr) {
		ssize_t n = write(outfd, p, (size_t)(outpos - p));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			writeerr = 1;
		else
			p += n;
	}
	outpos = outbuf;
}

void putblock(const void *p, size_t n)
{
	const unsigned char *s = (const unsigned char *)p;

	while (n > 0) {
		if (outpos == outend)
			flushout();
		size_t k = (size_t)(outend - outpos);
		if (k > n)
			k = n;
		memcpy(outpos, s, k);
		outpos += k;
		s += k;
		n -= k;
	}
}

void putstr(const char *s)
{
	putblock(s, strlen(s));
}
