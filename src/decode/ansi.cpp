/*
 * ansi.cpp: the ANSI escape sequence interpreter.
 */
#include "kromat.h"
#include "knownseq.h"

#define NSLOT 10  /* nine parameters take effect; slot 9 soaks up the rest */

const int ans2ibm[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static int savex, savey;  /* cursor saved by ESC [s; clears keep it */

void resetansi(void)
{
	savex = savey = 0;
}

static int isdigit8(int c)
{
	return c >= '0' && c <= '9';
}

static int clamp(long long v, int lo, int hi)
{
	return v < lo ? lo : v > hi ? hi : (int)v;
}

/*
 * Bright colours: 90-97 set the foreground with intensity, 100-107 the
 * background with blink, as iCE readers take it.  22 and 25 switch
 * intensity and blink off; 39 and 49 are the default colours, white and
 * black, and like 37 and 40 leave intensity and blink alone.  38 and 48
 * (extended colours) are read whole by the interpreters.
 */
const int sgrand[NSGR] = {
	/* 0-9 */ SGREXT, -1, ~0x08, -1, -1, -1, -1, -1, -1, -1,
	/* 10-19 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 20-29 */ -1, -1, ~0x08, -1, -1, ~0x80, -1, -1, -1, -1,
	/* 30-39 */ ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, -1, ~0x07,
	/* 40-49 */ ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, -1, ~0x70,
	/* 50-59 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 60-69 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 70-79 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 80-89 */ -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	/* 90-99 */ ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, -1, -1,
	/* 100-107 */ ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70,
};
const int sgror[NSGR] = {
	/* 0-9 */ 7, 0x08, 0, 0, 0, 0x80, 0, 0, 0, 0,
	/* 10-19 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 20-29 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 30-39 */ 0, 4, 2, 6, 1, 5, 3, 7, SGREXT, 7,
	/* 40-49 */ 0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70, SGREXT, 0x00,
	/* 50-59 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 60-69 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 70-79 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 80-89 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	/* 90-99 */ 0x08, 0x0c, 0x0a, 0x0e, 0x09, 0x0d, 0x0b, 0x0f, 0, 0,
	/* 100-107 */ 0x80, 0xc0, 0xa0, 0xe0, 0x90, 0xd0, 0xb0, 0xf0,
};

/*
 * The sixteen colours as the IBM PC's VGA showed them, in IBM order: the
 * extended colours are matched against these.
 */
static const unsigned char ibmrgb[16][3] = {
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
		int rm = (r + ibmrgb[k][0]) / 2;
		long dr = r - ibmrgb[k][0], dg = g - ibmrgb[k][1],
		    db = b - ibmrgb[k][2];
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
 * or 2 and red, green and blue), whole: the foreground with intensity,
 * the background with blink, the bright background of iCE readers; so a
 * dark colour after a bright one is dark again.  Fields come as further
 * parameters (38;5;N, the common form) or as sub-parameters (38:5:N,
 * 38:2:R:G:B, and 38:2:S:R:G:B with a colour space S, which is ignored).
 * A form that names no colour (38 or 48 alone or at the end, 5 without an
 * entry, 2 with fewer than three values, an empty field, a value above
 * 255, a selector other than 2 and 5) changes nothing; the fields it took
 * are used up, and the parameters after them act as usual: a parameter
 * form takes one field for its selector, and two more after 2, one after
 * 5; a sub-parameter form ends with its parameter.
 */
struct extcolour {
	int at;     /* 38 or 48 while one is open, else 0 */
	int colon;  /* its fields are sub-parameters */
	int n;      /* fields taken after the 38 or 48, at most 7 counted */
	int f[6];   /* the first of them, -1 where one was empty */
};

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

/* The attribute a with the extended colour x, now complete, applied. */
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
	return at == 38 ? (a & ~0x0f) | k : (a & ~0xf0) | k << 4;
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
 * value is v; the attribute so far becomes what it makes of it.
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

/*
 * Act on the final byte of a sequence other than 'm'; the moves never
 * scroll or wrap.  The known-sequence road calls it too, with p[0] and
 * p[1] alone: no final byte here reads more.
 */
void actonfinal(int c, const int *p)
{
	switch (c) {
	case 'A': cury = clamp((long long)cury - p[0], 0, MAXLINE - 1); break;
	case 'B': cury = clamp((long long)cury + p[0], 0, MAXLINE - 1); break;
	case 'C': curx = clamp((long long)curx + p[0], 0, COLS - 1); break;
	case 'D': curx = clamp((long long)curx - p[0], 0, COLS); break;
	case 'H':
	case 'f':
		cury = clamp((long long)p[0] - 1, 0, MAXLINE - 1);
		curx = clamp((long long)p[1] - 1, 0, COLS - 1);
		break;
	case 'J':
		clsattrib = attrib;
		cleardisplay();
		break;
	case 'K': clreol(); break;
	case 'h': if (p[0] == 7) wflag = 1; break;
	case 'l': if (p[0] == 7) wflag = 0; break;
	case 's': savex = curx; savey = cury; break;
	case 'u': curx = savex; cury = savey; break;
	}
}

/*
 * The sub-parameters after a ':', read up to the byte after them, which
 * is returned.  They fill no slot and are not counted; an extended colour
 * of a counted parameter (live) reads them.  A ':' before the end of the
 * parameter adds no empty one.
 */
static int subparams(const unsigned char *&s, const unsigned char *&e,
    extcolour &x, int live)
{
	int c;

	do {
		c = nextc(s, e);
		long long v = -1;
		if (isdigit8(c)) {
			v = 0;
			do {
				v = v * 10 + (c - '0');
				if (v > 0x7fffffff)
					v = 0x7fffffff;
				c = nextc(s, e);
			} while (isdigit8(c));
		}
		if (live && (v >= 0 || c == ':'))
			sgrsub(x, (int)v);
	} while (c == ':');
	return c;
}

/*
 * Read and apply one sequence after ESC.  The states: 1 at the start of a
 * parameter, 2 in a number, 3 after a parameter, 4 at the final byte.
 * Most of an ANSI screen is these sequences, so the bytes come through a
 * local cursor.  Nearly all are SGR codes: the attribute the parameters
 * so far would give is kept as they come, in sa, and taken if the final
 * byte is 'm'.  A parameter takes effect once it is counted.
 */
void ansisequence(void)
{
	int p[NSLOT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
	int count = 0;
	int sa = attrib;
	int live = 0;  /* the parameter just read was counted */
	extcolour x;
	const unsigned char *s, *e;

	x.at = 0;
	takeinput(s, e);
	int c = nextc(s, e);
	if (c != '[') {
		inpos = s;
		ch = c;
		return;
	}
	do
		c = nextc(s, e);
	while (c == '?' || c == '=');

	for (;;) {
		/*
		 * state 1.  An empty parameter keeps its preset 1 for the
		 * cursor commands, but in colours it is 0, as ANSI.SYS and
		 * every terminal have it: ESC [m resets, ESC [;31m is reset
		 * then red.
		 */
		if (c == ';') {
			if (count < NSLOT - 1) {
				sa = sgrparam(sa, x, 0, 1);
				count++;
			}
			c = nextc(s, e);
			continue;
		}
		if (isdigit8(c)) {
			/*
			 * state 2; a number too long for an int stays at its
			 * limit.  Most numbers have one or two digits, in no
			 * order a branch could learn, so a second digit is
			 * taken without one.
			 */
			long long v = c - '0';
			if (e - s >= 2) {
				unsigned d = s[0] - '0';
				long long two = d <= 9;
				v += two * (v * 9 + d);
				s += two;
				c = *s++;
			} else
				c = nextc(s, e);
			while (isdigit8(c)) {
				v = v * 10 + (c - '0');
				if (v > 0x7fffffff)
					v = 0x7fffffff;
				c = nextc(s, e);
			}
			p[count] = (int)v;
			if ((live = count < NSLOT - 1)) {
				sa = sgrparam(sa, x, p[count], 0);
				count++;
			}
		} else if (c == '\'' || c == '"') {
			int q = c;
			while (nextc(s, e) != q)
				;
			c = nextc(s, e);
			live = 0;
		} else if (c == ':') {
			/* an empty parameter with sub-parameters */
			if ((live = count < NSLOT - 1)) {
				sa = sgrparam(sa, x, 0, 1);
				count++;
			}
		} else {
			/* the list ends in an empty parameter (ESC [m, ESC [1;m) */
			if (count < NSLOT - 1)
				sa = sgrparam(sa, x, 0, 1);
			break;
		}
		/* state 3 */
		if (c == ':')
			c = subparams(s, e, x, live);
		if (c != ';')
			break;
		c = nextc(s, e);
	}
	inpos = s;
	ch = c;
	if (c == 'm')
		attrib = x.at && x.colon ? extdone(sa, x) : sa;
	else
		actonfinal(c, p);
}

seqdo known[1 << NSEQBITS];
