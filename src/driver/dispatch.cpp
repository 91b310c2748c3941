/*
 * dispatch.cpp: the main loop, which routes every input byte.
 */
#include <string.h>

#include "kromat.h"

/*
 * The bytes the loop must look at under the options in force; every other
 * byte is text.  Most of a screen file is text and escape sequences, so
 * text is placed here, a run at a time, without a call per byte.
 */
static unsigned char special[256];

static const unsigned char *charmap; /* pc8map, or ident when untranslated */
static unsigned char ident[256];

static void setup(void)
{
	static const unsigned char always[] = {8, 9, 10, 12, 13, 26, 27};

	memset(special, 0, sizeof special);
	for (unsigned char c : always)
		special[c] = 1;
	special[11] = (unsigned char)racodein;
	special[22] = special[25] = (unsigned char)avatarin;
	special[(unsigned char)'@'] = (unsigned char)(pcbin || wcatin);
	special[(unsigned char)'|'] = (unsigned char)renegadein;
	for (int c = 0; c < 256; c++)
		ident[c] = (unsigned char)c;
	charmap = notran ? ident : pc8map;
}

/*
 * The bytes of an 8-byte word, in memory order, that may need the loop,
 * each as its top bit: any byte below 0x20, and '@' or '|' when a board
 * decoder wants them.  The lowest byte flagged is exact; bytes above it
 * may be flagged by the borrow.
 */
static inline unsigned long long wordstop(unsigned long long w, int at, int bar)
{
	unsigned long long t = (w - 0x20 * ONES) & ~w;

	if (at) {
		unsigned long long x = w ^ ('@' * ONES);
		t |= (x - ONES) & ~x;
	}
	if (bar) {
		unsigned long long x = w ^ ('|' * ONES);
		t |= (x - ONES) & ~x;
	}
	return t & (0x80 * ONES);
}

/* Bytes of w where m is set, the rest of the 8 bytes at p kept. */
static inline void blend(unsigned char *p, unsigned long long w,
    unsigned long long m)
{
	unsigned long long old;

	memcpy(&old, p, 8);
	old = (old & ~m) | (w & m);
	memcpy(p, &old, 8);
}

/*
 * Text from the cursor up to the right edge, c first; what insertchar does
 * for each byte when printer overstrike is off and no wrap is due.  Runs
 * are short and of any length, so without translation they go in words
 * of eight, the cells past the run written back as they were: that costs
 * no mispredicted branch at the run's end.
 */
static const unsigned char *textrun(int c, const unsigned char *s,
    const unsigned char *e)
{
	int x = curx;
	unsigned char *chars = screen + cury * COLS;
	unsigned char *attrs = scratr + cury * COLS;
	unsigned char a = (unsigned char)attrib;
	const unsigned char *map = charmap;
	const unsigned char *end = s + (COLS - 1 - x);  /* end - s == COLS - x */

	if (end > e)
		end = e;
	chars[x] = map[c];
	attrs[x] = a;
	x++;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	if (map == ident) {
		const int at = special[(unsigned char)'@'];
		const int bar = special[(unsigned char)'|'];
		while (end - s >= 8) {
			unsigned long long w;
			memcpy(&w, s, 8);
			unsigned long long t = wordstop(w, at, bar);
			unsigned long long m = ((t & -t) >> 7) - 1;
			blend(chars + x, w, m);
			blend(attrs + x, a * ONES, m);
			if (t) {
				int n = __builtin_ctzll(t) >> 3;
				s += n;
				x += n;
				break;
			}
			s += 8;
			x += 8;
		}
	}
#endif
	while (s < end && !special[*s]) {
		chars[x] = map[*s++];
		attrs[x] = a;
		x++;
	}
	curx = x;
	return s;
}

#define QUICKLEN 32  /* bytes quickseq may look at */

/*
 * What one of the commonest sequences does.  An SGR sequence makes the
 * attribute attrib & keep | set (every parameter is such a step, and so is
 * a run of them) and a cursor-forward sequence moves dx columns on, so the
 * two are done alike, without a branch on which it is; a position is the
 * rare other kind.
 */
struct seqdo {
	unsigned long long key[2];  /* the bytes, for the table below; 0: none */
	unsigned short keep, set;  /* an attribute has 8 bits */
	unsigned char moves, dx;   /* a number has at most 2 digits */
	unsigned char pos, row, col;
};

/*
 * The commonest escape sequences, done without the general interpreter:
 * '[', one to eight numbers of one or two digits separated by ';', and
 * 'm', 'C', 'H' or 'f'.  s is just past the ESC, with at least QUICKLEN
 * bytes in the block.  What the sequence does goes into q.  Anything else
 * gives null, and ansisequence reads the sequence from its start.
 */
