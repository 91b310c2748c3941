/*
 * vtscreen: plays a screen file onto libvterm, a terminal emulator that
 * owes nothing to KROMAT, and prints every row the terminal shows over the
 * whole run, so that a file and a conversion of it can be compared screen
 * for screen with diff.
 *
 * The file is read as a DOS art player reads it: its bytes are PC-8, and
 * every byte it places as a character goes to the terminal (in UTF-8 mode)
 * as its glyph from pc8glyph, control pictures and 0x7f included; escape
 * sequences go through untouched.  The terminal has 80 columns (or -w's)
 * and defers the wrap at the right edge, as libvterm (and xterm) do: a
 * character in the last column leaves the cursor there, and only the next
 * character goes to the next row.  A DOS console wraps at once instead; the two differ after
 * a full row (a cursor move, CR LF or a backspace then acts elsewhere).
 *
 * What is printed, one line per row, in order: each row that scrolls off
 * the top, each screen that a clear ends (-c), and the last screen down to
 * its last row that shows anything.  A line is three fields joined by tabs:
 * the row's characters, its foregrounds and its backgrounds, each
 * colour one hex digit, an IBM colour number 0-f.  A blank shows no
 * foreground, so it is printed as '.'.  The background digit is 8-f for a
 * bright background, and for blink (the attribute's bit 7); without -i
 * blink is not seen on a blank, so a blank's blink is left out.  -t prints
 * the characters alone; -x adds a fourth field with the terminal's own
 * colours and flags of every cell.
 *
 * With -r the file is a terminal's own stream instead (a recording made
 * with script, a build log): every byte goes to the terminal as it is,
 * bytes from 0x80 on as their PC-8 glyphs unless -u says they are UTF-8
 * already, so that control bytes, strings and sequences do what libvterm
 * makes of them.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vterm.h>

#include "kromat_internal.h"

/*
 * Rows of the terminal: more than any comparison needs, and at least 2,
 * since libvterm 0.1.4 clears a one-row screen at a line feed instead of
 * scrolling its row off, and the row would be lost.
 */
#define MINTERM 2
#define MAXTERM 1000

static const char usagetext[] =
	"usage: vtscreen [-l rows] [-w cols] [-i] [-d] [-n] [-c] [-f clear|glyph|lf]\n"
	"                [-z stop|drop|glyph] [-u] [-r] [-8] [-t] [-x] [file]\n"
	"  -l rows  rows of the terminal, 2-1000 (default 24)\n"
	"  -w cols  columns of the terminal, 1-1024 (default 80)\n"
	"  -i       iCE: blink is a bright background\n"
	"  -d       ANSI.SYS: ESC[2J also homes the cursor\n"
	"  -n       a line feed also returns the cursor to column 0\n"
	"  -c       print the screen at each clear, then a line \"=== clear\"\n"
	"  -f mode  form feed: clears and homes (default), is placed as its\n"
	"           glyph, or is left to the terminal (a line feed)\n"
	"  -z mode  ^Z: ends the file (default), is dropped, or is placed\n"
	"  -u       the characters are UTF-8 already (a terminal's text, as\n"
	"           tmux captures it): bytes from 0x80 on go as they are\n"
	"  -r       a terminal's own stream: every other byte goes to the\n"
	"           terminal as it is (-f and -z do not apply)\n"
	"  -8       print characters as PC-8 bytes instead of UTF-8\n"
	"  -t       print characters alone, no colours\n"
	"  -x       add each cell's exact terminal colours and flags\n"
	"This player plays by the deferred-wrap rule (libvterm's): a character\n"
	"in the last column leaves the cursor there until the next character,\n"
	"where a DOS console moves it to the next row at once.\n";

enum { FFCLEAR, FFGLYPH, FFLF };
enum { ZSTOP, ZDROP, ZGLYPH };

static int rows = 24, cols = DOSCOLS;
static int ice, dosclear, lfcr, showclears, pc8out, exact, textonly;
static int utf8text;  /* -u: the characters are UTF-8 already */
static int raw;       /* -r: the bytes go to the terminal as they are */
static int ffmode = FFCLEAR, zmode = ZSTOP;

