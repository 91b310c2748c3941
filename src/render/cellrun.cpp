/*
 * cellrun.cpp: the cells of one trimmed row, with blank runs written as
 * cursor moves, tabs or repeat codes and equal cells as AVATAR repeats.
 */
#include <string.h>
#include "../kromat_internal.h"
#include "scans.h"
#ifdef KROMAT_SSE2
#include <emmintrin.h>
#endif

#define MINREPEAT 4  /* an AVATAR repeat (3 bytes) pays from 4 cells on */
#define MAXREPEAT 255  /* its count is one byte */

/*
 * The scans that find a row's marks are compiled into the row writer,
 * where the bits they gather stay in registers; as calls they went through
 * memory, and ANSI output took 1% longer.  Each is built as a function
 * of its own too, under its name in scans.h, for the tests.
 */
#define SCANBODY static inline __attribute__((always_inline))

/*
 * A cell the AVATAR reader would act on, written as its byte: ^V and ^Y,
 * which start its commands, and BS, TAB, LF, FF, CR, ^Z and ESC, which
 * act in every input.  As the character of a repeat it is placed as a
 * character.  The row scans mark every cell below 32 for a look.
 */
#define AVATARACTS (1u << 8 | 1u << 9 | 1u << 10 | 1u << 12 | 1u << 13 | \
	1u << 22 | 1u << 25 | 1u << 26 | 1u << 27)

static inline int avatarcommand(int c)
{
	return c < 32 && (AVATARACTS >> c & 1);
}

/*
 * Gap codes are written straight into the output block: the row writers,
 * the only callers of setpos, have made room for the whole row.
 */
static void blanks(kromat *k, int n)
{
	memset(k->outpos, ' ', (size_t)n);
	k->outpos += n;
}

/*
 * A gap within a row of 80 columns has one or two digits; a wider row's
 * may have up to four.
 */
static void cursorforward(kromat *k, int n)
{
	unsigned char *p = k->outpos;

	p[0] = 033;
	p[1] = '[';
	if (n >= 100) {
		int d = n >= 1000 ? 1000 : 100, i = 2;
		for (; d > 0; d /= 10)
			p[i++] = (unsigned char)('0' + n / d % 10);
		p[i] = 'C';
		k->outpos = p + i + 1;
	} else if (n >= 10) {
		p[2] = (unsigned char)('0' + n / 10);
		p[3] = (unsigned char)('0' + n % 10);
		p[4] = 'C';
		k->outpos = p + 5;
	} else {
		p[2] = (unsigned char)('0' + n);
		p[3] = 'C';
		k->outpos = p + 4;
	}
}

/*
 * n blanks as AVATAR repeats, n above 3, in the stream's attribute; a
 * repeat counts at most 255, so a wider row's gap may take more than one.
 */
static inline void blankrepeat(kromat *k, int n)
{
	for (; __builtin_expect(n > MAXREPEAT, 0); n -= MAXREPEAT) {
		putbyte(k, 0x19);
		putbyte(k, ' ');
		putbyte(k, MAXREPEAT);
	}
	if (n > 3) {
		putbyte(k, 0x19);
		putbyte(k, ' ');
		putbyte(k, n);
	} else
		blanks(k, n);
}

/*
 * Write what stands for the gap from column from up to column to, within
 * a row whose room the caller has made.
 */
void setpos(kromat *k, int to, int from, int fill, int next, int lineattr)
{
	const int m = k->bgmask;
	int n = to - from;

	if (k->ansi) {
		int move;
		if (!((k->outattrib ^ lineattr) & m)) {
			move = n > 3;
		} else if (!((fill ^ next) & m) && n <= 3) {
			printattrib(k, next, 'X');
			move = 0;
		} else
			move = !((lineattr ^ fill) & m);
		if (move)
			cursorforward(k, n);
		else
			blanks(k, n);
	} else if (k->avatar) {
		if (!((fill ^ k->outattrib) & m)) {
			if (n > 3)
				blankrepeat(k, n);
			else
				blanks(k, n);
		} else if (n > 4) {
			/* in iCE mode the blanks show the blink bit too */
			k->outattrib = fill & (m | 0x0f);
			putbyte(k, 0x16);
			putbyte(k, 0x01);
			putbyte(k, k->outattrib & 0x7f);
			if (k->outattrib & 0x80) {
				putbyte(k, 0x16);
				putbyte(k, 0x02);
			}
			blankrepeat(k, n);
			printattrib(k, next, 'x');
		} else {
			while (n-- > 0) {
				putbyte(k, 0x16);
				putbyte(k, 0x06);
			}
		}
	} else if (n == 1) {
		putbyte(k, ' ');
	} else {
		while (from / 8 < to / 8) {
			putbyte(k, '\t');
			from = (from / 8 + 1) * 8;
		}
		blanks(k, to - from);
	}
}

