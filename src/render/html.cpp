/*
 * html.cpp: the HTML page.  Its head comes first, then every row as a line
 * of preformatted text, colours as elements around the cells that show
 * them, a rule where the screen was cleared between two screens, and at
 * the end of the input its tail.  Cells are written as the UTF-8 of their
 * PC-8 glyphs; nothing from the input can become markup.
 */
#include <string.h>

#include "../kromat_internal.h"
#include "scans.h"
#ifdef KROMAT_SSE2
#include <emmintrin.h>
#endif

/*
 * Before a row the output block has room for it (rowroom): each of its
 * cells takes at most the end tags of two elements (11 bytes), the start
 * tags of two (16) and its glyph (5, "&amp;"); the row may begin with the
 * rule between screens, and whole table entries are stored, up to 32
 * bytes past the end.
 */

/*
 * The IBM palette, as its sixteen colours' CSS forms: the VGA's levels
 * 00, 55, aa and ff, each written as one hex digit twice.
 */
static const char palette[16][5] = {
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

static constexpr char fgname[16][3] = {
	"a-", "b-", "c-", "d-", "e-", "f-", "g-", "h-",
	"i-", "j-", "k-", "l-", "m-", "n-", "o-", "p-",
};
static constexpr char bgname[16][4] = {
	"", "q-", "r-", "s-", "t-", "u-", "v-", "w-",
	"x-", "xb-", "xc-", "xd-", "y-", "xf-", "z-", "xh-",
};
static constexpr int fgbits[2] = {0x1f, 0x0f}; /* a key's foreground, by mode */

/*
 * The tags from a cell of one key to the next one's, by mode: at k when
 * the foreground changes, which leaves both elements of the first key
 * and enters both of the second, at BGONLY + k when only the background
 * does.  Each entry has its length in a table beside it.
 */
#define BGONLY 256
struct tagtable {
	unsigned char shut[512][16];  /* the end tags that leave key k */
	unsigned char open[512][16];  /* the start tags that enter key k */
	unsigned char shutlen[512];
	unsigned char openlen[512];
};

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
static void putchar8(kromat *k, unsigned u)
{
	unsigned char b[4];

	switch (u) {
	case '&': putstr(k, "&amp;"); return;
	case '<': putstr(k, "&lt;"); return;
	case '>': putstr(k, "&gt;"); return;
	case '"': putstr(k, "&quot;"); return;
	case '\'': putstr(k, "&#39;"); return;
	}
	putblock(k, b, (size_t)utf8(b, u));
}

/* A SAUCE text field: bytes of the art's set, shown as their glyphs. */
static void putpc8(kromat *k, const char *s)
{
	for (; *s; s++)
		putchar8(k, charsets[k->charset].glyph[(unsigned char)*s]);
}

/*
 * A file name is bytes, which need not be UTF-8: each well-formed
 * character is kept, and each byte of anything else, as each control
 * character, shows as U+FFFD, the replacement character.
 */
static void putname(kromat *k, const char *name)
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
		int len = 1;
		for (; len <= n && (s[len] & 0xc0) == 0x80; len++)
			u = u << 6 | (s[len] & 0x3f);
		if (len <= n || (n && (u < min || u > 0x10ffff ||
		    (u >= 0xd800 && u <= 0xdfff)))) {
			u = 0xfffd;  /* the lead byte alone; the rest is read again */
			len = 1;
		}
		if (u < 0x20 || (u >= 0x7f && u < 0xa0))
			u = 0xfffd;
		putchar8(k, u);
		s += len;
	}
}

/*
 * The start tag of element name at o, with the blink class if asked, or
 * its end tag when shut; the length written.
 */
static constexpr int tagat(unsigned char *o, const char *name, int shut,
    int blinks)
{
	int n = 0;

	o[n++] = '<';
	if (shut)
		o[n++] = '/';
	for (; *name; name++)
		o[n++] = (unsigned char)*name;
	if (blinks && !shut)
		for (const char *c = " class=z"; *c; c++)
			o[n++] = (unsigned char)*c;
	o[n++] = '>';
	return n;
}

