/*
 * attrib.cpp: the attribute code of each output dialect, written only when
 * the next character shows the change, in the dialect's shortest form.
 */
#include <string.h>

#include "../kromat_internal.h"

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
 * iCE colours in UTF-8 ANSI output, for today's terminals, which take
 * 100-107 for the bright backgrounds and would make blink blink: the blink
 * bit is then the background's brightness, so the background is bits 4-7
 * and only intensity takes a reset to go off.  The same choice of forms.
 */
static unsigned char *icecode(unsigned char *p, int to, int from)
{
	int diff = to ^ from;
	int rel = !(from & ~to & 0x08);
	int rlen = 2 * !!(to & ~from & 0x08) + 3 * !!(diff & 0x07) +
	    (diff & 0xf0 ? 3 + !!(to & 0x80) : 0);
	int alen = 2 + 2 * !!(to & 0x08) + 3 * ((to & 0x07) != 7) +
	    (to & 0xf0 ? 3 + !!(to & 0x80) : 0);
	rel = rel && rlen > 0 && rlen <= alen;
	int bold = rel ? to & ~from & 0x08 : to & 0x08;
	int fg = rel ? diff & 0x07 : (to & 0x07) != 7;
	int bg = rel ? diff & 0xf0 : to & 0xf0;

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
	if (fg) {
		*p++ = '3';
		*p++ = (unsigned char)('0' + ans2ibm[to & 0x07]);
		*p++ = ';';
	}
	if (bg) {
		if (to & 0x80) {
			*p++ = '1';
			*p++ = '0';
		} else
			*p++ = '4';
		*p++ = (unsigned char)('0' + ans2ibm[BG(to) >> 4]);
		*p++ = ';';
	}
	p[-1] = 'm';
	return p;
}

/* The ANSI code from attribute from to attribute to, in the form in force. */
static unsigned char *anycode(kromat *k, unsigned char *p, int to, int from)
{
	if (k->icemode && k->utf8out)
		return icecode(p, to, from);
	return ansicode(p, to, from);
}

/*
 * In iCE mode the blink bit is part of the background a blank shows, and
 * UTF-8 ANSI output writes it as one.  A pipe's record may switch the mode
 * on at the end, when codes of the other form are kept: they go.
 */
void seticemode(kromat *k, int on)
{
	if (on != k->icemode)
		memset(k->codepair, 0, sizeof k->codepair);
	k->icemode = on;
	k->bgmask = on ? 0xf0 : 0x70;
}

/*
 * A screen uses few pairs of attributes, and an ANSI code takes some
 * forty operations to build: the codes built are kept in the context,
 * each under the pair it goes between (40 KiB; of the corpus's codes, 92
 * in 100 come from there).  Kept out of line, so that the common road
 * saves no registers.
 */
static __attribute__((noinline)) unsigned char *ansimiss(kromat *k,
    unsigned char *o, int to, int from, int slot)
{
	unsigned char *e = anycode(k, o, to, from);
	memcpy(k->codes[slot], o, 16);
	k->codes[slot][15] = (unsigned char)(e - o);  /* a code is at most 14 bytes */
	k->codepair[slot] = codekey(from, to);
	return e;
}

static unsigned char *ansicached(kromat *k, unsigned char *o, int to, int from)
{
	int slot = codeslot(from, to);

#ifdef KROMAT_NO_QUICK
	return anycode(k, o, to, from);
#endif
	if (k->codepair[slot] != codekey(from, to))
		return ansimiss(k, o, to, from, slot);
	memcpy(o, k->codes[slot], 16);  /* o has room */
	return o + k->codes[slot][15];
}

/*
 * The code that takes the stream from outattrib to a, written at o, which
 * has room for 16 bytes; the caller has found that a character shows the
 * change.  The row writers call this straight, with the output block's
 * pointer in hand.
 */
unsigned char *attribcode(kromat *k, unsigned char *o, int a)
{
	if (k->ansi) {
		o = ansicached(k, o, a, k->outattrib);
	} else if (k->racode) {
		o[0] = 0x0b;
		o[1] = '[';
		o[2] = (unsigned char)hexdigit[a >> 4];
		o[3] = (unsigned char)hexdigit[a & 15];
		o += 4;
	} else if (k->wcatcode) {
		o[0] = '@';
		o[1] = (unsigned char)hexcapital[a >> 4];
		o[2] = (unsigned char)hexcapital[a & 15];
		o[3] = '@';
		o += 4;
	} else if (k->pcbcode) {
		o[0] = '@';
		o[1] = 'X';
		o[2] = (unsigned char)hexcapital[a >> 4];
		o[3] = (unsigned char)hexcapital[a & 15];
		o += 4;
	} else if (k->rencode) {
		if ((a & 0x0f) != (k->outattrib & 0x0f)) {
			o[0] = '|';
			o[1] = (unsigned char)('0' + (a & 0x0f) / 10);
			o[2] = (unsigned char)('0' + (a & 0x0f) % 10);
			o += 3;
		}
		if ((a & 0xf0) != (k->outattrib & 0xf0)) {
			/* 16-23, and 24-31 blinking, as the decoder reads them */
			int code = (a >> 4) + 16;
			o[0] = '|';
			o[1] = (unsigned char)('0' + code / 10);
			o[2] = (unsigned char)('0' + code % 10);
			o += 3;
		}
	} else
		return avatarcode(k, o, a);
	k->outattrib = a;
	return o;
}

void printattrib(kromat *k, int newattr, int c)
{
	newattr &= 0xff;
	if (k->mono || (k->outknown && !shows(k, c, newattr, k->outattrib)))
		return;
	if (k->outend - k->outpos < 16)
		flushout(k);
	k->outpos = attribcode(k, k->outpos, newattr);
	k->outknown = 1;
}
