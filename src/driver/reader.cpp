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
	quit(0);
}
