/*
 * cellrun.cpp: the cells of one trimmed row, with blank runs written as
 * cursor moves, tabs or repeat codes and equal cells as AVATAR repeats.
 */
#include <string.h>

#include "kromat.h"

#define MINREPEAT 4  /* an AVATAR repeat (3 bytes) pays from 4 cells on */

/*
 * More than the bytes of any one row: each of its 80 cells takes at most a
 * gap code (17 bytes), an attribute code (14) and itself.
 */
#define ROWROOM 4096

static void blanks(int n)
{
	while (n-- > 0)
		putbyte(' ');
}

static void cursorforward(int n)
{
	putbyte(033);
	putbyte('[');
	putnum((unsigned)n);
	putbyte('C');
}

/* Write what stands for the gap from column from up to column to. */
void setpos(int to, int from, int fill, int next, int lineattr)
{
	int n = to - from;

	if (ansi) {
		if (BG(outattrib) == BG(lineattr)) {
			if (n > 3)
				cursorforward(n);
			else
				blanks(n);
		} else if (BG(fill) == BG(next) && n <= 3) {
			printattrib(next, 'X');
			blanks(n);
		} else if (BG(lineattr) == BG(fill))
			cursorforward(n);
		else
			blanks(n);
	} else if (avatar) {
		if (BG(fill) == BG(outattrib)) {
			if (n > 3) {
				putbyte(0x19);
				putbyte(' ');
				putbyte(n);
			} else
				blanks(n);
		} else if (n > 4) {
			outattrib = fill & 0x7f;
			putbyte(0x16);
			putbyte(0x01);
			putbyte(outattrib);
			putbyte(0x19);
			putbyte(' ');
			putbyte(n);
			printattrib(next, 'x');
		} else {
			while (n-- > 0) {
				putbyte(0x16);
				putbyte(0x06);
			}
		}
	} else if (n == 1) {
		putbyte(' ');
	} else {
		while (from / 8 < to / 8) {
			putbyte('\t');
			from = (from / 8 + 1) * 8;
		}
		blanks(to - from);
	}
}

/*
 * The AVATAR form: equal cells become repeat codes.  Cell bytes go
 * straight into the output block, where room for the longest row is made
 * first; gaps and attribute codes go through their writers.
 */
static void avatarcells(const unsigned char *chars,
    const unsigned char *attrs, int lineattr, int len)
{
	const int linebg = BG(lineattr);
	int gap = -1, fill = 0;

	if (outend - outpos < ROWROOM)
		flushout();
	unsigned char *o = outpos;
	for (int i = 0; i < len; i++) {
		int c = chars[i], a = attrs[i];

		if (c == ' ' && i + 1 < len && BG(a) == linebg) {
			if (gap < 0)
				gap = i;
			fill = a;
			continue;
		}
		if (gap >= 0 || a != outattrib) {
			outpos = o;
			if (gap >= 0) {
				setpos(i, gap, fill, a, lineattr);
				gap = -1;
			}
			if (a != outattrib)
				printattrib(a, c);
			o = outpos;
		}
		/*
		 * The equal cells that follow need no code and are no gap
		 * (a blank that could be one ends the row), so the run is
		 * measured eight cells at a time and written at once: as a
		 * repeat, or as the cells themselves, four stored whatever
		 * the run's length.
		 */
		int n = 1;
		if (i + 8 <= COLS) {
			unsigned long long x = (word(chars + i) ^ (c * ONES)) |
			    (word(attrs + i) ^ (a * ONES));
			n = x ? firstset(x) : 8;
		}
		if (n == 8 || i + 8 > COLS)
			while (i + n < len && chars[i + n] == c &&
			    attrs[i + n] == a)
				n++;
		if (n > len - i)
			n = len - i;
		i += n - 1;
		if (n >= MINREPEAT) {
			o[0] = 0x19;
			o[1] = (unsigned char)c;
			o[2] = (unsigned char)n;
			o += 3;
			continue;
		}
		unsigned four = (unsigned)c * 0x01010101u;
		memcpy(o, &four, 4);  /* the block has room */
		o += n;
	}
	outpos = o;
}

/*
 * The board dialects write every cell, blanks too, so only an attribute
 * change needs more than the cell's byte.  Art changes colour every two or
 * three cells, so a cell at a time, with the output block's pointer in
 * hand, is the short road; room for the longest row is made first.
 */
static void boardcells(const unsigned char *chars,
    const unsigned char *attrs, int len)
{
	if (outend - outpos < ROWROOM)
		flushout();
	unsigned char *o = outpos;
	int oa = outattrib;
	for (int i = 0; i < len; i++) {
		int c = chars[i], a = attrs[i];

		/* a blank shows only the background */
		if (a != oa && (c != ' ' || BG(a) != BG(oa))) {
			o = putattrib(o, a);
			oa = a;
		}
		*o++ = (unsigned char)c;
	}
	outpos = o;
}