static constexpr tagtable maketags(int ice)
{
	tagtable t{};

	for (int key = 0; key < 256; key++) {
		int f = key & fgbits[ice], b = ice ? key >> 4 : key >> 5;
		for (int bgonly = 0; bgonly < 2; bgonly++) {
			int e = bgonly * BGONLY + key, fgtag = f != PLAIN && !bgonly;
			unsigned char *o = t.shut[e];
			int n = 0;
			if (b)
				n += tagat(o + n, bgname[b], 1, 0);
			if (fgtag)
				n += tagat(o + n, fgname[f & 15], 1, 0);
			t.shutlen[e] = (unsigned char)n;
			o = t.open[e];
			n = 0;
			if (fgtag)
				n += tagat(o + n, fgname[f & 15], 0, f & 16);
			if (b)
				n += tagat(o + n, bgname[b], 0, 0);
			t.openlen[e] = (unsigned char)n;
		}
	}
	return t;
}

static constexpr tagtable tagtab[2] = {maketags(0), maketags(1)};

/* A cell byte as the page writes it, by set and -x. */
struct htmlglyphs {
	unsigned char glyph[256][8];  /* its bytes, their number in the last */
	unsigned char blank[256];     /* its glyph shows only the background */
	int nbsp;  /* the blanks are 0x00, 0x20 and this byte; -1: others */
};

/*
 * The glyph of each cell byte in set: its UTF-8, but for the characters
 * of markup.  With -x every cell holds ASCII already, but an overlay's
 * bytes are laid in untranslated: they are translated here, and DEL,
 * which has no glyph in ASCII, shows as a blank.
 */
static constexpr htmlglyphs makeglyphs(int set, int translate)
{
	htmlglyphs t{};

	for (int c = 0; c < 256; c++) {
		unsigned u = charsets[set].glyph[c];
		const unsigned char *g = utf8sets.set[set].g[c];
		if (translate) {
			u = charsets[set].ascii[c];
			if (u == 0x7f)
				u = ' ';
			g = utf8sets.set[0].g[u];  /* ASCII is itself in PC-8 */
		}
		const char *ref = u == '&' ? "&amp;" : u == '<' ? "&lt;" :
		    u == '>' ? "&gt;" : nullptr;
		int n = 0;
		if (ref) {
			for (; ref[n]; n++)
				t.glyph[c][n] = (unsigned char)ref[n];
		} else {
			for (; n < 3; n++)
				t.glyph[c][n] = g[n];
			n = g[3];
		}
		t.glyph[c][7] = (unsigned char)n;
		t.blank[c] = u == ' ' || u == 0xa0 || u == 0x2007;
	}
	t.nbsp = ' ';  /* no third blank: the second twice */
	for (int c = 255; c >= 0x80; c--)
		if (t.blank[c])
			t.nbsp = c;
	for (int c = 0; c < 256; c++)
		if (t.blank[c] != (c == 0 || c == ' ' || c == t.nbsp))
			t.nbsp = -1;
	return t;
}

struct htmlglyphsets {
	htmlglyphs set[NCHARSET][2];  /* by set, then -x */
};

static constexpr htmlglyphsets makeglyphsets()
{
	htmlglyphsets t{};

	for (int s = 0; s < NCHARSET; s++)
		for (int x = 0; x < 2; x++)
			t.set[s][x] = makeglyphs(s, x);
	return t;
}

static constexpr htmlglyphsets glyphs = makeglyphsets();

/* Each attribute's key, by mode, in colour and without (mono). */
struct keytable {
	unsigned char key[2][256];
};

static constexpr keytable makekeys(int mono)
{
	keytable t{};

	for (int a = 0; a < 256; a++) {
		t.key[0][a] = (unsigned char)((a & 15) | (a >> 3 & 16) |
		    (a & 0x70) << 1);
		t.key[1][a] = (unsigned char)a;
		if (mono)
			t.key[0][a] = t.key[1][a] = PLAIN;
	}
	return t;
}

