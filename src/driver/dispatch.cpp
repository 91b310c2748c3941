/*
 * dispatch.cpp: the main loop, which routes every input byte.
 */
#include <string.h>

#include "../decode/knownseq.h"
#include "../screen/textrun.h"
#include "kromat.h"

/*
 * The bytes the loop must look at under the options in force; every other
 * byte is text, placed a run at a time.
 */
static unsigned char special[256];

static void setup(void)
{
	static const unsigned char always[] = {8, 9, 10, 12, 13, 26, 27};

	memset(special, 0, sizeof special);
	for (unsigned char c : always)
		special[c] = 1;
	special[11] = (unsigned char)racodein;
	special[22] = special[25] = (unsigned char)avatarin;
	special[(unsigned char)'@'] = (unsigned char)(pcbin || wcatin);
	special[(unsigned char)'|'] = (unsigned char)renegadein;
	for (int c = 0xc2; c <= 0xf4; c++)  /* the lead bytes of UTF-8 */
		special[c] = (unsigned char)utf8in;
	setupplacing();
	setupglyphs();
	if (utf8in)
		setuputf8();
}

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
	const unsigned char *s, *e;

	setup();
	if (utf8in)
		utf8start();
	takeinput(s, e);
	for (;;) {
		int c = nextc(s, e);

		if (!special[c]) {
			s = placetext(c, s, e, special);
			continue;
		}
#ifndef KROMAT_NO_QUICK
		if (c == 27 && e - s >= KNOWNLEN) {
			const unsigned char *q = knownseq(s);
			if (q) {
				s = q;
				continue;
			}
		}
#endif
		/* the decoders read through readc and may hand bytes back */
		inpos = s;
		ch = c;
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
			/* a first line end without CR: the file ends lines so */
			if (newline) {
				newline = 1;
				curx = 0;
			}
			linefeed();
			break;
		case 11: /* ^K */
			if (!racodesequence())
				insertchar(c);
			break;
		case 12: /* FF */
			if (avatarin)
				clsattrib = 3;
			clearpage();
			break;
		case 13: /* CR */
			curx = 0;
			if (newline == LFAUTO && peekc() == '\n')
				newline = 0;
			break;
		case 22: /* ^V */
			avatarsequence();
			break;
		case 25: /* ^Y */
			avatarrepeat();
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
			if (!renegadesequence())
				insertchar(c);
			break;
		default: /* 0xc2-0xf4 with -u: a UTF-8 character */
			utf8char(c);
			break;
		}
		takeinput(s, e);
	}
}
