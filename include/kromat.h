/*
 * kromat.h: the conversion state shared by every part of the program, and
 * the operations the parts call on each other.  Sections follow the files
 * that own them; each global is defined once, in its owner.
 */
#ifndef KROMAT_H
#define KROMAT_H

#include <stdio.h>

#define COLS 80        /* the virtual screen is always 80 columns wide */
#define MAXROWS 200    /* largest -l value */
#define STUFFLEN 10    /* pushback storage: at most STUFFLEN - 1 pending */
#define TEXTLEN 128    /* one overlay line, terminating zero included */

#define BG(a) ((a) & 0x70)   /* background bits; blink is not part of it */

/*
 * Eight cells at a time: the hot loops load a row's bytes as a word and
 * find the first or last byte of interest in it.
 */
#define ONES 0x0101010101010101ULL  /* one in every byte of a word */

static inline unsigned long long word(const unsigned char *p)
{
	unsigned long long w;

	__builtin_memcpy(&w, p, 8);
	return w;
}

/* The index, in memory order, of the first byte of x that is not 0. */
static inline int firstset(unsigned long long x)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	return __builtin_ctzll(x) >> 3;
#else
	return __builtin_clzll(x) >> 3;
#endif
}

/* The index, in memory order, of the last byte of x that is not 0. */
static inline int lastset(unsigned long long x)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	return (63 - __builtin_clzll(x)) >> 3;
#else
	return 7 - (__builtin_ctzll(x) >> 3);
#endif
}

/* src/driver/startup.cpp */
extern const char *progname;  /* invocation name, first in every message */
extern const char versionline[]; /* the banner's first line, for --version */
extern int bbsout;            /* any board output dialect is on */
extern void (*onquit)(int status); /* lets a harness run many conversions */
int kromatmain(int argc, char **argv);
void startup(int argc, char **argv);
void resetstate(void);
[[noreturn]] void quit(int status);
[[noreturn]] void fail(const char *fmt, ...);

/* src/driver/options.cpp */
extern int MAXLINE;     /* rows of the virtual screen, 1-200 */
extern int pflag;       /* printer overstrike */
extern int wflag;       /* auto-wrap at the right edge */
extern int tabs;        /* blank runs as tabs in plain output */
extern int woflag;      /* an 80-column row ends without a line break */
extern int notran;      /* store characters untranslated (off: -x) */
extern int ffeed;       /* form feed on a clear in plain output */
extern int avatarin, racodein, renegadein, wcatin, pcbin;   /* input codes */
extern int ansi, avatar, racode, rencode, wcatcode, pcbcode; /* dialects */
extern int mono;        /* no attribute codes in the output */
extern FILE *textf;     /* overlay text, or null */
void options(int argc, char **argv);
[[noreturn]] void usage(const char *name);

/* src/driver/stream.cpp: buffered input and output */
extern int infd, outfd;                   /* the input and output files */
extern const unsigned char *inpos, *inend; /* unread part of the input block */
extern unsigned char outbuf[];           /* the output block */
extern unsigned char *outpos, *outend;    /* free part of the output block */
extern int readerr, writeerr;             /* a read or write has failed */
int refill(void);     /* next block of input; its first byte, or -1 at end */
void flushout(void);
void putblock(const void *p, size_t n);
void putstr(const char *s);
void putnum(unsigned n);

static inline void putbyte(int c)
{
	if (outpos == outend)
		flushout();
	*outpos++ = (unsigned char)c;
}

/* src/driver/reader.cpp */
extern int ch;                         /* byte last delivered by readc */
extern unsigned char stuffbuf[STUFFLEN]; /* pending bytes, next on top */
extern int nstuff;                     /* how many are pending */
[[noreturn]] void endofinput(void);
void unreadc(int c);

static inline int readc(void)
{
	if (nstuff > 0)
		return ch = stuffbuf[--nstuff];
	if (inpos < inend)
		return ch = *inpos++;
	int c = refill();
	if (c < 0)
		endofinput();
	return ch = c;
}

/*
 * readc for the hot loops, which keep the input position in a local cursor
 * s that may run up to e: the end of the block, or s itself while bytes are
 * pushed back.  A loop hands s back to inpos before it calls anything that
 * reads input, and takes both again with takeinput afterwards.  Bytes taken
 * from the block leave ch alone.
 */
