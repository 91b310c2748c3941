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
 * or blink off, so then only the absolute form (a reset first) will do,
 * as it does where the stream's attribute is not known (known is 0).  On
 * equal length the relative form wins.  A code is at most 14 bytes and
 * is built straight in the output block, which has room for 16.  Each
 * part is stored whether it is wanted or not and counted only when it is,
 * so no branch depends on the attributes.
 */
static inline __attribute__((always_inline)) unsigned char *ansicode(
    unsigned char *p, int to, int from, int known)
{
	int up = to & ~from, diff = to ^ from;
	int rlen = 2 * !!(up & 0x08) + 2 * !!(up & 0x80) +
	    3 * !!(diff & 0x07) + 3 * !!(diff & 0x70);
	int alen = 2 + 2 * !!(to & 0x08) + 2 * !!(to & 0x80) +
	    3 * ((to & 0x07) != 7) + 3 * !!BG(to);
	int rel = !(from & ~to & 0x88) & (rlen > 0) & (rlen <= alen) & known;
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
static unsigned char *icecode(unsigned char *p, int to, int from, int known)
{
	int diff = to ^ from;
	int rel = !(from & ~to & 0x08) && known;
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

/* v, 0-255, in decimal at p. */
static unsigned char *decimal(unsigned char *p, int v)
{
	if (v >= 100)
		*p++ = (unsigned char)('0' + v / 100);
	if (v >= 10)
		*p++ = (unsigned char)('0' + v / 10 % 10);
	*p++ = (unsigned char)('0' + v % 10);
	return p;
}

/* "38;2;R;G;B;", or 48 for a background, of IBM colour c at p. */
static unsigned char *rgbpart(unsigned char *p, int c, int bg)
{
	*p++ = bg ? '4' : '3';
	*p++ = '8';
	*p++ = ';';
	*p++ = '2';
	*p++ = ';';
	for (int i = 0; i < 3; i++) {
		p = decimal(p, ibmpalette[c][i]);
		*p++ = ';';
	}
	return p;
}

/*
 * Every colour as 24-bit, the IBM palette's own values (-O), so that a
 * terminal whose theme has other colours for the sixteen shows the art in
 * the colours it was drawn in.  Intensity is the foreground's colour, and
 * in iCE colours the blink bit the background's; blink is 5, and 25 ends
 * it, as today's terminals read them.  After a reset (0) the terminal's
 * own colours are back, so the absolute form names both; it is the one
 * written when the stream's colours are not known, at the start.  The
 * shorter form is written, the relative one on equal length; at most 40
 * bytes.
 */
static unsigned char *truecode(unsigned char *p, int to, int from, int ice,
    int known)
{
	unsigned char rel[48], *r = rel;
	int fg = to & 0x0f, bg = ice ? to >> 4 : to >> 4 & 0x07;
	int blink = !ice && (to & 0x80), wasblink = !ice && (from & 0x80);

	if (blink && !wasblink) {
		*r++ = '5';
		*r++ = ';';
	} else if (!blink && wasblink) {
		*r++ = '2';
		*r++ = '5';
		*r++ = ';';
	}
	if (fg != (from & 0x0f))
		r = rgbpart(r, fg, 0);
	if (bg != (ice ? from >> 4 : from >> 4 & 0x07))
		r = rgbpart(r, bg, 1);
	unsigned char *o = p;
	*o++ = 033;
	*o++ = '[';
	if (known && r > rel) {
		unsigned char abs[48], *a = abs;
		a = rgbpart(rgbpart(a + 2 + 2 * blink, fg, 0), bg, 1);
		if (r - rel <= a - abs) {
			memcpy(o, rel, (size_t)(r - rel));
			o[r - rel - 1] = 'm';
			return o + (r - rel);
		}
	}
	*o++ = '0';
	*o++ = ';';
	if (blink) {
		*o++ = '5';
		*o++ = ';';
	}
	o = rgbpart(rgbpart(o, fg, 0), bg, 1);
	o[-1] = 'm';
	return o;
}

/*
 * The ANSI code from attribute from to attribute to, in the form in
 * force; where the stream's attribute is not known, one that sets all.
 */
static inline __attribute__((always_inline)) unsigned char *anycode(
    kromat *k, unsigned char *p, int to, int from)
{
	if (k->truecolour)
		return truecode(p, to, from, k->icemode, k->outknown);
	if (k->icemode && k->utf8out)
		return icecode(p, to, from, k->outknown);
	return ansicode(p, to, from, k->outknown);
}

/*
 * In iCE mode the blink bit is part of the background a blank shows, and
 * UTF-8 ANSI output writes it as one.  The input may switch the mode as
 * it goes, and a pipe's record may switch it on at the end, when codes of
 * the other form are kept: they go.
 */
void seticemode(kromat *k, int on)
{
	if (on != k->icemode)
		memset(k->codepair, 0, sizeof k->codepair);
	/* the stream's blink bit means another thing now: see icemarked */
	if (on != k->icemode && k->ansi && (k->outattrib & 0x80))
		k->outknown = 0;
	k->icemode = k->icewant = on;
	k->pen &= ~PENPEND;
	k->bgmask = on ? 0xf0 : 0x70;
}

/*
 * ANSI output in iCE colours says so to its reader with ESC[?33h, which
 * BBS terminals read as the SAUCE record's flag, and ends them with
 * ESC[?33l: before the first code that sets or clears the blink bit in
 * the other mode (what has no blink bit shows alike in both), and at the
 * end.  Other readers pass both by.  Today's BBS terminals look a colour
 * up in the mode in force when its code comes, and KROMAT's own reader
 * switches at the next colour code (see iceswitch): the code that follows
 * the mark is that one, and sets all, so that a terminal that takes
 * neither mark also reads the blink bit right by the codes, which UTF-8
 * and 24-bit output write apart in the two modes (10x or 5).  Such a code
 * is not kept among the built ones.
 */
static unsigned char *icemarked(kromat *k, unsigned char *o, int to, int from)
{
	memcpy(o, k->icemode ? "\033[?33h" : "\033[?33l", 6);
	k->outice = k->icemode;
	k->outknown = 0;
	o = anycode(k, o + 6, to, from);
	k->outknown = 1;
	return o;
}

/*
 * The output back to the dialect's default attribute at the end: 7, or
 * for AVATAR 3.  24-bit output has no colour of its own to go back to:
 * a reset gives the terminal its own.
 */
void endattrib(kromat *k)
{
	if (k->truecolour) {
		if (k->outknown)
			putstr(k, "\033[0m");
	} else if (k->ansi || k->bbsout)
		printattrib(k, 7, 'x');
	else if (k->avatar)
		printattrib(k, 3, 'x');
	if (k->outice) {
		putstr(k, "\033[?33l");
		k->outice = 0;
	}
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
	if (((to | from) & 0x80) && k->outice != k->icemode)
		return icemarked(k, o, to, from);
	/*
	 * Nor is a code kept that sets all, where the stream's colours are
	 * not known, or a 24-bit one, longer than a slot holds.  No pair is
	 * kept while either holds: the table is emptied where the mode, and
	 * with it the mark, changes, and a pair of the blink bit is built,
	 * with its mark, before it is kept.
	 */
	int keep = k->outknown && !k->truecolour;
	unsigned char *e = anycode(k, o, to, from);
	if (keep) {
		memcpy(k->codes[slot], o, 16);
		k->codes[slot][15] = (unsigned char)(e - o);  /* at most 14 bytes */
		k->codepair[slot] = codekey(from, to);
	}
	return e;
}

static unsigned char *ansicached(kromat *k, unsigned char *o, int to, int from)
{
	int slot = codeslot(from, to);

#ifdef KROMAT_NO_QUICK
	if (((to | from) & 0x80) && k->outice != k->icemode)
		return icemarked(k, o, to, from);
	return anycode(k, o, to, from);
#endif
	if (k->codepair[slot] != codekey(from, to))
		return ansimiss(k, o, to, from, slot);
	memcpy(o, k->codes[slot], 16);  /* o has room */
	return o + k->codes[slot][15];
}

/*
 * The board code from attribute from to attribute a, at o; its end.  The
 * RemoteAccess, WildCat! and PCBoard codes carry the whole attribute, the
 * Renegade ones the parts that change.
 */
static inline unsigned char *boardbytes(const kromat *k, unsigned char *o,
    int a, int from)
{
	if (k->racode) {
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
	} else {
		if ((a & 0x0f) != (from & 0x0f)) {
			o[0] = '|';
			o[1] = (unsigned char)('0' + (a & 0x0f) / 10);
			o[2] = (unsigned char)('0' + (a & 0x0f) % 10);
			o += 3;
		}
		if ((a & 0xf0) != (from & 0xf0)) {
			/* 16-23, and 24-31 blinking, as the decoder reads them */
			int code = (a >> 4) + 16;
			o[0] = '|';
			o[1] = (unsigned char)('0' + code / 10);
			o[2] = (unsigned char)('0' + code % 10);
			o += 3;
		}
	}
	return o;
}

unsigned char *boardcode(const kromat *k, unsigned char *o, int a, int from)
{
	return boardbytes(k, o, a, from);
}

/*
 * The code that takes the stream from outattrib to a, written at o, which
 * has room for CODEROOM bytes; the caller has found that a character shows
 * the change.  The row writers call this straight, with the output block's
 * pointer in hand.
 */
unsigned char *attribcode(kromat *k, unsigned char *o, int a)
{
	if (k->ansi)
		o = ansicached(k, o, a, k->outattrib);
	else if (k->bbsout)
		o = boardbytes(k, o, a, k->outattrib);
	else
		return avatarcode(k, o, a);
	k->outattrib = a;
	return o;
}

void printattrib(kromat *k, int newattr, int c)
{
	newattr &= 0xff;
	if (k->mono || (k->outknown && !shows(k, c, newattr, k->outattrib)))
		return;
	if (k->outend - k->outpos < CODEROOM)
		flushout(k);
	k->outpos = attribcode(k, k->outpos, newattr);
	k->outknown = 1;
}
