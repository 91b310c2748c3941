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
#ifdef KROMAT_SSE2
#include <emmintrin.h>
#endif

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
 * A cell's colours are one byte, its key, in the form of the mode: without
 * iCE mode the foreground in bits 0-4 (16-31 when it blinks) and the
 * background, 0-7, in bits 5-7; in iCE mode the attribute itself, the
 * foreground in bits 0-3 and the background in bits 4-7.
 */
#define PLAIN 7  /* the key of the page's own colours, in both forms */

static const char *const fgname[16] = {
	"a-", "b-", "c-", "d-", "e-", "f-", "g-", "h-",
	"i-", "j-", "k-", "l-", "m-", "n-", "o-", "p-",
};
static const char *const bgname[16] = {
	"", "q-", "r-", "s-", "t-", "u-", "v-", "w-",
	"x-", "xb-", "xc-", "xd-", "y-", "xf-", "z-", "xh-",
};
static const int fgbits[2] = {0x1f, 0x0f};  /* a key's foreground, by mode */

static unsigned char glyph[256][8];  /* each cell byte as the page writes */
                                     /* it, its length in the last byte */
static unsigned char blank[256];     /* its glyph shows only the background: */
                                     /* 0x20, 0x00 and 0xff, the blanks */
static int usualblanks;              /* the blanks are 0x00, 0x20 and 0xff */
static unsigned char cellkey[2][256]; /* each attribute's key, by mode */
/*
 * The tags from a cell of one key to the next one's, by mode: at k when
 * the foreground changes, which leaves both elements of the first key
 * and enters both of the second, at BGONLY + k when only the background
 * does.  Each entry has its length in a table beside it.
 */
#define BGONLY 256
static struct tagtable {
	unsigned char shut[512][16];  /* the end tags that leave key k */
	unsigned char open[512][16];  /* the start tags that enter key k */
	unsigned char shutlen[512];
	unsigned char openlen[512];
} tagtab[2];
static int runkey = PLAIN; /* the key of the elements open */
static int runice;         /* the mode of runkey */
static int onscreen;  /* rows written since the page or the last rule began */
static int cleared;   /* the screen was cleared after rows of it were written */

/* The UTF-8 of code point u (any a name may hold) at o; its length. */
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
 * The start tag of element name at o, with the blink class if asked, or
 * its end tag when shut; the length written.
 */
static int tagat(unsigned char *o, const char *name, int shut, int blinks)
{
	int n = 0;

	o[n++] = '<';
	if (shut)
		o[n++] = '/';
	for (; *name; name++)
		o[n++] = (unsigned char)*name;
	if (blinks && !shut) {
		memcpy(o + n, " class=z", 8);
		n += 8;
	}
	o[n++] = '>';
	return n;
}

/*
 * The glyph of each cell byte (glyph8's UTF-8, but for the characters of
 * markup), the key of each attribute and the tags of each key; the head
 * is written before the input's reader sets up glyph8, so it is set up
 * here too.  With -x every cell holds ASCII already, but an overlay's
 * bytes are laid in untranslated: they are translated here, and DEL,
 * which has no glyph in ASCII, shows as a blank.
 */
