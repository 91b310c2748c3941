/*
 * stream.cpp: the input block, which the caller fills, the hold-back of
 * what may be a SAUCE trailer, and the output block, which goes to the
 * sink a block at a time, so that no byte costs a call.
 */
#include <string.h>

#include "../kromat_internal.h"

/*
 * [inend, datend) of the input block has been read but is held back.
 * What must outlive a move of the bytes is kept as an offset into the
 * input, counted from its first byte: datoff is datend's.  Each search
 * below goes on from where the last one stopped, so every byte is
 * searched once, whatever the input holds.
 */
static const unsigned char *at(kromat *k, long long off)
{
	return k->datend - (k->datoff - off);
}

static long long offof(kromat *k, const unsigned char *p)
{
	return k->datoff - (k->datend - p);
}

/*
 * The first match of find from lo on, or null.  A match may begin in the
 * last keep - 1 bytes and end past datend, so those are looked at again.
 */
static const unsigned char *resume(kromat *k, resumable &r,
    const unsigned char *lo,
    const unsigned char *(*find)(const unsigned char *, const unsigned char *),
    long long keep)
{
	long long l = offof(k, lo);

	if (r.next >= l)
		return at(k, r.next);
	if (r.scan < l)
		r.scan = l;
	const unsigned char *m = find(at(k, r.scan), k->datend);
	if (m) {
		r.next = offof(k, m);
		r.scan = r.next + 1;
		return m;
	}
	r.next = -1;
	if (k->datoff - (keep - 1) > r.scan)
		r.scan = k->datoff - (keep - 1);
	return nullptr;
}

static const unsigned char *findz(const unsigned char *s,
    const unsigned char *q)
{
	return (const unsigned char *)memchr(s, 26, (size_t)(q - s));
}

/* The first ^Z from lo on, or datend. */
static const unsigned char *nextz(kromat *k, const unsigned char *lo)
{
	const unsigned char *z = resume(k, k->zsearch, lo, findz, 1);

	return z ? z : k->datend;
}

/* The first "COMNT" that begins from lo on, or null. */
static const unsigned char *nextcomnt(kromat *k, const unsigned char *lo)
{
	return resume(k, k->csearch, lo, findcomnt, 5);
}

/* The first whole "SAUCE00" that begins from lo on, or null. */
static const unsigned char *nextrecord(kromat *k, const unsigned char *lo)
{
	return resume(k, k->rsearch, lo, findrecord, 7);
}

/*
 * The first byte from lo on that may begin a trailer: a ^Z, or once the
 * input has ended, the trailer that ends it; while it may go on, anything
 * the bytes so far may be the start of one that will end it.
 */
static const unsigned char *nextcandidate(kromat *k, const unsigned char *lo)
{
	const unsigned char *z = nextz(k, lo);

	if (k->ended) {
		const unsigned char *e = endtrailer(lo, k->datend);
		return z < e ? z : e;
	}
	long long w = k->datoff - (TRAILERMAX - 1);
	if (w < k->tailfrom)
		w = k->tailfrom;
	if (w < offof(k, lo))
		w = offof(k, lo);
	if (w >= k->datoff)
		return z;
	/* a comment block begun earlier would end before datend */
	long long cw = k->datoff - (5 + MAXCOMNT * COMNTLINE + SAUCELEN);
	if (cw < w)
		cw = w;
	/* and a record, in the last 128 bytes */
	long long rw = k->datoff - SAUCELEN;
	if (rw < w)
		rw = w;
	const unsigned char *c = nextcomnt(k, at(k, cw));
	const unsigned char *r = nextrecord(k, at(k, rw));
	long long co = c ? offof(k, c) : -1, ro = r ? offof(k, r) : -1;
	/*
	 * What trailerstart found from an earlier lo holds for a later one
	 * up to it, with the same bytes and the same searches' answers:
	 * where a ^Z comes every other byte it would be asked at each.
	 */
	tailsearch &m = k->tsearch;
	if (m.datoff != k->datoff || w < m.from || w > m.start ||
	    m.comnt != co || m.record != ro) {
		m.datoff = k->datoff;
		m.from = w;
		m.comnt = co;
		m.record = ro;
		m.start = offof(k, trailerstart(at(k, w), k->datend, c, r));
	}
	const unsigned char *t = at(k, m.start);
	return z < t ? z : t;
}