/*
 * n cells copied to o, sixteen at a time: a row's buffers and the output
 * block have room for the bytes past the end.
 */
static unsigned char *copycells(unsigned char *o, const unsigned char *s,
    int n)
{
	memcpy(o, s, 16);
	for (int k = 16; k < n; k += 16)
		memcpy(o + k, s + k, 16);
	return o + n;
}

/*
 * The same in UTF-8: each cell's glyph, four bytes copied and the pointer
 * moved by its length, so that no branch depends on the characters.
 */
static unsigned char *copyglyphs(unsigned char *o, const unsigned char *s,
    int n, const glyphtable *g)
{
	for (int k = 0; k < n; k++)
		o = putglyph(o, s[k], g);
	return o;
}

/*
 * The row writers below are each compiled twice from one body, for cells
 * written as bytes and as UTF-8 glyphs (u8), so that the choice costs the
 * byte road nothing.
 */
#define ROWBODY static inline __attribute__((always_inline))

static inline unsigned char *putcells(unsigned char *o, const unsigned char *s,
    int n, const glyphtable *g, int u8)
{
	return u8 ? copyglyphs(o, s, n, g) : copycells(o, s, n);
}

static inline unsigned char *putcell(unsigned char *o, int c,
    const glyphtable *g, int u8)
{
	if (u8)
		return putglyph(o, c, g);
	*o = (unsigned char)c;
	return o + 1;
}

/* The glyphs of a row's first len cells, for plain text output. */
void writeglyphs(kromat *k, const unsigned char *chars, int len)
{
	if (k->outend - k->outpos < k->rowroom)
		flushout(k);
	k->outpos = copyglyphs(k->outpos, chars, len, k->u8glyph);
}

/*
 * The board dialects write every cell, blanks too, so only an attribute
 * change needs more than the cell's byte.  Art changes colour every two or
 * three cells, so a cell at a time, with the output block's pointer in
 * hand, is the short road; room for the longest row is made first.
 */
ROWBODY void boardrow(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int len, int u8)
{
	if (k->outend - k->outpos < k->rowroom)
		flushout(k);
	unsigned char *o = k->outpos;
	int oa = k->outattrib;
	const int m = k->bgmask, lead = k->boardlead;
	const glyphtable *gt = k->u8glyph;
	/*
	 * Up to the first lead byte of the dialect's codes no text looks like
	 * one, and most rows hold none.
	 */
	const void *at = lead < 0 ? nullptr : memchr(chars, lead, (size_t)len);
	int i = at ? (int)((const unsigned char *)at - chars) : len;
	for (int j = 0; j < i; j++) {
		int c = chars[j], a = attrs[j];

		if (showsbg(c, a, oa, m)) {
			o = boardcode(k, o, a, oa);
			oa = a;
		}
		o = putcell(o, c, gt, u8);
	}
	for (int broken = 0; i < len; i++) {
		int c = chars[i], a = attrs[i];

		if (showsbg(c, a, oa, m)) {
			o = boardcode(k, o, a, oa);
			oa = a;
		} else if (broken)
			o = breakcode(k, o, oa);
		o = putcell(o, c, gt, u8);
		/* text its reader would take for a code: see lookalike.cpp */
		broken = c == lead && lookalike(k, chars, attrs, i, len, oa, u8);
		if (broken && i + 1 == len)
			o = breakcode(k, o, oa);
	}
	k->outattrib = oa;
	k->outpos = o;
}

