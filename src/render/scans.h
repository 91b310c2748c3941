/*
 * scans.h: the row writers' scans over a row's cells, which find what
 * needs more than a copy.  Each has a portable form a word at a time and,
 * where the processor has SSE2, one sixteen cells at a time; both are
 * built wherever they can be, so that a test can hold them against each
 * other and against the plain definitions.
 */
#ifndef KROMAT_SCANS_H
#define KROMAT_SCANS_H

#if defined(__SSE2__) && !defined(KROMAT_NO_SIMD)
#define KROMAT_SSE2 1
#endif

int nextpair(const unsigned char *chars, int i, int last);
/* m is the background mask, bgmask. */
int gapendword(const unsigned char *chars, const unsigned char *attrs,
    int j, int len, int skipmono, int linebg, int m);
void cellbitsword(const unsigned char *chars, const unsigned char *attrs,
    int len, int linebg, int m, int everygap, int repeats,
    unsigned long long *diff, unsigned long long *gaps, unsigned long long *eq);
void findmarks(const unsigned char *chars, const unsigned char *attrs,
    int len, int linebg, int m, int everygap, int repeats,
    unsigned long long *marks);
#ifdef KROMAT_SSE2
int gapendvec(const unsigned char *chars, const unsigned char *attrs,
    int j, int len, int skipmono, int linebg, int m);
void cellbitsvec(const unsigned char *chars, const unsigned char *attrs,
    int len, int linebg, int m, int everygap, int repeats,
    unsigned long long *diff, unsigned long long *gaps, unsigned long long *eq);
#endif

#endif