static VTerm *vt;
static VTermScreen *vs;

/* Bytes for the terminal, handed over a block at a time. */
static char obuf[65536];
static size_t olen;

/* IBM colour number of each ANSI colour number. */
static const int ibmorder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

/* The IBM palette as a VGA draws it: the distances below are to these. */
static const unsigned char ibmrgb[16][3] = {
	{0x00, 0x00, 0x00}, {0x00, 0x00, 0xaa}, {0x00, 0xaa, 0x00}, {0x00, 0xaa, 0xaa},
	{0xaa, 0x00, 0x00}, {0xaa, 0x00, 0xaa}, {0xaa, 0x55, 0x00}, {0xaa, 0xaa, 0xaa},
	{0x55, 0x55, 0x55}, {0x55, 0x55, 0xff}, {0x55, 0xff, 0x55}, {0x55, 0xff, 0xff},
	{0xff, 0x55, 0x55}, {0xff, 0x55, 0xff}, {0xff, 0xff, 0x55}, {0xff, 0xff, 0xff},
};

/* The PC-8 byte of each glyph, for -8; a code point with none prints '?'. */
static unsigned char glyphbyte[0x10000];
static unsigned char hasbyte[0x10000];

static void usage(void)
{
	fputs(usagetext, stderr);
	exit(2);
}

static void feed(void)
{
	if (olen)
		vterm_input_write(vt, obuf, olen);
	olen = 0;
}

static void put(int c)
{
	if (olen == sizeof obuf)
		feed();
	obuf[olen++] = (char)c;
}

static void puts8(const char *s)
{
	while (*s)
		put(*s++);
}

/* The UTF-8 form of u, at p; gives its length. */
static int encode(char *p, uint32_t u)
{
	if (u < 0x80) {
		p[0] = (char)u;
		return 1;
	}
	if (u < 0x800) {
		p[0] = (char)(0xc0 | u >> 6);
		p[1] = (char)(0x80 | (u & 0x3f));
		return 2;
	}
	if (u < 0x10000) {
		p[0] = (char)(0xe0 | u >> 12);
		p[1] = (char)(0x80 | (u >> 6 & 0x3f));
		p[2] = (char)(0x80 | (u & 0x3f));
		return 3;
	}
	p[0] = (char)(0xf0 | u >> 18);
	p[1] = (char)(0x80 | (u >> 12 & 0x3f));
	p[2] = (char)(0x80 | (u >> 6 & 0x3f));
	p[3] = (char)(0x80 | (u & 0x3f));
	return 4;
}

/*
 * The byte b placed as a character: its glyph, in UTF-8.  A glyph is never
 * split between two blocks: libvterm 0.1.4 takes a character cut by the
 * end of a block that holds other text for a bad one and shows U+FFFD.
 */
static void putglyph(int b)
{
	if (olen + 4 > sizeof obuf)
		feed();
	olen += (size_t)encode(obuf + olen, pc8glyph[b]);
}

/* Nearest IBM colour to r, g, b: least squared distance, lower number on a tie. */
static int nearest(int r, int g, int b)
{
	int best = 0;
	long bestd = -1;

	for (int i = 0; i < 16; i++) {
		long dr = r - ibmrgb[i][0], dg = g - ibmrgb[i][1], db = b - ibmrgb[i][2];
		long d = dr * dr + dg * dg + db * db;
		if (bestd < 0 || d < bestd) {
			best = i;
			bestd = d;
		}
	}
	return best;
}

/*
 * The IBM colour of a terminal colour.  The 16 colours of an index map
 * one to one (ANSI order to IBM order, 8-15 bright); the rest of the 256
 * are xterm's cube and grey ramp, and like 24-bit colours go to the
 * nearest of the IBM palette.
 */
static int ibmcolour(const VTermColor *c, int dflt)
{
	if (VTERM_COLOR_IS_DEFAULT_FG(c) || VTERM_COLOR_IS_DEFAULT_BG(c))
		return dflt;
	if (VTERM_COLOR_IS_INDEXED(c)) {
		int i = c->indexed.idx;
		if (i < 16)
			return ibmorder[i & 7] | (i & 8);
		if (i < 232) {
			static const int level[6] = {0, 95, 135, 175, 215, 255};
			i -= 16;
			return nearest(level[i / 36], level[i / 6 % 6], level[i % 6]);
		}
		int v = 8 + 10 * (i - 232);
		return nearest(v, v, v);
	}
	return nearest(c->rgb.red, c->rgb.green, c->rgb.blue);
}

