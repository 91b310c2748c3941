/*
 * knownseq.h: the quick road for the commonest escape sequences, beside
 * the general interpreter in ansi.cpp.  The main loop tries it at every
 * ESC (two thirds of an art file is sequences, over a million in 16 MB),
 * so it is compiled into the loop: as a call it cost a tenth of the speed.
 */
#ifndef KROMAT_KNOWNSEQ_H
#define KROMAT_KNOWNSEQ_H

#include "../kromat_internal.h"

#define KNOWNLEN 32  /* bytes after an ESC that knownseq may look at */

/*
 * What each SGR parameter below NSGR does to the pen: p & sgrand | sgror.
 * Parameters of NSGR and up change nothing.  38 and 48, the extended
 * colours, take the parameters after them, which only ansisequence reads:
 * their sgror is SGREXT, a bit above the pen's that every sgrand keeps, so
 * a run of steps shows whether it met one.  100-107 set PENICE beside
 * their colour, which switches iCE colours on (see iceswitch), and a pen
 * keeps it only until its sequence ends; PENPEND stays in the pen while
 * a switch waits, so that one test of the pen finds both.
 */
#define NSGR 108
#define SGREXT 0x1000
#define PENICE 0x2000
extern const int sgrand[NSGR], sgror[NSGR];

/* The pen p after one SGR parameter; codes of NSGR and up do nothing. */
static inline int sgr(int p, int code)
{
	if ((unsigned)code >= NSGR)
		return p;
	return (p & sgrand[code]) | sgror[code];
}

/*
 * A pen with a bright colour of today's codes, reverse video or
 * concealment, as its cells show it (ansi.cpp).
 */
int pendrawn(int pen, int ice);

/*
 * What a cell drawn with pen shows, in the mode ice: the colours, with
 * intensity where bold or a bright foreground is, and the blink bit where
 * blink or a bright background is.  A pen of DOS art's codes alone is the
 * attribute itself; every sequence comes here, so the others go out of
 * line.
 */
static inline int penattr(int pen, int ice)
{
	if (__builtin_expect(pen & 0xf00, 0))
		return pendrawn(pen, ice);
	return pen;
}

/*
 * PabloDraw's 24-bit colours, ESC[0;R;G;Bt and ESC[1;R;G;Bt, among the n
 * numbers p: as the steps keep and set, or 0 when they name no colour.
 */
int pablocolour(int n, const int *p, int *keep, int *set);

/*
 * The rest of a sequence of the quick road whose pen is not DOS art's
 * alone (ansi.cpp); colour is whether it was a colour code.
 */
void penmore(kromat *k, int colour);

/*
 * What a final byte other than 'm' does with the numbers p, given the
 * slots a number filled (ansi.cpp).
 */
void actonfinal(kromat *k, int c, const int *p, unsigned given);

/* q as a sequence that does nothing, its numbers at their presets. */
static inline void seqnone(seqdo &q)
{
	q.keep = 0xffff;
	q.set = 0;
	q.moves = q.dx = 0;
	q.final = 0;
	q.ice = 0;
	q.p0 = q.p1 = 1;
}

/* A sequence of '[' and its final byte alone, at s: what quickseq gives. */
static inline const unsigned char *quickbare(const unsigned char *s, seqdo &q)
{
	seqnone(q);
	switch (*s) {
	case 'm':
		q.keep = (unsigned short)sgrand[0];
		q.set = (unsigned short)sgror[0];
		q.ice = 1;
		break;
	case 'C':
		q.moves = q.dx = 1;
		break;
	case 'H': case 'f': case 'A': case 'B': case 'D': case 's': case 'u':
		q.final = *s;
		break;
	default:
		return nullptr;
	}
	return s + 1;
}

/*
 * The commonest escape sequences, done without the general interpreter:
 * '[', one to eight numbers of one to three digits separated by ';', and
 * 'm' (without 38 or 48), 'C', 'H', 'f', 'A', 'B', 'D' or 't'; or '[' and
 * one of 'm', 'H', 'f', 'A', 'B', 'C', 'D', 's' and 'u' alone.  An empty
 * parameter among numbers (0 in colours, 1 in the cursor commands) is left
 * to ansisequence.  s is just past the ESC, with at least KNOWNLEN bytes
 * in the block.  What the sequence does goes into q.  Anything else gives
 * null, and ansisequence reads the sequence from its start.  It runs only
 * for a sequence not in the table, so what it costs hardly counts.
 */