static constexpr keytable cellkeys[2] = {makekeys(0), makekeys(1)};

/* The tables for the options in force. */
void setuphtml(kromat *k)
{
	k->hglyph = &glyphs.set[k->charset][!k->notran];
	k->cellkey = cellkeys[!!k->mono].key;
	k->runkey = PLAIN;
}

/*
 * The page's style.  The cells are laid out 8 by 16 pixels: DejaVu Sans
 * Mono at 14.5 pixels, whose line is 16 high, with its advance made 8 by
 * letter spacing (1ch is the advance of whatever monospaced font is found,
 * so any font keeps the grid).  Every cell and row then starts on a whole
 * pixel, and a scale of the page by a fraction with a power of two below
 * makes the cell the record's (see saucecell) without leaving that grid:
 * 9 wide for 9-pixel letter spacing, 19 or 22 high for the DOS aspect.
 * So a solid block of colour shows no seam, at one device pixel a pixel
 * and at two (a cell of 9.03 pixels left a faint line at every other
 * edge).  At this size the blocks' outlines reach a little past their
 * cell on every side, 0.6 pixels up and down, enough that the rounding
 * of a row's baseline never leaves a gap between rows; the letters are
 * stretched, not spaced, to 9 pixels, so the line-drawing characters join
 * across the ninth column as the VGA's did.  The font has every PC-8
 * glyph, so none falls back to another.  Letters written right to left
 * keep their cells in order.  Blink is an animation to a transparent
 * foreground, for readers who have not asked for reduced motion.  Every
 * byte of the style is in every page, so it is written tight.
 */
static const char stylebody[] = "*{margin:0}body{background:#000";
static const char stylescale[] =
	";width:max-content;transform-origin:0 0;transform:scale(";
static const char stylepre[] =
	"}pre{font:14.5px/16px DejaVu Sans Mono,Liberation Mono,monospace;"
	"letter-spacing:calc(8px - 1ch);color:#aaa";
static const char stylertl[] = ";unicode-bidi:bidi-override";
static const char styletail[] =
	"}hr{border:0;border-top:1px dashed #555}\n"
	"@media(prefers-reduced-motion:no-preference)"
	"{.z{animation:z 1.07s step-end infinite}}"
	"@keyframes z{50%{color:#0000}}\n";

/* A scale factor n/d, as CSS writes it: "1", "1.125", "1.1875". */
static void putscale(kromat *k, int n, int d)
{
	char b[16];
	int i = 0;

	b[i++] = (char)('0' + n / d);
	n %= d;
	if (n)
		b[i++] = '.';
	while (n && i < 15) {
		n *= 10;
		b[i++] = (char)('0' + n / d);
		n %= d;
	}
	b[i] = 0;
	putstr(k, b);
}

/* The style, for the page's cell and its character set. */
static void putstyle(kromat *k)
{
	putstr(k, stylebody);
	if (k->cellw != 8 || k->cellh != 16) {
		putstr(k, stylescale);
		putscale(k, k->cellw, 8);
		putstr(k, ",");
		putscale(k, k->cellh, 16);
		putstr(k, ")");
	}
	putstr(k, stylepre);
	if (charsets[k->charset].rtl)
		putstr(k, stylertl);
	putstr(k, styletail);
}

