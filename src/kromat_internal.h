/*
 * kromat_internal.h: the conversion state, all of it in one context, and
 * the operations the parts of the engine call on each other.  The fields
 * of struct kromat and the functions come in sections, one for each file
 * that owns them; every function that touches the state takes the
 * context first.  What never changes is a constant table, shared by every
 * context.
 */
#ifndef KROMAT_INTERNAL_H
#define KROMAT_INTERNAL_H

#include <string.h>

#include "../include/kromat.h"
#include "bits.h"
#include "screen/pc8map.h"
#include "screen/pc8glyph.h"

#define DOSCOLS 80     /* a DOS screen's width: the default, and what a
			  record must exceed to set another */
/*
 * The widest screen, and the tallest: room for every piece drawn so far
 * (the widest known is 977 columns, the tallest 4,641 rows) at a few
 * megabytes of grid, which is allocated for the screen given.
 */
#define MAXCOLS 1024
#define MAXROWS 9999
#define SCROLLROOM 32  /* spare rows below the grid at least: see scrollup */
#define TEXTLEN 128    /* one overlay line, terminating zero included, */
#define TEXTROOM 48    /* or the row's width and this, if more */
/*
 * The room made in the output block before a row is written: more than
 * any one row's bytes, for each cell a gap code (17 bytes), an attribute
 * code (14) and itself (a glyph is at most 3 bytes, and 4 are stored), or
 * on the HTML page two end tags, two start tags and a glyph (32), and the
 * rule before the row.  24-bit colour codes (CODEROOM) take twice it.
 */
#define ROWROOM 4096   /* at least, as for 80 columns */
#define CELLROOM 48    /* for each cell of a wider row */
#define MARKWORDS (MAXCOLS / 64 + 1)  /* a row's cells as bits, a word over */
/*
 * Big enough that the system calls cost a few per cent of the run, small
 * enough that a long input leaves the process hardly bigger than a short
 * one: each block's pages are only touched once input fills them.
 */
#define BUFLEN 24576

/* src/decode/sauce.cpp: the SAUCE record that ends most art files */
#define SAUCELEN 128   /* the record */
#define MAXPAD 64      /* NULs between a ^Z and what follows it */
#define COMNTLINE 64   /* one line of the comment block */
#define MAXCOMNT 255   /* lines a record can count */
/* the longest trailer: ^Z, NULs, "COMNT" and its lines, the record */
#define TRAILERMAX (1 + MAXPAD + 5 + MAXCOMNT * COMNTLINE + SAUCELEN)
#define INBLOCK (TRAILERMAX + BUFLEN)  /* what the input block may hold */

#define BG(a) ((a) & 0x70)   /* background bits; blink is not part of it */

/*
 * The pen: what the colour codes have set, from which attrib, what a cell
 * shows, is drawn (penattr, knownseq.h).  Its low byte is laid out as an
 * attribute, bold in bit 3 and blink in bit 7; above them are kept apart
 * the bright colours of today's codes, and reverse video and concealment,
 * which act only where a cell is drawn.
 */
#define PENBRIGHTFG 0x100  /* 90-97, or a 38 form's bright colour */
#define PENBRIGHTBG 0x200  /* 100-107, or a 48 form's bright colour */
#define PENREVERSE 0x400   /* 7; 27 clears it */
#define PENCONCEAL 0x800   /* 8; 28 clears it */
#define PENPEND 0x4000     /* a switch of iCE colours waits: see iceswitch */

/*
 * What a decoder makes of the bytes from its lead byte on.  One that needs
 * more than the input has handed on so far waits (MORE) with the input's
 * position back at its lead byte, and reads the whole code again once more
 * is fed: its codes are a few bytes long, and it acts only when it has
 * them all.  ENDED: the input ended inside the code.
 */
enum { NOCODE = 0, CODE = 1, MORE = -2, ENDED = -1 };

