/*
 * ansi.cpp: the ANSI escape sequence interpreter.
 */
#include "kromat.h"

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

void setattrib(int code)
{
	if (code == 0)
		attrib = 7;
	else if (code == 1)
		attrib |= 0x08;
	else if (code == 2)
		attrib &= ~0x08;
	else if (code == 5)
		attrib |= 0x80;
	else if (code >= 30 && code <= 37)
		attrib = (attrib & ~0x07) | ans2ibm[code - 30];
	else if (code >= 40 && code <= 47)
		attrib = (attrib & ~0x70) | ans2ibm[code - 40] << 4;
}

/* Act on the final byte of a sequence; the moves never scroll or wrap. */
static void final(int c, const int *p, int count)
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
	case 'm':
		for (int i = 0; i < count; i++)
			setattrib(p[i]);
		break;
	case 's': savex = curx; savey = cury; break;
	case 'u': curx = savex; cury = savey; break;
	}
}

/*
 * Read and apply one sequence after ESC.  The states: 1 at the start of a
 * parameter, 2 in a number, 3 after a parameter, 4 at the final byte.
 */
void ansisequence(void)
{
	int p[NSLOT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
	int count = 0;
	int c = readc();

	if (c != '[')
		return;
	do
		c = readc();
	while (c == '?' || c == '=');

	for (;;) {
		/* state 1 */
		if (c == ';') {
			if (count < NSLOT - 1)
				count++;
			c = readc();
			continue;
		}
		if (isdigit8(c)) {
			/* state 2; a number too long for an int stays at its limit */
			int v = 0;
			do {
				int d = c - '0';
				v = v > (0x7fffffff - d) / 10 ? 0x7fffffff : v * 10 + d;
				c = readc();
			} while (isdigit8(c));
			p[count] = v;
			if (count < NSLOT - 1)
				count++;
		} else if (c == '\'' || c == '"') {
			int q = c;
			while (readc() != q)
				;
			c = readc();
		} else
			break;
		/* state 3 */
		if (c != ';')
			break;
		c = readc();
	}
	final(c, p, count);
}
