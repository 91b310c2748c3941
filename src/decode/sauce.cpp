/*
 * sauce.cpp: the SAUCE record (title, author, group, width, flags) that
 * ends most art files, and the trailer it stands in.
 *
 * A trailer is an optional ^Z, up to 64 NULs (some editors pad there), a
 * comment block ("COMNT" and 64 bytes a line) when the record's comment
 * count says how many lines stand right before it, and the record: 128
 * bytes beginning "SAUCE00".  A record whose count is not matched by such
 * a block is a trailer on its own, without the bytes before it.  The
 * reader (stream.cpp) takes trailers out of the input: one that ends the
 * input in any case, one in the middle (files run together) only when it
 * begins with its ^Z.  The functions here only say where trailers are.
 */
#include <string.h>

#include "../kromat_internal.h"

static const char sauceid[] = "SAUCE00";
static const char comntid[] = "COMNT";
#define IDLEN 7        /* "SAUCE00" */
#define COMNTIDLEN 5   /* "COMNT" */
#define COUNTAT 104    /* the record's comment count */

/* Whether the bytes from p, as far as q, begin with the n bytes of id. */
static int startswith(const unsigned char *p, const unsigned char *q,
    const char *id, size_t n)
{
	size_t have = (size_t)(q - p);

	return memcmp(p, id, have < n ? have : n) == 0;
}

/*
 * The trailer that begins with the ^Z at z, the bytes read ending at q:
 * TRAILER with its end in *end, NOTRAILER, or UNDECIDED while more input
 * may decide it (never once the input has ended).  What decides is only
 * ever the bytes, not where a read ended: more bytes never change an
 * answer given.
 */
int trailerat(const unsigned char *z, const unsigned char *q, int ended,
    const unsigned char **end)
{
	const int wait = ended ? NOTRAILER : UNDECIDED;
	const unsigned char *p = z + 1;

	while (p < q && p - z <= MAXPAD && *p == 0)
		p++;
	if (p == q)
		return wait;
	if (*p == 'S') {
		if (!startswith(p, q, sauceid, IDLEN))
			return NOTRAILER;
		if (q - p < SAUCELEN)
			return wait;
		/* comments it counts would stand between it and the ^Z */
		if (p[COUNTAT] != 0)
			return NOTRAILER;
		*end = p + SAUCELEN;
		return TRAILER;
	}
	if (*p != 'C' || !startswith(p, q, comntid, COMNTIDLEN))
		return NOTRAILER;
	for (int k = 1; k <= MAXCOMNT; k++) {
		if (q - p < COMNTIDLEN + COMNTLINE * k + IDLEN)
			return wait;
		const unsigned char *r = p + COMNTIDLEN + COMNTLINE * k;
		if (memcmp(r, sauceid, IDLEN) != 0)
			continue;
		if (q - r < SAUCELEN)
			return wait;
		if (r[COUNTAT] == k) {
			*end = r + SAUCELEN;
			return TRAILER;
		}
	}
	return NOTRAILER;
}

/*
 * Where the trailer that ends the input begins, the input having ended at
 * q and the bytes before lo being gone; q when there is none.
 */
const unsigned char *endtrailer(const unsigned char *lo,
    const unsigned char *q)
{
	if (q - lo < SAUCELEN)
		return q;
	const unsigned char *r = q - SAUCELEN, *s = r;
	if (memcmp(r, sauceid, IDLEN) != 0)
		return q;
	int n = r[COUNTAT];
	if (n > 0) {
		long block = COMNTIDLEN + (long)COMNTLINE * n;
		if (r - lo < block || memcmp(r - block, comntid, COMNTIDLEN) != 0)
			return r;
		s = r - block;
	}
	const unsigned char *t = s;
	while (t > lo && s - t < MAXPAD && t[-1] == 0)
		t--;
	if (t > lo && t[-1] == 26)
		t--;
	return t;
}

/*
 * The first "COMNT" that begins in [s, q), found by its rarest letter;
 * null when there is none.
 */
const unsigned char *findcomnt(const unsigned char *s, const unsigned char *q)
{
	if (q - s < COMNTIDLEN)
		return nullptr;
	for (const unsigned char *p = s + 3; q - p >= 2; p++) {  /* the 'N' */
		p = (const unsigned char *)memchr(p, 'N', (size_t)(q - 1 - p));
		if (!p)
			return nullptr;
		if (memcmp(p - 3, comntid, COMNTIDLEN) == 0)
			return p - 3;
	}
	return nullptr;
}

/*
 * The first "SAUCE00" that begins in [s, q), whole, or null.  Its rarest
 * letter would be the 'U', but the 'S' leads: art holds few of either.
 */
