/*
 * attrib.cpp: the attribute code of each output dialect, written only when
 * the next character shows the change, in the dialect's shortest form.
 */
#include <string.h>

#include "kromat.h"

int outattrib = 7;

static const char hexdigit[] = "0123456789abcdef";
/* PCBoard and WildCat! codes are stored so, and some readers take no other */
static const char hexcapital[] = "0123456789ABCDEF";

/*
 * The relative form names only what changes; it cannot switch intensity
 * or blink off, so then only the absolute form (a reset first) will do.
 * On equal length the relative form wins.  A code is at most 14 bytes and
 * is built straight in the output block, which has room for 16.  Each
 * part is stored whether it is wanted or not and counted only when it is,
 * so no branch depends on the attributes.
 */
static unsigned char *ansicode(unsigned char *p, int to, int from)
{
	int up = to & ~from, diff = to ^ from;
	int rlen = 2 * !!(up & 0x08) + 2 * !!(up & 0x80) +
	    3 * !!(diff & 0x07) + 3 * !!(diff & 0x70);
	int alen = 2 + 2 * !!(to & 0x08) + 2 * !!(to & 0x80) +
	    3 * ((to & 0x07) != 7) + 3 * !!BG(to);
	int rel = !(from & ~to & 0x88) & (rlen > 0) & (rlen <= alen);
	int on = rel ? up : to;
	int fg = rel ? !!(diff & 0x07) : (to & 0x07) != 7;
	int bg = rel ? !!(diff & 0x70) : BG(to) != 0;

	p[0] = 033;
	p[1] = '[';
	p += 2;
	p[0] = '0';
	p[1] = ';';
	p += 2 * !rel;
	p[0] = '1';
	p[1] = ';';
	p += 2 * !!(on & 0x08);
	p[0] = '5';
	p[1] = ';';
	p += 2 * !!(on & 0x80);
	p[0] = '3';
	p[1] = (unsigned char)('0' + ans2ibm[to & 0x07]);
	p[2] = ';';
	p += 3 * fg;
	p[0] = '4';
	p[1] = (unsigned char)('0' + ans2ibm[BG(to) >> 4]);
	p[2] = ';';
	p += 3 * bg;
	p[-1] = 'm';
	return p;
}

/*
 * A screen uses few pairs of attributes, and an ANSI code takes some
 * forty operations to build: the codes built are kept, each under the
 * pair it goes between (40 KiB; of the corpus's codes, 92 in 100 come from
 * here).
 */
unsigned codepair[NCODE];
unsigned char codes[NCODE][16];

/* Kept out of line, so that the common road saves no registers. */
static __attribute__((noinline)) unsigned char *ansimiss(unsigned char *o,
    int to, int from, int k)
{
	unsigned char *e = ansicode(o, to, from);
	memcpy(codes[k], o, 16);
	codes[k][15] = (unsigned char)(e - o);  /* a code is at most 14 bytes */
	codepair[k] = codekey(from, to);
	return e;
}

static unsigned char *ansicached(unsigned char *o, int to, int from)
{
	int k = codeslot(from, to);

#ifdef KROMAT_NO_QUICK
	return ansicode(o, to, from);
#endif
	if (codepair[k] != codekey(from, to))
		return ansimiss(o, to, from, k);
	memcpy(o, codes[k], 16);  /* o has room */
	return o + codes[k][15];
}

/*
 * The code that takes the stream from outattrib to a, written at o, which
 * has room for 16 bytes; the caller has found that a character shows the
 * change.  The row writers call this straight, with the output block's
 * pointer in hand.
 */
unsigned char *attribcode(unsigned char *o, int a)
{
	if (ansi) {
		o = ansicached(o, a, outattrib);
	} else if (racode) {
		o[0] = 0x0b;
		o[1] = '[';
		o[2] = (unsigned char)hexdigit[a >> 4];
		o[3] = (unsigned char)hexdigit[a & 15];
		o += 4;
	} else if (wcatcode) {
		o[0] = '@';
		o[1] = (unsigned char)hexcapital[a >> 4];
		o[2] = (unsigned char)hexcapital[a & 15];
		o[3] = '@';
		o += 4;
	} else if (pcbcode) {
		o[0] = '@';
		o[1] = 'X';
		o[2] = (unsigned char)hexcapital[a >> 4];
		o[3] = (unsigned char)hexcapital[a & 15];
		o += 4;
	} else if (rencode) {
		if ((a & 0x0f) != (outattrib & 0x0f)) {
			o[0] = '|';
			o[1] = (unsigned char)('0' + (a & 0x0f) / 10);
			o[2] = (unsigned char)('0' + (a & 0x0f) % 10);
			o += 3;
		}
		if ((a & 0xf0) != (outattrib & 0xf0)) {
			/* 16-23, and 24-31 blinking, as the decoder reads them */
			int code = (a >> 4) + 16;
			o[0] = '|';
			o[1] = (unsigned char)('0' + code / 10);
			o[2] = (unsigned char)('0' + code % 10);
			o += 3;
		}
	} else
		return avatarcode(o, a);
	outattrib = a;
	return o;
}

void printattrib(int newattr, int c)
{
	newattr &= 0xff;
	if (mono || !shows(c, newattr, outattrib))
		return;
	if (outend - outpos < 16)
		flushout();
	outpos = attribcode(outpos, newattr);
}
