/*
 * html.cpp: the HTML page.  Its head comes first, then every row as a line
 * of preformatted text, colours as elements around the cells that show
 * them, a rule where the screen was cleared between two screens, and at
 * the end of the input its tail.  Cells are written as the UTF-8 of their
 * PC-8 glyphs; nothing from the input can become markup.
 */
#include <string.h>

#include "kromat.h"
#include "scans.h"

/*
 * Room made in the output block before a row: each of its 80 cells takes
 * at most the end tags of two elements (11 bytes), the start tags of two
 * (16) and its glyph (5, "&amp;"); the row may begin with the rule between
 * screens, and whole table entries are stored, up to 32 bytes past the end.
 */
#define HTMLROOM 4096

/*
 * The IBM palette, as its sixteen colours' CSS forms: the VGA's levels
 * 00, 55, aa and ff, each written as one hex digit twice.
 */
static const char *const palette[16] = {
	"#000", "#00a", "#0a0", "#0aa", "#a00", "#a0a", "#a50", "#aaa",
	"#555", "#55f", "#5f5", "#5ff", "#f55", "#f5f", "#ff5", "#fff",
};

/*
 * Colours are elements of two kinds, one inside the other, named for
 * their colours with the shortest custom element names there are, a
 * letter and a hyphen: valid HTML that means nothing of its own to a
 * browser or a screen reader.  A foreground element, a- to p- for the
 * colours 0-15 (with the class z when it blinks), holds the background
 * elements: q- to w- for the backgrounds 1-7; x-, y- and z- for 8, 12 and
 * 14, and three letters for the iCE backgrounds art uses least.  A blank
 * shows only its background, so it goes with any foreground: a foreground
 * element runs on over blanks and changes of background, and only the
 * backgrounds within it change with every change of the art's.  The
 * page's own colours, foreground 7 and background 0, have no element.
 *
 * A cell's colours are a key, foreground and background as f * 16 + b:
 * f is 0-15, or 16-31 for the blinking colours, and b 0-15.
 */
#define PLAIN 7  /* the foreground of the page's own colours, as a key's f */

static const char *const bgname[16] = {
	"", "q-", "r-", "s-", "t-", "u-", "v-", "w-",
	"x-", "xb-", "xc-", "xd-", "y-", "xf-", "z-", "xh-",
};

static unsigned char glyph[256][8];  /* each cell byte as the page writes */
                                     /* it, its length in the last byte */
static unsigned char blank[256];     /* its glyph shows only the background: */
                                     /* a blank, or 0xff's no-break space */
static unsigned short cellkey[2][256]; /* each attribute's key, without */
                                     /* and in iCE mode */
static unsigned char shut[512][16];  /* the end tags that leave key k: */
static unsigned char shutlen[512];   /* its background's, its foreground's */
static unsigned char open[512][16];  /* the start tags that enter key k: */
static unsigned char openlen[512];   /* its foreground's, its background's */
static int runkey = PLAIN << 4; /* the key of the elements open */
static int onscreen;  /* rows written since the page or the last rule began */
static int cleared;   /* the screen was cleared after rows of it were written */

/* The UTF-8 of code point u at o; its length. */
static int utf8(unsigned char *o, unsigned u)
{
	if (u < 0x80) {
		o[0] = (unsigned char)u;
		return 1;
	}
	if (u < 0x800) {
		o[0] = (unsigned char)(0xc0 | u >> 6);
		o[1] = (unsigned char)(0x80 | (u & 0x3f));
		return 2;
	}
	if (u < 0x10000) {
		o[0] = (unsigned char)(0xe0 | u >> 12);
		o[1] = (unsigned char)(0x80 | (u >> 6 & 0x3f));
		o[2] = (unsigned char)(0x80 | (u & 0x3f));
		return 3;
	}
	o[0] = (unsigned char)(0xf0 | u >> 18);
	o[1] = (unsigned char)(0x80 | (u >> 12 & 0x3f));
	o[2] = (unsigned char)(0x80 | (u >> 6 & 0x3f));
	o[3] = (unsigned char)(0x80 | (u & 0x3f));
	return 4;
}

/*
 * Code point u as page text, in element content and attribute values
 * alike: the five characters with a meaning in markup as references.
 */
