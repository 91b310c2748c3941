/*
 * screen.cpp: the virtual screen, its cursor and character placement.
 */
#include <stdlib.h>
#include <string.h>

#include "../kromat_internal.h"
#include "textrun.h"

/*
 * The grid's block for a screen of cols by rows, and the output block in
 * it, whose room for one row grows with the width (and with the options,
 * taken before: see ROWROOM), and which holds three rows' room at least;
 * an older block goes.  The rows to scroll into (see scrollup) grow with
 * a tall screen, so that moving it back costs a few rows' worth a scroll,
 * whatever its height.  Returns 0, keeping the old block and size, when
 * there is no memory.
 */
int makegrid(kromat *k, int cols, int rows)
{
	int room = rows / 4 > SCROLLROOM ? rows / 4 : SCROLLROOM;
	int rowroom = (cols * CELLROOM > ROWROOM ? cols * CELLROOM : ROWROOM) <<
	    !!k->truecolour;
	size_t outlen = (size_t)rowroom * 3 > BUFLEN ? (size_t)rowroom * 3 : BUFLEN;
	size_t cells = (size_t)(rows + room) * (size_t)cols + 16;
	unsigned char *g = (unsigned char *)calloc(1, 2 * cells + (size_t)rows +
	    outlen);

	if (!g)
		return 0;
	free(k->grid);
	k->grid = g;
	k->cols = cols;
	k->MAXLINE = rows;
	k->screen = k->screenbase = g;
	k->screenlast = g + (size_t)room * (size_t)cols;
	k->scratr = k->scratrbase = g + cells;
	k->linatr = g + 2 * cells;
	k->outbuf = k->outpos = k->linatr + rows;
	k->outend = k->outbuf + outlen;
	k->rowroom = rowroom;
	return 1;
}

void initdisplay(kromat *k)
{
	memset(k->screen, ' ', (size_t)k->MAXLINE * k->cols);
	memset(k->scratr, k->clsattrib & 0xff, (size_t)k->MAXLINE * k->cols);
	memset(k->linatr, k->clsattrib & 0xff, (size_t)k->MAXLINE);
	k->curx = k->cury = 0;
}

/*
 * The right-edge rule.  A DOS console moves the cursor to the next row as
 * soon as its last column is written, and the art was drawn for it; with
 * -d the cursor waits just past it (column cols) until the next
 * character, as terminals that defer the wrap have it, and only a column
 * beyond that wraps.
 */
void wrapcheck(kromat *k)
{
	if (k->curx < k->cols || (k->curx == k->cols && k->deferwrap))
		return;
	if (!k->wflag) {
		k->curx = k->cols;
		return;
	}
	k->curx = 0;
	linefeed(k);
}

/*
 * Down a row, scrolling on the bottom row of the scroll region (the whole
 * screen but after ESC [r); on the screen's bottom row below a region the
 * cursor stays.  The column stays.
 */
void linefeed(kromat *k)
{
	if (k->cury < k->scrollbot)
		k->cury++;
	else if (k->cury == k->scrollbot) {
		if (k->partregion)
			scrollregion(k);
		else
			scrollup(k);
	} else if (k->cury < k->MAXLINE - 1)
		k->cury++;
}

/*
 * Place one character at the cursor.  Just past the right edge (column
 * cols) there is no cell (the cursor waits there with -d, with auto-wrap
 * off, or restored there): with auto-wrap the character starts the next
 * row, as a terminal's deferred wrap does; without, it overwrites the
 * last column and the cursor stays put.
 * With odd, under printer overstrike a blank never replaces a character
 * and an underscore replaces only a blank, and in insert mode the cells
 * from the character's on move right first.
 */
static inline void place(kromat *k, int c, int odd)
{
	int x = k->curx, cols = k->cols;

	c &= 0xff;
	if (!k->notran)
		c = k->charmap[c];
	if (x == cols) {
		if (k->wflag) {
			k->curx = cols + 1;
			wrapcheck(k);
			x = 0;
		} else
			x = cols - 1;
	}
	unsigned char *cell = k->screen + k->cury * cols + x;
	if (odd && k->insertmode)
		opencells(k, x, 1);
	if (!odd || !k->pflag || (c != ' ' && (c != '_' || *cell == ' ')))
		*cell = (unsigned char)c;
	k->scratr[k->cury * cols + x] = (unsigned char)k->attrib;
	k->curx = x + 1;
	wrapcheck(k);
}

