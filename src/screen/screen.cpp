/*
 * screen.cpp: the virtual screen, its cursor and character placement.
 */
#include <string.h>

#include "kromat.h"
#include "textrun.h"

unsigned char *screen, *scratr, *linatr;
unsigned char *screenbase, *scratrbase;
int curx, cury;
int attrib = 7;
int clsattrib = 7;

void initdisplay(void)
{
	memset(screen, ' ', (size_t)MAXLINE * COLS);
	memset(scratr, clsattrib & 0xff, (size_t)MAXLINE * COLS);
	memset(linatr, clsattrib & 0xff, (size_t)MAXLINE);
	curx = cury = 0;
}

/*
 * The right-edge rule.  A DOS console moves the cursor to the next row as
 * soon as column 79 is written, and the art was drawn for it; with -d the
 * cursor waits at column 80 until the next character, as terminals that
 * defer the wrap have it, and only a column beyond 80 wraps.
 */
void wrapcheck(void)
{
	if (curx < COLS || (curx == COLS && deferwrap))
		return;
	if (!wflag) {
		curx = COLS;
		return;
	}
	curx = 0;
	linefeed();
}

/* Down a row, scrolling on the bottom row; the column stays. */
void linefeed(void)
{
	if (cury == MAXLINE - 1)
		scrollup();
	else
		cury++;
}

/*
 * Place one character at the cursor.  At column 80 there is no cell (the
 * cursor waits there with -d, with auto-wrap off, or restored there): with
 * auto-wrap the character starts the next row, as a terminal's deferred
 * wrap does; without, it overwrites column 79 and the cursor stays put.
 */
void insertchar(int c)
{
	int x = curx;

	c &= 0xff;
	if (!notran)
		c = pc8map[c];
	if (x == COLS) {
		if (wflag) {
			curx = COLS + 1;
			wrapcheck();
			x = 0;
		} else
			x = COLS - 1;
	}
	unsigned char *cell = screen + cury * COLS + x;
	if (!pflag || (c != ' ' && (c != '_' || *cell == ' ')))
		*cell = (unsigned char)c;
	scratr[cury * COLS + x] = (unsigned char)attrib;
	curx = x + 1;
	wrapcheck();
}

const unsigned char *charmap;
unsigned char ident[256], identu8[256];
int textcols = COLS;

/* The placement road for the options in force. */
void setupplacing(void)
{
	for (int c = 0; c < 256; c++)
		ident[c] = identu8[c] = (unsigned char)c;
	charmap = !notran ? pc8map : utf8in ? identu8 : ident;
	textcols = pflag ? 0 : deferwrap ? COLS : COLS - 1;
}

/*
 * Write the top row out and move the rest up; the new row is in attrib.
 * Screens scroll once a line, so the grid's buffers have SCROLLROOM rows
 * of room below it: a scroll starts the grid one row further on, and the
 * rows are moved back to the start of the buffers only when the room is
 * used up.
 */
void scrollup(void)
{
	size_t move = (size_t)(MAXLINE - 1) * COLS;

	writeline(screen, scratr, linatr[0], MAXLINE > 1 ? linatr[1] : attrib);
	if (screen + (size_t)(MAXLINE + 1) * COLS <=
	    screenbase + (size_t)(MAXLINE + SCROLLROOM) * COLS) {
		screen += COLS;
		scratr += COLS;
	} else {
		memmove(screenbase, screen + COLS, move);
		memmove(scratrbase, scratr + COLS, move);
		screen = screenbase;
		scratr = scratrbase;
	}
	memmove(linatr, linatr + 1, (size_t)MAXLINE - 1);
	memset(screen + move, ' ', COLS);
	memset(scratr + move, attrib & 0xff, COLS);
	linatr[MAXLINE - 1] = (unsigned char)attrib;
}

void clreol(void)
{
	if (curx >= COLS)
		return;
	size_t at = (size_t)cury * COLS + (size_t)curx;
	memset(screen + at, ' ', (size_t)(COLS - curx));
	memset(scratr + at, attrib & 0xff, (size_t)(COLS - curx));
}
