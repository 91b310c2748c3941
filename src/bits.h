/*
 * bits.h: eight bytes at a time.  The hot loops load eight cells or input
 * bytes as one 64-bit word and find the bytes of interest with a few
 * arithmetic steps instead of a branch per byte.  Each identity they use is
 * stated here once.
 *
 * Byte k of a word is always the byte at p + k, in the low bits first,
 * whatever the processor's byte order: word() assembles it so (compilers
 * make that one load on a little-endian processor), and everything below
 * counts on it.
 */
#ifndef KROMAT_BITS_H
#define KROMAT_BITS_H

#define ONES 0x0101010101010101ULL  /* one in every byte: c * ONES is c x 8 */
#define HIGHS (0x80 * ONES)         /* the top bit of every byte */

static inline unsigned long long word(const unsigned char *p)
{
	return (unsigned long long)p[0] | (unsigned long long)p[1] << 8 |
	    (unsigned long long)p[2] << 16 | (unsigned long long)p[3] << 24 |
	    (unsigned long long)p[4] << 32 | (unsigned long long)p[5] << 40 |
	    (unsigned long long)p[6] << 48 | (unsigned long long)p[7] << 56;
}

/* The eight bytes of w stored at p, byte k at p + k. */
static inline void putword(unsigned char *p, unsigned long long w)
{
	p[0] = (unsigned char)w;
	p[1] = (unsigned char)(w >> 8);
	p[2] = (unsigned char)(w >> 16);
	p[3] = (unsigned char)(w >> 24);
	p[4] = (unsigned char)(w >> 32);
	p[5] = (unsigned char)(w >> 40);
	p[6] = (unsigned char)(w >> 48);
	p[7] = (unsigned char)(w >> 56);
}

/* The index of the first (lowest) byte of x that is not 0; x is not 0. */
static inline int firstset(unsigned long long x)
{
	return __builtin_ctzll(x) >> 3;
}

/* The index of the last (highest) byte of x that is not 0; x is not 0. */
static inline int lastset(unsigned long long x)
{
	return (63 - __builtin_clzll(x)) >> 3;
}

/*
 * The top bit of each byte of x that is 0, nothing elsewhere; exact for
 * every byte.  Adding 0x7f to the low seven bits of a byte carries into
 * its top bit unless they are all 0, and the carry stays inside the byte
 * (0x7f + 0x7f < 0x100); OR-ing x itself adds the byte's own top bit.
 */
static inline unsigned long long zerobytes(unsigned long long x)
{
	unsigned long long y = (x & 0x7f * ONES) + 0x7f * ONES;

	return ~(y | x | 0x7f * ONES);
}

/*
 * The top bit of each byte of x that is below n (n at most 0x80), the
 * cheap way: (x - n * ONES) & ~x.  The lowest byte flagged is exact, but
 * a byte below n borrows from the byte above it, which may then be flagged
 * too although it is not below n: use it only to find the first such byte.
 */
static inline unsigned long long firstbelow(unsigned long long x, int n)
{
	return (x - (unsigned long long)n * ONES) & ~x & HIGHS;
}

/*
 * Where t has its lowest top bit set (in byte k), a mask of the bytes
 * before byte k: t & -t keeps that bit alone, >> 7 moves it to the bottom
 * of byte k, and - 1 sets every bit below.  All ones when t is 0.
 */
static inline unsigned long long before(unsigned long long t)
{
	return ((t & -t) >> 7) - 1;
}

/*
 * Where t has its lowest top bit set (in byte k), a mask of bytes 0 to k:
 * t ^ (t - 1) sets every bit up to t's lowest set bit and clears the rest.
 * All ones when t is 0.
 */
static inline unsigned long long through(unsigned long long t)
{
	return t ^ (t - 1);
}

/*
 * Multiplicative (Fibonacci) hashing: the top bits of x times 2^64 / phi
 * (2^32 / phi for 32 bits), odd and with no pattern in its bits, so every
 * bit of x stirs the top bits and keys that differ a little, as codes and
 * sequences do, spread over the whole table.
 */
static inline unsigned long long hash64(unsigned long long x, int bits)
{
	return (x * 0x9e3779b97f4a7c15ULL) >> (64 - bits);
}

static inline unsigned hash32(unsigned x, int bits)
{
	return (x * 0x9e3779b1u) >> (32 - bits);
}

/*
 * The top bit of each byte of x, gathered into one byte, byte k's bit as
 * bit k.  After >> 7 and the mask, byte k holds 1 at bit 8k; the constant
 * has 1 << (7 - j) in its byte j, at bit 8j + 7 - j.  Their product puts
 * byte k's 1 at bit 56 + k through the term j = 7 - k; every term (k, j)
 * lands on a bit of its own, so nothing carries into the top byte.
 */
static inline unsigned gather(unsigned long long x)
{
	return (unsigned)((((x >> 7) & ONES) * 0x0102040810204080ULL) >> 56);
}

/*
 * The lowest member of the set of up to 128 cells in m0 and m1, taken out
 * of it, or none when it is empty.  The row writers keep a row's set in
 * two words of their own, never in memory a written byte could alias, so
 * that it stays in registers.
 */
static inline int nextmark(unsigned long long &m0, unsigned long long &m1,
    int none)
{
	int i;

	if (m0) {
		i = __builtin_ctzll(m0);
		m0 &= m0 - 1;
	} else if (m1) {
		i = 64 + __builtin_ctzll(m1);
		m1 &= m1 - 1;
	} else
		i = none;
	return i;
}

/*
 * A wide row's marks go through the same two words, as a window on the
 * row's set (marks, in words) of 128 cells, from cell base on, which
 * moves on through the set once it is spent: nextmark with the window,
 * -1 when the row of len cells has no more.
 */
static inline int nextwide(unsigned long long &m0, unsigned long long &m1,
    int &base, const unsigned long long *marks, int len)
{
	for (;;) {
		int i = nextmark(m0, m1, -1);
		if (i >= 0)
			return base + i;
		if (base + 128 >= len)
			return -1;
		base += 128;
		m0 = marks[base >> 6];
		m1 = marks[(base >> 6) + 1];
	}
}

/* The eight bytes at p where m has the byte 0xff replaced by those of w. */
static inline void blend(unsigned char *p, unsigned long long w,
    unsigned long long m)
{
	putword(p, (word(p) & ~m) | (w & m));
}

#endif
