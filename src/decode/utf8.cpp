/*
 * utf8.cpp: UTF-8 input (-u).  Each character is placed as the cell whose
 * glyph it is in the input's character set, the pictures of the control
 * bytes included, which are placed and never acted on; ASCII never
 * reaches here, so every code and sequence reads as it does without -u.
 * Bytes that are not UTF-8 are bytes of the set, so mixed and damaged
 * files lose nothing.
 */
#include "../kromat_internal.h"

/*
 * The cell for a character that has no glyph in the set is the set's
 * noglyph (charsets.h): in PC-8 the small filled square, the box a font
 * draws for a glyph it lacks.  It shows that something stood there, in
 * every dialect and on every board, and unlike '?' it cannot pass for
 * punctuation in text.
 */

/*
 * The cell of each glyph of a set, found by its code point's page of 256:
 * the glyphs lie in few pages (nine in PC-8, at most NPAGE in any set), so
 * a page number leads to a table of its own or to none.
 */
#define NPAGE 12

static constexpr int pagesof(int set)
{
	bool seen[256] = {};
	int n = 0;

	for (int c = 0; c < 256; c++) {
		int p = charsets[set].glyph[c] >> 8;
		n += !seen[p];
		seen[p] = true;
	}
	return n;
}

static constexpr int mostpages()
{
	int most = 0;

	for (int s = 0; s < NCHARSET; s++) {
		int n = pagesof(s);
		most = n > most ? n : most;
	}
	return most;
}
static_assert(mostpages() <= NPAGE, "a set's glyphs lie in more pages");

struct glyphpages {
	signed char slot[256];   /* a page's table, -1 for none */
	short cell[NPAGE][256];  /* a code point's cell, -1 for none */
};

/*
 * Where two bytes of a set show the same character (the pictures of 0x14
 * and 0x15 and the set's own pilcrow and section sign), it reads back as
 * the set's own byte, the later one.
 */
static constexpr glyphpages makepages(int set)
{
	glyphpages t{};
	const unsigned short *glyph = charsets[set].glyph;
	int used = 0;

	for (int p = 0; p < 256; p++)
		t.slot[p] = -1;
	for (int c = 0; c < 256; c++) {
		int p = glyph[c] >> 8;
		if (t.slot[p] < 0) {
			t.slot[p] = (signed char)used;
			for (int k = 0; k < 256; k++)
				t.cell[used][k] = -1;
			used++;
		}
		t.cell[t.slot[p]][glyph[c] & 0xff] = (short)c;
	}
	return t;
}

struct pagesets {
	glyphpages set[NCHARSET];
};

static constexpr pagesets makepagesets()
{
	pagesets t{};

	for (int s = 0; s < NCHARSET; s++)
		t.set[s] = makepages(s);
	return t;
}

static constexpr pagesets pages = makepagesets();

static int glyphcell(kromat *k, unsigned u)
{
	const glyphpages *g = &pages.set[k->charset];
	int noglyph = charsets[k->charset].noglyph;

	if (u >= 0x10000 || g->slot[u >> 8] < 0)
		return noglyph;
	int c = g->cell[g->slot[u >> 8]][u & 0xff];
	return c < 0 ? noglyph : c;
}

#define BROKEN (-3)  /* utf8read: the bytes were no UTF-8 */

/*
 * The character that lead byte c, the one before inpos, begins, or
 * BROKEN when the bytes are no UTF-8: an overlong form, a surrogate, a
 * code point beyond U+10FFFF, a sequence cut short.  Then the bytes taken
 * are placed as PC-8 bytes, and a byte that broke the sequence is left to
 * be read as itself; at the end of the input (ENDED) the run ends.  MORE
 * when the input has not handed on the bytes that decide yet.
 */
static int utf8read(kromat *k, int c)
{
	const unsigned char *b = k->inpos - 1;
	int n = 1, need, lo = 0x80, hi = 0xbf;
	unsigned u;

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
		int d = -1;
		if ((b = codebytes(k, n + 1)))
			d = b[n];
		else if (!k->ended)
			return MORE;
		else
			b = k->inpos;  /* the lead byte, where codebytes left it */
		if (d < lo || d > hi) {
			unsigned char got[4];
			memcpy(got, b, (size_t)n);
			k->inpos = b + n;
			for (int i = 0; i < n; i++)
				insertchar(k, got[i]);
			return d < 0 ? ENDED : BROKEN;
		}
		u = u << 6 | (d & 0x3f);
		lo = 0x80;
		hi = 0xbf;
		n++;
	}
	k->inpos = b + need;
	return (int)u;
}

/* Lead byte c (0xc2-0xf4) and the character it begins. */
int utf8char(kromat *k, int c)
{
	int u = utf8read(k, c);

	if (u >= 0)
		insertchar(k, glyphcell(k, (unsigned)u));
	return u == MORE || u == ENDED ? u : CODE;
}

/* Before the first byte: a byte-order mark there is dropped. */
int utf8start(kromat *k)
{
	if (k->inpos == k->inend) {
		int r = handon(k);
		if (r <= 0)
			return r < 0 ? ENDED : MORE;
	}
	if (*k->inpos != 0xef) {
		k->bomdone = 1;
		return CODE;
	}
	k->inpos++;
	int u = utf8read(k, 0xef);
	if (u == MORE)
		return MORE;
	k->bomdone = 1;
	if (u == ENDED)
		return ENDED;
	if (u >= 0 && u != 0xfeff)
		insertchar(k, glyphcell(k, (unsigned)u));
	return CODE;
}
