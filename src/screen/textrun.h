/*
 * textrun.h: placing text a run at a time, the road insertchar's bytes
 * take when nothing special is due.  The main loop calls it for nearly
 * every run of text, which is three bytes long on average in art, so it
 * is compiled into the loop: as a call it cost a tenth of the speed.
 */
#ifndef KROMAT_TEXTRUN_H
#define KROMAT_TEXTRUN_H

#include "../kromat_internal.h"

#ifndef KROMAT_NO_QUICK
/*
 * The bytes of a word that may end a run of text, each as its top bit:
 * any byte below 0x20, and '@' or '|' when a board decoder wants them.
 * The lowest byte flagged is exact; bytes above it may be flagged by the
 * borrow, which is all a search for the first one needs.
 */
static inline unsigned long long wordstop(unsigned long long w, int at, int bar)
{
	unsigned long long t = firstbelow(w, 0x20);

	if (at)
		t |= firstbelow(w ^ ('@' * ONES), 1);
	if (bar)
		t |= firstbelow(w ^ ('|' * ONES), 1);
	return t;
}

/*
 * The word loop of textrun, the cells from x on: each word's bytes up to
 * its first stop go in, the cells past them are written back as they
 * were.  The run ends at end at the latest, the row's last column or the
 * end of the input handed on; a word is read whole and the bytes from end
 * on count as stops, so that a run near the row's end takes no other road
 * (a test of end would be mispredicted there); the input block has room
 * for the word read past its end, and the cells written back past the row
 * are the next row's or the spare bytes past the screen.  Returns where it
 * stopped, x moved alike.
 * at and bar are constants where it is called, so the road for ANSI input
 * tests neither and each board decoder's road only its own byte.
 */
static inline const unsigned char *textwords(const unsigned char *s,
    const unsigned char *end, unsigned char *chars, unsigned char *attrs,
    int &x, unsigned long long aw, int at, int bar)
{
	for (;;) {
		unsigned long long w = word(s);
		unsigned long long t = wordstop(w, at, bar);
		long left = end - s;
		t |= left < 8 ? HIGHS << (left * 8) : 0;
		unsigned long long m = before(t);
		blend(chars + x, w, m);
		blend(attrs + x, aw, m);
		if (t) {
			int n = firstset(t);
			x += n;
			return s + n;
		}
		s += 8;
		x += 8;
	}
}

/*
 * Text from the cursor up to column textcols - 1, c first, on a screen of
 * cols columns: what insertchar does for each byte when printer overstrike
 * is off and no wrap is due.
 * Runs are short and of any length, so without translation they go in
 * words of eight, the cells past the run written back as they were: that
 * costs no mispredicted branch at the run's end.  With UTF-8 input, whose
 * lead bytes stop a run too, charmap is identu8, the same bytes as ident:
 * the bytes then go one at a time, like translated ones.
 */
static inline __attribute__((always_inline)) const unsigned char *textrun(
    kromat *k, int c, const unsigned char *s, const unsigned char *e,
    const unsigned char *stop, int cols)
{
	int x = k->curx;
	unsigned char *chars = k->screen + k->cury * cols;
	unsigned char *attrs = k->scratr + k->cury * cols;
	unsigned char a = (unsigned char)k->attrib;
	const unsigned char *map = k->charmap;
	const unsigned char *end = s + (k->textcols - 1 - x);

	if (end > e)
		end = e;
	chars[x] = map[c];
	attrs[x] = a;
	x++;
	if (map == ident) {
		/* the attribute in every byte, as the word loop stores it */
		const unsigned long long aw = a * ONES;
		const int at = stop[(unsigned char)'@'];
		const int bar = stop[(unsigned char)'|'];
		if (!bar)
			s = at ? textwords(s, end, chars, attrs, x, aw, 1, 0) :
			    textwords(s, end, chars, attrs, x, aw, 0, 0);
		else
			s = at ? textwords(s, end, chars, attrs, x, aw, 1, 1) :
			    textwords(s, end, chars, attrs, x, aw, 0, 1);
		/* control bytes that are text */
		while (s < end && !stop[*s]) {
			chars[x] = *s++;
			attrs[x] = (unsigned char)aw;
			x++;
		}
	} else {
		while (s < end && !stop[*s]) {
			chars[x] = map[*s++];
			attrs[x] = a;
			x++;
		}
	}
	k->curx = x;
	return s;
}
#endif

/*
 * Place text byte c and the text bytes after it, from s up to e at most,
 * stopping before the first byte that stop marks, on a screen of cols
 * columns; returns where it stopped.  Most of a screen file is text, so it
 * goes a run at a time where it can.
 */
static inline __attribute__((always_inline)) const unsigned char *placetext(
    kromat *k, int c, const unsigned char *s, const unsigned char *e,
    const unsigned char *stop, int cols)
{
#ifndef KROMAT_NO_QUICK
	if (k->curx < k->textcols)
		return textrun(k, c, s, e, stop, cols);
	if (__builtin_expect(k->insertmode, 0))
		return insertrun(k, c, s, e, stop);
#else
	(void)e;
	(void)stop;
	(void)cols;
#endif
	insertchar(k, c);
	return s;
}

#endif
