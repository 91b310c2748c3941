/*
 * The word-at-a-time identities and the row writers' scans, held against
 * their plain definitions: exhaustively where the domain is a byte or a
 * pair of bytes, on random rows otherwise.  Where the processor has SSE2
 * the sixteen-at-a-time scans are built too, and both must agree.
 */
#include <gtest/gtest.h>

#include <random>

#include "kromat_internal.h"
#include "render/scans.h"

namespace {

std::mt19937_64 rng(20261224);

/* A word whose byte k is b[k]. */
unsigned long long fromBytes(const unsigned char *b)
{
	unsigned long long w = 0;
	for (int k = 7; k >= 0; k--)
		w = w << 8 | b[k];
	return w;
}

TEST(Bits, WordIsMemoryOrder)
{
	unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 0x88}, o[8];
	EXPECT_EQ(word(b), 0x8807060504030201ULL);
	putword(o, word(b));
	EXPECT_EQ(0, memcmp(o, b, 8));
}

/* Every byte value at every position, among random neighbours. */
TEST(Bits, ZeroBytesIsExactForEveryByte)
{
	for (int k = 0; k < 8; k++)
		for (int v = 0; v < 256; v++)
			for (int round = 0; round < 8; round++) {
				unsigned char b[8];
				for (auto &x : b)
					x = (unsigned char)rng();
				b[k] = (unsigned char)v;
				if (round & 1)
					b[(k + 1) & 7] = 0;
				unsigned long long z = zerobytes(fromBytes(b));
				for (int i = 0; i < 8; i++)
					ASSERT_EQ((z >> (8 * i)) & 0xff,
					    b[i] == 0 ? 0x80u : 0u)
					    << "byte " << i << " of " << std::hex
					    << fromBytes(b);
			}
}

/*
 * firstbelow's lowest flag is exact for every pair of neighbouring bytes
 * and every bound: the borrow may flag bytes above it, never below.
 */
TEST(Bits, FirstBelowFindsTheFirstByteBelow)
{
	for (int n : {1, 0x20})
		for (int k = 0; k < 7; k++)
			for (int v = 0; v < 256; v++)
				for (int u = 0; u < 256; u++) {
					unsigned char b[8];
					for (int i = 0; i < 8; i++)
						b[i] = (unsigned char)(n + 1 +
						    rng() % (255 - n));
					b[k] = (unsigned char)v;
					b[k + 1] = (unsigned char)u;
					unsigned long long t =
					    firstbelow(fromBytes(b), n);
					int want = -1;
					for (int i = 0; i < 8 && want < 0; i++)
						if (b[i] < n)
							want = i;
					if (want < 0)
						ASSERT_EQ(t, 0u);
					else
						ASSERT_EQ(firstset(t), want);
					ASSERT_EQ(t & ~HIGHS, 0u);
				}
}

TEST(Bits, MasksBeforeAndThroughTheFirstFlag)
{
	EXPECT_EQ(before(0), ~0ULL);
	EXPECT_EQ(through(0), ~0ULL);
	for (int k = 0; k < 8; k++)
		for (int above = 0; above < 256; above++) {
			/* byte k flagged, any flags above it */
			unsigned long long t = 0x80ULL << 8 * k;
			for (int i = k + 1; i < 8; i++)
				if (above >> i & 1)
					t |= 0x80ULL << 8 * i;
			unsigned long long lo = k ? ~0ULL >> (64 - 8 * k) : 0;
			ASSERT_EQ(before(t), lo);
			ASSERT_EQ(through(t), k == 7 ? ~0ULL : ~0ULL >> (56 - 8 * k));
		}
}

TEST(Bits, GatherFirstsetLastsetForEveryPattern)
{
	for (int p = 0; p < 256; p++) {
		unsigned long long x = rng() & ~HIGHS;
		for (int i = 0; i < 8; i++)
			if (p >> i & 1)
				x |= 0x80ULL << 8 * i;
		ASSERT_EQ(gather(x), (unsigned)p);
		if (p) {
			ASSERT_EQ(firstset(x & HIGHS), __builtin_ctz(p));
			ASSERT_EQ(lastset(x & HIGHS), 31 - __builtin_clz(p));
		}
	}
}

/* --- the row scans ------------------------------------------------------ */

/*
 * The scans compare backgrounds under bgmask: 0x70, or 0xf0 in iCE mode,
 * where blink is part of the background a blank shows.  Each test runs in
 * both modes, the row's background blinking or not.
 */
