/*
 * textrun.h: placing text a run at a time, the road insertchar's bytes
 * take when nothing special is due.  The main loop calls it for nearly
 * every run of text, which is three bytes long on average in art, so it
 * is compiled into the loop: as a call it cost a tenth of the speed.
 */
#ifndef KROMAT_TEXTRUN_H
#define KROMAT_TEXTRUN_H

#include "kromat.h"

extern const unsigned char *charmap; /* pc8map, or ident when untranslated */
extern unsigned char ident[256], identu8[256];
/*
 * The columns a run may fill: all 80 when the cursor may wait at column
 * 80 (-d); otherwise 79, since a character in column 79 wraps at once,
 * which insertchar does; none with printer overstrike (-p), whose every
 * character insertchar weighs against the cell's.
 */
extern int textcols;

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
 * block's end; while eight bytes of the block are left, a word is read
 * whole and the bytes from end on count as stops, so that a run near the
 * row's end takes no other road (a test of end would be mispredicted
 * there); the cells written back past the row are the next row's or the
 * spare bytes past the screen.  Returns where it stopped, x moved alike.
 * at and bar are constants where it is called, so the road for ANSI input
 * tests neither and each board decoder's road only its own byte.
 */
static inline const unsigned char *textwords(const unsigned char *s,
    const unsigned char *end, const unsigned char *e, unsigned char *chars,
    unsigned char *attrs, int &x, unsigned char a, int at, int bar)
{
	while (e - s >= 8) {
		unsigned long long w = word(s);
		unsigned long long t = wordstop(w, at, bar);
		long left = end - s;
		t |= left < 8 ? HIGHS << (left * 8) : 0;
		unsigned long long m = before(t);
		blend(chars + x, w, m);
		blend(attrs + x, a * ONES, m);
		if (t) {
			int n = firstset(t);
			x += n;
			return s + n;
		}
		s += 8;
		x += 8;
	}
	return s;
}

/*
 * Text from the cursor up to column textcols - 1, c first: what insertchar
 * does for each byte when printer overstrike is off and no wrap is due.
 * Runs are short and of any length, so without translation they go in
 * words of eight, the cells past the run written back as they were: that
 * costs no mispredicted branch at the run's end.  With UTF-8 input, whose
 * lead bytes stop a run too, charmap is identu8, the same bytes as ident:
 * the bytes then go one at a time, like translated ones.
 */
static const unsigned char *textrun(int c, const unsigned char *s,
    const unsigned char *e, const unsigned char *stop)
{
	int x = curx;
	unsigned char *chars = screen + cury * COLS;
	unsigned char *attrs = scratr + cury * COLS;
	unsigned char a = (unsigned char)attrib;
	const unsigned char *map = charmap;
	const unsigned char *end = s + (textcols - 1 - x);

	if (end > e)
		end = e;
	chars[x] = map[c];
	attrs[x] = a;
	x++;
	if (map == ident) {
		const int at = stop[(unsigned char)'@'];
		const int bar = stop[(unsigned char)'|'];
		if (!bar)
			s = at ? textwords(s, end, e, chars, attrs, x, a, 1, 0) :
			    textwords(s, end, e, chars, attrs, x, a, 0, 0);
		else
			s = at ? textwords(s, end, e, chars, attrs, x, a, 1, 1) :
			    textwords(s, end, e, chars, attrs, x, a, 0, 1);
	}
	while (s < end && !stop[*s]) {
		chars[x] = map[*s++];
		attrs[x] = a;
		x++;
	}
	curx = x;
	return s;
}
#endif

/*
 * Place text byte c and the text bytes after it, from s up to e at most,
 * stopping before the first byte that stop marks; returns where it stopped.
 * Most of a screen file is text, so it goes a run at a time where it can.
 */
static inline const unsigned char *placetext(int c, const unsigned char *s,
    const unsigned char *e, const unsigned char *stop)
{
#ifndef KROMAT_NO_QUICK
	if (curx < textcols)
		return textrun(c, s, e, stop);
#else
	(void)e;
	(void)stop;
#endif
	insertchar(c);
	return s;
}

#endif