const unsigned char *findrecord(const unsigned char *s, const unsigned char *q)
{
	for (const unsigned char *p = s; q - p >= IDLEN; p++) {
		p = (const unsigned char *)memchr(p, 'S', (size_t)(q - IDLEN + 1 - p));
		if (!p)
			return nullptr;
		if (memcmp(p, sauceid, IDLEN) == 0)
			return p;
	}
	return nullptr;
}

/*
 * The first byte from lo on that may begin a trailer ending the input,
 * when the input may go on after q: a record begun in the last 128 bytes
 * (rec, the first whole "SAUCE00" there from lo on, found by the caller,
 * or null; or "SAUCE00" cut short at q), a comment block begun early
 * enough to end in one (comnt, the first "COMNT" from lo on, found by the
 * caller, or null), "COMNT" cut short at q, and the NULs before whichever
 * comes first or at the very end.  q when there is none.  Trailers that
 * begin with a ^Z are the caller's.  The callers' searches resume where
 * they stopped, so that what is looked at here is bounded, whatever the
 * bytes: a pipe of ^Z and 'S' once cost a scan of 128 bytes at each ^Z.
 */
const unsigned char *trailerstart(const unsigned char *lo,
    const unsigned char *q, const unsigned char *comnt,
    const unsigned char *rec)
{
	const unsigned char *x = q;

	if (comnt && q - comnt <= COMNTIDLEN + COMNTLINE * MAXCOMNT + SAUCELEN)
		x = comnt;
	for (int k = 4; k >= 1; k--)
		if (q - lo >= k && q - k < x &&
		    memcmp(q - k, comntid, (size_t)k) == 0) {
			x = q - k;
			break;
		}
	if (rec && rec >= lo && q - rec <= SAUCELEN && rec < x)
		x = rec;
	for (int k = IDLEN - 1; k >= 1; k--)
		if (q - lo >= k && q - k < x &&
		    memcmp(q - k, sauceid, (size_t)k) == 0) {
			x = q - k;
			break;
		}
	const unsigned char *t = x;
	while (t > lo && x - t < MAXPAD && t[-1] == 0)
		t--;
	return t;
}

/* A text field: up to its first NUL, blanks trimmed off both ends. */
static void field(char *to, const unsigned char *from, int n)
{
	int a = 0, b = 0;

	while (b < n && from[b] != 0)
		b++;
	while (a < b && from[a] == ' ')
		a++;
	while (b > a && from[b - 1] == ' ')
		b--;
	memcpy(to, from + a, (size_t)(b - a));
	to[b - a] = 0;
}

/*
 * A piece drawn in an editor is a canvas as tall as its record says
 * (TInfo2 of character art): a screen of that many rows (as many as one
 * may have, at most) shows it as drawn, with no row scrolled in under the
 * colour then in force.  Only a regular file's record is known before the
 * first row; rows given win over it.  The rows the screen is to have.
 */
int saucerows(kromat *k, const unsigned char *rec)
{
	int lines = rec[98] | rec[99] << 8;

	if (k->rowsgiven || rec[94] != 1 || lines <= k->MAXLINE)
		return k->MAXLINE;
	return lines < MAXROWS ? lines : MAXROWS;
}

/*
 * So is a piece drawn wider than a DOS screen a canvas as wide as its
 * record says (TInfo1): on a screen of that many columns its rows stay
 * whole.  A width of 80 or less, or none (0, as many records say), keeps
 * 80: players draw narrower art on a screen of 80 columns.  Columns given
 * win.  The columns the screen is to have.
 */
int saucecols(kromat *k, const unsigned char *rec)
{
	int width = rec[96] | rec[97] << 8;

	if (k->colsgiven || rec[94] != 1 || width <= DOSCOLS)
		return k->cols;
	return width < MAXCOLS ? width : MAXCOLS;
}

/*
 * How the piece was meant to be seen, by the flags of character art: 8 or
 * 9 pixels a cell (letter spacing, bits 1-2: 1 is 8, 2 is 9), and pixels
 * as tall as a DOS screen made them (aspect ratio, bits 3-4: 1 stretches
 * the 80 by 25 cells of 640 or 720 by 400 pixels to a 4:3 screen, so a
 * cell is 2.4 times as tall as it is wide, 19 or 22 pixels in whole ones;
 * 2, square pixels, keeps 16).  Without either, a VGA's 9 by 16.  Like the
 * height, only a regular file's record is known before the first row.
 */
void saucecell(kromat *k, const unsigned char *rec)
{
	int flags = rec[94] == 1 ? rec[105] : 0;

	k->cellw = (flags >> 1 & 3) == 1 ? 8 : 9;
	k->cellh = (flags >> 3 & 3) == 1 ? (k->cellw * 24 + 5) / 10 : 16;
}

