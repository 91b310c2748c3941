/*
 * avatar.cpp: the AVATAR command and repeat codes of the input.
 */
#include "kromat.h"

/* ^V and its command byte; operand bytes are never acted on. */
void avatarsequence(void)
{
	int c = readc();

	switch (c) {
	case 1: /* ^A: attribute, blink dropped */
		attrib = readc() & 0x7f;
		break;
	case 2: /* ^B: blink on */
		attrib |= 0x80;
		break;
	case 3: /* ^C: up */
		if (cury > 0)
			cury--;
		break;
	case 4: /* ^D: down, never scrolling */
		if (cury < MAXLINE - 1)
			cury++;
		break;
	case 5: /* ^E: left */
		if (curx > 0)
			curx--;
		break;
	case 6: /* ^F: right, never wrapping */
		curx = curx + 1 > COLS - 1 ? COLS - 1 : curx + 1;
		break;
	case 7: /* ^G: erase to end of line */
		clreol();
		break;
	case 8: /* ^H: row and column, both counted from 0 */
		c = readc();
		cury = c > MAXLINE - 1 ? MAXLINE - 1 : c;
		c = readc();
		curx = c > COLS - 1 ? COLS - 1 : c;
		break;
	default: /* 0 and 9-255: dropped with the ^V */
		break;
	}
}

/* ^Y, a character and a count: placed like that many text bytes. */
void avatarrepeat(void)
{
	int c = readc();
	int n = readc();

	while (n-- > 0)
		insertchar(c);
}