static void setuphtml(void)
{
	setupglyphs();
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
		} else {
			memcpy(glyph[c], glyph8[g], 3);
			glyph[c][7] = glyph8[g][3];
		}
		blank[c] = u == ' ' || u == 0xa0 || u == 0x2007;
	}
	usualblanks = 1;
	for (int c = 0; c < 256; c++)
		if (blank[c] != (c == 0 || c == ' ' || c == 0xff))
			usualblanks = 0;
	for (int a = 0; a < 256; a++) {
		cellkey[0][a] = (unsigned char)((a & 15) | (a >> 3 & 16) |
		    (a & 0x70) << 1);
		cellkey[1][a] = (unsigned char)a;
		if (mono)
			cellkey[0][a] = cellkey[1][a] = PLAIN;
	}
	for (int ice = 0; ice < 2; ice++)
		for (int k = 0; k < 256; k++) {
			tagtable *tt = &tagtab[ice];
			int f = k & fgbits[ice], b = ice ? k >> 4 : k >> 5;
			for (int bgonly = 0; bgonly < 2; bgonly++) {
				int e = bgonly * BGONLY + k, fgtag = f != PLAIN && !bgonly;
				unsigned char *o = tt->shut[e];
				int n = 0;
				if (b)
					n += tagat(o + n, bgname[b], 1, 0);
				if (fgtag)
					n += tagat(o + n, fgname[f & 15], 1, 0);
				tt->shutlen[e] = (unsigned char)n;
				o = tt->open[e];
				n = 0;
				if (fgtag)
					n += tagat(o + n, fgname[f & 15], 0, f & 16);
				if (b)
					n += tagat(o + n, bgname[b], 0, 0);
				tt->openlen[e] = (unsigned char)n;
			}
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
	runkey = PLAIN;
	runice = 0;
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
	for (int i = 0; i < 16; i++)
		if (i != PLAIN) {
			putstr(fgname[i]);
			putstr("{color:");
			putstr(palette[i]);
			putstr("}");
		}
	putstr("\n");
	for (int i = 1; i < 16; i++) {
		putstr(bgname[i]);
		putstr("{background:");
		putstr(palette[i]);
		putstr("}");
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
	const tagtable *tt = &tagtab[runice];

	memcpy(o, tt->shut[runkey], 16);
	o += tt->shutlen[runkey];
	runkey = PLAIN;
	return o;
}

/* The tags from a cell of key s to one of key t, at o. */
static inline unsigned char *tags(unsigned char *o, const tagtable *tt,
    int fg, int s, int t)
{
	int e = ((s ^ t) & fg) == 0 ? BGONLY : 0;

	memcpy(o, tt->shut[e + s], 16);
	o += tt->shutlen[e + s];
	memcpy(o, tt->open[e + t], 16);
	return o + tt->openlen[e + t];
}

#ifdef KROMAT_NO_QUICK
/*
 * The cells a cell at a time, a blank keeping the key's foreground: what
 * the writer below does, the slow and obvious way, so that a build with
 * it can check that one byte for byte.
 */
static unsigned char *htmlcells(unsigned char *o, const unsigned char *chars,
    const unsigned char *attrs, int n)
{
	const int ice = runice, fg = fgbits[ice];
	const unsigned char *keys = cellkey[ice];

	for (int i = 0; i < n; i++) {
		int c = chars[i], t = keys[attrs[i]];
		if (blank[c])
			t = (t & ~fg) | (runkey & fg);
		if (t != runkey)
			o = tags(o, &tagtab[ice], fg, runkey, t);
		runkey = t;
		memcpy(o, glyph[c], 8);
		o += glyph[c][7];
	}
	return o;
}

/* The number of cells written: trailing blanks on black go. */
static int rowlen(const unsigned char *chars, const unsigned char *attrs,
    int bgm)
{
	int n = COLS;

	while (n > 0 && blank[chars[n - 1]] && !(attrs[n - 1] & bgm))
		n--;
	return n;
}
#else
static unsigned char rowkey[COLS + 32]; /* the key before the row, then the */
                                        /* key that each cell shows */
static unsigned long long rowmarks[2];  /* the cells whose key differs from */
                                        /* the one before */

/*
 * The keys a row's cells show, into rowkey + 1, and the marks; the
 * number of cells written, trailing blanks on black left out.  Each cell
 * at a time, for any glyphs.
 */
static int rowkeysword(const unsigned char *chars, const unsigned char *attrs,
    int bgm)
{
	const int fg = fgbits[runice];
	const unsigned char *keys = cellkey[runice];
	unsigned long long m[2] = {0, 0};
	int s = runkey, n = 0;

	rowkey[0] = (unsigned char)s;
	for (int i = 0; i < COLS; i++) {
		int a = attrs[i], t = keys[a];
		int keep = -(int)blank[chars[i]] & fg;
		t = (t & ~keep) | (s & keep);
		m[i >> 6] |= (unsigned long long)(t != s) << (i & 63);
		n = keep == fg && !(a & bgm) ? n : i + 1;
		rowkey[i + 1] = (unsigned char)t;
		s = t;
	}
	rowmarks[0] = m[0];
	rowmarks[1] = m[1];
	return n;
}

#ifdef KROMAT_SSE2
/* The lanes of sixteen cells c that hold the usual blanks. */
static inline __m128i blanklanes(__m128i c)
{
	return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')),
	    _mm_cmpeq_epi8(c, _mm_setzero_si128())),
	    _mm_cmpeq_epi8(c, _mm_set1_epi8((char)0xff)));
}