static void putchar8(unsigned u)
{
	unsigned char b[4];

	switch (u) {
	case '&': putstr("&amp;"); return;
	case '<': putstr("&lt;"); return;
	case '>': putstr("&gt;"); return;
	case '"': putstr("&quot;"); return;
	case '\'': putstr("&#39;"); return;
	}
	putblock(b, (size_t)utf8(b, u));
}

/* A SAUCE text field: PC-8 bytes, shown as their glyphs. */
static void putpc8(const char *s)
{
	for (; *s; s++)
		putchar8(pc8glyph[(unsigned char)*s]);
}

/*
 * A file name is bytes, which need not be UTF-8: each well-formed
 * character is kept, and each byte of anything else, as each control
 * character, shows as U+FFFD, the replacement character.
 */
static void putname(const char *name)
{
	const unsigned char *s = (const unsigned char *)name;

	while (*s) {
		unsigned u = *s, min = 0;
		int n = 0;
		if (u >= 0xc2 && u <= 0xdf)
			n = 1, u &= 0x1f, min = 0x80;
		else if (u >= 0xe0 && u <= 0xef)
			n = 2, u &= 0x0f, min = 0x800;
		else if (u >= 0xf0 && u <= 0xf4)
			n = 3, u &= 0x07, min = 0x10000;
		else if (u >= 0x80)
			u = 0xfffd;
		int k = 1;
		for (; k <= n && (s[k] & 0xc0) == 0x80; k++)
			u = u << 6 | (s[k] & 0x3f);
		if (k <= n || (n && (u < min || u > 0x10ffff ||
		    (u >= 0xd800 && u <= 0xdfff)))) {
			u = 0xfffd;  /* the lead byte alone; the rest is read again */
			k = 1;
		}
		if (u < 0x20 || (u >= 0x7f && u < 0xa0))
			u = 0xfffd;
		putchar8(u);
		s += k;
	}
}

/* s appended at t[*n]. */
static void append(unsigned char *t, int *n, const char *s)
{
	size_t k = strlen(s);

	memcpy(t + *n, s, k);
	*n += (int)k;
}

/*
 * The glyph of each cell byte, the key of each attribute and the tags of
 * each key.  With -x every cell holds ASCII already, but an overlay's
 * bytes are laid in untranslated: they are translated here, and DEL,
 * which has no glyph in ASCII, shows as a blank.
 */
static void setuphtml(void)
{
	for (int c = 0; c < 256; c++) {
		int g = c;
		if (!notran) {
			g = pc8map[c];
			if (g == 0x7f)
				g = ' ';
		}
		unsigned u = pc8glyph[g];
		const char *ref = u == '&' ? "&amp;" : u == '<' ? "&lt;" :
		    u == '>' ? "&gt;" : nullptr;
		if (ref) {
			memcpy(glyph[c], ref, strlen(ref));
			glyph[c][7] = (unsigned char)strlen(ref);
		} else
			glyph[c][7] = (unsigned char)utf8(glyph[c], u);
		blank[c] = u == ' ' || u == 0xa0;
	}
	for (int a = 0; a < 256; a++) {
		int f = (a & 15) | (a & 0x80 ? 16 : 0);
		cellkey[0][a] = (unsigned short)(f << 4 | (a >> 4 & 7));
		cellkey[1][a] = (unsigned short)((a & 15) << 4 | a >> 4);
		if (mono)
			cellkey[0][a] = cellkey[1][a] = PLAIN << 4;
	}
	/*
	 * A blinking foreground comes only without iCE mode, where the
	 * backgrounds are 0-7: the start tags of a blinking foreground on a
	 * background of 8-15, which would not fit, are never looked up.
	 */
	for (int k = 0; k < 512; k++) {
		int f = k >> 4, b = k & 15, n = 0;
		char name[8];
		snprintf(name, sizeof name, "%c-", 'a' + (f & 15));
		unsigned char *t = shut[k];
		if (b) {
			append(t, &n, "</");
			append(t, &n, bgname[b]);
			append(t, &n, ">");
		}
		if (f != PLAIN) {
			append(t, &n, "</");
			append(t, &n, name);
			append(t, &n, ">");
		}
		shutlen[k] = (unsigned char)n;
		if (f >= 16 && b >= 8)
			continue;
		t = open[k];
		n = 0;
		if (f != PLAIN) {
			append(t, &n, "<");
			append(t, &n, name);
			append(t, &n, f >= 16 ? " class=z>" : ">");
		}
		if (b) {
			append(t, &n, "<");
			append(t, &n, bgname[b]);
			append(t, &n, ">");
		}
		openlen[k] = (unsigned char)n;
	}
}

