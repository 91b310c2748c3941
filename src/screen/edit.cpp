/*
 * edit.cpp: the screen edits of today's terminals: erasing parts of the
 * screen, inserting and deleting characters and rows, insert mode, and
 * the scroll region that line feeds and row edits keep inside.  Every
 * cell they blank takes attrib, as clreol's do.
 */
#include <string.h>

#include "../kromat_internal.h"

static unsigned char *rowchars(kromat *k, int row)
{
	return k->screen + (size_t)row * k->cols;
}

static unsigned char *rowattrs(kromat *k, int row)
{
	return k->scratr + (size_t)row * k->cols;
}

/* Cells from to to - 1 of the row become blanks in attrib. */
void erasecells(kromat *k, int row, int from, int to)
{
	if (from >= to)
		return;
	memset(rowchars(k, row) + from, ' ', (size_t)(to - from));
	memset(rowattrs(k, row) + from, k->attrib & 0xff, (size_t)(to - from));
}

/* The cursor's cell and the rest of the screen after it. */
void erasebelow(kromat *k)
{
	clreol(k);
	for (int r = k->cury + 1; r < k->MAXLINE; r++)
		erasecells(k, r, 0, k->cols);
}

/* The screen before the cursor, and its cell. */
void eraseabove(kromat *k)
{
	for (int r = 0; r < k->cury; r++)
		erasecells(k, r, 0, k->cols);
	erasecells(k, k->cury, 0, k->curx < k->cols ? k->curx + 1 : k->cols);
}

/*
 * The cursor's row is inside the scroll region.  The edits that move
 * cells or rows (ESC [@, P, L and M) work there alone, as on libvterm and
 * xterm; insert mode and the erases work on every row.
 */
static int inregion(kromat *k)
{
	return k->cury >= k->scrolltop && k->cury <= k->scrollbot;
}

/* n blanks open at column x of the cursor's row; cells pushed past the edge go. */
void opencells(kromat *k, int x, int n)
{
	unsigned char *c = rowchars(k, k->cury), *a = rowattrs(k, k->cury);

	if (n > k->cols - x)
		n = k->cols - x;
	memmove(c + x + n, c + x, (size_t)(k->cols - x - n));
	memmove(a + x + n, a + x, (size_t)(k->cols - x - n));
	erasecells(k, k->cury, x, x + n);
}

/* n blanks at the cursor, which stays (ESC [@); none past the edge. */
void insertcells(kromat *k, int n)
{
	if (k->curx < k->cols && inregion(k))
		opencells(k, k->curx, n);
}

/* n cells at the cursor go, the rest of the row closes up (ESC [P). */
void deletecells(kromat *k, int n)
{
	int x = k->curx;
	unsigned char *c = rowchars(k, k->cury), *a = rowattrs(k, k->cury);

	if (x >= k->cols || !inregion(k))
		return;
	if (n > k->cols - x)
		n = k->cols - x;
	memmove(c + x, c + x + n, (size_t)(k->cols - x - n));
	memmove(a + x, a + x + n, (size_t)(k->cols - x - n));
	erasecells(k, k->cury, k->cols - n, k->cols);
}

/*
 * Row r becomes a blank one in attrib.  Its line attribute is a fresh
 * page's: the output's reader makes no row of its own where an edit opens
 * one, as it does where the screen scrolls, so the row's cells are
 * written as they are.
 */
static void blankrow(kromat *k, int r)
{
	erasecells(k, r, 0, k->cols);
	k->linatr[r] = (unsigned char)pageattr(k);
}

/* Rows from..from + n - 1 go to to..to + n - 1, line attributes with them. */
static void moverows(kromat *k, int to, int from, int n)
{
	if (n <= 0)
		return;
	memmove(rowchars(k, to), rowchars(k, from), (size_t)n * k->cols);
	memmove(rowattrs(k, to), rowattrs(k, from), (size_t)n * k->cols);
	memmove(k->linatr + to, k->linatr + from, (size_t)n);
}

/*
 * Rows top to bottom move up n (fewer than bottom - top + 1), blank rows
 * coming in at the bottom.  Rows that leave the top of the screen are
 * written out, as a terminal keeps the rows that leave its top row; rows
 * that leave a region below it are lost, as on a terminal.  The whole
 * screen scrolls as it always has, a row at a time.  A row that came in
 * by a scroll has the line attribute of the row the output's reader
 * scrolled in for it, further down; once it moves up with nothing
 * written, the reader has no such row for it, and it takes a fresh
 * page's, so that its cells are written as they are.
 */
