/*
 * dispatch.cpp: the main loop, which routes every input byte.
 */
#include <string.h>

#include "../decode/knownseq.h"
#include "../screen/textrun.h"
#include "../kromat_internal.h"

/*
 * The bytes the loop must look at under the options in force; every other
 * byte is text, placed a run at a time.
 */
void setupdispatch(kromat *k)
{
	static const unsigned char always[] = {8, 9, 10, 12, 13, 26, 27};
	unsigned char *special = k->special;

	memset(special, 0, sizeof k->special);
	for (unsigned char c : always)
		special[c] = 1;
	special[11] = (unsigned char)k->racodein;
	special[22] = special[25] = (unsigned char)k->avatarin;
	special[(unsigned char)'@'] = (unsigned char)(k->pcbin || k->wcatin);
	special[(unsigned char)'|'] = (unsigned char)k->renegadein;
	for (int c = 0xc2; c <= 0xf4; c++)  /* the lead bytes of UTF-8 */
		special[c] = (unsigned char)k->utf8in;
	setupplacing(k);
}

/* A board decoder that recognises nothing leaves its starting byte as text. */
static int atsign(kromat *k)
{
	int r;

	if (k->pcbin && (r = pcbsequence(k)) != NOCODE)
		return r;
	if (k->wcatin && (r = wcatsequence(k)) != NOCODE)
		return r;
	insertchar(k, '@');
	return CODE;
}

/* The same for the others, which are one decoder each. */
static int orchar(kromat *k, int r, int c)
{
	if (r == NOCODE)
		insertchar(k, c);
	return r;
}

/*
 * A CR while the first line end is to decide whether a line feed returns
 * to column 0 too: a CR LF says no.  The byte after it is looked at, not
 * taken.
 */
static __attribute__((noinline)) int firstcr(kromat *k)
{
	const unsigned char *b = codebytes(k, 2);

	if (b) {
		if (b[1] == '\n')
			k->newline = 0;
		return CODE;
	}
	if (!k->ended)
		return MORE;
	k->inpos++;  /* the input ends with the CR */
	return CODE;
}

/*
 * To the next stop: every 8 columns, and past the last one the right
 * edge, which a screen whose width is no multiple of 8 has as a stop of
 * its own.  From the edge (the cursor waiting there) the tab goes past
 * it, for the right-edge rule to wrap.
 */
static void tab(kromat *k)
{
	int x = (k->curx + 8) & ~7;

	k->curx = x > k->cols && k->curx < k->cols ? k->cols : x;
	wrapcheck(k);
}

/* One control byte or code, its lead byte c just read. */
static inline __attribute__((always_inline)) int control(kromat *k, int c)
{
	switch (c) {
	case 8: /* BS */
		if (k->curx > 0)
			k->curx--;
		break;
	case 9: /* TAB */
		tab(k);
		break;
	case 10: /* LF */
		/* a first line end without CR: the file ends lines so */
		if (k->newline) {
			k->newline = 1;
			k->curx = 0;
		}
		linefeed(k);
		break;
	case 11: /* ^K */
		return orchar(k, racodesequence(k), c);
	case 12: /* FF */
		if (k->avatarin)
			k->clsattrib = 3;
		clearpage(k);
		break;
	case 13: /* CR */
		k->curx = 0;
		if (k->newline == LFAUTO)
			return firstcr(k);
		break;
	case 22: /* ^V */
		return avatarsequence(k);
	case 25: /* ^Y */
		return avatarrepeat(k);
	case 26: /* ^Z */
		break;
	case 27: /* ESC */
		return ansisequence(k);
	case '@':
		return atsign(k);
	case '|':
		return orchar(k, renegadesequence(k), c);
	default: /* 0xc2-0xf4 with -u: a UTF-8 character */
		return utf8char(k, c);
	}
	return CODE;
}

/*
 * The hot loop of convert, on a screen of cols columns.  It keeps the input
 * position in a local cursor s that runs up to e, the end of what is
 * handed on, and hands it back to inpos before it calls anything that
 * reads input.
 */
static inline __attribute__((always_inline)) int convertrows(kromat *k,
    int cols)
{
	int r;
	const unsigned char *special = k->special;
	const unsigned char *s = k->inpos, *e = k->inend;
	for (;;) {
		if (s == e) {
			k->inpos = s;
			if ((r = handon(k)) <= 0)
				return r;
			s = k->inpos;
			e = k->inend;
		}
		unsigned c = *s++;

		/*
		 * Text runs one after another, as long as the input lasts.  The
		 * end is read again rather than kept through a run, whose loop
		 * wants every register.
		 */
		while (!special[c]) {
			s = placetext(k, c, s, e, special, cols);
			e = k->inend;
			if (s == e)
				goto more;
			c = *s++;
		}
#ifndef KROMAT_NO_QUICK
		if (c == 27 && e - s >= KNOWNLEN) {
			const unsigned char *q = knownseq(k, s, cols);
			if (q) {
				s = q;
				continue;
			}
		}
#endif
		k->inpos = s;
		if ((r = control(k, c)) < 0)
			return r == ENDED ? -1 : 0;
		s = k->inpos;
		e = k->inend;
	more:;
	}
}

/*
 * Convert the input handed on so far.  Returns 0 when it wants more
 * input, with what it has begun kept for the next call, and -1 at the end
 * of the input.  A screen of 80 columns has the loop compiled for it: the
 * width as a constant saves the sequences and text runs a few
 * instructions each, three per cent of the whole.
 */
int convert(kromat *k)
{
	int r;

	if (k->seq.state && (r = ansiresume(k)) != CODE)
		return r == ENDED ? -1 : 0;
	if (k->utf8in && !k->bomdone && (r = utf8start(k)) != CODE)
		return r == ENDED ? -1 : 0;
	if (k->cols == DOSCOLS)
		return convertrows(k, DOSCOLS);
	return convertrows(k, k->cols);
}