static void boardcells(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int len)
{
	boardrow(k, chars, attrs, len, 0);
}

static void boardglyphs(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int len)
{
	boardrow(k, chars, attrs, len, 1);
}

/*
 * From cell i on, the first of two blanks in a row that are both before
 * cell last; last if there are none.
 */
int nextpair(const unsigned char *chars, int i, int last)
{
	/*
	 * Words overlap by a byte, so a pair across two words is seen; the
	 * shift leaves the last byte of each without a partner.
	 */
	for (; i + 8 <= last; i += 7) {
		unsigned long long b = zerobytes(word(chars + i) ^ (' ' * ONES));
		unsigned long long t = b & (b >> 8);
		if (t)
			return i + firstset(t);
	}
	for (; i + 1 < last; i++)
		if (chars[i] == ' ' && chars[i + 1] == ' ')
			return i;
	return last;
}

/*
 * Rows without attribute codes whose gaps of one blank are written as a
 * blank: plain text with tabs, and ANSI positioning with the stream in
 * the line's background.  Only runs of two blanks or more need setpos;
 * the cells between are copied into the output block, where room for the
 * longest row is made first.
 */
ROWBODY void monorow(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int lineattr, int len, int u8)
{
	if (k->outend - k->outpos < k->rowroom)
		flushout(k);
	unsigned char *o = k->outpos;
	const glyphtable *gt = k->u8glyph;
	int i = 0;
	while (i < len) {
		int j = nextpair(chars, i, len - 1);
		o = putcells(o, chars + i, j - i, gt, u8);
		if (j >= len - 1) {
			if (j < len)
				o = putcell(o, chars[j], gt, u8);
			break;
		}
		int past = j + 2;
		while (past < len - 1 && chars[past] == ' ')
			past++;
		k->outpos = o;
		setpos(k, past, j, attrs[past - 1], attrs[past], lineattr);
		o = k->outpos;
		i = past;
	}
	k->outpos = o;
}

static void monocells(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int lineattr, int len)
{
	monorow(k, chars, attrs, lineattr, len, 0);
}

static void monoglyphs(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int lineattr, int len)
{
	monorow(k, chars, attrs, lineattr, len, 1);
}

/*
 * From cell j on, the first that is no blank to leave out, the last cell
 * (always written) at the latest: a blank in the line background, or any
 * blank with skipmono.  Eight cells at a time.
 */
int gapendword(const unsigned char *chars, const unsigned char *attrs,
    int j, int len, int skipmono, int linebg, int m)
{
	for (; j + 8 <= len - 1; j += 8) {
		unsigned long long s = zerobytes(word(chars + j) ^ (' ' * ONES));
		if (!skipmono)
			s &= zerobytes((word(attrs + j) & (m * ONES)) ^
			    (linebg * ONES));
		unsigned long long t = ~s & HIGHS;
		if (t)
			return j + firstset(t);
	}
	while (j < len - 1 && chars[j] == ' ' &&
	    (skipmono || (attrs[j] & m) == linebg))
		j++;
	return j;
}

/*
 * Per cell of a row, as bits: attribute differs from the cell before (cell
 * 0 always) or, with repeats, a control byte (below 32), which AVATAR may
 * write as a repeat;
 * blank that could be left out (any blank with everygap); and, with
 * repeats, equal to the cell after: the same character in the same
 * attribute, or for a blank, which shows nothing but its background, in
 * the same background.  Eight cells at a time; bits past the row's end may
 * be set.
 */
