/*
 * ansi.cpp: the ANSI escape sequence interpreter.
 */
#include "kromat.h"
#include "knownseq.h"

#define NSLOT 10  /* nine parameters take effect; slot 9 soaks up the rest */

const int ans2ibm[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static int savex, savey;  /* cursor saved by ESC [s; clears keep it */

void resetansi(void)
{
	savex = savey = 0;
}

static int isdigit8(int c)
{
	return c >= '0' && c <= '9';
}

static int clamp(long long v, int lo, int hi)
{
	return v < lo ? lo : v > hi ? hi : (int)v;
}

const int sgrand[48] = {
	0, -1, ~0x08, -1, -1, -1, -1, -1, -1, -1,
	-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
	~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, ~0x07, -1, -1,
	~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70, ~0x70,
};
const int sgror[48] = {
	7, 0x08, 0, 0, 0, 0x80, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 4, 2, 6, 1, 5, 3, 7, 0, 0,
	0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70,
};


/*
 * Act on the final byte of a sequence other than 'm'; the moves never
 * scroll or wrap.
 */
static void actonfinal(int c, const int *p)
{
	switch (c) {
	case 'A': cury = clamp((long long)cury - p[0], 0, MAXLINE - 1); break;
	case 'B': cury = clamp((long long)cury + p[0], 0, MAXLINE - 1); break;
	case 'C': curx = clamp((long long)curx + p[0], 0, COLS - 1); break;
	case 'D': curx = clamp((long long)curx - p[0], 0, COLS); break;
	case 'H':
	case 'f':
		cury = clamp((long long)p[0] - 1, 0, MAXLINE - 1);
		curx = clamp((long long)p[1] - 1, 0, COLS - 1);
		break;
	case 'J':
		clsattrib = attrib;
		cleardisplay();
		break;
	case 'K': clreol(); break;
	case 'h': if (p[0] == 7) wflag = 1; break;
	case 'l': if (p[0] == 7) wflag = 0; break;
	case 's': savex = curx; savey = cury; break;
	case 'u': curx = savex; cury = savey; break;
	}
}

/*
 * Read and apply one sequence after ESC.  The states: 1 at the start of a
 * parameter, 2 in a number, 3 after a parameter, 4 at the final byte.
 * Most of an ANSI screen is these sequences, so the bytes come through a
 * local cursor.  Nearly all are SGR codes: the attribute the parameters
 * so far would give is kept as they come, in sa, and taken if the final
 * byte is 'm'.  A parameter takes effect once it is counted.
 */
void ansisequence(void)
{
	int p[NSLOT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
	int count = 0;
	int sa = attrib;
	const unsigned char *s, *e;

	takeinput(s, e);
	int c = nextc(s, e);
	if (c != '[') {
		inpos = s;
		ch = c;
		return;
	}
	do
		c = nextc(s, e);
	while (c == '?' || c == '=');

	for (;;) {
		/*
		 * state 1.  An empty parameter keeps its preset 1 for the
		 * cursor commands, but in colours it is 0, as ANSI.SYS and
		 * every terminal have it: ESC [m resets, ESC [;31m is reset
		 * then red.
		 */
		if (c == ';') {
			if (count < NSLOT - 1) {
				sa = sgr(sa, 0);
				count++;
			}
			c = nextc(s, e);
			continue;
		}
		if (isdigit8(c)) {
			/*
			 * state 2; a number too long for an int stays at its
			 * limit.  Most numbers have one or two digits, in no
			 * order a branch could learn, so a second digit is
			 * taken without one.
			 */
			long long v = c - '0';
			if (e - s >= 2) {
				unsigned d = s[0] - '0';
				long long two = d <= 9;
				v += two * (v * 9 + d);
				s += two;
				c = *s++;
			} else
				c = nextc(s, e);
			while (isdigit8(c)) {
				v = v * 10 + (c - '0');
				if (v > 0x7fffffff)
					v = 0x7fffffff;
				c = nextc(s, e);
			}
			p[count] = (int)v;
			if (count < NSLOT - 1) {
				sa = sgr(sa, p[count]);
				count++;
			}
		} else if (c == '\'' || c == '"') {
			int q = c;
			while (nextc(s, e) != q)
				;
			c = nextc(s, e);
		} else {
			/* the list ends in an empty parameter (ESC [m, ESC [1;m) */
			if (count < NSLOT - 1)
				sa = sgr(sa, 0);
			break;
		}
		/* state 3 */
		if (c != ';')
			break;
		c = nextc(s, e);
	}
	inpos = s;
	ch = c;
	if (c == 'm')
		attrib = sa;
	else
		actonfinal(c, p);
}

seqdo known[1 << NSEQBITS];