/*
 * A trailer from inend to end is dropped.  The bytes handed on but not
 * yet read (a code that waits for more) go just before its end, so that
 * they stay in one piece with what follows it.
 */
static void skipto(kromat *k, const unsigned char *end)
{
	size_t n = (size_t)(k->inend - k->inpos);

	memmove((unsigned char *)end - n, k->inpos, n);
	k->inpos = end - n;
	k->inend = end;
}

/*
 * Hand on more of the input: the next bytes that are surely no trailer,
 * skipping each trailer as it is found, after the bytes from inpos to
 * inend, which stay in one piece with them.  Returns 1 when inend has
 * moved on, 0 when the input fed so far decides nothing more, -1 at the
 * end of the input.  A failed read ends the input like its end does.
 */
int handon(kromat *k)
{
	for (;;) {
		const unsigned char *x = k->inend;
		if (x < k->datend) {
			const unsigned char *lo = x;
			if (k->passed > offof(k, x))
				lo = at(k, k->passed);
			const unsigned char *c = nextcandidate(k, lo);
			if (c > x) {
				k->inend = c;
				return 1;
			}
			if (*x == 26) {
				const unsigned char *end;
				int r = trailerat(x, k->datend, k->ended, &end);
				if (r == TRAILER) {
					saucekeep(k, x, end);
					k->lastrecend = offof(k, end);
					skipto(k, end);
					continue;
				}
				if (r == NOTRAILER) {
					k->passed = offof(k, x) + 1;
					continue;
				}
			} else if (k->ended) {
				/* the trailer that ends the input */
				saucekeep(k, x, k->datend);
				sauceended(k);
				skipto(k, k->datend);
				continue;
			}
		} else if (k->ended) {
			/* the last record skipped ends the input after all */
			if (k->lastrecend == k->datoff)
				sauceended(k);
			k->lastrecend = -1;
			return -1;
		}
		return 0;
	}
}

/*
 * Where the next bytes of the input go, and how many may: the bytes still
 * to be read move to the front of the block first.  While few are held,
 * the input fills only the first BUFLEN bytes, so that a long input
 * touches no more pages than a short one.
 */
unsigned char *inroom(kromat *k, size_t *n)
{
	unsigned char *base = k->inbuf;
	size_t held = (size_t)(k->datend - k->inpos);
	size_t handed = (size_t)(k->inend - k->inpos);

	if (held > 0 && k->inpos != base)
		memmove(base, k->inpos, held);
	k->inpos = base;
	k->inend = base + handed;
	k->datend = base + held;
	size_t want = held <= BUFLEN / 2 ? BUFLEN - held : BUFLEN;
	if (want > INBLOCK - held)  /* never: a trailer is shorter */
		want = INBLOCK - held;
	*n = want;
	return base + held;
}

/* n bytes of the input have been put where inroom said. */
void inadded(kromat *k, size_t n)
{
	k->datend += n;
	k->datoff += (long long)n;
}

/*
 * codebytes (kromat_internal.h) when the bytes handed on are too few: the
 * code's bytes from its lead byte on, the one before inpos, once more of
 * the input is handed on after them.
 */
const unsigned char *morebytes(kromat *k, int n)
{
	const unsigned char *lead = k->inpos - 1;

	while (k->inend - lead < n) {
		k->inpos = lead;
		int r = handon(k);
		lead = k->inpos;
		if (r <= 0)
			return nullptr;
		k->inpos = lead + 1;
	}
	return lead;
}

/*
 * Hand the block to the sink.  After a failure the conversion goes on to
 * its end, but further output is dropped rather than tried again.
 */
void flushout(kromat *k)
{
	size_t n = (size_t)(k->outpos - k->outbuf);

	k->outflushed += (long long)n;
	if (n > 0 && !k->writeerr && k->sink(k->sinkcookie, k->outbuf, n) != 0)
		k->writeerr = 1;
	k->outpos = k->outbuf;
}

void putblock(kromat *k, const void *p, size_t n)
{
	const unsigned char *s = (const unsigned char *)p;

	while (n > 0) {
		if (k->outpos == k->outend)
			flushout(k);
		size_t m = (size_t)(k->outend - k->outpos);
		if (m > n)
			m = n;
		memcpy(k->outpos, s, m);
		k->outpos += m;
		s += m;
		n -= m;
	}
}

void putstr(kromat *k, const char *s)
{
	putblock(k, s, strlen(s));
}
