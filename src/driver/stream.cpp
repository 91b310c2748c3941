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
#define BUFLEN 24576

int infd = 0;
int outfd = 1;
int readerr, writeerr;
long long outflushed;

/*
 * The input block, with room for the bytes held back before it: bytes
 * that may be a SAUCE trailer are not handed on until it is decided, and
 * that can take the longest trailer's length.
 */
static unsigned char inbuf[TRAILERMAX + BUFLEN];
const unsigned char *inpos, *inend;

unsigned char outbuf[BUFLEN];
unsigned char *outpos = outbuf;
unsigned char *outend = outbuf + BUFLEN;

/*
 * [inend, datend) has been read but is held back.  What must outlive a
 * move of the bytes is kept as an offset into the input, counted from its
 * first byte: datoff is datend's.  Each search below goes on from where
 * the last one stopped, so every byte is searched once, whatever the
 * input holds.
 */
static const unsigned char *datend;
static const unsigned char *myend;  /* inend as set here */
static long long datoff;
static int ended;                   /* the input has ended at datend */
static long long tailfrom;          /* no trailer ending the input begins before */
static long long passed;            /* what begins before is no trailer */
static long long lastrecend = -1;   /* the trailer last skipped ended here: */
                                    /* it may end the input */

static const unsigned char *at(long long off)
{
	return datend - (datoff - off);
}

static long long offof(const unsigned char *p)
{
	return datoff - (datend - p);
}

/*
 * A search of the data that resumes where it stopped: where the next
 * match is (-1: none before scan), and from where to look on.
 */
struct resumable {
	long long next, scan;
};
static resumable zsearch, csearch;  /* the next ^Z, the next "COMNT" */

/*
 * The first match of find from lo on, or null.  A match may begin in the
 * last keep - 1 bytes and end past datend, so those are looked at again.
 */
static const unsigned char *resume(resumable &r, const unsigned char *lo,
    const unsigned char *(*find)(const unsigned char *, const unsigned char *),
    long long keep)
{
	long long l = offof(lo);

	if (r.next >= l)
		return at(r.next);
	if (r.scan < l)
		r.scan = l;
	const unsigned char *m = find(at(r.scan), datend);
	if (m) {
		r.next = offof(m);
		r.scan = r.next + 1;
		return m;
	}
	r.next = -1;
	if (datoff - (keep - 1) > r.scan)
		r.scan = datoff - (keep - 1);
	return nullptr;
}

static const unsigned char *findz(const unsigned char *s,
    const unsigned char *q)
{
	return (const unsigned char *)memchr(s, 26, (size_t)(q - s));
}

/* The first ^Z from lo on, or datend. */
static const unsigned char *nextz(const unsigned char *lo)
{
	const unsigned char *z = resume(zsearch, lo, findz, 1);

	return z ? z : datend;
}

/* The first "COMNT" that begins from lo on, or null. */
static const unsigned char *nextcomnt(const unsigned char *lo)
{
	return resume(csearch, lo, findcomnt, 5);
}

/*
 * The first byte from lo on that may begin a trailer: a ^Z, or once the
 * input has ended, the trailer that ends it; while it may go on, anything
 * the bytes so far may be the start of one that will end it.
 */
static const unsigned char *nextcandidate(const unsigned char *lo)
{
	const unsigned char *z = nextz(lo);

	if (ended) {
		const unsigned char *e = endtrailer(lo, datend);
		return z < e ? z : e;
	}
	long long w = datoff - (TRAILERMAX - 1);
	if (w < tailfrom)
		w = tailfrom;
	if (w < offof(lo))
		w = offof(lo);
	if (w >= datoff)
		return z;
	/* a comment block begun earlier would end before datend */
	long long cw = datoff - (5 + MAXCOMNT * COMNTLINE + SAUCELEN);
	if (cw < w)
		cw = w;
	const unsigned char *t = trailerstart(at(w), datend, nextcomnt(at(cw)));
	return z < t ? z : t;
}

/*
 * Read more after the held bytes, which move to the front of the buffer.
 * While few are held, reads fill only the first BUFLEN bytes, so that a
 * long input touches no more pages than a short one.
 */
static void readmore(void)
{
	size_t held = (size_t)(datend - inend);
	ssize_t n;

	if (held > 0 && inend != inbuf)
		memmove(inbuf, inend, held);
	inpos = inend = myend = inbuf;
	datend = inbuf + held;
	if (infd < 0) {
		ended = 1;
		return;
	}
	size_t want = held <= BUFLEN / 2 ? BUFLEN - held : BUFLEN;
	if (want > sizeof inbuf - held)  /* never: a trailer is shorter */
		want = sizeof inbuf - held;
	do
		n = read(infd, inbuf + held, want);
	while (n < 0 && errno == EINTR);
	if (n <= 0) {
		if (n < 0)
			readerr = 1;
		ended = 1;
		return;
	}
	datend += n;
	datoff += n;
}

/*
 * Hand on the next bytes that are surely no trailer, skipping each
 * trailer as it is found.  A read error ends the input like its end does,
 * but is remembered so that the run does not report success.
 */
int refill(void)
{
	if (inend != myend) {
		/* a block put in by hand, all of it to be read */
		datend = myend = inend;
		passed = datoff;
	}
	for (;;) {
		const unsigned char *x = inend;
		if (x < datend) {
			const unsigned char *lo = x;
			if (passed > offof(x))
				lo = at(passed);
			const unsigned char *c = nextcandidate(lo);
			if (c > x) {
				inpos = x + 1;
				inend = myend = c;
				return *x;
			}
			if (*x == 26) {
				const unsigned char *end;
				int r = trailerat(x, datend, ended, &end);
				if (r == TRAILER) {
					saucekeep(x, end);
					lastrecend = offof(end);
					inpos = inend = myend = end;
					continue;
				}
				if (r == NOTRAILER) {
					passed = offof(x) + 1;
					continue;
				}
			} else if (ended) {
				/* the trailer that ends the input */
				saucekeep(x, datend);
				sauceended();
				inpos = inend = myend = datend;
				continue;
			}
		} else if (ended) {
			if (lastrecend == datoff)
				sauceended();
			inpos = inend;
			return -1;
		}
		readmore();
	}
}

/*
 * The input begins with the n bytes at p, which stay where they are, and
 * goes on with what infd gives.
 */
void setinput(const unsigned char *p, size_t n)
{
	inpos = inend = myend = p;
	datend = p + n;
	datoff = (long long)n;
	ended = 0;
	lastrecend = -1;
	tailfrom = passed = 0;
	zsearch = csearch = {-1, 0};
}

/*
 * Before the first read of infd: a regular file is read at its end first
 * (saucestart), which also says from where a trailer ending it may begin.
 */
void startinput(void)
{
	inpos = inend = myend = datend = inbuf;
	datoff = 0;
	ended = 0;
	lastrecend = -1;
	passed = 0;
	zsearch = csearch = {-1, 0};
	tailfrom = saucestart(infd);
}

/*
 * Write out the block.  After a failure the conversion goes on to its end,
 * but further output is dropped rather than retried.
 */
void flushout(void)
{
	const unsigned char *p = outbuf;

	outflushed += outpos - outbuf;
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
