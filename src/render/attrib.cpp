/*
 * attrib.cpp: the attribute code of each output dialect, written only when
 * the next character shows the change, in the dialect's shortest form.
 */
#include "kromat.h"

int outattrib = 7;

static const char hexdigit[] = "0123456789abcdef";

/* Append n in decimal and a ';' to the code being built. */
static char *addnum(char *p, int n)
{
	if (n >= 10)
		*p++ = (char)('0' + n / 10);
	*p++ = (char)('0' + n % 10);
	*p++ = ';';
	return p;
}

/*
 * The relative form names only what changes; it cannot switch intensity
 * or blink off, so then only the absolute form (a reset first) will do.
 * On equal length the relative form wins.
 */
static void ansicode(int to, int from)
{
	char rel[16], abs[16];
	char *r = rel, *a = abs;

	if (!((from & 0x80) && !(to & 0x80)) && !((from & 0x08) && !(to & 0x08))) {
		if ((to & 0x08) && !(from & 0x08))
			r = addnum(r, 1);
		if ((to & 0x80) && !(from & 0x80))
			r = addnum(r, 5);
		if ((to & 7) != (from & 7))
			r = addnum(r, 30 + ans2ibm[to & 7]);
		if (BG(to) != BG(from))
			r = addnum(r, 40 + ans2ibm[BG(to) >> 4]);
	}
	a = addnum(a, 0);
	if (to & 0x08)
		a = addnum(a, 1);
	if (to & 0x80)
		a = addnum(a, 5);
	if ((to & 7) != 7)
		a = addnum(a, 30 + ans2ibm[to & 7]);
	if (BG(to) != 0)
		a = addnum(a, 40 + ans2ibm[BG(to) >> 4]);

	putbyte(033);
	putbyte('[');
	if (r > rel && r - rel <= a - abs)
		putblock(rel, (size_t)(r - rel - 1));
	else
		putblock(abs, (size_t)(a - abs - 1));
	putbyte('m');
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