void cellbitsword(const unsigned char *chars, const unsigned char *attrs,
    int len, int linebg, int m, int everygap, int repeats,
    unsigned long long *diff, unsigned long long *gaps, unsigned long long *eq)
{
	const unsigned long long bgm = everygap ? 0 : m * ONES;
	const unsigned long long lbg = everygap ? 0 : linebg * ONES;

	for (int i = 0; i < len; i += 8) {
		unsigned long long a = word(attrs + i), c = word(chars + i);
		unsigned long long ap;  /* the attributes one cell before */
		if (i == 0)  /* marks cell 0 */
			ap = a << 8 | (unsigned char)(attrs[0] ^ 1);
		else
			ap = word(attrs + i - 1);
		unsigned long long d = zerobytes(a ^ ap) ^ HIGHS;
		unsigned long long g = zerobytes(c ^ (' ' * ONES)) &
		    zerobytes((a & bgm) ^ lbg);
		diff[i >> 6] |= (unsigned long long)gather(d) << (i & 63);
		gaps[i >> 6] |= (unsigned long long)gather(g) << (i & 63);
		if (repeats) {
			/* equal to the cell after; past the row is harmless */
			unsigned long long a1 = word(attrs + i + 1);
			unsigned long long e = zerobytes(c ^ word(chars + i + 1)) &
			    (zerobytes(a ^ a1) | (zerobytes(c ^ (' ' * ONES)) &
			    zerobytes((a ^ a1) & (m * ONES))));
			unsigned long long k = zerobytes(c & (0xe0 * ONES));
			eq[i >> 6] |= (unsigned long long)gather(e) << (i & 63);
			diff[i >> 6] |= (unsigned long long)gather(k) << (i & 63);
		}
	}
}

#ifdef KROMAT_SSE2
/* gapendword sixteen cells at a time, past the last cell if need be. */
int gapendvec(const unsigned char *chars, const unsigned char *attrs,
    int j, int len, int skipmono, int linebg, int m)
{
	const __m128i bgm = _mm_set1_epi8((char)(skipmono ? 0 : m));
	const __m128i lbg = _mm_set1_epi8((char)(skipmono ? 0 : linebg));

	for (;;) {
		__m128i c = _mm_loadu_si128((const __m128i *)(chars + j));
		__m128i a = _mm_loadu_si128((const __m128i *)(attrs + j));
		unsigned m = (unsigned)_mm_movemask_epi8(_mm_and_si128(
		    _mm_cmpeq_epi8(c, _mm_set1_epi8(' ')),
		    _mm_cmpeq_epi8(_mm_and_si128(a, bgm), lbg)));
		if (m != 0xffff) {
			j += __builtin_ctz(~m);
			break;
		}
		j += 16;
		if (j >= len - 1)
			break;
	}
	return j < len - 1 ? j : len - 1;
}

/* cellbitsword sixteen cells at a time, the bits straight from compares. */
SCANBODY void cellbitsvecin(const unsigned char *chars,
    const unsigned char *attrs, int len, int linebg, int m, int everygap,
    int repeats,
    unsigned long long *diff, unsigned long long *gaps, unsigned long long *eq)
{
	const __m128i bgm = _mm_set1_epi8((char)(everygap ? 0 : m));
	const __m128i lbg = _mm_set1_epi8((char)(everygap ? 0 : linebg));
	const __m128i blank = _mm_set1_epi8(' ');

	for (int i = 0; i < len; i += 16) {
		__m128i a = _mm_loadu_si128((const __m128i *)(attrs + i));
		__m128i c = _mm_loadu_si128((const __m128i *)(chars + i));
		__m128i ap;  /* the attributes one cell before */
		if (i == 0)  /* cell 0 is marked */
			ap = _mm_or_si128(_mm_slli_si128(a, 1),
			    _mm_cvtsi32_si128((attrs[0] ^ 1) & 0xff));
		else
			ap = _mm_loadu_si128((const __m128i *)(attrs + i - 1));
		unsigned long long d =
		    ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(a, ap)) & 0xffff;
		unsigned long long g = (unsigned)_mm_movemask_epi8(_mm_and_si128(
		    _mm_cmpeq_epi8(c, blank),
		    _mm_cmpeq_epi8(_mm_and_si128(a, bgm), lbg)));
		diff[i >> 6] |= d << (i & 63);
		gaps[i >> 6] |= g << (i & 63);
		if (repeats) {
			__m128i c1 = _mm_loadu_si128((const __m128i *)(chars + i + 1));
			__m128i a1 = _mm_loadu_si128((const __m128i *)(attrs + i + 1));
			__m128i bgeq = _mm_and_si128(_mm_cmpeq_epi8(c, blank),
			    _mm_cmpeq_epi8(_mm_and_si128(_mm_xor_si128(a, a1),
			    _mm_set1_epi8((char)m)), _mm_setzero_si128()));
			unsigned long long e = (unsigned)_mm_movemask_epi8(
			    _mm_and_si128(_mm_cmpeq_epi8(c, c1),
			    _mm_or_si128(_mm_cmpeq_epi8(a, a1), bgeq)));
			unsigned long long k = (unsigned)_mm_movemask_epi8(
			    _mm_cmpeq_epi8(_mm_and_si128(c,
			    _mm_set1_epi8((char)0xe0)), _mm_setzero_si128()));
			eq[i >> 6] |= e << (i & 63);
			diff[i >> 6] |= k << (i & 63);
		}
	}
}