/*
 * rowkeysword sixteen cells at a time, where the blanks are the usual
 * ones, over the whole row (a loop of as many rounds whatever the row's
 * length costs no mispredicted branch).  A blank takes the foreground of
 * the cell before it, which may have taken it from the one before: in
 * four steps each blank lane takes the key of the lane 1, 2, 4 and 8
 * back, and is done once that one is no blank.  A lane after only blanks
 * back to the first is not done then: it takes the foreground that comes
 * into the sixteen, which is carried from one sixteen to the next as a
 * number, so that they need not wait for each other's keys.
 */
static int rowkeysvec(const unsigned char *chars, const unsigned char *attrs,
    int bgm)
{
	const __m128i fg = _mm_set1_epi8((char)fgbits[runice]);
	const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
	const __m128i bg = _mm_set1_epi8((char)bgm);
	unsigned long long shows[2] = {0, 0};
	int in = runkey;  /* the key whose foreground comes into the sixteen */

	rowkey[0] = (unsigned char)runkey;
	rowmarks[0] = rowmarks[1] = 0;
	for (int i = 0; i < COLS; i += 16) {
		__m128i c = _mm_loadu_si128((const __m128i *)(chars + i));
		__m128i a = _mm_loadu_si128((const __m128i *)(attrs + i));
		__m128i u = blanklanes(c);
		/* what shows something: no blank, or a background */
		unsigned long long w = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(
		    _mm_and_si128(u, _mm_cmpeq_epi8(_mm_and_si128(a, bg), zero)),
		    zero));
		shows[i >> 6] |= w << (i & 63);
		if (mono)
			continue;  /* every key is PLAIN, and so is runkey */
		__m128i k;
		if (runice)
			k = a;
		else
			k = _mm_or_si128(_mm_or_si128(
			    _mm_and_si128(a, _mm_set1_epi8(0x0f)),
			    _mm_and_si128(_mm_srli_epi16(a, 3),
			    _mm_set1_epi8(0x10))),
			    _mm_slli_epi16(_mm_and_si128(a,
			    _mm_set1_epi8(0x70)), 1));
		__m128i x = k;
#define FILL(s) do { \
		x = _mm_or_si128(_mm_and_si128(u, _mm_slli_si128(x, s)), \
		    _mm_andnot_si128(u, x)); \
		u = _mm_and_si128(u, _mm_or_si128(_mm_slli_si128(u, s), \
		    _mm_srli_si128(ones, 16 - (s)))); \
	} while (0)
		FILL(1);
		FILL(2);
		FILL(4);
		FILL(8);
#undef FILL
		int last = _mm_extract_epi16(x, 7) >> 8, into = in;
		in = _mm_movemask_epi8(u) & 0x8000 ? in : last;
		x = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi8((char)into)),
		    _mm_andnot_si128(u, x));
		k = _mm_or_si128(_mm_andnot_si128(fg, k), _mm_and_si128(fg, x));
		__m128i prev = _mm_or_si128(_mm_slli_si128(k, 1),
		    _mm_cvtsi32_si128(rowkey[i]));
		_mm_storeu_si128((__m128i *)(rowkey + i + 1), k);
		unsigned long long d = ~(unsigned)_mm_movemask_epi8(
		    _mm_cmpeq_epi8(k, prev)) & 0xffff;
		rowmarks[i >> 6] |= d << (i & 63);
	}
	int n = shows[1] ? 128 - __builtin_clzll(shows[1]) :
	    shows[0] ? 64 - __builtin_clzll(shows[0]) : 0;
	if (mono)
		rowkey[n] = PLAIN;
	return n;
}
#endif

