/*
 * utf8.cpp: UTF-8 input (-u).  Each character is placed as the PC-8 cell
 * whose glyph it is, the pictures of the control bytes included, which
 * are placed and never acted on; ASCII never reaches here, so every code
 * and sequence reads as it does without -u.  Bytes that are not UTF-8
 * are PC-8 bytes, so mixed and damaged files lose nothing.
 */
#include "kromat.h"

/*
 * The cell for a character that has no PC-8 glyph: the small filled
 * square, the box a font draws for a glyph it lacks.  It shows that
 * something stood there, in every dialect and on every board, and unlike
 * '?' it cannot pass for punctuation in text.
 */
#define NOGLYPH 0xfe

/*
 * The cell of each glyph, found by its code point's page of 256: the
 * glyphs lie in few pages (nine), so a page number leads to a table of
 * its own or to none.
 */
#define NPAGE 16
static signed char pageslot[256];  /* a page's table, -1 for none */
static short pagecell[NPAGE][256]; /* a code point's cell, -1 for none */

void setuputf8(void)
{
	int used = 0;

	for (int p = 0; p < 256; p++)
		pageslot[p] = -1;
	for (int c = 0; c < 256; c++) {
		int p = pc8glyph[c] >> 8;
		if (pageslot[p] < 0) {
			pageslot[p] = (signed char)used;
			for (int k = 0; k < 256; k++)
				pagecell[used][k] = -1;
			used++;
		}
		pagecell[pageslot[p]][pc8glyph[c] & 0xff] = (short)c;
	}
}

static int glyphcell(unsigned u)
{
	if (u >= 0x10000 || pageslot[u >> 8] < 0)
		return NOGLYPH;
	int c = pagecell[pageslot[u >> 8]][u & 0xff];
	return c < 0 ? NOGLYPH : c;
}

/* readc for a look-ahead: -1 at the end of the input, which it leaves be. */
static int lookahead(void)
{
	if (nstuff > 0)
		return stuffbuf[--nstuff];
	if (inpos < inend)
		return *inpos++;
	return refill();
}

/*
 * The character that lead byte c begins, or -1 when the bytes are no
 * UTF-8: an overlong form, a surrogate, a code point beyond U+10FFFF, a
 * sequence cut short.  Then the bytes taken are placed as PC-8 bytes; a
 * byte that broke the sequence is handed back and read as itself, and
 * at the end of the input the run ends.
 */
static int utf8read(int c)
{
	unsigned char got[4];
	int n = 1, need, lo = 0x80, hi = 0xbf;
	unsigned u;

	got[0] = (unsigned char)c;
	if (c < 0xe0) {
		need = 2;
		u = c & 0x1f;
	} else if (c < 0xf0) {
		need = 3;
		u = c & 0x0f;
		lo = c == 0xe0 ? 0xa0 : lo;  /* below: overlong */
		hi = c == 0xed ? 0x9f : hi;  /* above: surrogates */
	} else {
		need = 4;
		u = c & 0x07;
		lo = c == 0xf0 ? 0x90 : lo;  /* below: overlong */
		hi = c == 0xf4 ? 0x8f : hi;  /* above: beyond U+10FFFF */
	}
	while (n < need) {
		int d = lookahead();
		if (d < lo || d > hi) {
			for (int k = 0; k < n; k++)
				insertchar(got[k]);
			if (d < 0)
				endofinput();
			unreadc(d);
			return -1;
		}
		got[n++] = (unsigned char)d;
		u = u << 6 | (d & 0x3f);
		lo = 0x80;
		hi = 0xbf;
	}
	return (int)u;
}

/* Lead byte c (0xc2-0xf4) and the character it begins. */
void utf8char(int c)
{
	int u = utf8read(c);

	if (u >= 0)
		insertchar(glyphcell((unsigned)u));
}

/* Before the first byte: a byte-order mark there is dropped. */
void utf8start(void)
{
	int c = lookahead();

	if (c < 0)
		endofinput();
	if (c != 0xef) {
		unreadc(c);
		return;
	}
	int u = utf8read(c);
	if (u >= 0 && u != 0xfeff)
		insertchar(glyphcell((unsigned)u));
}