void cellbitsvec(const unsigned char *chars, const unsigned char *attrs,
    int len, int linebg, int m, int everygap, int repeats,
    unsigned long long *diff, unsigned long long *gaps, unsigned long long *eq)
{
	cellbitsvecin(chars, attrs, len, linebg, m, everygap, repeats, diff, gaps,
	    eq);
}
#define gapend gapendvec
#define cellbits cellbitsvecin
#else
#define gapend gapendword
#define cellbits cellbitsword
#endif

/*
 * The cells of a row that may need more than their byte, as bits (marks):
 * the first, one whose attribute differs from the cell before, and the
 * start of four blanks or more that could be left out; every such blank
 * with everygap, and with repeats the start of four equal cells and every
 * control byte.  Any other cell is in the stream's attribute, the cell before
 * it having been no blank: so are up to three blanks in the line
 * background with the stream in it, which is what their gap would have
 * written.  A mark past the row's end is never set.
 */
SCANBODY void marksof(const unsigned char *chars, const unsigned char *attrs,
    int len, int linebg, int m, int everygap, int repeats,
    unsigned long long *marks)
{
	unsigned long long gaps[2] = {0, 0}, eq[2] = {0, 0};

	marks[0] = marks[1] = 0;
	cellbits(chars, attrs, len, linebg, m, everygap, repeats, marks, gaps, eq);
	if (everygap) {
		marks[0] |= gaps[0];
		marks[1] |= gaps[1];
	} else {
		marks[0] |= gaps[0] & (gaps[0] >> 1 | gaps[1] << 63) &
		    (gaps[0] >> 2 | gaps[1] << 62) & (gaps[0] >> 3 | gaps[1] << 61);
		marks[1] |= gaps[1] & gaps[1] >> 1 & gaps[1] >> 2 & gaps[1] >> 3;
	}
	if (repeats) {
		/* i equal to i + 1, i + 2 and i + 3 */
		marks[0] |= eq[0] & (eq[0] >> 1 | eq[1] << 63) &
		    (eq[0] >> 2 | eq[1] << 62);
		marks[1] |= eq[1] & eq[1] >> 1 & eq[1] >> 2;
	}
	if (len < 64) {
		marks[0] &= (1ULL << len) - 1;
		marks[1] = 0;
	} else
		marks[1] &= (1ULL << (len - 64)) - 1;  /* len is below 128 */
}

/*
 * The marks of a row too long for two words (128 cells and more), in
 * MARKWORDS of them: the same, each word taking the runs that go on into
 * the next from it.
 */
SCANBODY void widemarksof(const unsigned char *chars,
    const unsigned char *attrs, int len, int linebg, int m, int everygap,
    int repeats, unsigned long long *marks)
{
	unsigned long long gaps[MARKWORDS] = {}, eq[MARKWORDS] = {};
	const int words = (len + 63) >> 6;

	memset(marks, 0, MARKWORDS * sizeof *marks);
	cellbits(chars, attrs, len, linebg, m, everygap, repeats, marks, gaps, eq);
	for (int w = 0; w < words; w++) {
		unsigned long long g = gaps[w], gn = gaps[w + 1];
		unsigned long long e = eq[w], en = eq[w + 1];
		if (everygap)
			marks[w] |= g;
		else
			marks[w] |= g & (g >> 1 | gn << 63) & (g >> 2 | gn << 62) &
			    (g >> 3 | gn << 61);
		if (repeats)
			marks[w] |= e & (e >> 1 | en << 63) & (e >> 2 | en << 62);
	}
	if (len & 63)
		marks[words - 1] &= (1ULL << (len & 63)) - 1;
	/* the scans set no bit beyond the word of the row's last cell */
}