static int blankcell(const VTermScreenCell *c)
{
	uint32_t u = c->chars[0];
	return u == 0 || u == 0x20 || u == 0xa0 || u == 0x2007 || u == (uint32_t)-1;
}

/* Foreground and background of a cell as the IBM attribute has them. */
static void cellcolours(const VTermScreenCell *c, int *fg, int *bg)
{
	int f = ibmcolour(&c->fg, 7), b = ibmcolour(&c->bg, 0);

	if (c->attrs.bold)
		f |= 8;
	if (c->attrs.reverse) {
		int t = f;
		f = b;
		b = t;
	}
	if (c->attrs.blink && (ice || !blankcell(c)))
		b |= 8;
	*fg = f;
	*bg = b;
}

/* A row shows nothing: blanks on black (with -t, blanks). */
static int isempty(const VTermScreenCell *cells)
{
	for (int x = 0; x < cols; x++) {
		int fg, bg;
		cellcolours(&cells[x], &fg, &bg);
		if (!blankcell(&cells[x]) || (bg != 0 && !textonly))
			return 0;
	}
	return 1;
}

static void rawcolour(char *p, const VTermColor *c)
{
	if (VTERM_COLOR_IS_DEFAULT_FG(c) || VTERM_COLOR_IS_DEFAULT_BG(c))
		strcpy(p, "d");
	else if (VTERM_COLOR_IS_INDEXED(c))
		sprintf(p, "%d", c->indexed.idx);
	else
		sprintf(p, "#%02x%02x%02x", c->rgb.red, c->rgb.green, c->rgb.blue);
}

/*
 * The terminal's own pen of a cell, as "fg/bg" and flags (b bold, k blink,
 * r reverse, u underline, i italic, s strike); what a blank cannot show is
 * left out, as in the IBM fields.
 */
static void rawpen(char *p, const VTermScreenCell *c)
{
	char fg[16], bg[16];
	int blank = blankcell(c);

	rawcolour(fg, &c->fg);
	rawcolour(bg, &c->bg);
	if (blank)
		sprintf(p, "./%s", c->attrs.reverse ? fg : bg);
	else
		sprintf(p, "%s/%s", fg, bg);
	p += strlen(p);
	if (c->attrs.bold && (!blank || c->attrs.reverse))
		*p++ = 'b';
	if (c->attrs.blink && (ice || !blank))
		*p++ = 'k';
	if (c->attrs.reverse && !blank)
		*p++ = 'r';
	if (c->attrs.underline)
		*p++ = 'u';
	if (c->attrs.italic)
		*p++ = 'i';
	if (c->attrs.strike)
		*p++ = 's';
	*p = 0;
}

/* n cells of one pen: "pen", or "pen*n". */
static void printrun(const char *pen, int n)
{
	fputs(pen, stdout);
	if (n > 1)
		printf("*%d", n);
}

static void printrow(const VTermScreenCell *cells)
{
	static const char hex[] = "0123456789abcdef";
	char fgs[MAXCOLS + 1], bgs[MAXCOLS + 1];

	for (int x = 0; x < cols; x++) {
		const VTermScreenCell *c = &cells[x];
		uint32_t u = c->chars[0];
		char b[4];
		int fg, bg;
		if (u == 0 || u == (uint32_t)-1 || u < 0x20)
			u = 0x20;
		if (!pc8out)
			fwrite(b, 1, (size_t)encode(b, u), stdout);
		else
			putchar(u < 0x10000 && hasbyte[u] ? glyphbyte[u] : '?');
		cellcolours(c, &fg, &bg);
		fgs[x] = blankcell(c) ? '.' : hex[fg];
		bgs[x] = hex[bg];
	}
	fgs[cols] = bgs[cols] = 0;
	if (!textonly)
		printf("\t%s\t%s", fgs, bgs);
	if (exact && !textonly) {
		char run[64], pen[64];
		int n = 0;
		putchar('\t');
		for (int x = 0; x < cols; x++) {
			rawpen(pen, &cells[x]);
			if (n > 0 && strcmp(pen, run) == 0) {
				n++;
				continue;
			}
			if (n > 0) {
				printrun(run, n);
				putchar(' ');
			}
			strcpy(run, pen);
			n = 1;
		}
		printrun(run, n);
	}
	putchar('\n');
}

