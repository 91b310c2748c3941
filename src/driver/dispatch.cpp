/*
 * dispatch.cpp: the main loop, which routes every input byte.
 */
#include <string.h>

#include "kromat.h"

/*
 * The bytes the loop must look at under the options in force; every other
 * byte is text.  Most of a screen file is text and escape sequences, so
 * text is placed here, a run at a time, without a call per byte.
 */
static unsigned char special[256];

static const unsigned char *charmap; /* pc8map, or ident when untranslated */
static unsigned char ident[256];

static void setup(void)
{
	static const unsigned char always[] = {8, 9, 10, 12, 13, 26, 27};

	memset(special, 0, sizeof special);
	for (unsigned char c : always)
		special[c] = 1;
	special[11] = (unsigned char)racodein;
	special[22] = special[25] = (unsigned char)avatarin;
	special['@'] = (unsigned char)(pcbin || wcatin);
	special['|'] = (unsigned char)renegadein;
	for (int c = 0; c < 256; c++)
		ident[c] = (unsigned char)c;
	charmap = notran ? ident : pc8map;
}

/*
 * Text from the cursor up to the right edge, c first; what insertchar does
 * for each byte when printer overstrike is off and no wrap is due.
 */
static const unsigned char *textrun(int c, const unsigned char *s,
    const unsigned char *e)
{
	int x = curx;
	unsigned char *chars = screen + cury * COLS;
	unsigned char *attrs = scratr + cury * COLS;
	unsigned char a = (unsigned char)attrib;
	const unsigned char *map = charmap;

	const unsigned char *end = s + (COLS - 1 - x);

	if (end > e)
		end = e;
	chars[x] = map[c];
	attrs[x] = a;
	x++;
	while (s < end && !special[*s]) {
		chars[x] = map[*s++];
		attrs[x] = a;
		x++;
	}
	curx = x;
	return s;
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
	takeinput(s, e);
	for (;;) {
		int c = nextc(s, e);

		if (!special[c]) {
			if (pflag || curx >= COLS)
				insertchar(c);
			else
				s = textrun(c, s, e);
			continue;
		}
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
			if (cury == MAXLINE - 1)
				scrollup();
			else
				cury++;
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
		}
		takeinput(s, e);
	}
}