void findmarks(const unsigned char *chars, const unsigned char *attrs,
    int len, int linebg, int m, int everygap, int repeats,
    unsigned long long *marks)
{
	if (len < 128)
		marksof(chars, attrs, len, linebg, m, everygap, repeats, marks);
	else
		widemarksof(chars, attrs, len, linebg, m, everygap, repeats, marks);
}

/* The marks before cell j are spent; j, inside the row, is marked with m. */
static inline void spend(unsigned long long &m0, unsigned long long &m1,
    int j, int m)
{
	if (j >= 64) {
		m0 = 0;
		m1 &= ~0ULL << (j - 64);
		m1 |= (unsigned long long)m << (j - 64);
	} else {
		m0 &= ~0ULL << j;
		m0 |= (unsigned long long)m << j;
	}
}

/* spend for a wide row's window on its marks (nextwide, bits.h). */
static inline void spendwide(unsigned long long &m0, unsigned long long &m1,
    int &base, const unsigned long long *marks, int j, int m)
{
	if (j >= base + 128) {
		base = j & ~127;
		m0 = marks[base >> 6];
		m1 = marks[(base >> 6) + 1];
	}
	spend(m0, m1, j - base, m);
}

/*
 * The ANSI and AVATAR rows.  Art changes colour every few cells, at
 * random, so a branch per cell on whether it needs a code would be
 * mispredicted at every change: only the marked cells are looked at, the
 * others copied.  Where a cell after a mark is not in the stream's
 * attribute, after a blank that kept the stream in another one or after a
 * gap, it is marked on the way.  In mono nothing follows the attributes,
 * so there every blank that could be left out is marked.  AVATAR writes
 * the run of equal cells from each mark at once, as a repeat or as the
 * cells themselves; repeats, which says it is AVATAR, is a constant where
 * the body is compiled, so the ANSI rows carry nothing of it; so is wide,
 * which says the row is too long for its marks to be two words, and they
 * are a window on them.  The flags are copied, as any byte written may
 * alias them; room for the longest row is made first.
 */
ROWBODY void markedrow(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int lineattr, int len, int u8, int repeats,
    int wide)
{
	const int skipmono = k->mono;
	const int m = k->bgmask, linebg = lineattr & m;
	unsigned long long marks[MARKWORDS];
	int base = 0;  /* a wide row's window */

	if (wide)
		widemarksof(chars, attrs, len, linebg, m, skipmono, repeats, marks);
	else
		marksof(chars, attrs, len, linebg, m, skipmono, repeats, marks);
	unsigned long long m0 = marks[0], m1 = marks[1];
#define NEXTMARK() (wide ? nextwide(m0, m1, base, marks, len) : \
	nextmark(m0, m1, -1))