static void rowsup(kromat *k, int top, int bottom, int n)
{
	int moved = bottom + 1 - top - n;

	if (top == 0 && bottom == k->MAXLINE - 1) {
		while (n-- > 0)
			scrollup(k);
		return;
	}
	for (int r = 0; top == 0 && r < n; r++)
		writeline(k, rowchars(k, r), rowattrs(k, r), k->linatr[r],
		    k->linatr[r + 1]);
	moverows(k, top, top + n, moved);
	if (top > 0)
		memset(k->linatr + top, pageattr(k) & 0xff, (size_t)moved);
	for (int r = bottom + 1 - n; r <= bottom; r++)
		blankrow(k, r);
}

/* Rows top to bottom move down n, blank rows opening at the top; the
 * rows pushed past the bottom are lost. */
static void rowsdown(kromat *k, int top, int bottom, int n)
{
	moverows(k, top + n, top, bottom + 1 - top - n);
	for (int r = top; r < top + n; r++)
		blankrow(k, r);
}

/* n blank rows open at the cursor's row, which keeps its column (ESC [L). */
void insertlines(kromat *k, int n)
{
	if (!inregion(k))
		return;
	if (n > k->scrollbot - k->cury + 1)
		n = k->scrollbot - k->cury + 1;
	rowsdown(k, k->cury, k->scrollbot, n);
}

/*
 * n rows from the cursor's on go, the rows below close up (ESC [M).  On
 * the screen's top row that is a scroll, and the rows are written out;
 * all the rows to the region's bottom going is an erase of them, which
 * writes nothing, as libvterm has it.
 */
void deletelines(kromat *k, int n)
{
	int left = k->scrollbot - k->cury + 1;

	if (!inregion(k))
		return;
	if (n < left) {
		rowsup(k, k->cury, k->scrollbot, n);
		return;
	}
	for (int r = k->cury; r <= k->scrollbot; r++)
		blankrow(k, r);
}

/* A line feed on the region's bottom row. */
void scrollregion(kromat *k)
{
	rowsup(k, k->scrolltop, k->scrollbot, 1);
}

/* Up a row, or on the region's top row the region down a row (ESC M). */
void reverseindex(kromat *k)
{
	if (k->cury == k->scrolltop)
		rowsdown(k, k->scrolltop, k->scrollbot, 1);
	else if (k->cury > 0)
		k->cury--;
}

/*
 * The rows a line feed scrolls, 0-based: two rows at least, as terminals
 * have it, else the region stays as it was.  The cursor goes home either
 * way.
 */
void setregion(kromat *k, int top, int bottom)
{
	if (bottom > k->MAXLINE - 1)
		bottom = k->MAXLINE - 1;
	if (top >= 0 && top < bottom) {
		k->scrolltop = top;
		k->scrollbot = bottom;
		k->partregion = top > 0 || bottom < k->MAXLINE - 1;
	}
	k->curx = k->cury = 0;
}

/* The whole screen scrolls: the start, and whenever the rows change. */
void fullregion(kromat *k)
{
	k->scrolltop = 0;
	k->scrollbot = k->MAXLINE - 1;
	k->partregion = 0;
}

/*
 * Insert mode: each character placed pushes the rest of its row right.
 * Text runs then leave textrun's road, for insertrun or insertchar.
 */
void setinsert(kromat *k, int on)
{
	k->insertmode = on;
	setupplacing(k);
}

/*
 * Text in insert mode, c first, then the bytes from s up to e that stop
 * does not mark, as far as a text run may fill the row: placed one by one
 * each would push the rest of the row right by one, so the row moves once
 * by the run's length.  A character that wraps, and every one under
 * printer overstrike, goes through insertchar.  Returns where it stopped.
 */
const unsigned char *insertrun(kromat *k, int c, const unsigned char *s,
    const unsigned char *e, const unsigned char *stop)
{
	int x = k->curx;
	int room = (k->deferwrap ? k->cols : k->cols - 1) - x;

	if (room <= 0 || k->pflag) {
		insertchar(k, c);
		return s;
	}
	const unsigned char *t = s;
	while (t < e && t - s + 1 < room && !stop[*t])
		t++;
	int n = (int)(t - s) + 1;
	opencells(k, x, n);
	unsigned char *chars = rowchars(k, k->cury) + x;
	unsigned char *attrs = rowattrs(k, k->cury) + x;
	chars[0] = k->charmap[c];
	for (int i = 1; i < n; i++)
		chars[i] = k->charmap[s[i - 1]];
	memset(attrs, k->attrib & 0xff, (size_t)n);
	k->curx = x + n;
	return t;
}