/*
 * What the quick road for escape sequences (knownseq.h) makes of one.  An
 * SGR sequence makes the pen pen & keep | set (every parameter is such a
 * step, and so is a run of them, and so are PabloDraw's 24-bit colours,
 * 't') and a cursor-forward sequence moves dx columns on, so the two are
 * done alike, without a branch on which it is; so is a sequence that does
 * nothing.  The rarer kinds (a position, a move up, down or back, the
 * saved cursor) keep their final byte and first two numbers for the
 * interpreter's own actonfinal.
 */
struct seqdo {
	unsigned long long key[2];  /* the bytes, for the table below; 0: none */
	unsigned short keep, set;  /* a pen has 12 bits */
	unsigned char moves;       /* it moves dx columns on */
	unsigned char final;       /* a rarer kind's final byte, else 0 */
	unsigned char ice;         /* a colour code: 'm' or 't' */
	unsigned short dx, p0, p1; /* its numbers, three digits at most */
};
#define NSEQBITS 10

/* An extended colour (38 or 48) being read: see ansi.cpp. */
struct extcolour {
	int at;     /* 38 or 48 while one is open, else 0 */
	int colon;  /* its fields are sub-parameters */
	int n;      /* fields taken after the 38 or 48, at most 7 counted */
	int f[6];   /* the first of them, -1 where one was empty */
};

#define NSLOT 10  /* nine parameters take effect; slot 9 soaks up the rest */
/*
 * The longest string (OSC, DCS, APC, PM, SOS) skipped whole: room for the
 * sixel pictures, fonts and palettes that art files send (the longest
 * seen is 62,011 bytes), while a stray ESC ] in a file with no ESC, BEL,
 * CAN or SUB after it swallows no more than this.  Past it the string is
 * taken as ended, and what follows is read as text and codes again.
 */
#define MAXSTRING 65536

/* The interpreter's place in a sequence, kept from one feed to the next. */
struct seqstate {
	int state;        /* where in the sequence: see ansi.cpp; 0: in none */
	int p[NSLOT];     /* the parameters, preset 1 */
	unsigned given;   /* the slots a number filled, a bit each */
	int count;        /* parameters counted */
	int colours;      /* SGR parameters counted: a colour form is one */
	int mark;         /* the private marker after the '[' ('?', '='), or 0 */
	int sa;           /* the pen the SGR parameters so far give */
	int live;         /* the parameter just read was counted */
	int quote;        /* the quote a quoted string ends with */
	long long v;      /* the number being read */
	long slen;        /* bytes of the string being skipped */
	extcolour x;
};

/*
 * A search of the input that resumes where it stopped (stream.cpp): where
 * the next match is (-1: none before scan), and from where to look on.
 */
struct resumable {
	long long next, scan;
};

/*
 * What the last search for a trailer's start found: where it began (from)
 * in the bytes up to datoff, with the searches' answers comnt and record
 * (-1: none), and its result.
 */
struct tailsearch {
	long long datoff, from, comnt, record, start;
};

#define NCODEBITS 11
#define NCODE (1 << NCODEBITS)