int bgmask = 0x70;

struct icemodes : testing::TestWithParam<int> {
	void SetUp() override { bgmask = GetParam() ? 0xf0 : 0x70; }
	void TearDown() override { bgmask = 0x70; }
};

int randomlinebg()
{
	return ((int)(rng() % 2) * 0x10 | (int)(rng() % 2) * 0x80) & bgmask;
}

#define ROOM 128  /* a row and the bytes the scans may read past it */

struct row {
	unsigned char chars[ROOM], attrs[ROOM];
};

/*
 * Blanks and equal cells in runs, a few attributes: what art looks like;
 * now and then a control byte: ^V, ^Y or CR, which AVATAR output must
 * write as a repeat, or ^A, which it need not.
 */
row randomrow()
{
	static const unsigned char cs[] = {' ', ' ', ' ', 'a', 'b', 0xdb,
	    ' ', ' ', 'a', 'b', 0xdb, 0x16, 0x19, 0x0d, 0x01};
	static const unsigned char as[] = {0x07, 0x07, 0x17, 0x1f, 0x87, 0x70, 0x97};
	row r;
	unsigned char c = ' ', a = 7;
	for (int i = 0; i < ROOM; i++) {
		if (rng() % 3 == 0)
			c = cs[rng() % sizeof cs];
		if (rng() % 4 == 0)
			a = as[rng() % sizeof as];
		r.chars[i] = c;
		r.attrs[i] = a;
	}
	return r;
}

int gapendplain(const row &r, int j, int len, int skipmono, int linebg)
{
	while (j < len - 1 && r.chars[j] == ' ' &&
	    (skipmono || (r.attrs[j] & bgmask) == linebg))
		j++;
	return j;
}

void cellbitsplain(const row &r, int len, int linebg, int everygap,
    int repeats, unsigned long long *diff, unsigned long long *gaps,
    unsigned long long *eq)
{
	for (int i = 0; i < len; i++) {
		unsigned long long bit = 1ULL << (i & 63);
		if (i == 0 || r.attrs[i] != r.attrs[i - 1] ||
		    (repeats && r.chars[i] < 0x20))
			diff[i >> 6] |= bit;
		if (r.chars[i] == ' ' && (everygap || (r.attrs[i] & bgmask) == linebg))
			gaps[i >> 6] |= bit;
		/* a blank shows its background alone */
		int am = r.chars[i] == ' ' ? bgmask : 0xff;
		if (repeats && r.chars[i] == r.chars[i + 1] &&
		    !((r.attrs[i] ^ r.attrs[i + 1]) & am))
			eq[i >> 6] |= bit;
	}
}

unsigned long long lenmask(int len, int w)
{
	int n = len - 64 * w;
	return n >= 64 ? ~0ULL : n <= 0 ? 0 : (1ULL << n) - 1;
}

TEST_P(icemodes, CellBitsAgreeWithTheirDefinition)
{
	for (int round = 0; round < 4000; round++) {
		row r = randomrow();
		int len = 1 + (int)(rng() % 80);
		int linebg = randomlinebg();
		int everygap = (int)(rng() % 2), repeats = (int)(rng() % 2);
		unsigned long long want[3][2] = {}, got[3][2] = {};
		cellbitsplain(r, len, linebg, everygap, repeats, want[0],
		    want[1], want[2]);
		cellbitsword(r.chars, r.attrs, len, linebg, bgmask, everygap, repeats,
		    got[0], got[1], got[2]);
		for (int k = 0; k < 3; k++)
			for (int w = 0; w < 2; w++)
				ASSERT_EQ(got[k][w] & lenmask(len, w), want[k][w])
				    << "word scan, kind " << k << ", len " << len;
#ifdef KROMAT_SSE2
		unsigned long long vec[3][2] = {};
		cellbitsvec(r.chars, r.attrs, len, linebg, bgmask, everygap, repeats,
		    vec[0], vec[1], vec[2]);
		for (int k = 0; k < 3; k++)
			for (int w = 0; w < 2; w++)
				ASSERT_EQ(vec[k][w] & lenmask(len, w), want[k][w])
				    << "vector scan, kind " << k << ", len " << len;
#endif
	}
}