#define SPEND(j, mark) (wide ? spendwide(m0, m1, base, marks, j, mark) : \
	spend(m0, m1, j, mark))
	if (k->outend - k->outpos < k->rowroom)
		flushout(k);
	unsigned char *o = k->outpos;
	const glyphtable *gt = k->u8glyph;
	int oa = k->outattrib, done = 0;
	for (int i; (i = NEXTMARK()) >= 0;) {
		o = putcells(o, chars + done, i - done, gt, u8);
		int c = chars[i], a = attrs[i];
		if (c == ' ' && i + 1 < len && (skipmono || (a & m) == linebg)) {
			int j = gapend(chars, attrs, i + 1, len, skipmono, linebg, m);
			k->outattrib = oa;
			k->outpos = o;
			setpos(k, j, i, attrs[j - 1], attrs[j], lineattr);
			o = k->outpos;
			oa = k->outattrib;
			done = j;
			SPEND(j, 1);
			continue;
		}
		int need = !skipmono && showsbg(c, a, oa, m);
		if (repeats) {
			if (need) {
				o = avatarcode(k, o, a);
				oa = a;
			}
			/*
			 * The equal cells that follow need no code and are no
			 * gap (a blank that could be one ends the row), so the
			 * run is measured eight cells at a time and written at
			 * once: as a repeat, or as the cells themselves, four
			 * stored whatever the run's length.  Blanks are equal
			 * in one background, whatever their foregrounds, as
			 * their reader shows them: read back, they are one run.
			 * Near the row's end the word reads on into the next
			 * row, or the 16 bytes after the grid: what it counts
			 * there is cut to the row.
			 */
			const int am = c == ' ' ? m : 0xff;
			unsigned long long x =
			    (word(chars + i) ^ (c * ONES)) |
			    ((word(attrs + i) ^ (a * ONES)) & (am * ONES));
			int n = x ? firstset(x) : 8;
			if (n == 8)
				while (i + n < len && chars[i + n] == c &&
				    !((attrs[i + n] ^ a) & am))
					n++;
			if (n > len - i)
				n = len - i;
			/*
			 * A repeat counts at most 255: a longer run (only a
			 * wide row has one) goes on from a mark of its own.
			 */
			int cut = wide && n > MAXREPEAT;
			if (cut)
				n = MAXREPEAT;
			if ((n >= MINREPEAT || avatarcommand(c)) &&
			    (!u8 || gt->g[c][3] == 1)) {
				o[0] = 0x19;
				o[1] = (unsigned char)c;
				o[2] = (unsigned char)n;
				o += 3;
			} else if (u8) {
				/* the repeat carries one byte: a longer glyph is written out */
				for (int t = 0; t < n; t++)
					o = putglyph(o, c, gt);
			} else {
				unsigned four = (unsigned)c * 0x01010101u;
				memcpy(o, &four, 4);  /* the block has room */
				o += n;
			}
			/*
			 * After a blank that kept the stream off its attribute
			 * (the run's last cell, for blanks, may be in another
			 * foreground than its first).
			 */
			done = i + n;
			if (done < len)
				SPEND(done, cut || attrs[done - 1] != oa);
			else {
				m0 = m1 = 0;
				base = len;  /* and no window after this one */
			}
			continue;
		}
		if (need) {
			int slot = codeslot(oa, a);
			if (k->codepair[slot] == codekey(oa, a)) {
				memcpy(o, k->codes[slot], 16);  /* o has room */
				o += k->codes[slot][15];
			} else {
				k->outattrib = oa;
				o = attribcode(k, o, a);
			}
			oa = a;
		} else if (a != oa && i + 1 < len)
			SPEND(i + 1, 1);  /* the blank kept the stream */
		o = putcell(o, c, gt, u8);
		done = i + 1;
	}
#undef NEXTMARK
#undef SPEND
	o = putcells(o, chars + done, len - done, gt, u8);
	k->outattrib = oa;
	k->outpos = o;
}

/*
 * The AVATAR rows, apart: the ANSI rows, the commonest, are compiled into
 * writecells, and each kind keeps its registers to itself.
 */
static __attribute__((noinline)) void avatarcells(kromat *k,
    const unsigned char *chars, const unsigned char *attrs, int lineattr,
    int len, int u8)
{
	if (u8)
		markedrow(k, chars, attrs, lineattr, len, 1, 1, 0);
	else
		markedrow(k, chars, attrs, lineattr, len, 0, 1, 0);
}

static inline __attribute__((always_inline)) void markedcells(kromat *k,
    const unsigned char *chars, const unsigned char *attrs, int lineattr,
    int len)
{
	if (k->avatar)
		avatarcells(k, chars, attrs, lineattr, len, 0);
	else
		markedrow(k, chars, attrs, lineattr, len, 0, 0, 0);
}

static inline __attribute__((always_inline)) void markedglyphs(kromat *k,
    const unsigned char *chars, const unsigned char *attrs, int lineattr,
    int len)
{
	if (k->avatar)
		avatarcells(k, chars, attrs, lineattr, len, 1);
	else
		markedrow(k, chars, attrs, lineattr, len, 1, 0, 0);
}