struct kromat {
	/* src/driver/api.cpp: the options, and the conversion's progress */
	int MAXLINE;    /* rows of the virtual screen, 1-MAXROWS */
	int cols;       /* columns of the virtual screen, 1-MAXCOLS */
	int pflag;      /* printer overstrike */
	int wflag;      /* auto-wrap at the right edge; ESC [?7h and l set it */
	int deferwrap;  /* the cursor waits at column cols for the next character */
#define LFAUTO (-1)    /* newline: decided by the input's first line end */
	int newline;    /* a line feed also returns to column 0 */
	int tabs;       /* blank runs as tabs in plain output */
	int woflag;     /* a row as wide as the screen ends without a line break */
	int rowsgiven;  /* the rows were given: a SAUCE record sets none */
	int colsgiven;  /* so were the columns */
	int keepsauce;  /* the input's SAUCE record ends the output */
	int notran;     /* store characters untranslated (off: -x) */
	int ffeed;      /* form feed on a clear in plain output */
	int avatarin, racodein, renegadein, wcatin, pcbin;  /* input codes */
	int ansi, avatar, racode, rencode, wcatcode, pcbcode; /* dialects */
	int html;       /* output dialect HTML */
	int bbsout;     /* any board output dialect is on */
	int mono;       /* no attribute codes in the output */
	int icemode;    /* iCE colours: the blink bit is a bright background */
	int icewant;    /* the mode the next colour code switches to */
	int truecolour; /* ANSI colours as 24-bit, the IBM palette's (-O) */
	int utf8in;     /* the input's characters are UTF-8 */
	int utf8out;    /* cells are written as UTF-8 glyphs (not with -x) */
	char *(*overlay)(char *line, int size, void *cookie); /* or null */
	void *overlaycookie;
	const char *name;   /* the input's name, for the page title, or null */
	kromat_sink *sink;  /* where the output goes */
	void *sinkcookie;
	int started;        /* the first byte was fed */
	int finished;       /* the end of the input was met */

	/* src/driver/stream.cpp: the input and output blocks */
	const unsigned char *inpos, *inend; /* unread part of what is handed on */
	const unsigned char *datend;  /* the end of the input read so far */
	long long datoff;             /* datend's offset in the input */
	int ended;                    /* no more input comes after datend */
	long long tailfrom;           /* no trailer ending the input begins before */
	long long passed;             /* what begins before is no trailer */
	long long lastrecend;         /* where the record last skipped ended */
	resumable zsearch, csearch;   /* the next ^Z, the next "COMNT", */
	resumable rsearch;            /* the next "SAUCE00" */
	tailsearch tsearch;           /* the last trailerstart, for the next */
	unsigned char *outbuf;        /* the output block, in the grid's */
	unsigned char *outpos, *outend; /* free part of the output block */
	int rowroom;                  /* what the block must have for a row */
	long long outflushed;         /* bytes of output before outbuf's */
	int readerr, writeerr;        /* a read or write has failed */

	/* src/driver/dispatch.cpp */
	unsigned char special[256];   /* the bytes the main loop looks at */
	int bomdone;                  /* -u: the byte-order mark was looked for */

	/*
	 * src/screen/screen.cpp.  The grid's buffers are one block, made for
	 * the screen's size: cols x (MAXLINE and the rows to scroll into)
	 * characters and as many attributes, each with 16 bytes after it
	 * that the row writers may read past the last row; MAXLINE line
	 * attributes; the output block.
	 */
	unsigned char *grid;     /* the block */
	unsigned char *screenbase, *scratrbase;
	unsigned char *linatr;   /* the line attribute of each row */
	unsigned char *screenlast; /* past the last place screen may scroll to */
	unsigned char *screen;   /* MAXLINE x cols characters, row-major */
	unsigned char *scratr;   /* MAXLINE x cols attributes */
	int curx;                /* cursor column 0-cols; cols is past the edge */
	int cury;                /* cursor row 0 to MAXLINE - 1 */
	int attrib;              /* current drawing attribute */
	int clsattrib;           /* attribute the screen is cleared to */
	/*
	 * What attrib is drawn from: see PENBRIGHTFG.  Not beside attrib,
	 * where the compiler joins the two stores of each sequence into a
	 * vector store that costs more than the pair.
	 */
	int pen;
	const unsigned char *charmap; /* the set's ASCII, or ident when untranslated */
	int textcols;            /* the columns a text run may fill */
	int oddplace;            /* overstrike or insert mode: see insertchar */

	/* src/screen/edit.cpp */
	int scrolltop, scrollbot; /* the rows a line feed scrolls, 0-based */
	int partregion;          /* they are not the whole screen */
	int insertmode;          /* a character pushes the row's rest right */