/*
 * Keep the trailer [from, end), which the reader has found and skips:
 * its record, and its comment block when the record counts the lines of
 * one that stands right before it.
 */
void saucekeep(kromat *k, const unsigned char *from, const unsigned char *end)
{
	const unsigned char *rec = end - SAUCELEN;
	int n = rec[COUNTAT];
	long block = COMNTIDLEN + (long)COMNTLINE * n;

	memcpy(k->heldrec, rec, SAUCELEN);
	k->heldlines = 0;
	if (n > 0 && rec - from >= block &&
	    memcmp(rec - block, comntid, COMNTIDLEN) == 0) {
		memcpy(k->heldcomnt, rec - block + COMNTIDLEN,
		    (size_t)(block - COMNTIDLEN));
		k->heldlines = n;
	}
	k->heldended = 0;
}

/* The trailer kept last ends the input: its fields take effect. */
void sauceended(kromat *k)
{
	if (k->heldended)
		return;
	k->heldended = 1;
	saucerecord(k, k->heldrec);
}

/*
 * A record for output whose reader must learn that its blink bit means a
 * bright background when the input had none: the input switched iCE
 * colours on itself, with codes that AVATAR and the board dialects have
 * no word for.  It has no title, author, group or date, and no height,
 * so that the output's reader reads it on a screen of the height it was
 * read on; saucewrite gives it what else any carried record says of the
 * output.
 */
void saucemake(kromat *k)
{
	memset(k->heldrec, ' ', SAUCELEN);
	memcpy(k->heldrec, sauceid, IDLEN);
	memset(k->heldrec + 90, 0, SAUCELEN - 90);
	k->heldrec[94] = 1;
	k->heldlines = 0;
	k->heldended = 1;
}

static void put16(unsigned char *p, unsigned v)
{
	p[0] = (unsigned char)v;
	p[1] = (unsigned char)(v >> 8);
}

/*
 * The input's trailer after the output, for a reader of the output: the
 * record keeps the input's title, author, group, date, comments and, for
 * character art, its font and display flags; it says what the output is
 * (character art of the dialect's file type, its size, its width, the
 * screen's, and how many rows it has, unless the record gave no height),
 * and asks for iCE colours when the output's blink bit means a bright
 * background.  type is the dialect's file type, size the
 * bytes written before the trailer.
 */
void saucewrite(kromat *k, int type, long long size, long rows, int ice)
{
	unsigned char rec[SAUCELEN];
	int character = k->heldrec[94] == 1;

	if (!k->heldended)
		return;
	memcpy(rec, k->heldrec, SAUCELEN);
	rec[94] = 1;
	rec[95] = (unsigned char)type;
	if (size > 0xffffffffLL)
		size = 0xffffffffLL;
	put16(rec + 90, (unsigned)(size & 0xffff));
	put16(rec + 92, (unsigned)(size >> 16));
	put16(rec + 96, (unsigned)k->cols);
	/* a record that gave no height gives none, as one made here */
	if (character && !(k->heldrec[98] | k->heldrec[99]))
		rows = 0;
	put16(rec + 98, (unsigned)(rows > 0xffff ? 0xffff : rows));
	put16(rec + 100, 0);
	put16(rec + 102, 0);
	rec[COUNTAT] = (unsigned char)k->heldlines;
	rec[105] = (unsigned char)((character ? k->heldrec[105] & 0x1e : 0) |
	    !!ice);
	if (!character)
		memset(rec + 106, 0, SAUCELEN - 106);
	putbyte(k, 26);
	if (k->heldlines > 0) {
		putblock(k, comntid, COMNTIDLEN);
		putblock(k, k->heldcomnt, (size_t)k->heldlines * COMNTLINE);
	}
	putblock(k, rec, SAUCELEN);
}

/* Whether the 128 bytes at rec are a record. */
int issauce(const unsigned char *rec)
{
	return memcmp(rec, sauceid, IDLEN) == 0;
}

/*
 * Keep the fields of the record at rec.  For character art (data type 1)
 * TInfo1 is the width, and bit 0 of the flags asks for iCE colours, which
 * -g may have asked for already.
 */
void saucerecord(kromat *k, const unsigned char *rec)
{
	field(k->saucetitle, rec + 7, 35);
	field(k->sauceauthor, rec + 42, 20);
	field(k->saucegroup, rec + 62, 20);
	int character = rec[94] == 1;
	k->saucewidth = character ? rec[96] | rec[97] << 8 : 0;
	if (character && (rec[105] & 1))
		seticemode(k, 1);
}
