/*
 * html.cpp: the HTML page.  Its head comes first, then every row as a line
 * of preformatted text, one element for each run of cells that look
 * alike, a rule where the screen was cleared between two screens, and at
 * the end of the input its tail.  Cells are written as the UTF-8 of their
 * PC-8 glyphs; nothing from the input can become markup.
 */
#include <string.h>

#include "kromat.h"

/*
 * Room made in the output block before a row: each of its 80 cells takes
 * at most a closing tag (4 bytes), an opening tag (13) and its glyph (5,
 * "&amp;"), and the row may begin with the rule between screens.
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
 * An element's class is one word of up to three letters: its foreground
 * (a-p for colours 0-15), its background (A-P) and z when it blinks.  The
 * style sheet matches each letter anywhere in the word, so one word does
 * the work of three classes without the quotes three would need.  The
 * page's own colours, foreground 7 and background 0, are never named.
 */
static const char fgletter[] = "abcdefghijklmnop";
static const char bgletter[] = "ABCDEFGHIJKLMNOP";

static unsigned char glyph[256][8];  /* each cell byte as the page writes */
                                     /* it, its length in the last byte */
static unsigned char blank[256];     /* its glyph shows only the background: */
                                     /* 0x20, 0x00 and 0xff, the blanks */
static unsigned char tag[2][256][16]; /* the opening tag of each attribute's */
                                     /* element, without and in iCE mode, */
                                     /* its length in the last byte */
static int runat = 7; /* the attribute of the open run; 7, the page's own */
                      /* colours, the one attribute without an element */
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

/*
 * The glyph of each cell byte and the opening tag of each attribute.
 * With -x every cell holds ASCII already, but an overlay's bytes are laid
 * in untranslated: they are translated here, and DEL, which has no glyph
 * in ASCII, shows as a blank.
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
		blank[c] = u == ' ' || u == 0xa0 || u == 0x2007;
	}
	for (int ice = 0; ice < 2; ice++)
		for (int a = 0; a < 256; a++) {
			unsigned char *t = tag[ice][a];
			int bg = ice ? a >> 4 : BG(a) >> 4, n = 9;
			memcpy(t, "<i class=", 9);
			if ((a & 15) != 7)
				t[n++] = (unsigned char)fgletter[a & 15];
			if (bg)
				t[n++] = (unsigned char)bgletter[bg];
			if (!ice && (a & 0x80))
				t[n++] = 'z';
			t[n] = '>';
			t[15] = (unsigned char)(n > 9 ? n + 1 : 0);
		}
}

/*
 * One cell box of 15 pixels' DejaVu Sans Mono is 9.03 pixels wide, next
 * to a whole number of the browser's 1/64 pixel layout units, so a row
 * of many elements does not drift off the grid; "normal" line height is
 * the font's own, which its block characters fill with no gap between
 * rows.  The font has every PC-8 glyph, so none falls back to another.
 */
static const char style[] =
	"body{margin:0;background:#000}\n"
	"pre{margin:0;font:15px \"DejaVu Sans Mono\",\"Liberation Mono\","
	"monospace;color:#aaa;background:#000}\n"
	"hr{margin:0;border:0;border-top:1px dashed #555}\n"
	"i{font-style:normal}\n"
	"i[class*=z]{animation:z 1.07s step-end infinite}\n"
	"@keyframes z{50%{color:transparent}}\n"
	"@media (prefers-reduced-motion:reduce){i[class*=z]{animation:none}}\n";