/* The marks: what the row writers look at, from the bits' meaning. */
TEST_P(icemodes, FindMarksAgreesWithItsDefinition)
{
	for (int round = 0; round < 4000; round++) {
		row r = randomrow();
		int len = 1 + (int)(rng() % 80);
		int linebg = randomlinebg();
		int everygap = (int)(rng() % 2), repeats = (int)(rng() % 2);
		unsigned long long want[2] = {0, 0}, got[2];
		auto gap = [&](int i) {
			return i < len && r.chars[i] == ' ' &&
			    (everygap || (r.attrs[i] & bgmask) == linebg);
		};
		/* the last cell is held against the one past it: harmless,
		 * since the run is measured again within the row */
		auto same = [&](int i) {
			int am = r.chars[i] == ' ' ? bgmask : 0xff;
			return i < len && r.chars[i] == r.chars[i + 1] &&
			    !((r.attrs[i] ^ r.attrs[i + 1]) & am);
		};
		for (int i = 0; i < len; i++) {
			int m = i == 0 || r.attrs[i] != r.attrs[i - 1];
			m |= everygap ? gap(i) :
			    gap(i) && gap(i + 1) && gap(i + 2) && gap(i + 3);
			m |= repeats && same(i) && same(i + 1) && same(i + 2);
			m |= repeats && r.chars[i] < 0x20;
			if (m)
				want[i >> 6] |= 1ULL << (i & 63);
		}
		findmarks(r.chars, r.attrs, len, linebg, bgmask, everygap, repeats,
		    got);
		/*
		 * In the last three cells a run of four is judged with cells
		 * past the row, which may add a mark there: harmless, as the
		 * writers measure runs again within the row.  Nothing may be
		 * missing, and nothing past the row may be marked.
		 */
		for (int i = 0; i < 128; i++) {
			int g = (int)(got[i >> 6] >> (i & 63) & 1);
			int w = (int)(want[i >> 6] >> (i & 63) & 1);
			if (i >= len)
				ASSERT_EQ(g, 0) << "cell " << i << ", len " << len;
			else if (i + 3 < len)
				ASSERT_EQ(g, w) << "cell " << i << ", len " << len;
			else
				ASSERT_GE(g, w) << "cell " << i << ", len " << len;
		}
	}
}

TEST_P(icemodes, GapEndAndNextPairAgreeWithTheirDefinitions)
{
	for (int round = 0; round < 20000; round++) {
		row r = randomrow();
		int len = 2 + (int)(rng() % 79);
		int j = (int)(rng() % (len - 1));
		int linebg = randomlinebg();
		int skipmono = (int)(rng() % 2);
		int want = gapendplain(r, j, len, skipmono, linebg);
		ASSERT_EQ(gapendword(r.chars, r.attrs, j, len, skipmono, linebg, bgmask),
		    want) << "len " << len << " from " << j;
#ifdef KROMAT_SSE2
		ASSERT_EQ(gapendvec(r.chars, r.attrs, j, len, skipmono, linebg, bgmask),
		    want) << "len " << len << " from " << j;
#endif
		int last = len - 1, pair = last;
		for (int i = j; i + 1 < last; i++)
			if (r.chars[i] == ' ' && r.chars[i + 1] == ' ') {
				pair = i;
				break;
			}
		ASSERT_EQ(nextpair(r.chars, j, last), pair)
		    << "len " << len << " from " << j;
	}
}

int nowhere(void *, const void *, size_t)
{
	return 0;
}

TEST_P(icemodes, LineLengthAgreesWithItsDefinition)
{
	struct kromat_options o;
	kromat_defaults(&o);
	kromat *k = kromat_new(&o, nowhere, nullptr, nullptr);
	ASSERT_NE(nullptr, k);
	seticemode(k, GetParam());
	for (int round = 0; round < 20000; round++) {
		row r = randomrow();
		/* rows that end in long blank tails, as most rows do */
		int tail = (int)(rng() % 81);
		for (int i = DOSCOLS - tail; i < DOSCOLS; i++)
			r.chars[i] = ' ';
		int lineattr = (int)(rng() % 2) * 0x10 + (int)(rng() % 2) * 0x80 + 7;
		int want = DOSCOLS;
		while (want > 0 && r.chars[want - 1] == ' ' &&
		    (r.attrs[want - 1] & bgmask) == (lineattr & bgmask))
			want--;
		ASSERT_EQ(linelen(k, r.chars, r.attrs, lineattr), want);
	}
	kromat_free(k);
}

INSTANTIATE_TEST_SUITE_P(Scans, icemodes, testing::Values(0, 1),
    [](const testing::TestParamInfo<int> &i) {
	    return std::string(i.param ? "ice" : "blink");
    });

}  // namespace
