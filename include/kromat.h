/*
 * kromat.h: the conversion state shared by every part of the program, and
 * the operations the parts call on each other.  Sections follow the files
 * that own them; each global is defined once, in its owner.
 */
#ifndef KROMAT_H
#define KROMAT_H

#include <stdio.h>
#include <string.h>

#include "bits.h"

#define COLS 80        /* the virtual screen is always 80 columns wide */
#define MAXROWS 200    /* largest -l value */
#define STUFFLEN 10    /* pushback storage: at most STUFFLEN - 1 pending */
#define TEXTLEN 128    /* one overlay line, terminating zero included */

#define BG(a) ((a) & 0x70)   /* background bits; blink is not part of it */

/* src/driver/startup.cpp */
extern const char *progname;  /* invocation name, first in every message */
extern const char versionline[]; /* the banner's first line, for --version */
extern const char *inname;    /* the input file's name as given, or null */
extern int bbsout;            /* any board output dialect is on */
extern void (*onquit)(int status); /* lets a harness run many conversions */
int kromatmain(int argc, char **argv);
void startup(int argc, char **argv);
void banner(void);
void resetstate(void);
[[noreturn]] void quit(int status);
[[noreturn]] void fail(const char *fmt, ...);

/* src/driver/options.cpp */
extern int MAXLINE;     /* rows of the virtual screen, 1-200 */
extern int pflag;       /* printer overstrike */
extern int wflag;       /* auto-wrap at the right edge */
extern int deferwrap;   /* the cursor waits at column 80 for the next character */
#define LFAUTO (-1)    /* newline: decided by the input's first line end */
extern int newline;     /* a line feed also returns to column 0 */
extern int tabs;        /* blank runs as tabs in plain output */
extern int woflag;      /* an 80-column row ends without a line break */
extern int rowsgiven;   /* -l was given: a SAUCE record sets no rows */
extern int keepsauce;   /* the input's SAUCE record ends the output */
extern int notran;      /* store characters untranslated (off: -x) */
extern int ffeed;       /* form feed on a clear in plain output */
extern int avatarin, racodein, renegadein, wcatin, pcbin;   /* input codes */
extern int ansi, avatar, racode, rencode, wcatcode, pcbcode; /* dialects */
extern int html;        /* output dialect HTML (-H) */
extern int mono;        /* no attribute codes in the output */
extern int icemode;     /* iCE colours: the blink bit is a bright background */
extern int utf8in;      /* the input's characters are UTF-8 (-u) */
extern int utf8out;     /* cells are written as UTF-8 glyphs (-U; not with -x) */
extern FILE *textf;     /* overlay text, or null */
void options(int argc, char **argv, int in, int out);
[[noreturn]] void usage(const char *name);

/* src/driver/stream.cpp: buffered input and output */
extern int infd, outfd;                   /* the input and output files */
extern const unsigned char *inpos, *inend; /* unread part of the input block */
extern unsigned char outbuf[];           /* the output block */
extern unsigned char *outpos, *outend;    /* free part of the output block */
extern int readerr, writeerr;             /* a read or write has failed */
extern long long outflushed;              /* bytes of output before outbuf's */
int refill(void);     /* next block of input; its first byte, or -1 at end */
void startinput(void);  /* before the first read of infd */
void setinput(const unsigned char *p, size_t n); /* the first block is p */
void flushout(void);
void putblock(const void *p, size_t n);
void putstr(const char *s);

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
int peekc(void);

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
void linefeed(void);
void clreol(void);
void setupplacing(void);

/* src/screen/pc8map.cpp */
extern const unsigned char pc8map[256];  /* PC-8 to ASCII, all 0x20-0x7F */

/* src/screen/pc8glyph.cpp */
extern const unsigned short pc8glyph[256]; /* PC-8 byte to its Unicode glyph */
/*
 * The UTF-8 bytes of each glyph (every one is below U+10000, so at most 3)
 * and in byte 3 how many they are: a row writer copies the four bytes and
 * moves on by that many.
 */
extern unsigned char glyph8[256][4];
void setupglyphs(void);

static inline unsigned char *putglyph(unsigned char *o, int c)
{
	const unsigned char *g = glyph8[c];

	memcpy(o, g, 4);
	return o + g[3];
}

