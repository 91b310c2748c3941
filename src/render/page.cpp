/*
 * page.cpp: which rows are written when, and the line writer.
 */
#include <string.h>

#include "kromat.h"

static char textbuf[TEXTLEN];  /* the overlay line of the row being written */
long rowsout;

/*
 * The number of leading cells written: trailing line-background blanks go.
 * Most rows end well before column 80, so the cells are looked at eight
 * at a time from the right: a byte of x is 0 where the cell is such a
 * blank.
 */
int linelen(const unsigned char *chars, const unsigned char *attrs,
    int lineattr)
{
	const int m = bgmask;
	const unsigned long long bg = (unsigned long long)(lineattr & m) * ONES;
	int i = COLS;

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

/* Lay the next overlay line over columns 0-78 of the row. */
static void overlay(unsigned char *chars)
{
	textbuf[0] = 0;
	if (!fgets(textbuf, sizeof textbuf, textf))
		textbuf[0] = 0;
	for (int i = 0; i < COLS - 1; i++) {
		int c = (unsigned char)textbuf[i];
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
static int pageattr(void)
{
	return avatar || bbsout ? clsattrib & ~bgmask : clsattrib;
}

/*
 * Write one row as one output line; the row is discarded afterwards.  On
 * a terminal's bottom row the line end scrolls in a row in the background
 * the output is in, so the output first goes to the background of the
 * row that follows, whose line attribute is nextattr.
 */
void writeline(unsigned char *chars, const unsigned char *attrs, int lineattr,
    int nextattr)
{
	rowsout++;
	if (textf)
		overlay(chars);
	if (html) {
		htmlrow(chars, attrs);
		return;
	}
	int len = linelen(chars, attrs, lineattr);
	/* the first cell after an AVATAR clear states the colour (see docls) */
	if (!outknown && len > 0)
		printattrib(attrs[0], 'x');
	if (len > 0) {
		if (tabs || ansi || avatar || bbsout)
			writecells(chars, attrs, lineattr, len);
		else if (utf8out)
			writeglyphs(chars, len);
		else
			putblock(chars, (size_t)len);
	}
	if (len == COLS && woflag)
		return;
	if ((((outattrib ^ nextattr) & bgmask) || !outknown) &&
	    (ansi || avatar || bbsout))
		printattrib((outattrib & ~bgmask) | (nextattr & bgmask), ' ');
	putbyte('\r');
	putbyte('\n');
}

/* The screen down to its last row that is not empty. */
void writedisplay(void)
{
	int last = MAXLINE - 1;

	while (last >= 0 && linelen(screen + last * COLS, scratr + last * COLS,
	    linatr[last]) == 0)
		last--;
	for (int r = 0; r <= last; r++)
		writeline(screen + r * COLS, scratr + r * COLS, linatr[r],
		    r < last ? linatr[r + 1] : pageattr());
}

/*
 * Whether row r shows anything: a cell, or a background of its own where
 * the output's reader pages in another.
 */
static int shown(int r)
{
	return linelen(screen + r * COLS, scratr + r * COLS, linatr[r]) > 0 ||
	    ((linatr[r] ^ pageattr()) & bgmask);
}

/*
 * A clear from the input: the rows down to the cursor, then a new page.
 * Empty rows before the clear are left out: the next page shows none of
 * them, and written they would each put one more row before it on every
 * replay.
 */
void clearpage(void)
{
	int last = cury;

	while (last >= 0 && !shown(last))
		last--;
	for (int r = 0; r <= last; r++)
		writeline(screen + r * COLS, scratr + r * COLS, linatr[r],
		    r < last ? linatr[r + 1] : pageattr());
	docls();
}

void cleardisplay(void)
{
	writedisplay();
	docls();
}

/*
 * AVATAR readers disagree on the colour after a form feed (the default 3,
 * 7, the terminal's own, or the colour before it), so after one the
 * stream's attribute is taken as unknown, and the next code is written
 * whatever it is.
 */
void docls(void)
{
	if (avatar) {
		outattrib = 3;
		outknown = 0;
	}
	if (html)
		htmlclear();
	else if (ansi) {
		/* the terminal clears in the background the output is in */
		printattrib((outattrib & ~bgmask) | (clsattrib & bgmask), ' ');
		putstr("\033[2J");
	} else if (pcbcode || wcatcode)
		putstr("@CLS@");
	else if (avatar || ffeed || bbsout)
		putbyte('\f');
	initdisplay();
	memset(linatr, pageattr() & 0xff, (size_t)MAXLINE);
}