/*
 * The page's style.  One cell box of 15 pixels' DejaVu Sans Mono is 9.03
 * pixels wide, next to a whole number of the browser's 1/64 pixel layout
 * units, so a row of many elements does not drift off the grid; "normal"
 * line height is the font's own, which its block characters fill with no
 * gap between rows.  The font has every PC-8 glyph, so none falls back to
 * another.  Blink is an animation to a transparent foreground, for
 * readers who have not asked for reduced motion.  Every byte of the
 * style is in every page, so it is written tight.
 */
static const char style[] =
	"*{margin:0}body{background:#000}"
	"pre{font:15px DejaVu Sans Mono,Liberation Mono,monospace;color:#aaa}"
	"hr{border:0;border-top:1px dashed #555}\n"
	"@media(prefers-reduced-motion:no-preference)"
	"{.z{animation:z 1.07s step-end infinite}}"
	"@keyframes z{50%{color:#0000}}\n";

/* The document up to the first row; name is the input's, or null. */
void htmlhead(const char *name)
{
	setuphtml();
	onscreen = cleared = 0;
	runkey = PLAIN << 4;
	putstr("<!DOCTYPE html>\n<meta charset=utf-8>\n<title>");
	if (saucetitle[0])
		putpc8(saucetitle);
	else if (name) {
		const char *base = strrchr(name, '/');
		putname(base && base[1] ? base + 1 : name);
	} else
		putstr("stdin");
	putstr("</title>\n");
	if (sauceauthor[0]) {
		putstr("<meta name=author content=\"");
		putpc8(sauceauthor);
		putstr("\">\n");
	}
	if (saucegroup[0]) {
		putstr("<meta name=group content=\"");
		putpc8(saucegroup);
		putstr("\">\n");
	}
	putstr("<style>\n");
	putstr(style);
	char rule[64];
	for (int i = 0; i < 16; i++)
		if (i != PLAIN) {
			snprintf(rule, sizeof rule, "%c-{color:%s}", 'a' + i,
			    palette[i]);
			putstr(rule);
		}
	putstr("\n");
	for (int i = 1; i < 16; i++) {
		snprintf(rule, sizeof rule, "%s{background:%s}", bgname[i],
		    palette[i]);
		putstr(rule);
	}
	/* the parser drops one line feed after <pre>: this one */
	putstr("\n</style>\n<pre>\n");
}

/* A clear of the screen: a rule before the next row, if rows came before. */
void htmlclear(void)
{
	if (onscreen && ffeed)
		cleared = 1;
}

/* The end tags of the elements open, at o. */
static unsigned char *closeall(unsigned char *o)
{
	memcpy(o, shut[runkey], 16);
	o += shutlen[runkey];
	runkey = PLAIN << 4;
	return o;
}

/*
 * The tags between a cell of key s and the next, of key k, and the next
 * one's key, at *o: with a blank the foreground stays.  A change of
 * foreground closes and opens both elements, one of background alone just
 * the background's; no change, the empty tags of key PLAIN << 4.
 */
static inline int step(unsigned char **o, int s, int k, int isblank)
{
	int f = s >> 4, b = s & 15;
	int nf = isblank ? f : k >> 4, nb = k & 15;
	int fch = nf != f, bch = fch | (nb != b);
	int ci = (fch ? f : PLAIN) << 4 | (bch ? b : 0);
	int oi = (fch ? nf : PLAIN) << 4 | (bch ? nb : 0);
	unsigned char *p = *o;

	memcpy(p, shut[ci], 16);
	p += shutlen[ci];
	memcpy(p, open[oi], 16);
	p += openlen[oi];
	*o = p;
	return nf << 4 | nb;
}

#ifdef KROMAT_NO_QUICK
/*
 * The cells a cell at a time, the tags between every two: what the
 * writer below does, the slow and obvious way, so that a build with it
 * can check that one byte for byte.
 */
static unsigned char *htmlcells(unsigned char *o, const unsigned char *chars,
    const unsigned char *attrs, int n)
{
	const unsigned short *keys = cellkey[!!icemode];

	for (int i = 0; i < n; i++) {
		int c = chars[i];
		runkey = step(&o, runkey, keys[attrs[i]], blank[c]);
		memcpy(o, glyph[c], 8);
		o += glyph[c][7];
	}
	return o;
}
#else
/*
 * n bytes from s to o, sixteen at a time: the stage and the output block
 * have room for the bytes past the end.
 */