/*
 * place for the rarer options, a copy of its own and never inlined: the
 * common road then keeps nothing in a register across a call, which cost
 * it a tenth more instructions.
 */
static __attribute__((noinline)) void placeodd(kromat *k, int c)
{
	place(k, c, 1);
}

void insertchar(kromat *k, int c)
{
	if (k->oddplace)
		placeodd(k, c);
	else
		place(k, c, 0);
}

/*
 * Every byte itself, twice: textrun takes the bytes as they are a word at
 * a time when the map is ident, and one at a time through identu8, whose
 * bytes are the same, with UTF-8 input.
 */
#define ROW16(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7, \
	n + 8, n + 9, n + 10, n + 11, n + 12, n + 13, n + 14, n + 15
#define IDENTITY ROW16(0x00), ROW16(0x10), ROW16(0x20), ROW16(0x30), \
	ROW16(0x40), ROW16(0x50), ROW16(0x60), ROW16(0x70), ROW16(0x80), \
	ROW16(0x90), ROW16(0xa0), ROW16(0xb0), ROW16(0xc0), ROW16(0xd0), \
	ROW16(0xe0), ROW16(0xf0)
const unsigned char ident[256] = {IDENTITY};
const unsigned char identu8[256] = {IDENTITY};

/*
 * The placement road for the options in force, and the columns a run may
 * fill: all of them when the cursor may wait past the last (-d); otherwise
 * all but the last, since a character there wraps at once, which
 * insertchar does;
 * none with printer overstrike (-p), whose every character insertchar
 * weighs against the cell's, nor in insert mode, where each moves the
 * row's rest.
 */
void setupplacing(kromat *k)
{
	k->charmap = !k->notran ? charsets[k->charset].ascii :
	    k->utf8in ? identu8 : ident;
	k->oddplace = k->pflag || k->insertmode;
	k->textcols = k->oddplace ? 0 : k->deferwrap ? k->cols : k->cols - 1;
}

/*
 * Write the top row out and move the rest up; the new row is in attrib.
 * Screens scroll once a line, so the grid's buffers have rows of room
 * below it: a scroll starts the grid one row further on, and the rows are
 * moved back to the start of the buffers only when the room is used up
 * (screen at screenlast).  cols is the screen's width, a constant for 80 columns,
 * whose rows are then blanked in a few stores where memset is a call.
 */
static inline __attribute__((always_inline)) void scrollrows(kromat *k,
    size_t cols)
{
	const int rows = k->MAXLINE;
	size_t move = (size_t)(rows - 1) * cols;

	writeline(k, k->screen, k->scratr, k->linatr[0],
	    rows > 1 ? k->linatr[1] : k->attrib);
	if (k->screen < k->screenlast) {
		k->screen += cols;
		k->scratr += cols;
	} else {
		memmove(k->screenbase, k->screen + cols, move);
		memmove(k->scratrbase, k->scratr + cols, move);
		k->screen = k->screenbase;
		k->scratr = k->scratrbase;
	}
	memmove(k->linatr, k->linatr + 1, (size_t)rows - 1);
	memset(k->screen + move, ' ', cols);
	memset(k->scratr + move, k->attrib & 0xff, cols);
	k->linatr[rows - 1] = (unsigned char)k->attrib;
}

void scrollup(kromat *k)
{
	if (k->cols == DOSCOLS)
		scrollrows(k, DOSCOLS);
	else
		scrollrows(k, (size_t)k->cols);
}

void clreol(kromat *k)
{
	if (k->curx >= k->cols)
		return;
	size_t at = (size_t)k->cury * k->cols + (size_t)k->curx;
	memset(k->screen + at, ' ', (size_t)(k->cols - k->curx));
	memset(k->scratr + at, k->attrib & 0xff, (size_t)(k->cols - k->curx));
}
