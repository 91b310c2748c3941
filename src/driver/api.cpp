/*
 * api.cpp: the library's face (include/kromat.h): a context made from the
 * options, fed the input in any pieces, finished, freed.
 */
#include <stdlib.h>
#include <string.h>

#include "../kromat_internal.h"

/*
 * The program's defaults: plain text, 24 rows and 80 columns or as many
 * as a SAUCE record says (rows and cols 0), attribute 7.
 */
void kromat_defaults(struct kromat_options *o)
{
	memset(o, 0, sizeof *o);
	o->dialect = KROMAT_TEXT;
	o->attrib = 7;
}

#define INPUTS (KROMAT_IN_AVATAR | KROMAT_IN_RA | KROMAT_IN_RENEGADE | \
	KROMAT_IN_WILDCAT | KROMAT_IN_PCBOARD | KROMAT_IN_UTF8)
#define FLAGS (KROMAT_PRINTER | KROMAT_STICKY | KROMAT_DEFERWRAP | \
	KROMAT_NEWLINE | KROMAT_TABS | KROMAT_WRAPOUT | KROMAT_ASCII | \
	KROMAT_NOFORMFEED | KROMAT_ICE | KROMAT_UTF8OUT | KROMAT_MONO | \
	KROMAT_KEEPCOLUMN | KROMAT_DEFEROUT | KROMAT_NOSAUCE | KROMAT_TRUECOLOUR)

/* What is wrong with the options, or null. */
static const char *badoptions(const struct kromat_options *o)
{
	if (o->dialect < KROMAT_TEXT || o->dialect > KROMAT_HTML)
		return "no such output dialect";
	if (o->input & ~INPUTS)
		return "no such input flag";
	if (o->flags & ~FLAGS)
		return "no such flag";
	if ((o->flags & KROMAT_MONO) && o->dialect != KROMAT_TEXT &&
	    o->dialect != KROMAT_ANSI && o->dialect != KROMAT_HTML)
		return "only text, ANSI and HTML output can be without colour";
	if ((o->flags & KROMAT_NEWLINE) && (o->flags & KROMAT_KEEPCOLUMN))
		return "a line feed cannot both return and keep the column";
	if ((o->flags & KROMAT_WRAPOUT) && (o->flags & KROMAT_DEFEROUT))
		return "the output's reader cannot both wrap and defer the wrap";
	if (o->rows < 0 || o->rows > MAXROWS)
		return "the rows must be 1 to 9999, or 0";
	if (o->cols < 0 || o->cols > MAXCOLS)
		return "the columns must be 1 to 1024, or 0";
	if (o->attrib < 0 || o->attrib > 255)
		return "the attribute must be 0 to 255";
	if (o->charset && charsetnamed(o->charset) < 0)
		return "no such character set";
	return nullptr;
}

/* The options as the state they start. */
static void takeoptions(kromat *k, const struct kromat_options *o)
{
	unsigned f = o->flags, in = o->input;
	enum kromat_dialect d = o->dialect;

	k->rowsgiven = o->rows != 0;
	k->colsgiven = o->cols != 0;
	k->pflag = !!(f & KROMAT_PRINTER);
	k->wflag = !(f & KROMAT_STICKY);
	k->deferwrap = !!(f & KROMAT_DEFERWRAP);
	k->newline = f & KROMAT_NEWLINE ? 1 : f & KROMAT_KEEPCOLUMN ? 0 : LFAUTO;
	k->tabs = !!(f & KROMAT_TABS);
	k->keepsauce = !(f & KROMAT_NOSAUCE);
	k->notran = !(f & KROMAT_ASCII);
	k->ffeed = !(f & KROMAT_NOFORMFEED);
	k->avatarin = !!(in & KROMAT_IN_AVATAR);
	k->racodein = !!(in & KROMAT_IN_RA);
	k->renegadein = !!(in & KROMAT_IN_RENEGADE);
	k->wcatin = !!(in & KROMAT_IN_WILDCAT);
	k->pcbin = !!(in & KROMAT_IN_PCBOARD);
	k->utf8in = !!(in & KROMAT_IN_UTF8);
	k->ansi = d == KROMAT_ANSI;
	k->avatar = d == KROMAT_AVATAR;
	k->racode = d == KROMAT_RA;
	k->rencode = d == KROMAT_RENEGADE;
	k->wcatcode = d == KROMAT_WILDCAT;
	k->pcbcode = d == KROMAT_PCBOARD;
	k->html = d == KROMAT_HTML;
	k->bbsout = k->racode || k->rencode || k->wcatcode || k->pcbcode;
	/* plain text has no colours to write */
	k->mono = d == KROMAT_TEXT || (f & KROMAT_MONO);
	/* ASCII output is ASCII: -x wins over -U */
	k->utf8out = (f & KROMAT_UTF8OUT) && k->notran;
	/*
	 * The output is written for the reader it is meant for: the one the
	 * input was made for, a DOS console unless -d says otherwise, and for
	 * UTF-8 output today's terminals, which defer the wrap.  A row of 80
	 * columns then ends as that reader needs: with no line break, where
	 * the cursor has gone on to the next row already, or with one.
	 */
	k->woflag = f & KROMAT_WRAPOUT ? 1 : f & KROMAT_DEFEROUT ? 0 :
	    !(k->deferwrap || k->utf8out);
	setuplookalike(k);
	setpen(k, o->attrib);
	k->outattrib = o->attrib;
	/*
	 * 24-bit colours are for today's terminals, whose own colours the
	 * stream starts in: the first code sets them all.
	 */
	k->truecolour = (f & KROMAT_TRUECOLOUR) && k->ansi && !k->mono;
	k->outknown = !k->truecolour;
	k->clsattrib = 7;
	k->icemode = 0;
	seticemode(k, !!(f & KROMAT_ICE));
	k->overlay = o->overlay;
	k->overlaycookie = o->overlaycookie;
	k->name = o->name;
	k->cellw = 9;
	k->cellh = 16;
	k->charsetgiven = o->charset != nullptr;
	k->charset = o->charset ? charsetnamed(o->charset) : 0;
}