static inline void takeinput(const unsigned char *&s, const unsigned char *&e)
{
	s = inpos;
	e = nstuff > 0 ? s : inend;
}

static inline int nextc(const unsigned char *&s, const unsigned char *&e)
{
	if (s < e)
		return *s++;
	inpos = s;
	int c = readc();
	takeinput(s, e);
	return c;
}

/* src/driver/dispatch.cpp */
[[noreturn]] void dispatch(void);

/* src/screen/screen.cpp */
#define SCROLLROOM 32  /* spare rows below the grid: see scrollup */
extern unsigned char *screen;   /* MAXLINE x 80 characters, row-major */
extern unsigned char *scratr;   /* MAXLINE x 80 attributes */
extern unsigned char *linatr;   /* MAXLINE line attributes */
extern unsigned char *screenbase, *scratrbase; /* their buffers: 80 x */
                                /* (MAXLINE + SCROLLROOM) bytes */
extern int curx;                /* cursor column 0-80; 80 is past the edge */
extern int cury;                /* cursor row 0 to MAXLINE - 1 */
extern int attrib;              /* current drawing attribute */
extern int clsattrib;           /* attribute the screen is cleared to */
void initdisplay(void);
void insertchar(int c);
void wrapcheck(void);
void scrollup(void);
void clreol(void);

/* src/screen/pc8map.cpp */
extern const unsigned char pc8map[256];  /* PC-8 to ASCII, all 0x20-0x7F */

/* src/decode/ansi.cpp */
extern const int ans2ibm[8];  /* ANSI colour number <-> IBM colour number */
extern const int sgrand[48], sgror[48];  /* what SGR codes 0-47 do */
void ansisequence(void);
void resetansi(void);
void setattrib(int code);

/* The attribute a after one SGR parameter; codes of 48 and up do nothing. */
static inline int sgr(int a, int code)
{
	if ((unsigned)code >= 48)
		return a;
	return (a & sgrand[code]) | sgror[code];
}

/* src/decode/avatar.cpp */
void avatarsequence(void);
void avatarrepeat(void);

/* src/decode/board.cpp: the four board colour-code decoders */
int racodesequence(void);
int pcbsequence(void);
int wcatsequence(void);
int renegadesequence(void);

/* src/render/page.cpp */
void writeline(unsigned char *chars, const unsigned char *attrs, int lineattr);
int linelen(const unsigned char *chars, const unsigned char *attrs, int lineattr);
void writedisplay(void);
void clearpage(void);
void cleardisplay(void);
void docls(void);

/* src/render/cellrun.cpp */
void writecells(const unsigned char *chars, const unsigned char *attrs,
    int lineattr, int len);
void setpos(int to, int from, int fill, int next, int lineattr);

/* src/render/attrib.cpp */
extern int outattrib;   /* attribute the output stream is in */
void printattrib(int newattr, int c);

/*
 * Whether character c in attribute a shows a change from the stream's
 * attribute oa, so that a code must come first: a blank shows only its
 * background.
 */
static inline int shows(int c, int a, int oa)
{
	return a != oa && (c != ' ' || BG(a) != BG(oa));
}
unsigned char *putattrib(unsigned char *o, int a);

/*
 * putattrib for AVATAR, which the AVATAR row writer calls straight: the
 * colour, then blink (^V^B) when it is on, which only a colour code
 * turns off.  Blink is written whether it is on or not and counted only
 * when it is.
 */
static inline unsigned char *avatarattrib(unsigned char *o, int a)
{
	o[0] = 0x16;
	o[1] = 0x01;
	o[2] = (unsigned char)(a & 0x7f);
	o[3] = 0x16;
	o[4] = 0x02;
	outattrib = a;
	return o + 3 + 2 * !!(a & 0x80);
}

/*
 * The ANSI codes built so far, each in the slot of a hash of the pair of
 * attributes it goes between, under that pair's key (0: slot unused), its
 * length in its last byte.  The ANSI row writer reads them itself.
 */
#define NCODEBITS 11
#define NCODE (1 << NCODEBITS)
extern unsigned codepair[NCODE];
extern unsigned char codes[NCODE][16];

static inline unsigned codekey(int from, int to)
{
	return (unsigned)(from << 8 | to) + 1;
}

static inline int codeslot(int from, int to)
{
	return (int)(((unsigned)(from << 8 | to) * 0x9e3779b1u) >>
	    (32 - NCODEBITS));
}

#endif