/* src/decode/ansi.cpp */
extern const int ans2ibm[8];  /* ANSI colour number <-> IBM colour number */
void ansisequence(void);
void resetansi(void);

/* src/decode/sauce.cpp: the SAUCE record that ends most art files */
#define SAUCELEN 128   /* the record */
#define MAXPAD 64      /* NULs between a ^Z and what follows it */
#define COMNTLINE 64   /* one line of the comment block */
#define MAXCOMNT 255   /* lines a record can count */
/* the longest trailer: ^Z, NULs, "COMNT" and its lines, the record */
#define TRAILERMAX (1 + MAXPAD + 5 + MAXCOMNT * COMNTLINE + SAUCELEN)
enum { NOTRAILER, TRAILER, UNDECIDED };
extern char saucetitle[36];   /* its fields, trimmed; empty without one */
extern char sauceauthor[21];
extern char saucegroup[21];
extern int saucewidth;        /* columns the piece was drawn in, or 0 */
int trailerat(const unsigned char *z, const unsigned char *q, int ended,
    const unsigned char **end);
const unsigned char *endtrailer(const unsigned char *lo,
    const unsigned char *q);
const unsigned char *findcomnt(const unsigned char *s, const unsigned char *q);
const unsigned char *trailerstart(const unsigned char *lo,
    const unsigned char *q, const unsigned char *comnt);
void saucerecord(const unsigned char *rec);
void sauceclear(void);
void saucekeep(const unsigned char *from, const unsigned char *end);
void sauceended(void);
void saucewrite(int type, long long size, long rows, int ice);
long saucestart(int fd);

/* src/decode/utf8.cpp: UTF-8 input */
void setuputf8(void);
void utf8start(void);
void utf8char(int c);    /* c a lead byte 0xc2-0xf4 */

/* src/decode/avatar.cpp */
void avatarsequence(void);
void avatarrepeat(void);

/* src/decode/board.cpp: the four board colour-code decoders */
int racodesequence(void);
int pcbsequence(void);
int wcatsequence(void);
int renegadesequence(void);

/* src/render/page.cpp */
extern long rowsout;    /* rows written */
void writeline(unsigned char *chars, const unsigned char *attrs, int lineattr,
    int nextattr);
int linelen(const unsigned char *chars, const unsigned char *attrs, int lineattr);
void writedisplay(void);
void clearpage(void);
void cleardisplay(void);
void docls(void);

/* src/render/cellrun.cpp */
void writecells(const unsigned char *chars, const unsigned char *attrs,
    int lineattr, int len);
void setpos(int to, int from, int fill, int next, int lineattr);
void writeglyphs(const unsigned char *chars, int len);

/* src/render/html.cpp: the HTML page (-H) */
void htmlhead(const char *name);
void htmlrow(const unsigned char *chars, const unsigned char *attrs);
void htmlclear(void);
void htmlend(void);

/* src/render/attrib.cpp */
extern int outattrib;   /* attribute the output stream is in */
extern int outknown;    /* outattrib is known: not so after an AVATAR clear */
extern int bgmask;      /* the bits a blank shows: 0x70, 0xf0 in iCE mode */
void printattrib(int newattr, int c);

void seticemode(int on);

/*
 * Whether character c in attribute a shows a change from the stream's
 * attribute oa, so that a code must come first: a blank shows only its
 * background, the bits m (bgmask).
 */
static inline int showsbg(int c, int a, int oa, int m)
{
	return a != oa && (c != ' ' || ((a ^ oa) & m));
}

/*
 * The same with bgmask, which a row writer holds in a register instead:
 * a byte it writes could be bgmask's, which would be read again each cell.
 */
static inline int shows(int c, int a, int oa)
{
	return showsbg(c, a, oa, bgmask);
}
unsigned char *attribcode(unsigned char *o, int a);

/*
 * attribcode for AVATAR, which the AVATAR row writer calls straight: the
 * colour, then blink (^V^B) when it is on, which only a colour code
 * turns off.  Blink is written whether it is on or not and counted only
 * when it is.
 */
static inline unsigned char *avatarcode(unsigned char *o, int a)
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
	return (int)hash32((unsigned)(from << 8 | to), NCODEBITS);
}

#endif