int kromat_charset(const char *name)
{
	return name && charsetnamed(name) >= 0;
}

/*
 * A context for one conversion: every buffer it will use is in it or in
 * its grid's block, so nothing is allocated after this (but the grid
 * again, for the size a SAUCE record gives, before the first byte).
 * Fresh memory is all zeros, and most of the state starts so.
 */
kromat *kromat_new(const struct kromat_options *o, kromat_sink *out,
    void *cookie, const char **why)
{
	const char *bad = badoptions(o);
	kromat *k;

	if (!bad && !out)
		bad = "no sink for the output";
	if (!bad && !(k = (kromat *)calloc(1, sizeof *k)))
		bad = "out of memory";
	if (!bad) {
		takeoptions(k, o);
		if (!makegrid(k, o->cols ? o->cols : DOSCOLS,
		    o->rows ? o->rows : 24)) {
			free(k);
			bad = "out of memory";
		}
	}
	if (bad) {
		if (why)
			*why = bad;
		return nullptr;
	}
	k->sink = out;
	k->sinkcookie = cookie;
	k->inpos = k->inend = k->datend = k->inbuf;
	k->lastrecend = -1;
	k->zsearch.next = k->csearch.next = k->rsearch.next = -1;
	k->tsearch.datoff = -1;
	k->saveattr = k->attrib;
	fullregion(k);
	setupdispatch(k);
	setcharset(k, k->charset);
	initdisplay(k);
	return k;
}

/*
 * The record that ends the input, read from its end before the first
 * byte (its last 128 bytes, or null), and how long the input is (0: not
 * known): the record's fields and mode hold from the start, its height
 * and width set the screen's and its font the character set unless they
 * were given, its flags the page's cell, and only the input's last bytes
 * are held back as a trailer may begin there.  A screen of another size
 * takes a grid of its own; without the memory for it, the screen keeps
 * its size.
 */
void kromat_sauce(kromat *k, const unsigned char rec[128], long long size)
{
	if (k->started)
		return;
	if (rec && issauce(rec)) {
		int rows = saucerows(k, rec), cols = saucecols(k, rec);
		saucerecord(k, rec);
		saucecell(k, rec);
		if (!k->charsetgiven)
			setcharset(k, charsetoffont(rec));
		if ((rows != k->MAXLINE || cols != k->cols) &&
		    makegrid(k, cols, rows)) {
			initdisplay(k);
			fullregion(k);
			setupplacing(k);
		}
	}
	if (size > TRAILERMAX)
		k->tailfrom = size - TRAILERMAX;
}

/* Before the first byte: the head of the page. */
void begin(kromat *k)
{
	if (k->started)
		return;
	k->started = 1;
	if (k->html)
		htmlhead(k, k->name);
}

void kromat_feed(kromat *k, const void *p, size_t n)
{
	const unsigned char *s = (const unsigned char *)p;

	if (k->finished)
		return;
	begin(k);
	while (n > 0) {
		size_t room;
		unsigned char *to = inroom(k, &room);
		if (room > n)
			room = n;
		memcpy(to, s, room);
		inadded(k, room);
		s += room;
		n -= room;
		convert(k);
	}
}

/*
 * The SAUCE file type of the art the output is: ANSi, Avatar, PCBoard,
 * and ASCII for the board code sets the record has no type for.
 */
static int sauceftype(kromat *k)
{
	return k->ansi ? 1 : k->avatar ? 5 : k->pcbcode ? 4 : 0;
}

/*
 * The end of the input: the screen as far as it is not empty, then the
 * output back to the dialect's default attribute.  What failed, if
 * anything, as KROMAT_EREAD and KROMAT_EWRITE.
 */
int kromat_finish(kromat *k)
{
	if (!k->finished) {
		begin(k);
		k->ended = 1;
		convert(k);
		k->finished = 1;
		writedisplay(k);
		if (k->html)
			htmlend(k);
		else
			endattrib(k);
		/*
		 * ANSI output says iCE colours in its codes (ESC[?33h); the
		 * other art dialects can only say so in a record.
		 */
		if (k->keepsauce && !k->utf8out && !k->heldended &&
		    (k->avatar || k->bbsout) && k->icestream && k->icemode)
			saucemake(k);
		if (k->keepsauce && !k->utf8out &&
		    (k->ansi || k->avatar || k->bbsout))
			saucewrite(k, sauceftype(k), k->outflushed +
			    (k->outpos - k->outbuf), k->rowsout,
			    k->icemode && !k->mono);
		flushout(k);
	}
	return (k->readerr ? KROMAT_EREAD : 0) | (k->writeerr ? KROMAT_EWRITE : 0);
}

/*
 * The whole input from a source that reads into the context's own block,
 * so that nothing is copied on the way.  A failed read ends the input
 * like its end does.
 */
int kromat_run(kromat *k, kromat_source *in, void *cookie)
{
	begin(k);
	while (!k->finished) {
		size_t room;
		unsigned char *to = inroom(k, &room);
		long n = in(cookie, to, room);
		if (n <= 0) {
			k->readerr |= n < 0;
			break;
		}
		inadded(k, n > (long)room ? room : (size_t)n);
		convert(k);
	}
	return kromat_finish(k);
}

void kromat_free(kromat *k)
{
	if (k)
		free(k->grid);
	free(k);
}