/* 0x80 in each byte of x that is 0, nothing elsewhere. */
static unsigned long long zerobytes(unsigned long long x)
{
	unsigned long long y = (x & 0x7f * ONES) + 0x7f * ONES;

	return ~(y | x | 0x7f * ONES);
}

/*
 * From cell i on, the first of two blanks in a row that are both before
 * cell last; last if there are none.
 */
static int nextpair(const unsigned char *chars, int i, int last)
{
	/*
	 * Words overlap by a byte, so a pair across two words is seen; the
	 * shift leaves the last byte of each without a partner.
	 */
	for (; i + 8 <= last; i += 7) {
		unsigned long long b = zerobytes(word(chars + i) ^ (' ' * ONES));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		unsigned long long t = b & (b >> 8);
#else
		unsigned long long t = b & (b << 8);
#endif
		if (t)
			return i + firstset(t);
	}
	for (; i + 1 < last; i++)
		if (chars[i] == ' ' && chars[i + 1] == ' ')
			return i;
	return last;
}

/*
 * Rows without attribute codes whose gaps of one blank are written as a
 * blank: plain text with tabs, and ANSI positioning with the stream in
 * the line's background.  Only runs of two blanks or more need setpos;
 * the cells between are copied into the output block, where room for the
 * longest row is made first.
 */
static void monocells(const unsigned char *chars, const unsigned char *attrs,
    int lineattr, int len)
{
	if (outend - outpos < ROWROOM)
		flushout();
	unsigned char *o = outpos;
	int i = 0;
	while (i < len) {
		int j = nextpair(chars, i, len - 1);
		if (j > i) {
			memcpy(o, chars + i, (size_t)(j - i));
			o += j - i;
		}
		if (j >= len - 1) {
			if (j < len)
				*o++ = chars[j];
			break;
		}
		int k = j + 2;
		while (k < len - 1 && chars[k] == ' ')
			k++;
		outpos = o;
		setpos(k, j, attrs[k - 1], attrs[k], lineattr);
		o = outpos;
		i = k;
	}
	outpos = o;
}

/*
 * Only blanks in the line background are left out: a blank in any other
 * background shows a colour and is written as a character.
 */
void writecells(const unsigned char *chars, const unsigned char *attrs,
    int lineattr, int len)
{
	if (avatar) {
		avatarcells(chars, attrs, lineattr, len);
		return;
	}
	if (bbsout) {
		boardcells(chars, attrs, len);
		return;
	}
	if (mono && (!ansi || BG(outattrib) == BG(lineattr))) {
		monocells(chars, attrs, lineattr, len);
		return;
	}
	/*
	 * The flags are copied, as any byte written may alias them.  Art
	 * changes colour every few cells, so the row goes a cell at a time
	 * with the output block's pointer in hand, where room for the longest
	 * row is made first; a cell in the stream's attribute that is no
	 * blank to leave out takes the short road.
	 */
	const int skipmono = mono;
	const int linebg = BG(lineattr);
	int oa = outattrib;
	int stop = skipmono || BG(oa) == linebg ? ' ' : -1;

	if (outend - outpos < ROWROOM)
		flushout();
	unsigned char *o = outpos;
	for (int i = 0; i < len; i++) {
		int c = chars[i], a = attrs[i];

		if ((a == oa || skipmono) && c != stop) {
			*o++ = (unsigned char)c;
			continue;
		}
		if (c == ' ' && i + 1 < len && (skipmono || BG(a) == linebg)) {
			/*
			 * The blanks that may be left out, up to the last cell
			 * (always written), found eight at a time; the gap's
			 * fill is the last one's attribute.
			 */
			int j = i + 1;
			for (; j + 8 <= len - 1; j += 8) {
				unsigned long long s =
				    zerobytes(word(chars + j) ^ (' ' * ONES));
				if (!skipmono)
					s &= zerobytes((word(attrs + j) &
					    (0x70 * ONES)) ^ (linebg * ONES));
				unsigned long long t = ~s & (0x80 * ONES);
				if (t) {
					j += firstset(t);
					goto gapend;
				}
			}
			while (j < len - 1 && chars[j] == ' ' &&
			    (skipmono || BG(attrs[j]) == linebg))
				j++;
gapend:
			outpos = o;
			setpos(j, i, attrs[j - 1], attrs[j], lineattr);
			o = outpos;
			oa = outattrib;
			stop = skipmono || BG(oa) == linebg ? ' ' : -1;
			i = j - 1;
			continue;
		}
		/* a blank shows only the background */
		if (!skipmono && a != oa && (c != ' ' || BG(a) != BG(oa))) {
			o = putattrib(o, a);
			oa = a;
			stop = BG(oa) == linebg ? ' ' : -1;
		}
		*o++ = (unsigned char)c;
	}
	outpos = o;
}
