/*
 * ansi.cpp: the ANSI escape sequence interpreter.
 */
#include "../kromat_internal.h"
#include "knownseq.h"

const int ans2ibm[8] = {0, 4, 2, 6, 1, 5, 3, 7};


static int clamp(long long v, int lo, int hi)
{
	return v < lo ? lo : v > hi ? hi : (int)v;
}

/*
 * The pen's steps.  Bold (1) and blink (5) are the attribute's bits, as
 * DOS has them; 22 and 25 switch them off, 2 bold too.  The bright colours
 * of today's codes, 90-97 and 100-107, are colours: they set the colour
 * and their own bit beside bold and blink, and 30-37 and 39, 40-47 and 49
 * clear it again; 39 and 49 are the default colours, white and black.  7
 * and 8 switch reverse video and concealment on, 27 and 28 off.  38 and
 * 48 (extended colours) are read whole by the interpreters.
 */
#define FGOFF (~(0x07 | PENBRIGHTFG))
#define BGOFF (~(0x70 | PENBRIGHTBG))
#define FGHI (PENBRIGHTFG)
#define BGHI (PENBRIGHTBG | PENICE)
const int sgrand[NSGR] = {
	/* 0-9 */ SGREXT | PENICE | PENPEND, -1, ~0x08, -1, -1, -1, -1, -1, -1, -1,
	/* 10-19 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 20-29 */ -1, -1, ~0x08, -1, -1, ~0x80, -1, ~PENREVERSE, ~PENCONCEAL, -1,
	/* 30-39 */ FGOFF, FGOFF, FGOFF, FGOFF, FGOFF, FGOFF, FGOFF, FGOFF, -1, FGOFF,
	/* 40-49 */ BGOFF, BGOFF, BGOFF, BGOFF, BGOFF, BGOFF, BGOFF, BGOFF, -1, BGOFF,
	/* 50-59 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 60-69 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 70-79 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 80-89 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 90-99 */ ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, -1, -1,
	/* 100-107 */ ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70,
};
const int sgror[NSGR] = {
	/* 0-9 */ 7, 0x08, 0, 0, 0, 0x80, 0, PENREVERSE, PENCONCEAL, 0,
	/* 10-19 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 20-29 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 30-39 */ 0, 4, 2, 6, 1, 5, 3, 7, SGREXT, 7,
	/* 40-49 */ 0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70, SGREXT, 0x00,
	/* 50-59 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 60-69 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 70-79 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 80-89 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 90-99 */ FGHI | 0, FGHI | 4, FGHI | 2, FGHI | 6, FGHI | 1, FGHI | 5,
	    FGHI | 3, FGHI | 7, 0, 0,
	/* 100-107 */ BGHI | 0x00, BGHI | 0x40, BGHI | 0x20, BGHI | 0x60,
	    BGHI | 0x10, BGHI | 0x50, BGHI | 0x30, BGHI | 0x70,
};

/*
 * Today's bright colours are bits of their own beside bold and blink, so
 * a cell shows intensity where either is set, and the blink bit where
 * blink or a bright background is.  Reverse video swaps the colours where
 * a cell is drawn, and concealment draws the foreground in the
 * background's colour.  Bold and blink are
 * the attribute's own bits, and stay where they are, as the DOS console
 * driver keeps them (its 7 and 8 leave bits 3 and 7 alone) and as
 * ansilove draws them: a bold reversed cell has a bright foreground.  The
 * bright colours of today's codes are colours and go with them, as
 * terminals have it: a bright foreground reversed is a bright background,
 * the blink bit (blink without iCE colours).  A concealed foreground is
 * dark, or in iCE colours as bright as the background.
 */
int pendrawn(int pen, int ice)
{
	int fg = pen & 0x07, bg = pen >> 4 & 0x07;
	int hifg = !!(pen & PENBRIGHTFG), hibg = !!(pen & PENBRIGHTBG);

	if (pen & PENREVERSE) {
		int t = fg;
		fg = bg;
		bg = t;
		t = hifg;
		hifg = hibg;
		hibg = t;
	}
	int a = fg | (bg << 4) | (pen & 0x88) | (hifg << 3) | (hibg << 7);
	if (pen & PENCONCEAL)
		a = (a & 0xf0) | (a >> 4 & 0x07) | (ice && (a & 0x80) ? 0x08 : 0);
	return a;
}

