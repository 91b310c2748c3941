/*
 * dispatch.cpp: the main loop, which routes every input byte.
 */
#include "kromat.h"

/* A board decoder that recognises nothing leaves its starting byte as text. */
static void atsign(void)
{
	if (pcbin && pcbsequence())
		return;
	if (wcatin && wcatsequence())
		return;
	insertchar('@');
}

void dispatch(void)
{
	for (;;) {
		int c = readc();

		switch (c) {
		case 8: /* BS */
			if (curx > 0)
				curx--;
			break;
		case 9: /* TAB */
			curx = (curx + 8) & ~7;
			wrapcheck();
			break;
		case 10: /* LF */
			if (cury == MAXLINE - 1)
				scrollup();
			else
				cury++;
			break;
		case 11: /* ^K */
			if (!racodein || !racodesequence())
				insertchar(c);
			break;
		case 12: /* FF */
			if (avatarin)
				clsattrib = 3;
			clearpage();
			break;
		case 13: /* CR */
			curx = 0;
			break;
		case 22: /* ^V */
			if (avatarin)
				avatarsequence();
			else
				insertchar(c);
			break;
		case 25: /* ^Y */
			if (avatarin)
				avatarrepeat();
			else
				insertchar(c);
			break;
		case 26: /* ^Z */
			break;
		case 27: /* ESC */
			ansisequence();
			break;
		case '@':
			atsign();
			break;
		case '|':
			if (!renegadein || !renegadesequence())
				insertchar(c);
			break;
		default:
			insertchar(c);
			break;
		}
	}
}