	/* src/screen/charset.cpp */
	int charset;             /* the set the bytes are in: index in charsets */
	int charsetgiven;        /* it was given: a SAUCE record sets none */
	const glyphtable *u8glyph; /* its glyphs in UTF-8 */

	/* src/decode/ansi.cpp */
	int savex, savey;        /* cursor saved by ESC [s and ESC 7; clears keep it */
	int saveattr;            /* the pen saved with it, which ESC 8 restores */
	int icestream;           /* the input switched iCE colours on itself */
	seqstate seq;            /* a sequence that a feed ended inside */

	/* src/decode/sauce.cpp: the record's fields, trimmed; empty without one */
	char saucetitle[36];
	char sauceauthor[21];
	char saucegroup[21];
	int saucewidth;          /* columns the piece was drawn in, or 0 */
	int cellw, cellh;        /* the page's cell in pixels: 8 or 9, 16 to 22 */
	int heldlines;           /* comment lines of the trailer kept; 0: none */
	int heldended;           /* it ended the input */

	/* src/render/attrib.cpp */
	int outattrib;           /* attribute the output stream is in */
	int outknown;            /* outattrib is known: not so after an AVATAR clear */
	int outice;              /* ESC[?33h was written, not ESC[?33l after it */
	int bgmask;              /* the bits a blank shows: 0x70, 0xf0 in iCE mode */

	/* src/render/html.cpp */
	const struct htmlglyphs *hglyph; /* the page's glyphs, by -x */
	const unsigned char (*cellkey)[256]; /* each attribute's key, by mode */
	int runkey;              /* the key of the elements open */
	int runice;              /* the mode of runkey */
	int onscreen;            /* rows written since the page or a rule began */
	int cleared;             /* the screen was cleared after rows were written */
	unsigned long long rowmarks[MARKWORDS]; /* cells whose key differs from the last */
	unsigned char rowkey[MAXCOLS + 32]; /* the key before the row, then each cell's */

	/* src/render/lookalike.cpp */
	int boardlead;           /* the byte the output's board codes begin with, or -1 */

	/* src/render/page.cpp */
	long rowsout;            /* rows written */
	int rownext;             /* the line attribute of the row after the one written */
	char textbuf[MAXCOLS + TEXTROOM]; /* the overlay line of the row being written */

	/*
	 * The blocks, last, so that the fields above share a few cache lines.
	 * src/render/attrib.cpp: the ANSI codes built so far, each in the slot
	 * of a hash of the pair of attributes it goes between, under that
	 * pair's key (0: slot unused), its length in its last byte; the ANSI
	 * row writer reads them itself.
	 */
	unsigned codepair[NCODE];
	unsigned char codes[NCODE][16];
	/* src/decode/ansi.cpp: what quickseq made of the sequences met so far */
	seqdo known[1 << NSEQBITS];
	/*
	 * src/decode/sauce.cpp: the trailer last skipped, its record and its
	 * comment lines, kept to be written again after the output when it is
	 * the one that ends the input.
	 */
	unsigned char heldrec[SAUCELEN];
	unsigned char heldcomnt[MAXCOMNT * COMNTLINE];
	/*
	 * The input block, with room for the bytes held back before it: bytes
	 * that may be a SAUCE trailer are not handed on until it is decided,
	 * and that can take the longest trailer's length.  The text runs read
	 * words of 8 bytes, up to 7 past the input: room for them follows.
	 */
	unsigned char inbuf[INBLOCK + 8];
};

/* src/driver/api.cpp */
void begin(kromat *k);

/* src/driver/stream.cpp: buffered input and output */
int handon(kromat *k);
unsigned char *inroom(kromat *k, size_t *n);
void inadded(kromat *k, size_t n);
void flushout(kromat *k);
void putblock(kromat *k, const void *p, size_t n);
void putstr(kromat *k, const char *s);

