/*
 * page.cpp: which rows are written when, and the line writer.
 */
#include <string.h>

#include "../kromat_internal.h"

/*
 * The number of leading cells of a row of cols written: trailing
 * line-background blanks go.  Most rows end well before the right edge, so
 * the cells are looked at eight at a time from the right: a byte of x is 0
 * where the cell is such a blank.
 */
static inline __attribute__((always_inline)) int rowlength(kromat *k,
    const unsigned char *chars, const unsigned char *attrs, int lineattr,
    int cols)
{
	const int m = k->bgmask;
	const unsigned long long bg = (unsigned long long)(lineattr & m) * ONES;
	int i = cols;

	for (; i >= 8; i -= 8) {
		unsigned long long x = (word(chars + i - 8) ^ (' ' * ONES)) |
		    ((word(attrs + i - 8) & (m * ONES)) ^ bg);
		if (x)
			return i - 8 + lastset(x) + 1;
	}
	while (i > 0 && chars[i - 1] == ' ' && !((attrs[i - 1] ^ lineattr) & m))
		i--;
	return i;
}

/* rowlength of a row of any width, out of the way of the common one's. */
static __attribute__((noinline)) int anylength(kromat *k,
    const unsigned char *chars, const unsigned char *attrs, int lineattr)
{
	return rowlength(k, chars, attrs, lineattr, k->cols);
}

/*
 * rowlength of the screen's rows.  Every row written goes through it, so a
 * screen of 80 columns takes a copy of its own, whose loop the compiler
 * unrolls for the constant, with no register to save: the width as a
 * variable cost every dialect a few per cent.
 */
int linelen(kromat *k, const unsigned char *chars, const unsigned char *attrs,
    int lineattr)
{
	if (k->cols == DOSCOLS)
		return rowlength(k, chars, attrs, lineattr, DOSCOLS);
	return anylength(k, chars, attrs, lineattr);
}

/*
 * Lay the next overlay line over the row but its last column.  A line is
 * read with room for 127 bytes, or on a wider screen for one as long as
 * the row and more; what is longer is the next row's.
 */
static void overlay(kromat *k, unsigned char *chars)
{
	int room = k->cols + TEXTROOM > TEXTLEN ? k->cols + TEXTROOM : TEXTLEN;

	k->textbuf[0] = 0;
	if (!k->overlay(k->textbuf, room, k->overlaycookie))
		k->textbuf[0] = 0;
	for (int i = 0; i < k->cols - 1; i++) {
		int c = (unsigned char)k->textbuf[i];
		if (c == 0 || c == '\n')
			break;
		if (c != ' ')
			chars[i] = (unsigned char)c;
	}
}

/*
 * The line attribute that the rows of a fresh page have for the output's
 * reader.  ANSI clears in the background the output is in, and docls
 * puts it in the clear attribute's first.  The AVATAR and board clear
 * codes carry no colour: their reader's page is black, so the blanks of a
 * page cleared in a colour must be written.
 */
int pageattr(kromat *k)
{
	return k->avatar || k->bbsout ? k->clsattrib & ~k->bgmask : k->clsattrib;
}

/*
 * Write one row as one output line; the row is discarded afterwards.  On
 * a terminal's bottom row the line end scrolls in a row in the background
 * the output is in, so the output first goes to the background of the
 * row that follows, whose line attribute is nextattr.
 */
void writeline(kromat *k, unsigned char *chars, const unsigned char *attrs,
    int lineattr, int nextattr)
{
	k->rowsout++;
	if (k->overlay)
		overlay(k, chars);
	if (k->html) {
		htmlrow(k, chars, attrs);
		return;
	}
	int len = linelen(k, chars, attrs, lineattr);
	k->rownext = nextattr;
	/* the first cell after an AVATAR clear states the colour (see docls) */
	if (!k->outknown && len > 0)
		printattrib(k, attrs[0], 'x');
	if (len > 0) {
		if (k->tabs || k->ansi || k->avatar || k->bbsout)
			writecells(k, chars, attrs, lineattr, len);
		else if (k->utf8out)
			writeglyphs(k, chars, len);
		else
			putblock(k, chars, (size_t)len);
	}
	if (len == k->cols && k->woflag)
		return;
	if ((((k->outattrib ^ nextattr) & k->bgmask) || !k->outknown) &&
	    (k->ansi || k->avatar || k->bbsout))
		printattrib(k, (k->outattrib & ~k->bgmask) |
		    (nextattr & k->bgmask), ' ');
	putbyte(k, '\r');
	putbyte(k, '\n');
}

/* The screen down to its last row that is not empty. */
void writedisplay(kromat *k)
{
	const int cols = k->cols;
	int last = k->MAXLINE - 1;

	while (last >= 0 && linelen(k, k->screen + last * cols,
	    k->scratr + last * cols, k->linatr[last]) == 0)
		last--;
	for (int r = 0; r <= last; r++)
		writeline(k, k->screen + r * cols, k->scratr + r * cols,
		    k->linatr[r], r < last ? k->linatr[r + 1] : pageattr(k));
}

/*
 * Whether row r shows anything: a cell, or a background of its own where
 * the output's reader pages in another.
 */
static int shown(kromat *k, int r)
{
	return linelen(k, k->screen + r * k->cols, k->scratr + r * k->cols,
	    k->linatr[r]) > 0 || ((k->linatr[r] ^ pageattr(k)) & k->bgmask);
}

/*
 * A clear from the input: the rows down to the cursor, then a new page.
 * Empty rows before the clear are left out: the next page shows none of
 * them, and written they would each put one more row before it on every
 * replay.
 */
void clearpage(kromat *k)
{
	const int cols = k->cols;
	int last = k->cury;

	while (last >= 0 && !shown(k, last))
		last--;
	for (int r = 0; r <= last; r++)
		writeline(k, k->screen + r * cols, k->scratr + r * cols,
		    k->linatr[r], r < last ? k->linatr[r + 1] : pageattr(k));
	docls(k);
}

void cleardisplay(kromat *k)
{
	writedisplay(k);
	docls(k);
}

/*
 * AVATAR readers disagree on the colour after a form feed (the default 3,
 * 7, the terminal's own, or the colour before it), so after one the
 * stream's attribute is taken as unknown, and the next code is written
 * whatever it is.
 */
void docls(kromat *k)
{
	if (k->avatar) {
		k->outattrib = 3;
		k->outknown = 0;
	}
	if (k->html)
		htmlclear(k);
	else if (k->ansi) {
		/* the terminal clears in the background the output is in */
		printattrib(k, (k->outattrib & ~k->bgmask) | (k->clsattrib & k->bgmask), ' ');
		putstr(k, "\033[2J");
	} else if (k->pcbcode || k->wcatcode)
		putstr(k, "@CLS@");
	else if (k->avatar || k->ffeed || k->bbsout)
		putbyte(k, '\f');
	initdisplay(k);
	memset(k->linatr, pageattr(k) & 0xff, (size_t)k->MAXLINE);
}