/*
 * The rows of 128 cells and more, rarer, in a copy of their own, so that
 * the rows that fit two words take exactly the road they always did.
 */
static __attribute__((noinline)) void widecells(kromat *k,
    const unsigned char *chars, const unsigned char *attrs, int lineattr,
    int len)
{
	if (k->avatar)
		markedrow(k, chars, attrs, lineattr, len, 0, 1, 1);
	else
		markedrow(k, chars, attrs, lineattr, len, 0, 0, 1);
}

static __attribute__((noinline)) void wideglyphs(kromat *k,
    const unsigned char *chars, const unsigned char *attrs, int lineattr,
    int len)
{
	if (k->avatar)
		markedrow(k, chars, attrs, lineattr, len, 1, 1, 1);
	else
		markedrow(k, chars, attrs, lineattr, len, 1, 0, 1);
}

#ifdef KROMAT_NO_QUICK
/*
 * The cell loop a cell at a time, with nothing found ahead: what the row
 * writers above do, the slow and obvious way, so that a build with it can
 * check theirs byte for byte.
 */
static void plaincells(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int lineattr, int len)
{
	const int m = k->bgmask;
	int gap = -1, fill = 0, broken = 0;

	for (int i = 0; i < len; i++) {
		int c = chars[i], a = attrs[i];
		if (c == ' ' && i + 1 < len && !k->bbsout &&
		    (k->mono || !((a ^ lineattr) & m))) {
			if (gap < 0)
				gap = i;
			fill = a;
			continue;
		}
		if (gap >= 0) {
			if (k->outend - k->outpos < k->rowroom)
				flushout(k);
			setpos(k, i, gap, fill, a, lineattr);
			gap = -1;
		}
		if (k->outend - k->outpos < k->rowroom)
			flushout(k);
		if (broken && !shows(k, c, a, k->outattrib))
			k->outpos = breakcode(k, k->outpos, k->outattrib);
		printattrib(k, a, c);
		broken = k->bbsout && c == k->boardlead &&
		    lookalike(k, chars, attrs, i, len, k->outattrib, k->utf8out);
		if (k->avatar && (!k->utf8out || k->u8glyph->g[c][3] == 1)) {
			const int am = c == ' ' ? m : 0xff;
			int n = 1;
			while (i + n < len && n < MAXREPEAT && chars[i + n] == c &&
			    !((attrs[i + n] ^ a) & am))
				n++;
			if (n >= MINREPEAT || avatarcommand(c)) {
				putbyte(k, 0x19);
				putbyte(k, c);
				putbyte(k, n);
				i += n - 1;
				continue;
			}
		}
		if (k->utf8out) {
			if (k->outend - k->outpos < 4)
				flushout(k);
			k->outpos = putglyph(k->outpos, c, k->u8glyph);
		} else
			putbyte(k, c);
	}
	if (broken)
		k->outpos = breakcode(k, k->outpos, k->outattrib);
}
#endif

/*
 * Only blanks in the line background are left out: a blank in any other
 * background shows a colour and is written as a character.
 */
void writecells(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int lineattr, int len)
{
#ifdef KROMAT_NO_QUICK
	plaincells(k, chars, attrs, lineattr, len);
	return;
#endif
	if (k->utf8out) {
		if (k->bbsout)
			boardglyphs(k, chars, attrs, len);
		else if (k->mono &&
		    (!k->ansi || !((k->outattrib ^ lineattr) & k->bgmask)))
			monoglyphs(k, chars, attrs, lineattr, len);
		else if (len < 128)
			markedglyphs(k, chars, attrs, lineattr, len);
		else
			wideglyphs(k, chars, attrs, lineattr, len);
	} else if (k->bbsout)
		boardcells(k, chars, attrs, len);
	else if (k->mono &&
	    (!k->ansi || !((k->outattrib ^ lineattr) & k->bgmask)))
		monocells(k, chars, attrs, lineattr, len);
	else if (len < 128)
		markedcells(k, chars, attrs, lineattr, len);
	else
		widecells(k, chars, attrs, lineattr, len);
}