/* The document up to the first row; name is the input's, or null. */
void htmlhead(kromat *k, const char *name)
{
	putstr(k, "<!DOCTYPE html>\n<meta charset=utf-8>\n<title>");
	if (k->saucetitle[0])
		putpc8(k, k->saucetitle);
	else if (name) {
		const char *base = strrchr(name, '/');
		putname(k, base && base[1] ? base + 1 : name);
	} else
		putstr(k, "stdin");
	putstr(k, "</title>\n");
	if (k->sauceauthor[0]) {
		putstr(k, "<meta name=author content=\"");
		putpc8(k, k->sauceauthor);
		putstr(k, "\">\n");
	}
	if (k->saucegroup[0]) {
		putstr(k, "<meta name=group content=\"");
		putpc8(k, k->saucegroup);
		putstr(k, "\">\n");
	}
	putstr(k, "<style>\n");
	putstyle(k);
	for (int i = 0; i < 16; i++)
		if (i != PLAIN) {
			putstr(k, fgname[i]);
			putstr(k, "{color:");
			putstr(k, palette[i]);
			putstr(k, "}");
		}
	putstr(k, "\n");
	for (int i = 1; i < 16; i++) {
		putstr(k, bgname[i]);
		putstr(k, "{background:");
		putstr(k, palette[i]);
		putstr(k, "}");
	}
	/* the parser drops one line feed after <pre>: this one */
	putstr(k, "\n</style>\n<pre>\n");
}

/* A clear of the screen: a rule before the next row, if rows came before. */
void htmlclear(kromat *k)
{
	if (k->onscreen && k->ffeed)
		k->cleared = 1;
}

/* The end tags of the elements open, at o. */
static unsigned char *closeall(kromat *k, unsigned char *o)
{
	const tagtable *tt = &tagtab[k->runice];

	memcpy(o, tt->shut[k->runkey], 16);
	o += tt->shutlen[k->runkey];
	k->runkey = PLAIN;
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
static unsigned char *htmlcells(kromat *k, unsigned char *o,
    const unsigned char *chars, const unsigned char *attrs, int n)
{
	const int ice = k->runice, fg = fgbits[ice];
	const unsigned char *keys = k->cellkey[ice];

	for (int i = 0; i < n; i++) {
		int c = chars[i], t = keys[attrs[i]];
		if (k->hglyph->blank[c])
			t = (t & ~fg) | (k->runkey & fg);
		if (t != k->runkey)
			o = tags(o, &tagtab[ice], fg, k->runkey, t);
		k->runkey = t;
		memcpy(o, k->hglyph->glyph[c], 8);
		o += k->hglyph->glyph[c][7];
	}
	return o;
}

/* The number of cells written: trailing blanks on black go. */
static int rowlen(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int bgm)
{
	int n = k->cols;

	while (n > 0 && k->hglyph->blank[chars[n - 1]] && !(attrs[n - 1] & bgm))
		n--;
	return n;
}
#else

/*
 * The keys a row's cells show, into rowkey + 1, and the marks; the
 * number of cells written, trailing blanks on black left out.  Each cell
 * at a time, for any glyphs.
 */
static int rowkeysword(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int bgm)
{
	const int fg = fgbits[k->runice], cols = k->cols;
	const unsigned char *keys = k->cellkey[k->runice];
	unsigned long long m[MARKWORDS] = {};
	int s = k->runkey, n = 0;

	k->rowkey[0] = (unsigned char)s;
	for (int i = 0; i < cols; i++) {
		int a = attrs[i], t = keys[a];
		int keep = -(int)k->hglyph->blank[chars[i]] & fg;
		t = (t & ~keep) | (s & keep);
		m[i >> 6] |= (unsigned long long)(t != s) << (i & 63);
		n = keep == fg && !(a & bgm) ? n : i + 1;
		k->rowkey[i + 1] = (unsigned char)t;
		s = t;
	}
	memcpy(k->rowmarks, m, sizeof m);
	return n;
}

#ifdef KROMAT_SSE2
/* The lanes of sixteen cells c that hold a blank: 0x00, 0x20 or nbsp. */
static inline __m128i blanklanes(__m128i c, __m128i nbsp)
{
	return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')),
	    _mm_cmpeq_epi8(c, _mm_setzero_si128())), _mm_cmpeq_epi8(c, nbsp));
}