/*
 * The sixteen colours as the IBM PC's VGA showed them, in IBM order: the
 * extended colours are matched against these, and 24-bit output writes
 * them.
 */
const unsigned char ibmpalette[16][3] = {
	{0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170},
	{170, 0, 0}, {170, 0, 170}, {170, 85, 0}, {170, 170, 170},
	{85, 85, 85}, {85, 85, 255}, {85, 255, 85}, {85, 255, 255},
	{255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

/*
 * The IBM colour (0-15) nearest to a 24-bit one.  Plain distance in RGB
 * weighs the three components alike, but the eye does not: it tells
 * greens apart best, and reds and blues differently in light colours and
 * in dark.  The "redmean" weighting (2 + r/256, 4 and 2 + (255 - r)/256
 * for the squared differences of red, green and blue, r the mean red of
 * the two colours) is the cheap, well-tried correction, here times 256 so
 * that it is exact in integers.  A tie goes to the lower colour number.
 */
static int nearest(int r, int g, int b)
{
	long best = -1;
	int pick = 0;

	for (int k = 0; k < 16; k++) {
		int rm = (r + ibmpalette[k][0]) / 2;
		long dr = r - ibmpalette[k][0], dg = g - ibmpalette[k][1],
		    db = b - ibmpalette[k][2];
		long d = (512 + rm) * dr * dr + 1024 * dg * dg +
		    (767 - rm) * db * db;
		if (best < 0 || d < best) {
			best = d;
			pick = k;
		}
	}
	return pick;
}

/*
 * The IBM colour of entry n of the 256-colour palette: 0-15 are the
 * sixteen colours themselves, in ANSI order, dark then bright; 16-231 a
 * cube of six levels per component, 232-255 a ramp of greys, with the
 * levels every terminal that has the palette uses.
 */
static int palette(int n)
{
	static const int level[6] = {0, 95, 135, 175, 215, 255};

	if (n < 16)
		return ans2ibm[n & 7] | (n & 8);
	if (n < 232) {
		n -= 16;
		return nearest(level[n / 36], level[n / 6 % 6], level[n % 6]);
	}
	int grey = 8 + 10 * (n - 232);
	return nearest(grey, grey, grey);
}

/*
 * An extended colour: 38 sets the foreground, 48 the background, to the
 * IBM colour nearest to the one its fields name (5 and a palette entry,
 * or 2 and red, green and blue), as a colour of today's codes: a bright
 * one is the bright colour of 90-97 or 100-107, which bold and blink stay
 * apart from, and a dark one after it is dark again.  Fields come as
 * further parameters (38;5;N, the common form) or as sub-parameters
 * (38:5:N, 38:2:R:G:B, and 38:2:S:R:G:B with a colour space S, which is
 * ignored).  A form that names no colour (38 or 48 alone or at the end, 5
 * without an entry, 2 with fewer than three values, an empty field, a
 * value above 255, a selector other than 2 and 5) changes nothing; the
 * fields it took are used up, and the parameters after them act as usual:
 * a parameter form takes one field for its selector, and two more after
 * 2, one after 5; a sub-parameter form ends with its parameter.  Either
 * form counts as one parameter of the nine.  Its state is a struct
 * extcolour (kromat_internal.h).
 */
#define NOCOLOUR (-1)

/* The colour the fields from f name, by selector sel; NOCOLOUR for none. */
static int extpick(int sel, const int *f, int nf)
{
	if (sel == 5 && nf >= 1 && f[0] >= 0 && f[0] <= 255)
		return palette(f[0]);
	if (sel == 2 && nf >= 3) {
		for (int k = 0; k < 3; k++)
			if (f[k] < 0 || f[k] > 255)
				return NOCOLOUR;
		return nearest(f[0], f[1], f[2]);
	}
	return NOCOLOUR;
}

/* Pen p with IBM colour c (0-15) as its foreground, or with bg as its background. */
static int pencolour(int p, int c, int bg)
{
	if (bg)
		return (p & ~(0x70 | PENBRIGHTBG)) | (c & 0x07) << 4 |
		    (c & 0x08 ? PENBRIGHTBG : 0);
	return (p & ~(0x07 | PENBRIGHTFG)) | (c & 0x07) |
	    (c & 0x08 ? PENBRIGHTFG : 0);
}

/* The pen a with the extended colour x, now complete, applied. */
static int extdone(int a, extcolour &x)
{
	int sel = x.n > 0 ? x.f[0] : -1;
	int nf = (x.n < 6 ? x.n : 6) - 1;
	const int *f = x.f + 1;
	int at = x.at;

	x.at = 0;
	if (x.colon && sel == 2 && nf >= 4) {  /* S:R:G:B */
		f++;
		nf--;
	}
	int k = extpick(sel, f, nf);
	if (k == NOCOLOUR)
		return a;
	return pencolour(a, k, at == 48);
}

/*
 * PabloDraw's ESC[0;R;G;Bt sets the background, ESC[1;R;G;Bt the
 * foreground, to the nearest IBM colour by the rule of 38;2: a bright
 * background is the blink bit, which iCE colours show as one.  The three
 * values must be there, each 0-255.
 */
int pablocolour(int n, const int *p, int *keep, int *set)
{
	if (n < 4 || (p[0] != 0 && p[0] != 1))
		return 0;
	for (int i = 1; i < 4; i++)
		if (p[i] < 0 || p[i] > 255)
			return 0;
	int c = nearest(p[1], p[2], p[3]);
	int mask = p[0] == 0 ? 0x70 | PENBRIGHTBG : 0x07 | PENBRIGHTFG;
	*keep = ~mask;
	*set = pencolour(0, c, p[0] == 0) & mask;
	return 1;
}

/*
 * One field of a parameter form: the colour is done when its fields are
 * all there, or when the selector names no form.
 */
static int extfield(int a, extcolour &x, int v)
{
	x.f[x.n++] = v;
	int sel = x.f[0];
	if (x.n == (sel == 2 ? 4 : sel == 5 ? 2 : 1))
		return extdone(a, x);
	return a;
}

/*
 * One counted parameter of an SGR sequence, v, or an empty one whose
 * value is v; the pen so far becomes what it makes of it.
 */
static inline int sgrparam(int a, extcolour &x, int v, int empty)
{
	if (!x.at && v != 38 && v != 48)  /* the common road; empty is never 38 */
		return sgr(a, v);
	if (x.at && x.colon)
		a = extdone(a, x);  /* a sub-parameter form ends here */
	if (x.at)
		return extfield(a, x, empty ? -1 : v);
	if (!empty && (v == 38 || v == 48)) {
		x.at = v;
		x.colon = 0;
		x.n = 0;
		return a;
	}
	return sgr(a, v);
}

/* A sub-parameter v (-1: empty): only an extended colour reads them. */
static void sgrsub(extcolour &x, int v)
{
	if (!x.at || (!x.colon && x.n > 0))
		return;
	x.colon = 1;
	if (x.n < 6)
		x.f[x.n] = v;
	if (x.n < 7)  /* more than six all mean the same */
		x.n++;
}

/* A count of today's terminals: 0 and an empty parameter mean 1. */
static int count(const int *p)
{
	return p[0] > 0 ? p[0] : 1;
}

/* The first parameter of an erase: 0 when none was given. */
static int which(const int *p, unsigned given)
{
	return given & 1 ? p[0] : 0;
}

/*
 * ESC [J: 0 erases below, 1 above, 3 the lines a terminal keeps above
 * its screen, which have been written out already; any other value
 * writes the screen out and clears it, as ESC [2J always has.
 */
static void erasedisplay(kromat *k, int n)
{
	if (n == 0)
		erasebelow(k);
	else if (n == 1)
		eraseabove(k);
	else if (n != 3) {
		k->clsattrib = k->attrib;
		cleardisplay(k);
	}
}

/* ESC [K: 1 erases to the cursor, 2 the whole row, the others on from it. */
static void eraseline(kromat *k, int n)
{
	if (n == 1)
		erasecells(k, k->cury, 0, k->curx < k->cols ? k->curx + 1 : k->cols);
	else if (n == 2)
		erasecells(k, k->cury, 0, k->cols);
	else
		clreol(k);
}

/*
 * ESC [t;br: the scroll region, from row t to row b, counted from 1; a
 * number left out or 0 is the screen's edge.
 */
static void scrollmargins(kromat *k, const int *p, unsigned given)
{
	int top = given & 1 && p[0] > 0 ? p[0] : 1;
	int bottom = given & 2 && p[1] > 0 ? p[1] : k->MAXLINE;

	setregion(k, top - 1, bottom - 1);
}

/*
 * Act on the final byte of a sequence other than 'm', its numbers p and
 * the slots a number filled, given.  The moves never scroll or wrap.  The
 * known-sequence road calls it too, with p[0] and p[1] alone and given 0:
 * none of its final bytes reads more.  A, B, C and D take a count of 0 as
 * 0, as ANSI.SYS did; the moves and edits of today's terminals (E, F, a,
 * e and X, @, P, L, M) take it as 1, as those do.
 */
void actonfinal(kromat *k, int c, const int *p, unsigned given)
{
	const int bottom = k->MAXLINE - 1, right = k->cols - 1;

	switch (c) {
	case '@': insertcells(k, count(p)); break;
	case 'A': k->cury = clamp((long long)k->cury - p[0], 0, bottom); break;
	case 'B': k->cury = clamp((long long)k->cury + p[0], 0, bottom); break;
	case 'C': k->curx = clamp((long long)k->curx + p[0], 0, right); break;
	case 'D': k->curx = clamp((long long)k->curx - p[0], 0, right + 1); break;
	case 'E':
		k->cury = clamp((long long)k->cury + count(p), 0, bottom);
		k->curx = 0;
		break;
	case 'F':
		k->cury = clamp((long long)k->cury - count(p), 0, bottom);
		k->curx = 0;
		break;
	case 'G':
	case '`':
		k->curx = clamp((long long)p[0] - 1, 0, right);
		break;
	case 'H':
	case 'f':
		k->cury = clamp((long long)p[0] - 1, 0, bottom);
		k->curx = clamp((long long)p[1] - 1, 0, right);
		break;
	case 'J': erasedisplay(k, which(p, given)); break;
	case 'K': eraseline(k, which(p, given)); break;
	case 'L': insertlines(k, count(p)); break;
	case 'M': deletelines(k, count(p)); break;
	case 'P': deletecells(k, count(p)); break;
	case 'X':
		erasecells(k, k->cury, k->curx,
		    clamp((long long)k->curx + count(p), 0, right + 1));
		break;
	case 'a': k->curx = clamp((long long)k->curx + count(p), 0, right); break;
	case 'd': k->cury = clamp((long long)p[0] - 1, 0, bottom); break;
	case 'e': k->cury = clamp((long long)k->cury + count(p), 0, bottom); break;
	case 'h':
		if (p[0] == 7)
			k->wflag = 1;
		else if (p[0] == 4)
			setinsert(k, 1);
		break;
	case 'l':
		if (p[0] == 7)
			k->wflag = 0;
		else if (p[0] == 4)
			setinsert(k, 0);
		break;
	case 'r': scrollmargins(k, p, given); break;
	case 's':
		k->savex = k->curx;
		k->savey = k->cury;
		k->saveattr = k->pen & ~PENPEND;
		break;
	case 'u': k->curx = k->savex; k->cury = k->savey; break;
	}
}

/*
 * The final byte of a sequence with a private marker ('?' or '=' after
 * the '['), which makes it another sequence: only auto-wrap (mode 7), iCE
 * colours (mode 33, as BBS terminals have it) and the erases (the
 * selective forms, which erase alike here) are known.
 */
static void markedfinal(kromat *k, int c, const int *p, unsigned given)
{
	switch (c) {
	case 'J': erasedisplay(k, which(p, given)); break;
	case 'K': eraseline(k, which(p, given)); break;
	case 'h':
	case 'l':
		if (p[0] == 7)
			k->wflag = c == 'h';
		else if (p[0] == 33) {
			k->icewant = c == 'h';  /* from the next colour code */
			k->pen = k->icewant != k->icemode ? k->pen | PENPEND :
			    k->pen & ~PENPEND;
		}
		break;
	}
}

/*
 * The final byte of a two-byte escape: the saved cursor (ESC 7 also saves
 * the attribute, its pen whole, which ESC 8 restores, as terminals do),
 * index, next line and reverse index.  Every other one does nothing.
 */
static void escfinal(kromat *k, int c)
{
	switch (c) {
	case '7':
		k->savex = k->curx;
		k->savey = k->cury;
		k->saveattr = k->pen & ~PENPEND;
		break;
	case '8':
		k->curx = k->savex;
		k->cury = k->savey;
		k->pen = k->saveattr | (k->pen & PENPEND);
		k->attrib = penattr(k->saveattr, k->icemode);
		break;
	case 'D': linefeed(k); break;
	case 'E': k->curx = 0; linefeed(k); break;
	case 'M': reverseindex(k); break;
	}
}

/*
 * The interpreter's states, one a byte: after the ESC; after an ESC and
 * an intermediate byte, as in a charset designation; in a string; after
 * the '[', where '?' and '=' are passed over; at the start of a
 * parameter; in a number; in a quoted string; after a parameter, where
 * ':' starts its sub-parameters and ';' the next parameter; at the start
 * of a sub-parameter; in the number of one; in a sequence read only to
 * its end.  Any byte that no state takes is the final byte, which ends
 * the sequence.
 */
enum { NOSEQ, ESCAPE, ESCINTER, STRING, PREFIX, PARAM, NUMBER, QUOTED, AFTER,
	SUB, SUBNUMBER, IGNORE };

/* An intermediate byte, between the parameters and the final byte. */
static int intermediate(int c)
{
	return c >= 0x20 && c <= 0x2f;
}

/* The state of a sequence that starts. */
static void seqstart(kromat *k, seqstate &q)
{
	for (int i = 0; i < NSLOT; i++)
		q.p[i] = 1;
	q.given = 0;
	q.count = 0;
	q.colours = 0;
	q.mark = 0;
	q.sa = k->pen;
	q.live = 0;
	q.x.at = 0;
	q.state = ESCAPE;
}

/*
 * iCE colours on (ESC[?33h, a bright background of 100-107) or off
 * (ESC[?33l), for the whole screen, the rows on it too, as the VGA's one
 * bit for it has it: a cell keeps its blink bit, and the mode says what
 * the bit shows.  Rows written out before stay as they were written.  A
 * BBS terminal of today looks the colours of a code up in the mode in
 * force when the code comes, so ESC[?33h and l take effect at the next
 * colour code (iceswitch), and one that no colour code follows, as at the
 * end of a piece or of KROMAT's own output, changes nothing.
 */
void iceswitch(kromat *k, int on)
{
	k->icestream |= on && !k->icemode;
	seticemode(k, on);
	k->attrib = penattr(k->pen, on);
}

/*
 * The pen becomes p, after a colour code: a switch of iCE colours asked
 * for takes effect, and PENICE in p switches them on.
 */
static void penset(kromat *k, int p)
{
	k->pen = p & ~(PENICE | PENPEND);
	k->attrib = penattr(k->pen, k->icemode);
	if (p & PENICE)
		k->icewant = 1;
	if (k->icewant != k->icemode)
		iceswitch(k, k->icewant);
}

void penmore(kromat *k, int colour)
{
	if (colour)
		penset(k, k->pen);
	else
		k->attrib = penattr(k->pen & 0xfff, k->icemode);
}

/*
 * A parameter ends, v its value, or an empty one: into its slot, where an
 * empty one leaves the preset 1 (in colours it is 0), and into the pen
 * while fewer than nine have been; an extended colour's fields are part
 * of its parameter.
 */
static void paramdone(seqstate &q, int v, int empty)
{
	int field = q.x.at && !q.x.colon;

	if (!empty) {
		q.p[q.count] = v;
		q.given |= 1u << q.count;
	}
	if (q.count < NSLOT - 1)
		q.count++;
	if ((q.live = field || q.colours < NSLOT - 1)) {
		q.colours += !field;
		q.sa = sgrparam(q.sa, q.x, v, empty);
	}
}

/*
 * A sub-parameter ended by byte c: v its value, -1 when empty.  After a
 * ':' even an empty one is there: the form is one of sub-parameters, and
 * ends with its parameter.
 */
static void subdone(seqstate &q)
{
	if (q.live)
		sgrsub(q.x, (int)q.v);
}

/* The sequence ends with its final byte c. */
static void seqend(kromat *k, seqstate &q, int c)
{
	int keep, set;

	q.state = NOSEQ;
	if (q.mark)
		markedfinal(k, c, q.p, q.given);
	else if (c == 'm')
		penset(k, q.x.at && q.x.colon ? extdone(q.sa, q.x) : q.sa);
	else if (c == 't') {
		int named = (q.given & 0x0f) == 0x0f &&
		    pablocolour(q.count, q.p, &keep, &set);
		penset(k, named ? (k->pen & keep) | set : k->pen);
	} else
		actonfinal(k, c, q.p, q.given);
}

/*
 * The byte after the ESC, when it is no '['.  ']', 'P', 'X', '^' and '_'
 * open a string (OSC, DCS, SOS, PM, APC), skipped whole; an intermediate
 * byte starts a longer escape; any other byte is a two-byte escape.
 */
static __attribute__((noinline)) int escbyte(kromat *k, seqstate &q, int c)
{
	if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
		q.slen = 0;
		q.state = STRING;
		return 0;
	}
	if (intermediate(c)) {
		q.state = ESCINTER;
		return 0;
	}
	q.state = NOSEQ;
	escfinal(k, c);
	return 1;
}

/*
 * An ESC is the final byte of most sequences; after an intermediate byte,
 * in a string and in a sequence read to its end it starts a new one
 * instead, as on a terminal.
 */
static __attribute__((noinline)) int restart(kromat *k, seqstate &q)
{
	seqstart(k, q);
	return 0;
}

/*
 * A byte of a string.  BEL ends it, and so do CAN and SUB, which cancel
 * it; an ESC ends it and starts a sequence, so ESC \ (ST) is such a
 * sequence, which does nothing.  Any other byte is the string's, up to
 * MAXSTRING of them.
 */
static int stringbyte(seqstate &q, int c)
{
	if (c == 7 || c == 0x18 || c == 0x1a || ++q.slen >= MAXSTRING) {
		q.state = NOSEQ;
		return 1;
	}
	return 0;
}

/*
 * One byte of the sequence; 1 when it was the last.  An empty parameter
 * keeps its preset 1 for the cursor commands, but in colours it is 0, as
 * ANSI.SYS and every terminal have it: ESC [m resets, ESC [;31m is reset
 * then red.  A number too long for an int stays at its limit.  A
 * parameter takes effect once it is counted; sub-parameters fill no slot
 * and are not counted, and only an extended colour of a counted parameter
 * (live) reads them.  A ':' before the end of the parameter adds no empty
 * one.  A sequence with an intermediate byte, or with '<' or '>' after
 * the '[', is of a kind that none here is: it is read to its final byte
 * and does nothing.
 */
static int seqbyte(kromat *k, seqstate &q, int c)
{
	int isdigit = c >= '0' && c <= '9';

	switch (q.state) {
	case ESCAPE:
		if (c != '[')
			return escbyte(k, q, c);
		q.state = PREFIX;
		return 0;
	case ESCINTER:
		if (intermediate(c))
			return 0;
		if (c == 27)
			return restart(k, q);
		q.state = NOSEQ;  /* a final byte, or any other, ends it */
		return 1;
	case STRING:
		if (c == 27)
			return restart(k, q);
		return stringbyte(q, c);
	case PREFIX:
		if (c == '?' || c == '=') {
			q.mark = c;
			return 0;
		}
		if (c == '<' || c == '>') {
			q.state = IGNORE;
			return 0;
		}
		q.state = PARAM;
		return seqbyte(k, q, c);
	case PARAM:
		if (c == ';') {
			paramdone(q, 0, 1);
		} else if (isdigit) {
			q.v = c - '0';
			q.state = NUMBER;
		} else if (c == '\'' || c == '"') {
			q.quote = c;
			q.state = QUOTED;
		} else if (c == ':') {
			/* an empty parameter with sub-parameters */
			paramdone(q, 0, 1);
			q.state = SUB;
		} else if (intermediate(c)) {
			q.state = IGNORE;
		} else {
			/* the list ends in an empty parameter (ESC [m, ESC [1;m) */
			paramdone(q, 0, 1);
			seqend(k, q, c);
			return 1;
		}
		return 0;
	case NUMBER:
		if (isdigit) {
			q.v = q.v * 10 + (c - '0');
			if (q.v > 0x7fffffff)
				q.v = 0x7fffffff;
			return 0;
		}
		paramdone(q, (int)q.v, 0);
		q.state = AFTER;
		return seqbyte(k, q, c);
	case QUOTED:
		if (c == q.quote) {
			q.live = 0;
			q.state = AFTER;
		}
		return 0;
	case AFTER:
		if (c == ':')
			q.state = SUB;
		else if (c == ';')
			q.state = PARAM;
		else if (intermediate(c))
			q.state = IGNORE;
		else {
			seqend(k, q, c);
			return 1;
		}
		return 0;
	case SUB:
		if (isdigit) {
			q.v = c - '0';
			q.state = SUBNUMBER;
			return 0;
		}
		q.v = -1;
		break;
	case SUBNUMBER:
		if (isdigit) {
			q.v = q.v * 10 + (c - '0');
			if (q.v > 0x7fffffff)
				q.v = 0x7fffffff;
			return 0;
		}
		break;
	case IGNORE:
		/* parameters, markers and intermediates, up to the final byte */
		if (c >= 0x20 && c <= 0x3f)
			return 0;
		if (c == 27)
			return restart(k, q);
		q.state = NOSEQ;
		return 1;
	}
	/* a sub-parameter ends: another follows a ':' */
	subdone(q);
	if (c == ':') {
		q.state = SUB;
		return 0;
	}
	q.state = AFTER;
	return seqbyte(k, q, c);
}

/*
 * Run the sequence on over the input handed on; CODE once it has ended,
 * else what the input has: its state stays in the context, for the next
 * feed.  Most of an ANSI screen is sequences, but nearly all of them take
 * the quick road of knownseq.h: these are the rest.
 */
int ansiresume(kromat *k)
{
	seqstate &q = k->seq;

	for (;;) {
		const unsigned char *s = k->inpos, *e = k->inend;
		while (s < e)
			if (seqbyte(k, q, *s++)) {
				k->inpos = s;
				return CODE;
			}
		k->inpos = s;
		int r = handon(k);
		if (r <= 0)
			return r < 0 ? ENDED : MORE;
	}
}

/* Read and apply one sequence after ESC. */
int ansisequence(kromat *k)
{
	seqstart(k, k->seq);
	return ansiresume(k);
}

const unsigned char *learnseq(kromat *k, const unsigned char *s, int slot,
    unsigned long long k0, unsigned long long k1)
{
	seqdo q;
	const unsigned char *e = quickseq(s, q);
	if (!e)
		return nullptr;
	if (slot >= 0) {
		q.key[0] = k0;
		q.key[1] = k1;
		k->known[slot] = q;
	}
	doseq(k, q, k->cols);
	return e;  /* s + n: the final byte ends them */
}