static const unsigned long long upto[5][4] = { /* [n][k]: all ones if k < n */
	{0, 0, 0, 0}, {~0ULL, 0, 0, 0}, {~0ULL, ~0ULL, 0, 0},
	{~0ULL, ~0ULL, ~0ULL, 0}, {~0ULL, ~0ULL, ~0ULL, ~0ULL},
};

/*
 * The glyphs of the n cells of a run at o, n at least 1.  Most runs
 * between two changes of colour are one to four cells long, at random
 * (half of them one): four glyphs are stored whatever the run's length,
 * and the output goes on past as many of them as it has, so that only a
 * longer run costs a branch.  The output block has room for the bytes
 * past the end, and a row's cells may be read up to 16 bytes past it.
 */

static inline unsigned char *putrun(unsigned char *o,
    const unsigned char *chars, int n)
{
	for (; n > 4; chars += 4, n -= 4)
		for (int k = 0; k < 4; k++) {
			unsigned long long g = word(glyph[chars[k]]);
			putword(o, g);
			o += g >> 56;
		}
	const unsigned long long *in = upto[n];
	unsigned long long g0 = word(glyph[chars[0]]);
	unsigned long long g1 = word(glyph[chars[1]]);
	unsigned long long g2 = word(glyph[chars[2]]);
	unsigned long long g3 = word(glyph[chars[3]]);
	putword(o, g0);
	o += g0 >> 56;
	putword(o, g1);
	o += (g1 >> 56) & in[1];
	putword(o, g2);
	o += (g2 >> 56) & in[2];
	putword(o, g3);
	return o + ((g3 >> 56) & in[3]);
}

/*
 * The cells at o.  Art changes colour every few cells, at random, so a
 * branch per cell on whether tags come before it would be mispredicted
 * at every change.  The keys the cells show and the cells where the key
 * changes (marks) are found first, sixteen cells at a time where the
 * blanks are the usual ones; then only the marked cells need tags, each
 * followed by the run of glyphs up to the next.
 */
static unsigned char *htmlcells(unsigned char *o, const unsigned char *chars,
    int n)
{
	const tagtable *tt = &tagtab[runice];
	const int fg = fgbits[runice];
	unsigned long long m0 = rowmarks[0], m1 = rowmarks[1];

	if (n == 0)
		return o;
	if (n < 64) {
		m0 &= (1ULL << n) - 1;
		m1 = 0;
	} else
		m1 &= (1ULL << (n - 64)) - 1;  /* a row is at most 80 */
	int i = nextmark(m0, m1, n);
	if (i > 0)
		o = putrun(o, chars, i);
	while (i < n) {
		int j = nextmark(m0, m1, n);
		o = tags(o, tt, fg, rowkey[i], rowkey[i + 1]);
		o = putrun(o, chars + i, j - i);
		i = j;
	}
	runkey = rowkey[n];
	return o;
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

	if (outend - outpos < HTMLROOM)
		flushout();
	unsigned char *o = outpos;
	if (cleared) {
		o = closeall(o);
		memcpy(o, "</pre>\n<hr>\n<pre>\n", 18);
		o += 18;
		cleared = 0;
	}
	if (runice != !!icemode) {
		/* the keys change form: what is open closes first */
		o = closeall(o);
		runice = !!icemode;
	}
	onscreen = 1;
#ifdef KROMAT_NO_QUICK
	o = htmlcells(o, chars, attrs, rowlen(chars, attrs, bgm));
#else
	int n;
#ifdef KROMAT_SSE2
	if (usualblanks)
		n = rowkeysvec(chars, attrs, bgm);
	else
#endif
		n = rowkeysword(chars, attrs, bgm);
	o = htmlcells(o, chars, n);
#endif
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
