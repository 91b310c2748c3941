/*
 * lookalike.cpp: text of board output that its own reader would take for
 * a code.  A screen may show "@X1F" or "|12" as text, which written as it
 * is would be read back as a colour, and the text lost; so the board row
 * writer asks here, at each text byte that begins the output dialect's
 * codes, what its reader makes of the bytes from there on, and where it
 * would take them for a code it writes the code of the colour in force
 * right after that byte.  No code is read after a lead byte that another
 * code follows at once (its first byte is a lead byte too, which none of
 * the forms takes in second place), and the colour stays as it was: the
 * text reads back as text, in its colour.  The cost is 3 or 4 bytes where
 * text looks like a code, which is rare.
 */
#include "../kromat_internal.h"

/* The lead byte of the output's codes, or -1 where its text has none. */
void setuplookalike(kromat *k)
{
	if (k->pcbcode || k->wcatcode)
		k->boardlead = '@';
	else if (k->rencode)
		k->boardlead = '|';
	else if (k->racode && !k->utf8out)  /* -U writes the ^K cell as a glyph */
		k->boardlead = 0x0b;
	else
		k->boardlead = -1;
}

enum { ASCODE, ASTEXT, UNTOLD };

/* "@CLS@" as far as the n bytes at b go, the '@' first. */
static int clsform(const unsigned char *b, int n)
{
	if (n < 4)
		return UNTOLD;
	if (b[1] != 'C' || b[2] != 'L' || b[3] != 'S')
		return ASTEXT;
	if (n < 5)
		return UNTOLD;
	return b[4] == '@' ? ASCODE : ASTEXT;
}

/*
 * What the reader of the output's dialect makes of the n bytes at b, its
 * lead byte first: a code, text, or not told yet by so few.  These are
 * the decoders' own rules (board.cpp), which read as many bytes as their
 * longest form before they decide anything: fewer at the end of their
 * input are dropped.
 */
static int readsas(const kromat *k, const unsigned char *b, int n)
{
	int v;

	if (k->pcbcode) {
		if (n < 4)
			return UNTOLD;
		if ((b[1] == 'X' || b[1] == 'x') && scan2(b + 2, 16, &v))
			return ASCODE;
		return clsform(b, n);
	}
	if (k->wcatcode) {
		if (n < 4)
			return UNTOLD;
		if (b[3] == '@' && scan2(b + 1, 16, &v))
			return ASCODE;
		return clsform(b, n);
	}
	if (k->racode) {
		if (n < 2)
			return UNTOLD;
		if (b[1] != '[')
			return ASTEXT;
		if (n < 4)
			return UNTOLD;
		return scan2(b + 2, 16, &v) ? ASCODE : ASTEXT;
	}
	if (n < 3)
		return UNTOLD;
	return scan2(b + 1, 10, &v) && v <= 31 ? ASCODE : ASTEXT;
}

#define LOOKLEN 5  /* the longest form: "@CLS@" */

/*
 * Whether the text byte at cell i of a row of len cells, a lead byte,
 * would be read as the start of a code, the stream being in oa once it is
 * written: the bytes after it are made as the row writer makes them, its
 * codes and cells, and after the row's last cell the line end writes, the
 * background of the next row and CR LF.  After a row as wide as the
 * screen with no line end the next bytes are not known yet, nor at the end
 * of the output after a lone byte: where that leaves the reader untold, it
 * is taken as a code.
 */
int lookalike(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int i, int len, int oa, int u8)
{
	unsigned char b[LOOKLEN + CODEROOM + 8];
	const int m = k->bgmask;
	int n = 1, a = oa;

	b[0] = chars[i];
	for (int j = i + 1; n < LOOKLEN; j++) {
		if (j == len) {
			if (len == k->cols && k->woflag)
				break;
			if ((a ^ k->rownext) & m)
				n = (int)(boardcode(k, b + n, (a & ~m) |
				    (k->rownext & m), a) - b);
			b[n++] = '\r';
			b[n++] = '\n';
			break;
		}
		if (showsbg(chars[j], attrs[j], a, m)) {
			n = (int)(boardcode(k, b + n, attrs[j], a) - b);
			a = attrs[j];
		}
		if (u8)
			n = (int)(putglyph(b + n, chars[j], k->u8glyph) - b);
		else
			b[n++] = chars[j];
	}
	return readsas(k, b, n) != ASTEXT;
}

/*
 * The code that breaks a look-alike: the colour in force, oa, again (for
 * Renegade its foreground code, which leaves the background alone).
 */
unsigned char *breakcode(kromat *k, unsigned char *o, int oa)
{
	return boardcode(k, o, oa, oa ^ 1);
}