/*
 * rowkeysword sixteen cells at a time, where the blanks are the usual
 * ones (0x00, 0x20 and the set's no-break space), over the whole row of
 * cols cells (a loop of as many rounds whatever the row's length costs
 * no mispredicted branch; a constant where the screen is 80 wide, which
 * the compiler then unrolls).  A blank takes the foreground of
 * the cell before it, which may have taken it from the one before: in
 * four steps each blank lane takes the key of the lane 1, 2, 4 and 8
 * back, and is done once that one is no blank.  A lane after only blanks
 * back to the first is not done then: it takes the foreground that comes
 * into the sixteen, which is carried from one sixteen to the next as a
 * number, so that they need not wait for each other's keys.
 */
static inline __attribute__((always_inline)) int rowkeysvec(kromat *k,
    const unsigned char *chars, const unsigned char *attrs, int bgm, int cols)
{
	const __m128i fg = _mm_set1_epi8((char)fgbits[k->runice]);
	const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
	const __m128i bg = _mm_set1_epi8((char)bgm);
	const __m128i nbsp = _mm_set1_epi8((char)k->hglyph->nbsp);
	unsigned long long shows[MARKWORDS] = {};
	int in = k->runkey;  /* the key whose foreground comes into the sixteen */

	k->rowkey[0] = (unsigned char)k->runkey;
	for (int w = 0; w <= (cols - 1) >> 6; w++)
		k->rowmarks[w] = 0;
	for (int i = 0; i < cols; i += 16) {
		__m128i c = _mm_loadu_si128((const __m128i *)(chars + i));
		__m128i a = _mm_loadu_si128((const __m128i *)(attrs + i));
		__m128i u = blanklanes(c, nbsp);
		/* what shows something: no blank, or a background */
		unsigned long long w = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(
		    _mm_and_si128(u, _mm_cmpeq_epi8(_mm_and_si128(a, bg), zero)),
		    zero));
		shows[i >> 6] |= w << (i & 63);
		if (k->mono)
			continue;  /* every key is PLAIN, and so is runkey */
		__m128i kv;
		if (k->runice)
			kv = a;
		else
			kv = _mm_or_si128(_mm_or_si128(
			    _mm_and_si128(a, _mm_set1_epi8(0x0f)),
			    _mm_and_si128(_mm_srli_epi16(a, 3),
			    _mm_set1_epi8(0x10))),
			    _mm_slli_epi16(_mm_and_si128(a,
			    _mm_set1_epi8(0x70)), 1));
		__m128i x = kv;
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
		kv = _mm_or_si128(_mm_andnot_si128(fg, kv), _mm_and_si128(fg, x));
		__m128i prev = _mm_or_si128(_mm_slli_si128(kv, 1),
		    _mm_cvtsi32_si128(k->rowkey[i]));
		_mm_storeu_si128((__m128i *)(k->rowkey + i + 1), kv);
		unsigned long long d = ~(unsigned)_mm_movemask_epi8(
		    _mm_cmpeq_epi8(kv, prev)) & 0xffff;
		k->rowmarks[i >> 6] |= d << (i & 63);
	}
	int w = (cols - 1) >> 6;
	/* the last sixteen may reach past the row: the cells there show nothing */
	if (cols & 63)
		shows[w] &= ~0ULL >> (64 - (cols & 63));
	while (w > 0 && !shows[w])
		w--;
	int n = shows[w] ? 64 * w + 64 - __builtin_clzll(shows[w]) : 0;
	if (k->mono)
		k->rowkey[n] = PLAIN;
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
    const unsigned char *chars, int n, const unsigned char (*glyph)[8])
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
 * htmlcells for a row of 128 cells and more, whose marks go through a
 * window (nextwide, bits.h).
 */