/* A row scrolls off the top: libvterm hands it over as it goes. */
static int pushline(int n, const VTermScreenCell *cells, void *user)
{
	static VTermScreenCell row[MAXCOLS];

	(void)user;
	memset(row, 0, sizeof row);
	memcpy(row, cells, sizeof row[0] * (size_t)(n < cols ? n : cols));
	printrow(row);
	return 1;
}

/* The screen as it stands, down to its last row that shows anything. */
static void printscreen(void)
{
	static VTermScreenCell *grid;
	int last = -1;

	if (!grid && !(grid = (VTermScreenCell *)calloc((size_t)rows * cols,
	    sizeof *grid))) {
		perror("vtscreen");
		exit(1);
	}
	for (int y = 0; y < rows; y++) {
		for (int x = 0; x < cols; x++) {
			VTermPos pos = {y, x};
			vterm_screen_get_cell(vs, pos, &grid[y * cols + x]);
		}
		if (!isempty(grid + y * cols))
			last = y;
	}
	for (int y = 0; y <= last; y++)
		printrow(grid + y * cols);
}

/* Before the terminal clears the screen: what it shows, when asked for. */
static void atclear(void)
{
	feed();
	if (showclears) {
		printscreen();
		puts("=== clear");
	}
}

enum { TEXT, ESC, ESCI, CSI };
static int state = TEXT;
/*
 * What the CSI sequence read so far is, enough to tell an erase of the
 * whole display (one parameter, 2) from the rest.
 */
static int csinum, csidigits, csiother;

/* A byte outside a sequence; gives 0 when the file ends here. */
static int text(int c)
{
	switch (c) {
	case 8:   /* BS */
	case 9:   /* TAB */
	case 13:  /* CR */
		put(c);
		break;
	case 10:  /* LF */
		if (lfcr)
			put(13);
		put(c);
		break;
	case 12:  /* FF */
		if (ffmode == FFCLEAR) {
			atclear();
			puts8("\033[2J\033[H");
		} else if (ffmode == FFGLYPH) {
			putglyph(c);
		} else {
			put(c);
		}
		break;
	case 26:  /* ^Z */
		if (zmode == ZSTOP)
			return 0;
		if (zmode == ZGLYPH)
			putglyph(c);
		break;
	case 27:  /* ESC */
		put(c);
		state = ESC;
		break;
	default:
		if (c >= 0x80 && utf8text)
			put(c);  /* a byte of a UTF-8 character */
		else if (c < 0x20 || c >= 0x7f)
			putglyph(c);
		else
			put(c);
	}
	return 1;
}

/*
 * One input byte.  A byte that cannot go on with a sequence ends it
 * unfinished (CAN tells the terminal so) and is read again as text.
 */
static int play(int c)
{
	switch (state) {
	case TEXT:
		return text(c);
	case ESC:
		if (c == '[') {
			put(c);
			state = CSI;
			csinum = csidigits = csiother = 0;
		} else if (c >= 0x20 && c <= 0x2f) {
			put(c);
			state = ESCI;
		} else if (c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_') {
			/*
			 * A control string (DCS, SOS, OSC, PM, APC): libvterm
			 * would swallow the text up to its end, which a DOS
			 * screen never writes.  The ESC is dropped instead.
			 */
			put(030);
			state = TEXT;
			return text(c);
		} else if (c >= 0x30 && c <= 0x7e) {
			put(c);
			state = TEXT;
		} else {
			put(030);
			state = TEXT;
			return text(c);
		}
		return 1;
	case ESCI:
		if (c >= 0x20 && c <= 0x7e) {
			put(c);
			if (c >= 0x30)
				state = TEXT;
			return 1;
		}
		put(030);
		state = TEXT;
		return text(c);
	default:  /* CSI */
		if (c >= '0' && c <= '9') {
			if (csinum < 1000)
				csinum = csinum * 10 + (c - '0');
			csidigits = 1;
		} else if (c >= 0x20 && c <= 0x3f) {
			csiother = 1;  /* a separator, a private mark, an intermediate */
		} else if (c >= 0x40 && c <= 0x7e) {
			state = TEXT;
			if (c == 'J' && csidigits && !csiother && csinum == 2) {
				atclear();
				put(c);
				if (dosclear)
					puts8("\033[H");
				return 1;
			}
		} else {
			put(030);
			state = TEXT;
			return text(c);
		}
		put(c);
		return 1;
	}
}