static inline unsigned char *copyout(unsigned char *o, const unsigned char *s,
    int n)
{
	memcpy(o, s, 16);
	memcpy(o + 16, s + 16, 16);
	for (int k = 32; k < n; k += 16)
		memcpy(o + k, s + k, 16);
	return o + n;
}

static unsigned char stage[COLS * 5 + 32]; /* a row's glyphs, end to end */
static unsigned short at[COLS + 1];        /* where each cell's glyph starts */

/*
 * The cells at o.  Art changes colour every few cells, at random, so a
 * branch per cell on whether tags come before it would be mispredicted at
 * every change: the row's glyphs are first laid end to end, and then only
 * the cells whose attribute differs from the one before (found sixteen at
 * a time) are looked at, with the glyphs between copied at once.  A blank
 * keeps the foreground, so after one that kept it off its own attribute's
 * the next cell is looked at too.
 */
static unsigned char *htmlcells(unsigned char *o, const unsigned char *chars,
    const unsigned char *attrs, int n)
{
	const unsigned short *keys = cellkey[!!icemode];
	int s = 0;

	for (int i = 0; i < n; i++) {
		int c = chars[i];
		at[i] = (unsigned short)s;
		memcpy(stage + s, glyph[c], 8);
		s += glyph[c][7];
	}
	at[n] = (unsigned short)s;
	if (mono || n == 0)
		return copyout(o, stage, s);
	unsigned long long diff[2] = {0, 0}, gaps[2] = {0, 0};
#ifdef KROMAT_SSE2
	cellbitsvec(chars, attrs, n, 0, 1, 0, diff, gaps, nullptr);
#else
	cellbitsword(chars, attrs, n, 0, 1, 0, diff, gaps, nullptr);
#endif
	unsigned long long m0 = diff[0], m1 = diff[1];
	if (n < 64) {
		m0 &= (1ULL << n) - 1;
		m1 = 0;
	} else
		m1 &= (1ULL << (n - 64)) - 1;  /* a row is at most 80 */
	int key = runkey, done = 0;
	for (;;) {
		int i;
		if (m0) {
			i = __builtin_ctzll(m0);
			m0 &= m0 - 1;
		} else if (m1) {
			i = 64 + __builtin_ctzll(m1);
			m1 &= m1 - 1;
		} else
			break;
		o = copyout(o, stage + at[done], at[i] - at[done]);
		done = i;
		int c = chars[i], k = keys[attrs[i]];
		int kept = blank[c] & ((k ^ key) >> 4 != 0) & (i + 1 < n);
		unsigned long long next = (unsigned long long)kept << ((i + 1) & 63);
		if (i + 1 < 64)
			m0 |= next;
		else
			m1 |= next;
		key = step(&o, key, k, blank[c]);
	}
	runkey = key;
	return copyout(o, stage + at[done], s - at[done]);
}
#endif

/*
 * One row as one line of the page.  It ends at its last cell that is not
 * a blank in the page's background (bits 4-6, and in iCE mode the blink
 * bit too); the line background of the other dialects plays no part, as
 * the page shows the background of every cell that has one.  Elements
 * stay open over the line break, which shows no colour, into the next
 * row, which closes them where it shows other colours.  Written straight
 * into the output block.
 */
void htmlrow(const unsigned char *chars, const unsigned char *attrs)
{
	const int bgm = mono ? 0 : icemode ? 0xf0 : 0x70;
	int n = COLS;

	while (n > 0 && blank[chars[n - 1]] && !(attrs[n - 1] & bgm))
		n--;
	if (outend - outpos < HTMLROOM)
		flushout();
	unsigned char *o = outpos;
	if (cleared) {
		o = closeall(o);
		memcpy(o, "</pre>\n<hr>\n<pre>\n", 18);
		o += 18;
		cleared = 0;
	}
	onscreen = 1;
	o = htmlcells(o, chars, attrs, n);
	*o++ = '\n';
	outpos = o;
}

/* The end of the document, after the last row. */
void htmlend(void)
{
	if (outend - outpos < 32)
		flushout();
	outpos = closeall(outpos);
	putstr("</pre>\n");
}