static __attribute__((noinline)) unsigned char *widehtmlcells(kromat *k,
    unsigned char *o, const unsigned char *chars, int n)
{
	const tagtable *tt = &tagtab[k->runice];
	const int fg = fgbits[k->runice];
	const unsigned char (*glyph)[8] = k->hglyph->glyph;
	unsigned long long *marks = k->rowmarks;
	int base = 0, w = (n - 1) >> 6;

	if (n & 63)
		marks[w] &= (1ULL << (n & 63)) - 1;
	for (w++; w < MARKWORDS; w++)
		marks[w] = 0;
	unsigned long long m0 = marks[0], m1 = marks[1];
	int i = nextwide(m0, m1, base, marks, n);
	i = i < 0 ? n : i;
	if (i > 0)
		o = putrun(o, chars, i, glyph);
	while (i < n) {
		int j = nextwide(m0, m1, base, marks, n);
		j = j < 0 ? n : j;
		o = tags(o, tt, fg, k->rowkey[i], k->rowkey[i + 1]);
		o = putrun(o, chars + i, j - i, glyph);
		i = j;
	}
	k->runkey = k->rowkey[n];
	return o;
}

/*
 * The cells at o.  Art changes colour every few cells, at random, so a
 * branch per cell on whether tags come before it would be mispredicted
 * at every change.  The keys the cells show and the cells where the key
 * changes (marks) are found first, sixteen cells at a time where the
 * blanks are the usual ones; then only the marked cells need tags, each
 * followed by the run of glyphs up to the next.
 */
static unsigned char *htmlcells(kromat *k, unsigned char *o,
    const unsigned char *chars, int n)
{
	const tagtable *tt = &tagtab[k->runice];
	const int fg = fgbits[k->runice];
	const unsigned char (*glyph)[8] = k->hglyph->glyph;
	unsigned long long m0 = k->rowmarks[0], m1 = k->rowmarks[1];

	if (n == 0)
		return o;
	if (n >= 128)
		return widehtmlcells(k, o, chars, n);
	if (n < 64) {
		m0 &= (1ULL << n) - 1;
		m1 = 0;
	} else
		m1 &= (1ULL << (n - 64)) - 1;  /* n is below 128 */
	int i = nextmark(m0, m1, n);
	if (i > 0)
		o = putrun(o, chars, i, glyph);
	while (i < n) {
		int j = nextmark(m0, m1, n);
		o = tags(o, tt, fg, k->rowkey[i], k->rowkey[i + 1]);
		o = putrun(o, chars + i, j - i, glyph);
		i = j;
	}
	k->runkey = k->rowkey[n];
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
void htmlrow(kromat *k, const unsigned char *chars, const unsigned char *attrs)
{
	const int bgm = k->mono ? 0 : k->icemode ? 0xf0 : 0x70;

	if (k->outend - k->outpos < k->rowroom)
		flushout(k);
	unsigned char *o = k->outpos;
	if (k->cleared) {
		o = closeall(k, o);
		memcpy(o, "</pre>\n<hr>\n<pre>\n", 18);
		o += 18;
		k->cleared = 0;
	}
	if (k->runice != !!k->icemode) {
		/* the keys change form: what is open closes first */
		o = closeall(k, o);
		k->runice = !!k->icemode;
	}
	k->onscreen = 1;
#ifdef KROMAT_NO_QUICK
	o = htmlcells(k, o, chars, attrs, rowlen(k, chars, attrs, bgm));
#else
	int n;
#ifdef KROMAT_SSE2
	if (k->hglyph->nbsp >= 0 && k->cols == DOSCOLS)
		n = rowkeysvec(k, chars, attrs, bgm, DOSCOLS);
	else if (k->hglyph->nbsp >= 0)
		n = rowkeysvec(k, chars, attrs, bgm, k->cols);
	else
#endif
		n = rowkeysword(k, chars, attrs, bgm);
	o = htmlcells(k, o, chars, n);
#endif
	*o++ = '\n';
	k->outpos = o;
}

/* The end of the document, after the last row. */
void htmlend(kromat *k)
{
	if (k->outend - k->outpos < 32)
		flushout(k);
	k->outpos = closeall(k, k->outpos);
	putstr(k, "</pre>\n");
}