/* The document up to the first row; name is the input's, or null. */
void htmlhead(const char *name)
{
	setuphtml();
	onscreen = cleared = 0;
	runat = 7;
	putstr("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
	    "<meta name=\"generator\" content=\"KROMAT 1.4\">\n<title>");
	if (saucetitle[0])
		putpc8(saucetitle);
	else if (name) {
		const char *base = strrchr(name, '/');
		putname(base && base[1] ? base + 1 : name);
	} else
		putstr("stdin");
	putstr("</title>\n");
	if (sauceauthor[0]) {
		putstr("<meta name=\"author\" content=\"");
		putpc8(sauceauthor);
		putstr("\">\n");
	}
	if (saucegroup[0]) {
		putstr("<meta name=\"group\" content=\"");
		putpc8(saucegroup);
		putstr("\">\n");
	}
	putstr("<style>\n");
	putstr(style);
	for (int i = 0; i < 16; i++) {
		char rule[64];
		if (i != 7) {
			snprintf(rule, sizeof rule, "i[class*=%c]{color:%s}\n",
			    fgletter[i], palette[i]);
			putstr(rule);
		}
		if (i != 0) {
			snprintf(rule, sizeof rule,
			    "i[class*=%c]{background:%s}\n", bgletter[i],
			    palette[i]);
			putstr(rule);
		}
	}
	/* the parser drops one line feed after <pre>: this one */
	putstr("</style>\n</head>\n<body>\n<pre>\n");
}

/* The open run's end tag, if one is open, at o. */
static unsigned char *closerun(unsigned char *o)
{
	if (runat != 7) {
		memcpy(o, "</i>", 4);
		o += 4;
	}
	runat = 7;
	return o;
}

/* A clear of the screen: a rule before the next row, if rows came before. */
void htmlclear(void)
{
	if (onscreen && ffeed)
		cleared = 1;
}

/*
 * Where a run of cells that look alike starts at cell i, the attribute
 * its element shows.  A blank shows only its background, so a run that
 * starts with blanks takes the colours of its first other cell when that
 * has the same background; with none, the page's foreground.
 */
static int runattr(const unsigned char *chars, const unsigned char *attrs,
    int i, int n, int bgm)
{
	int a = attrs[i];

	if (!blank[chars[i]])
		return a;
	for (int j = i + 1; j < n && !((attrs[j] ^ a) & bgm); j++)
		if (!blank[chars[j]])
			return attrs[j];
	return (a & bgm) | 7;
}

/*
 * The cells of a row at o.  Art changes colour every two or three cells,
 * at random, so whether a cell goes on with the run is found without a
 * branch on whether it is a blank (they come at random too): a mask of
 * what it shows, all its bits or its background's, picked by its glyph.
 */
static unsigned char *htmlcells(unsigned char *o, const unsigned char *chars,
    const unsigned char *attrs, int n, int bgm)
{
	const unsigned char (*tags)[16] = tag[!!icemode];
	const int shown[2] = {mono ? 0 : 0xff, bgm};
	int cur = runat;

	for (int i = 0; i < n; i++) {
		int c = chars[i], a = attrs[i];
		if ((a ^ cur) & shown[blank[c]]) {
			if (cur != 7) {
				memcpy(o, "</i>", 4);
				o += 4;
			}
			cur = runattr(chars, attrs, i, n, bgm);
			memcpy(o, tags[cur], 16);
			o += tags[cur][15];
		}
		memcpy(o, glyph[c], 8);
		o += glyph[c][7];
	}
	runat = cur;
	return o;
}

/*
 * One row as one line of the page.  It ends at its last cell that is not
 * a blank in the page's background (bits 4-6, and in iCE mode the blink
 * bit too); the line background of the other dialects plays no part, as
 * the page shows the background of every cell that has one.  A blank
 * joins any run in its background, and a run goes on into the next row
 * when that row begins with cells that look the same: its line break
 * shows no colour.  Written straight into the output block.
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
		o = closerun(o);
		memcpy(o, "</pre>\n<hr>\n<pre>\n", 18);
		o += 18;
		cleared = 0;
	}
	onscreen = 1;
	o = htmlcells(o, chars, attrs, n, bgm);
	*o++ = '\n';
	outpos = o;
}

/* The end of the document, after the last row. */
void htmlend(void)
{
	if (outend - outpos < 4)
		flushout();
	outpos = closerun(outpos);
	putstr("</pre>\n</body>\n</html>\n");
}
