/*
 * board.cpp: the colour codes of RemoteAccess (^K[hh), PCBoard (@Xhh),
 * WildCat! (@hh@) and Renegade (|dd), and the "@CLS@" clear code.
 */
#include "kromat.h"

#define LOOKAHEAD 5  /* '@' and the four bytes of the "@CLS@" test */

/*
 * Where this attempt's bytes start in the input block, when the block holds
 * all that a decoder may read and none is pushed back; null otherwise.
 * Giving back is then only a rewind, which is what most '@' and '|' in
 * ordinary text cost.
 */
static const unsigned char *rewindto;

static void startattempt(void)
{
#ifndef KROMAT_NO_QUICK
	rewindto = nstuff == 0 && inend - inpos >= LOOKAHEAD - 1 ? inpos : nullptr;
#else
	rewindto = nullptr;
#endif
}

/*
 * Nothing recognised: hand back every byte read, last first, and read the
 * starting byte again, so the rest reaches the main loop as ordinary input.
 */
static int giveback(const unsigned char *buf, int n)
{
	if (rewindto) {
		inpos = rewindto;
		ch = buf[0];
		return 0;
	}
	while (n > 0)
		unreadc(buf[--n]);
	readc();
	return 0;
}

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
 * or white space and a digit, or a sign and a digit.
 */
static int scan2(const unsigned char *s, int base, int *v)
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

static int readahead(unsigned char *buf, int from, int to)
{
	for (int i = from; i < to; i++)
		buf[i] = (unsigned char)readc();
	return to;
}

int racodesequence(void)
{
	unsigned char buf[LOOKAHEAD] = {(unsigned char)ch};
	int v;

	startattempt();
	readahead(buf, 1, 2);
	if (buf[1] != '[')
		return giveback(buf, 2);
	readahead(buf, 2, 4);
	if (!scan2(buf + 2, 16, &v))
		return giveback(buf, 4);
	attrib = v & 0xff;
	return 1;
}

/* "@CLS" read so far: one more byte decides on "@CLS@". */
static int clscode(unsigned char *buf)
{
	if (buf[1] != 'C' || buf[2] != 'L' || buf[3] != 'S')
		return giveback(buf, 4);
	readahead(buf, 4, 5);
	if (buf[4] != '@')
		return giveback(buf, 5);
	clearpage();
	return 1;
}

int pcbsequence(void)
{
	unsigned char buf[LOOKAHEAD] = {(unsigned char)ch};
	int v;

	startattempt();
	readahead(buf, 1, 4);
	if ((buf[1] == 'X' || buf[1] == 'x') && scan2(buf + 2, 16, &v)) {
		attrib = v & 0xff;
		return 1;
	}
	return clscode(buf);
}

int wcatsequence(void)
{
	unsigned char buf[LOOKAHEAD] = {(unsigned char)ch};
	int v;

	startattempt();
	readahead(buf, 1, 4);
	if (buf[3] == '@' && scan2(buf + 1, 16, &v)) {
		attrib = v & 0xff;
		return 1;
	}
	return clscode(buf);
}

int renegadesequence(void)
{
	unsigned char buf[LOOKAHEAD] = {(unsigned char)ch};
	int v;

	startattempt();
	readahead(buf, 1, 3);
	if (!scan2(buf + 1, 10, &v) || v > 31)
		return giveback(buf, 3);
	if (v <= 15)
		attrib = ((attrib & 0xf0) | v) & 0xff;
	else
		attrib = ((v - 16) * 16) | (attrib & 0x0f);
	return 1;
}