/*
 * One byte of a terminal's own stream (-r).  Only an erase of the whole
 * display is looked for, to print the screen it ends (-c): the digit 2
 * right after ESC [ and J right after it.
 */
static int rawplay(int c)
{
	static int seen;  /* bytes of ESC [ 2 J matched so far */

	if (c == "\033[2J"[seen]) {
		if (++seen == 4) {
			seen = 0;
			atclear();
		}
	} else
		seen = c == 27;
	if (c >= 0x80 && !utf8text)
		putglyph(c);
	else
		put(c);
	return 1;
}

/* The terminal's answers (to ESC[c, ESC[6n) go nowhere. */
static void answer(const char *s, size_t len, void *user)
{
	(void)s;
	(void)len;
	(void)user;
}

static int pick(const char *arg, const char *const *names)
{
	for (int i = 0; names[i]; i++)
		if (strcmp(arg, names[i]) == 0)
			return i;
	usage();
	return 0;
}

int main(int argc, char **argv)
{
	static const char *const ffnames[] = {"clear", "glyph", "lf", nullptr};
	static const char *const znames[] = {"stop", "drop", "glyph", nullptr};
	static unsigned char ibuf[65536];
	FILE *in = stdin;
	int opt;

	while ((opt = getopt(argc, argv, "l:w:idncf:z:ur8tx")) != -1) {
		switch (opt) {
		case 'l':
			rows = atoi(optarg);
			if (rows < MINTERM || rows > MAXTERM)
				usage();
			break;
		case 'w':
			cols = atoi(optarg);
			if (cols < 1 || cols > MAXCOLS)
				usage();
			break;
		case 'i': ice = 1; break;
		case 'd': dosclear = 1; break;
		case 'n': lfcr = 1; break;
		case 'c': showclears = 1; break;
		case 'f': ffmode = pick(optarg, ffnames); break;
		case 'z': zmode = pick(optarg, znames); break;
		case 'u': utf8text = 1; break;
		case 'r': raw = 1; break;
		case '8': pc8out = 1; break;
		case 't': textonly = 1; break;
		case 'x': exact = 1; break;
		default: usage();
		}
	}
	if (argc - optind > 1)
		usage();
	if (optind < argc && !(in = fopen(argv[optind], "rb"))) {
		perror(argv[optind]);
		return 1;
	}
	for (int b = 255; b >= 0; b--) {
		glyphbyte[pc8glyph[b]] = (unsigned char)b;
		hasbyte[pc8glyph[b]] = 1;
	}
	glyphbyte[0x20] = 0x20;

	vt = vterm_new(rows, cols);
	vterm_set_utf8(vt, 1);
	vterm_output_set_callback(vt, answer, nullptr);
	vs = vterm_obtain_screen(vt);
	static VTermScreenCallbacks cb;
	cb.sb_pushline = pushline;
	vterm_screen_set_callbacks(vs, &cb, nullptr);
	vterm_screen_reset(vs, 1);

	size_t n;
	int going = 1;
	while (going && (n = fread(ibuf, 1, sizeof ibuf, in)) > 0)
		for (size_t i = 0; i < n && going; i++)
			going = raw ? rawplay(ibuf[i]) : play(ibuf[i]);
	if (ferror(in)) {
		perror(optind < argc ? argv[optind] : "stdin");
		return 1;
	}
	feed();
	printscreen();
	vterm_free(vt);
	return ferror(stdout) || fclose(stdout) ? 1 : 0;
}
