/*
 * board.cpp: the colour codes of RemoteAccess (^K[hh), PCBoard (@Xhh),
 * WildCat! (@hh@) and Renegade (|dd), and the "@CLS@" clear code.
 */
#include "../kromat_internal.h"

/*
 * A code's bytes, lead byte first, are read from the input block, where
 * codebytes keeps them in one piece however the input was fed: a code
 * that is not recognised gives back all but its lead byte by leaving the
 * input's position after it, which is what most '@' and '|' in ordinary
 * text cost.  The caller places the lead byte as text.
 */

static int digitval(int c, int base)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (base == 16 && c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (base == 16 && c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

static int isspace8(int c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

/*
 * A number in exactly two bytes, as a formatted scan reads one: two digits,
 * or white space and a digit, or a sign and a digit.  The board writers
 * ask it too, of the text they write (lookalike.cpp).
 */
int scan2(const unsigned char *s, int base, int *v)
{
	int hi = digitval(s[0], base), lo = digitval(s[1], base);

	if (lo < 0)
		return 0;
	if (hi >= 0)
		*v = hi * base + lo;
	else if (isspace8(s[0]) || s[0] == '+')
		*v = lo;
	else if (s[0] == '-')
		*v = -lo;
	else
		return 0;
	return 1;
}

int racodesequence(kromat *k)
{
	const unsigned char *b = codebytes(k, 2);
	int v;

	if (!b)
		return starved(k);
	if (b[1] != '[')
		return NOCODE;
	if (!(b = codebytes(k, 4)))
		return starved(k);
	if (!scan2(b + 2, 16, &v))
		return NOCODE;
	setpen(k, v);
	k->inpos = b + 4;
	return CODE;
}

/* "@CLS" read so far: one more byte decides on "@CLS@". */
static int clscode(kromat *k, const unsigned char *b)
{
	if (b[1] != 'C' || b[2] != 'L' || b[3] != 'S')
		return NOCODE;
	if (!(b = codebytes(k, 5)))
		return starved(k);
	if (b[4] != '@')
		return NOCODE;
	k->inpos = b + 5;
	clearpage(k);
	return CODE;
}

int pcbsequence(kromat *k)
{
	const unsigned char *b = codebytes(k, 4);
	int v;

	if (!b)
		return starved(k);
	if ((b[1] == 'X' || b[1] == 'x') && scan2(b + 2, 16, &v)) {
		setpen(k, v);
		k->inpos = b + 4;
		return CODE;
	}
	return clscode(k, b);
}

int wcatsequence(kromat *k)
{
	const unsigned char *b = codebytes(k, 4);
	int v;

	if (!b)
		return starved(k);
	if (b[3] == '@' && scan2(b + 1, 16, &v)) {
		setpen(k, v);
		k->inpos = b + 4;
		return CODE;
	}
	return clscode(k, b);
}

int renegadesequence(kromat *k)
{
	const unsigned char *b = codebytes(k, 3);
	int v;

	if (!b)
		return starved(k);
	if (!scan2(b + 1, 10, &v) || v > 31)
		return NOCODE;
	if (v <= 15)
		setpen(k, (k->attrib & 0xf0) | v);
	else
		setpen(k, ((v - 16) * 16) | (k->attrib & 0x0f));
	k->inpos = b + 3;
	return CODE;
}