static const unsigned char *quickseq(const unsigned char *s, seqdo &q)
{
	int n = 0, keep = -1, set = 0, p0 = 1, p1 = 1;

	if (*s++ != '[')
		return nullptr;
	for (;;) {
		unsigned d = s[0] - '0', d1 = s[1] - '0';
		if (d > 9)
			return nullptr;
		int two = d1 <= 9;
		int v = (int)(d + two * (d * 9 + d1));
		s += 1 + two;
		if ((unsigned)(s[0] - '0') <= 9)
			return nullptr;
		if (v < 48) {
			keep &= sgrand[v];
			set = (set & sgrand[v]) | sgror[v];
		}
		p1 = n == 1 ? v : p1;
		p0 = n == 0 ? v : p0;
		n++;
		int c = *s++;
		if (c == ';' && n < 8)
			continue;
		q.keep = 0xffff;
		q.set = 0;
		q.moves = q.dx = q.pos = 0;
		if (c == 'm') {
			q.keep = (unsigned short)keep;
			q.set = (unsigned short)set;
		} else if (c == 'C') {
			q.moves = 1;
			q.dx = (unsigned char)p0;
		} else if (c == 'H' || c == 'f') {
			q.pos = 1;
			q.row = (unsigned char)p0;
			q.col = (unsigned char)p1;
		} else
			return nullptr;
		return s;
	}
}

static inline void doseq(const seqdo &q)
{
	if (q.pos) {
		cury = q.row < 1 ? 0 : q.row > MAXLINE ? MAXLINE - 1 : q.row - 1;
		curx = q.col < 1 ? 0 : q.col > COLS ? COLS - 1 : q.col - 1;
		return;
	}
	attrib = (attrib & q.keep) | q.set;
	int x = curx + q.dx > COLS - 1 ? COLS - 1 : curx + q.dx;
	curx = q.moves ? x : curx;
}

/*
 * A screen file repeats a few hundred sequences thousands of times, so
 * what quickseq makes of one of up to 16 bytes ('[' to the final byte) is
 * kept under those bytes, and the next time it is looked up instead of
 * parsed (32 KiB; of the corpus's sequences, 97 in 100 come from here).
 */
#define NSEQBITS 10
static seqdo known[1 << NSEQBITS];

static const unsigned char *knownseq(const unsigned char *s)
{
	seqdo q;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	unsigned long long w0 = word(s), w1 = word(s + 8);
	/* the final byte is the first from 0x40 on, after the '[' */
	unsigned long long t0 = (w0 | w0 << 1) & (0x80 * ONES) & ~0x80ULL;
	unsigned long long t1 = (w1 | w1 << 1) & (0x80 * ONES);
	if (t0 | t1) {
		/* both counted, one chosen: which comes at random */
		int n0 = firstset(t0 | 1ULL << 63) + 1;
		int n1 = firstset(t1 | 1ULL << 63) + 9;
		int n = t0 ? n0 : n1;
		/*
		 * The bytes up to the final one: t ^ (t - 1) has the bits up
		 * to the final byte's top bit, and is all ones when t is 0.
		 */
		unsigned long long k0 = w0 & (t0 ^ (t0 - 1));
		unsigned long long k1 = w1 & (t1 ^ (t1 - 1)) &
		    (0 - (unsigned long long)(t0 == 0));
		seqdo &k = known[((k0 ^ k1 << 7) *
		    0x9e3779b97f4a7c15ULL) >> (64 - NSEQBITS)];
		if (k.key[0] == k0 && k.key[1] == k1) {
			doseq(k);
			return s + n;
		}
		const unsigned char *e = quickseq(s, q);
		if (!e)
			return nullptr;
		q.key[0] = k0;
		q.key[1] = k1;
		k = q;
		doseq(q);
		return e;  /* s + n: the final byte ends them */
	}
#endif
	const unsigned char *e = quickseq(s, q);
	if (e)
		doseq(q);
	return e;
}

/* A board decoder that recognises nothing leaves its starting byte as text. */
static void atsign(void)
{
	if (pcbin && pcbsequence())
		return;
	if (wcatin && wcatsequence())
		return;
	insertchar('@');
}

void dispatch(void)
{
	const unsigned char *s, *e;

	setup();
	takeinput(s, e);
	for (;;) {
		int c = nextc(s, e);

		if (!special[c]) {
			if (pflag || curx >= COLS)
				insertchar(c);
			else
				s = textrun(c, s, e);
			continue;
		}
		if (c == 27 && e - s >= QUICKLEN) {
			const unsigned char *q = knownseq(s);
			if (q) {
				s = q;
				continue;
			}
		}
		/* the decoders read through readc and may hand bytes back */
		inpos = s;
		ch = c;
		switch (c) {
		case 8: /* BS */
			if (curx > 0)
				curx--;
			break;
		case 9: /* TAB */
			curx = (curx + 8) & ~7;
			wrapcheck();
			break;
		case 10: /* LF */
			if (cury == MAXLINE - 1)
				scrollup();
			else
				cury++;
			break;
		case 11: /* ^K */
			if (!racodesequence())
				insertchar(c);
			break;
		case 12: /* FF */
			if (avatarin)
				clsattrib = 3;
			clearpage();
			break;
		case 13: /* CR */
			curx = 0;
			break;
		case 22: /* ^V */
			avatarsequence();
			break;
		case 25: /* ^Y */
			avatarrepeat();
			break;
		case 26: /* ^Z */
			break;
		case 27: /* ESC */
			ansisequence();
			break;
		case '@':
			atsign();
			break;
		case '|':
			if (!renegadesequence())
				insertchar(c);
			break;
		}
		takeinput(s, e);
	}
}