static inline void putbyte(kromat *k, int c)
{
	if (k->outpos == k->outend)
		flushout(k);
	*k->outpos++ = (unsigned char)c;
}

/*
 * The bytes of the code whose lead byte the main loop has just taken, at
 * least n of them from the lead byte on; null when the input has not
 * handed so many on yet, with the input's position back at the lead byte,
 * where the code is read again at the next feed (or, once the input has
 * ended, never).
 */
const unsigned char *morebytes(kromat *k, int n);

static inline const unsigned char *codebytes(kromat *k, int n)
{
	const unsigned char *lead = k->inpos - 1;

	return k->inend - lead >= n ? lead : morebytes(k, n);
}

/* What a decoder that found too few bytes returns. */
static inline int starved(kromat *k)
{
	return k->ended ? ENDED : MORE;
}

/* src/driver/dispatch.cpp */
void setupdispatch(kromat *k);
int convert(kromat *k);

/* src/screen/screen.cpp */
int makegrid(kromat *k, int cols, int rows);
void initdisplay(kromat *k);
void insertchar(kromat *k, int c);
void wrapcheck(kromat *k);
void scrollup(kromat *k);
void linefeed(kromat *k);
void clreol(kromat *k);
void setupplacing(kromat *k);

/* src/screen/edit.cpp: erasing, inserting and deleting, the scroll region */
void erasecells(kromat *k, int row, int from, int to);
void opencells(kromat *k, int x, int n);
void erasebelow(kromat *k);
void eraseabove(kromat *k);
void insertcells(kromat *k, int n);
void deletecells(kromat *k, int n);
void insertlines(kromat *k, int n);
void deletelines(kromat *k, int n);
void scrollregion(kromat *k);
void reverseindex(kromat *k);
void setregion(kromat *k, int top, int bottom);
void fullregion(kromat *k);
void setinsert(kromat *k, int on);
const unsigned char *insertrun(kromat *k, int c, const unsigned char *s,
    const unsigned char *e, const unsigned char *stop);
extern const unsigned char ident[256], identu8[256]; /* c is c */

/*
 * src/screen/charset.cpp: the character sets.  Their tables are in
 * charsets.h; pc8map.h has PC-8's ASCII look-alikes, pc8glyph.h the sets'
 * glyphs as UTF-8.
 */
int charsetnamed(const char *name);
int charsetoffont(const unsigned char *rec);
void setcharset(kromat *k, int set);

/* Cell c's glyph, from the set's table g, at o; past it. */
static inline unsigned char *putglyph(unsigned char *o, int c,
    const glyphtable *g)
{
	const unsigned char *b = g->g[c];

	memcpy(o, b, 4);
	return o + b[3];
}

/* src/decode/ansi.cpp */
extern const int ans2ibm[8];  /* ANSI colour number <-> IBM colour number */
extern const unsigned char ibmpalette[16][3]; /* the IBM palette, in IBM order */
int ansisequence(kromat *k);
int ansiresume(kromat *k);
void iceswitch(kromat *k, int on);

/*
 * A decoder of whole attributes (AVATAR, the board codes) sets the pen
 * too: its codes name no bright colour apart, no reverse, no concealment.
 */
static inline void setpen(kromat *k, int a)
{
	int waits = k->pen & PENPEND;

	k->attrib = k->pen = a & 0xff;
	if (waits)
		iceswitch(k, k->icewant);
}

/* src/decode/sauce.cpp */
enum { NOTRAILER, TRAILER, UNDECIDED };
int trailerat(const unsigned char *z, const unsigned char *q, int ended,
    const unsigned char **end);
const unsigned char *endtrailer(const unsigned char *lo,
    const unsigned char *q);
const unsigned char *findcomnt(const unsigned char *s, const unsigned char *q);
const unsigned char *findrecord(const unsigned char *s, const unsigned char *q);
const unsigned char *trailerstart(const unsigned char *lo,
    const unsigned char *q, const unsigned char *comnt,
    const unsigned char *rec);
