/*
 * avatar.cpp: the AVATAR command and repeat codes of the input.
 */
#include "../kromat_internal.h"

/* ^V and its command byte; operand bytes are never acted on. */
int avatarsequence(kromat *k)
{
	const unsigned char *b = codebytes(k, 2);
	int n = 2;

	if (!b)
		return starved(k);
	switch (b[1]) {
	case 1: /* ^A: attribute, blink dropped */
		if (!(b = codebytes(k, n = 3)))
			return starved(k);
		setpen(k, b[2] & 0x7f);
		break;
	case 2: /* ^B: blink on */
		setpen(k, k->attrib | 0x80);
		break;
	case 3: /* ^C: up */
		if (k->cury > 0)
			k->cury--;
		break;
	case 4: /* ^D: down, never scrolling */
		if (k->cury < k->MAXLINE - 1)
			k->cury++;
		break;
	case 5: /* ^E: left */
		if (k->curx > 0)
			k->curx--;
		break;
	case 6: /* ^F: right, never wrapping */
		k->curx = k->curx + 1 > k->cols - 1 ? k->cols - 1 : k->curx + 1;
		break;
	case 7: /* ^G: erase to end of line */
		clreol(k);
		break;
	case 8: /* ^H: row and column, both counted from 0 */
		if (!(b = codebytes(k, n = 4)))
			return starved(k);
		k->cury = b[2] > k->MAXLINE - 1 ? k->MAXLINE - 1 : b[2];
		k->curx = b[3] > k->cols - 1 ? k->cols - 1 : b[3];
		break;
	default: /* 0 and 9-255: dropped with the ^V */
		break;
	}
	k->inpos = b + n;
	return CODE;
}

/* ^Y, a character and a count: placed like that many text bytes. */
int avatarrepeat(kromat *k)
{
	const unsigned char *b = codebytes(k, 3);

	if (!b)
		return starved(k);
	int c = b[1], n = b[2];
	k->inpos = b + 3;
	while (n-- > 0)
		insertchar(k, c);
	return CODE;
}
