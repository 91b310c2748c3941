/*
 * attrib.cpp: the attribute code of each output dialect, written only when
 * the next character shows the change, in the dialect's shortest form.
 */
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

static void hexbyte(int v)
{
	putbyte(hexdigit[v >> 4 & 15]);
	putbyte(hexdigit[v & 15]);
}

void printattrib(int newattr, int c)
{
	newattr &= 0xff;
	if (mono || newattr == outattrib)
		return;
	if (c == ' ' && BG(newattr) == BG(outattrib))
		return;

	if (ansi)
		ansicode(newattr, outattrib);
	else if (racode) {
		putbyte(0x0b);
		putbyte('[');
		hexbyte(newattr);
	} else if (wcatcode) {
		putbyte('@');
		hexbyte(newattr);
		putbyte('@');
	} else if (pcbcode) {
		putbyte('@');
		putbyte('X');
		hexbyte(newattr);
	} else if (rencode) {
		if ((newattr & 0x0f) != (outattrib & 0x0f)) {
			putbyte('|');
			putbyte('0' + (newattr & 0x0f) / 10);
			putbyte('0' + (newattr & 0x0f) % 10);
		}
		if (BG(newattr) != BG(outattrib)) {
			putbyte('|');
			putnum((unsigned)(BG(newattr) >> 4) + 16);
		}
	} else {
		putbyte(0x16);
		putbyte(0x01);
		putbyte(newattr & 0x7f);
		if (newattr & 0x80) {
			putbyte(0x16);
			putbyte(0x02);
		}
	}
	outattrib = newattr;
}