static inline const unsigned char *quickseq(const unsigned char *s, seqdo &q)
{
	int n = 0, keep = -1, set = 0, p[4] = {1, 1, 1, 1};
	const unsigned char *from = s;

	if (*s++ != '[')
		return nullptr;
	if ((unsigned)(s[0] - '0') > 9)
		return quickbare(s, q);
	for (;;) {
		/* what a number reads stays inside the KNOWNLEN bytes */
		if (s - from > KNOWNLEN - 5)
			return nullptr;
		unsigned d = s[0] - '0', d1 = s[1] - '0';
		if (d > 9)
			return nullptr;
		int two = d1 <= 9;
		int v = (int)(d + two * (d * 9 + d1));
		s += 1 + two;
		if (two && (unsigned)(s[0] - '0') <= 9)
			v = v * 10 + *s++ - '0';
		if ((unsigned)(s[0] - '0') <= 9)
			return nullptr;
		/* codes of NSGR and up, three digits, change nothing */
		if (v < NSGR) {
			keep &= sgrand[v];
			set = (set & sgrand[v]) | sgror[v];
		}
		if (n < 4)
			p[n] = v;
		n++;
		int c = *s++;
		if (c == ';' && n < 8)
			continue;
		seqnone(q);
		q.p0 = (unsigned short)p[0];
		q.p1 = (unsigned short)p[1];
		if (c == 'm') {
			if (set & SGREXT)
				return nullptr;
			q.ice = 1;
			q.keep = (unsigned short)keep;
			q.set = (unsigned short)set;
		} else if (c == 'C') {
			q.moves = 1;
			q.dx = q.p0;
		} else if (c == 'H' || c == 'f' || c == 'A' || c == 'B' ||
		    c == 'D')
			q.final = (unsigned char)c;
		else if (c == 't') {
			q.ice = 1;
			if (pablocolour(n, p, &keep, &set)) {
				q.keep = (unsigned short)keep;
				q.set = (unsigned short)set;
			}
		} else
			return nullptr;
		return s;
	}
}

/* What q says, on a screen of cols columns. */
static inline __attribute__((always_inline)) void doseq(kromat *k,
    const seqdo &q, int cols)
{
	if (q.final) {
		const int p[2] = {q.p0, q.p1};
		actonfinal(k, q.final, p, 0);
		return;
	}
	int pen = (k->pen & q.keep) | q.set;
	k->pen = k->attrib = pen;
	int x = k->curx + q.dx > cols - 1 ? cols - 1 : k->curx + q.dx;
	k->curx = q.moves ? x : k->curx;
	if (__builtin_expect(pen & (0xf00 | PENICE | PENPEND), 0))
		penmore(k, q.ice);
}

/*
 * A sequence of the quick road not met before: parsed, acted on and kept
 * in known[slot] with the key k0 k1 (slot -1: too long to keep), or null
 * when it is not one of the commonest.  Out of line (ansi.cpp) so that the
 * lookup keeps its registers for the sequences met before, nearly all.
 */
__attribute__((cold)) const unsigned char *learnseq(kromat *k,
    const unsigned char *s, int slot,
    unsigned long long k0, unsigned long long k1);

/*
 * The quick road for escape sequences, taken by the main loop when the
 * block holds KNOWNLEN bytes after the ESC; null when the sequence is not
 * one of the commonest, and ansisequence reads it from its start.  A
 * screen file repeats a few hundred sequences thousands of times, so a
 * sequence met before is looked up in known instead of parsed.  cols is
 * the screen's width, a constant where the loop is compiled for 80.
 */
static inline __attribute__((always_inline)) const unsigned char *knownseq(
    kromat *k, const unsigned char *s, int cols)
{
	unsigned long long w0 = word(s), w1 = word(s + 8);
	/* the final byte is the first from 0x40 on, after the '[' */
	unsigned long long t0 = (w0 | w0 << 1) & HIGHS & ~0x80ULL;
	unsigned long long t1 = (w1 | w1 << 1) & HIGHS;
	if (t0 | t1) {
		/* both counted, one chosen: which comes at random */
		int n0 = firstset(t0 | 1ULL << 63) + 1;
		int n1 = firstset(t1 | 1ULL << 63) + 9;
		int n = t0 ? n0 : n1;
		/* the bytes up to the final one; none of w1 when w0 has it */
		unsigned long long k0 = w0 & through(t0);
		unsigned long long k1 = w1 & through(t1) &
		    (0 - (unsigned long long)(t0 == 0));
		int h = (int)hash64(k0 ^ k1 << 7, NSEQBITS);
		const seqdo &kn = k->known[h];
		if (kn.key[0] == k0 && kn.key[1] == k1) {
			doseq(k, kn, cols);
			return s + n;
		}
		return learnseq(k, s, h, k0, k1);
	}
	return learnseq(k, s, -1, 0, 0);
}

#endif
