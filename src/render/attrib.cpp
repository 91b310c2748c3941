/*
 * attrib.cpp: the attribute code of each output dialect, written only when
 * the next character shows the change, in the dialect's shortest form.
 */
#include <string.h>

#include "kromat.h"

int outattrib = 7;

static const char hexdigit[] = "0123456789abcdef";

/*
 * The relative form names only what changes; it cannot switch intensity
 * or blink off, so then only the absolute form (a reset first) will do.
 * On equal length the relative form wins.  A code is at most 14 bytes and
 * is built straight in the output block.
 */
static void ansicode(int to, int from)
{
	int up = to & ~from, diff = to ^ from;
	int rel = !(from & ~to & 0x88);

	if (rel) {
		int rlen = (up & 0x08 ? 2 : 0) + (up & 0x80 ? 2 : 0) +
		    (diff & 0x07 ? 3 : 0) + (diff & 0x70 ? 3 : 0);
		int alen = 2 + (to & 0x08 ? 2 : 0) + (to & 0x80 ? 2 : 0) +
		    ((to & 0x07) != 7 ? 3 : 0) + (BG(to) ? 3 : 0);
		rel = rlen > 0 && rlen <= alen;
	}
	int bold, blink, fg, bg;
	if (rel) {
		bold = up & 0x08;
		blink = up & 0x80;
		fg = diff & 0x07;
		bg = diff & 0x70;
	} else {
		bold = to & 0x08;
		blink = to & 0x80;
		fg = (to & 0x07) != 7;
		bg = BG(to) != 0;
	}

	if (outend - outpos < 16)
		flushout();
	unsigned char *p = outpos;
	*p++ = 033;
	*p++ = '[';
	if (!rel) {
		*p++ = '0';
		*p++ = ';';
	}
	if (bold) {
		*p++ = '1';
		*p++ = ';';
	}
	if (blink) {
		*p++ = '5';
		*p++ = ';';
	}
	if (fg) {
		*p++ = '3';
		*p++ = (unsigned char)('0' + ans2ibm[to & 0x07]);
		*p++ = ';';
	}
	if (bg) {
		*p++ = '4';
		*p++ = (unsigned char)('0' + ans2ibm[BG(to) >> 4]);
		*p++ = ';';
	}
	p[-1] = 'm';
	outpos = p;
}

/*
 * A screen uses few pairs of attributes, and an ANSI code takes some
 * forty operations to build: the codes built are kept, each under the
 * pair it goes between, in a table indexed by a hash of the pair.
 */
#define NCODE 1024  /* 20 KiB; seven codes in eight come from it */
static unsigned codepair[NCODE];   /* from << 8 | to, plus 1; 0: none */
static unsigned char codelen[NCODE];
static unsigned char codes[NCODE][16];

static void ansicached(int to, int from)
{
	unsigned key = (unsigned)(from << 8 | to) + 1;
	int k = (from * 31 + to) & (NCODE - 1);

	if (outend - outpos < 16)
		flushout();
	if (codepair[k] == key) {
		memcpy(outpos, codes[k], 16);  /* the block has room */
		outpos += codelen[k];
		return;
	}
	unsigned char *p = outpos;
	ansicode(to, from);
	codelen[k] = (unsigned char)(outpos - p);
	memcpy(codes[k], p, 16);
	codepair[k] = key;
}

void printattrib(int newattr, int c)
{
	newattr &= 0xff;
	if (mono || newattr == outattrib)
		return;
	if (c == ' ' && BG(newattr) == BG(outattrib))
		return;

	if (ansi) {
		ansicached(newattr, outattrib);
		outattrib = newattr;
		return;
	}

	/* every other code is at most 6 bytes, built in the output block */
	if (outend - outpos < 16)
		flushout();
	unsigned char *p = outpos;
	if (racode) {
		p[0] = 0x0b;
		p[1] = '[';
		p[2] = (unsigned char)hexdigit[newattr >> 4];
		p[3] = (unsigned char)hexdigit[newattr & 15];
		p += 4;
	} else if (wcatcode) {
		p[0] = '@';
		p[1] = (unsigned char)hexdigit[newattr >> 4];
		p[2] = (unsigned char)hexdigit[newattr & 15];
		p[3] = '@';
		p += 4;
	} else if (pcbcode) {
		p[0] = '@';
		p[1] = 'X';
		p[2] = (unsigned char)hexdigit[newattr >> 4];
		p[3] = (unsigned char)hexdigit[newattr & 15];
		p += 4;
	} else if (rencode) {
		if ((newattr & 0x0f) != (outattrib & 0x0f)) {
			p[0] = '|';
			p[1] = (unsigned char)('0' + (newattr & 0x0f) / 10);
			p[2] = (unsigned char)('0' + (newattr & 0x0f) % 10);
			p += 3;
		}
		if (BG(newattr) != BG(outattrib)) {
			int code = (BG(newattr) >> 4) + 16;  /* 16-23 */
			p[0] = '|';
			p[1] = (unsigned char)('0' + code / 10);
			p[2] = (unsigned char)('0' + code % 10);
			p += 3;
		}
	} else {
		p[0] = 0x16;
		p[1] = 0x01;
		p[2] = (unsigned char)(newattr & 0x7f);
		p += 3;
		if (newattr & 0x80) {
			p[0] = 0x16;
			p[1] = 0x02;
			p += 2;
		}
	}
	outpos = p;
	outattrib = newattr;
}
