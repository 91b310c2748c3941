/*
 * cellrun.cpp: the cells of one trimmed row, with blank runs written as
 * cursor moves, tabs or repeat codes and equal cells as AVATAR repeats.
 */
#include "kromat.h"

#define MINREPEAT 4  /* an AVATAR repeat (3 bytes) pays from 4 cells on */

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
 * Only blanks in the line background are left out: a blank in any other
 * background shows a colour and is written as a character.
 */
void writecells(const unsigned char *chars, const unsigned char *attrs,
    int lineattr, int len)
{
	/* every byte written may alias a global, so the flags are copied */
	const int skipmono = mono, repeats = avatar, gaps = !bbsout;
	const int linebg = BG(lineattr);
	int gap = -1, fill = 0;

	for (int i = 0; i < len; i++) {
		int c = chars[i], a = attrs[i];

		if (c == ' ' && i + 1 < len && gaps &&
		    (skipmono || BG(a) == linebg)) {
			if (gap < 0)
				gap = i;
			fill = a;
			continue;
		}
		if (gap >= 0) {
			setpos(i, gap, fill, a, lineattr);
			gap = -1;
		}
		if (!skipmono && a != outattrib)
			printattrib(a, c);
		if (repeats) {
			int n = 1;
			while (i + n < len && chars[i + n] == c && attrs[i + n] == a)
				n++;
			if (n >= MINREPEAT) {
				putbyte(0x19);
				putbyte(c);
				putbyte(n);
				i += n - 1;
				continue;
			}
		}
		putbyte(c);
	}
}
