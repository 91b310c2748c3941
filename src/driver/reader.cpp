/*
 * reader.cpp: the byte reader's pushback and the end of the run.
 */
#include "kromat.h"

int ch;
unsigned char stuffbuf[STUFFLEN];
int nstuff;

/*
 * Hand a byte back; it is delivered next, ahead of those already pending.
 * The board decoders never have more than five pending, so a byte beyond
 * the buffer's room cannot occur and is dropped rather than overrun it.
 */
void unreadc(int c)
{
	if (nstuff < STUFFLEN - 1)
		stuffbuf[nstuff++] = (unsigned char)c;
}

/*
 * The next byte without taking it, or -1 at the end of the input, which
 * then ends the run at the next read as it would have.
 */
int peekc(void)
{
	if (nstuff > 0)
		return stuffbuf[nstuff - 1];
	if (inpos < inend)
		return *inpos;
	int c = refill();
	if (c >= 0)
		inpos--;  /* refill hands on a byte of the block */
	return c;
}

/*
 * The SAUCE file type of the art the output is: ANSi, Avatar, PCBoard,
 * and ASCII for the board code sets the record has no type for.
 */
static int sauceftype(void)
{
	return ansi ? 1 : avatar ? 5 : pcbcode ? 4 : 0;
}

/*
 * The input has ended: write what the screen still shows, return the
 * output to the dialect's default attribute, and end the process.
 */
void endofinput(void)
{
	writedisplay();
	if (html)
		htmlend();
	else if (ansi || bbsout)
		printattrib(7, 'x');
	else if (avatar)
		printattrib(3, 'x');
	if (keepsauce && !utf8out && (ansi || avatar || bbsout))
		saucewrite(sauceftype(), outflushed + (outpos - outbuf), rowsout,
		    icemode && !mono);
	quit(0);
}