int issauce(const unsigned char *rec);
void saucerecord(kromat *k, const unsigned char *rec);
int saucerows(kromat *k, const unsigned char *rec);
int saucecols(kromat *k, const unsigned char *rec);
void saucecell(kromat *k, const unsigned char *rec);
void saucekeep(kromat *k, const unsigned char *from, const unsigned char *end);
void sauceended(kromat *k);
void saucewrite(kromat *k, int type, long long size, long rows, int ice);
void saucemake(kromat *k);

/* src/decode/utf8.cpp: UTF-8 input */
int utf8start(kromat *k);
int utf8char(kromat *k, int c);    /* c a lead byte 0xc2-0xf4 */

/* src/decode/avatar.cpp */
int avatarsequence(kromat *k);
int avatarrepeat(kromat *k);

/* src/decode/board.cpp: the four board colour-code decoders */
int scan2(const unsigned char *s, int base, int *v);
int racodesequence(kromat *k);
int pcbsequence(kromat *k);
int wcatsequence(kromat *k);
int renegadesequence(kromat *k);

/* src/render/page.cpp */
void writeline(kromat *k, unsigned char *chars, const unsigned char *attrs,
    int lineattr, int nextattr);
int linelen(kromat *k, const unsigned char *chars, const unsigned char *attrs,
    int lineattr);
void writedisplay(kromat *k);
int pageattr(kromat *k);
void clearpage(kromat *k);
void cleardisplay(kromat *k);
void docls(kromat *k);

/* src/render/lookalike.cpp: board text that its reader would take for a code */
void setuplookalike(kromat *k);
int lookalike(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int i, int len, int oa, int u8);
unsigned char *breakcode(kromat *k, unsigned char *o, int oa);

/* src/render/cellrun.cpp */
void writecells(kromat *k, const unsigned char *chars,
    const unsigned char *attrs, int lineattr, int len);
void setpos(kromat *k, int to, int from, int fill, int next, int lineattr);
void writeglyphs(kromat *k, const unsigned char *chars, int len);

/* src/render/html.cpp: the HTML page */
void setuphtml(kromat *k);
void htmlhead(kromat *k, const char *name);
void htmlrow(kromat *k, const unsigned char *chars, const unsigned char *attrs);
void htmlclear(kromat *k);
void htmlend(kromat *k);

/* src/render/attrib.cpp */
/* room for an attribute code: a 24-bit one is 40 bytes, an iCE mark 6 */
#define CODEROOM 64
void printattrib(kromat *k, int newattr, int c);
unsigned char *boardcode(const kromat *k, unsigned char *o, int a, int from);
void seticemode(kromat *k, int on);
void endattrib(kromat *k);
unsigned char *attribcode(kromat *k, unsigned char *o, int a);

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
static inline int shows(kromat *k, int c, int a, int oa)
{
	return showsbg(c, a, oa, k->bgmask);
}

/*
 * attribcode for AVATAR, which the AVATAR row writer calls straight: the
 * colour, then blink (^V^B) when it is on, which only a colour code
 * turns off.  Blink is written whether it is on or not and counted only
 * when it is.
 */
static inline unsigned char *avatarcode(kromat *k, unsigned char *o, int a)
{
	o[0] = 0x16;
	o[1] = 0x01;
	o[2] = (unsigned char)(a & 0x7f);
	o[3] = 0x16;
	o[4] = 0x02;
	k->outattrib = a;
	return o + 3 + 2 * !!(a & 0x80);
}

static inline unsigned codekey(int from, int to)
{
	return (unsigned)(from << 8 | to) + 1;
}

static inline int codeslot(int from, int to)
{
	return (int)hash32((unsigned)(from << 8 | to), NCODEBITS);
}

#endif
