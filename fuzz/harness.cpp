/*
 * harness.cpp: a libFuzzer target for the whole conversion, many inputs in
 * one process.  The first bytes of an input choose the options, the rest
 * is the screen file:
 *
 *	byte 0	bit 0 -p, 1 -s, 2 -x, 3 -f, 4 -w, 5 -t, 6 -v, 7 -r
 *	byte 1	bit 0 -e, 1 -i, 2 -b, 3 an overlay, bits 4-6 the output
 *		dialect (plain, -A, -M, -V, -R, -E, -I, -B), bit 7 option text
 *	byte 2	the -c value
 *	byte 3	the -l value, less one, modulo 200; from 200 on, -H also
 *		follows the dialect's switch (after -M: the page without colour)
 *	byte 4	bit 0 -u, 1 -U; bits 2-5 the width, 0 none (80) and 1-15
 *		an -m value of widths[] (the edges of a row's marks and of
 *		a repeat's count among them); bits 6-7 are free
 *	then, with an overlay: its length in two bytes, low first, and its bytes
 *	then, with option text: up to 64 bytes ending at a zero byte, split at
 *		blanks into further arguments (none may name a file or be
 *		--help or --version)
 *	then the input.
 *
 * Each input is converted on a fresh context of the library, fed whole.
 * Besides what the sanitizers catch, a conversion must finish without a
 * failure once the options are accepted, leave the cursor on the grid
 * and, with -x in plain output and no overlay, write nothing but ASCII
 * text; with -U in plain output, nothing but UTF-8 and no control byte
 * but CR, LF, FF and (-t) TAB, whatever the input placed; with -H, every
 * page must be one that the strict reader of tests/html/htmlcheck.h
 * takes.  Each input is then converted again on another fresh context,
 * fed in pieces of random sizes drawn from its bytes, one byte to a few
 * thousand: the output must be the same, so that no code and no fast
 * path depends on where a piece ends.  Half the time the pieces are
 * single bytes from the last ^Z, "COMNT" or "SAUCE00" on, where the
 * reader holds bytes back while they may be a SAUCE trailer.
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "options.h"
#include "kromat_internal.h"
#include "../tests/html/htmlcheck.h"

#define MAXARGS 24
#define OPTTEXT 64   /* longest option text taken from an input */

static int ovfd = -1;          /* the overlay file, in memory */
static struct kromat_options opts; /* what the options came to */
static std::string out, out2;  /* the outputs of the two conversions */

static const char *const dialects[8] = {
	nullptr, "-A", "-M", "-V", "-R", "-E", "-I", "-B"
};

#define LBYTE 200  /* the -l values of byte 3; from it on, -H too */

static const char *const widths[16] = {
	nullptr, "-m1", "-m2", "-m8", "-m9", "-m79", "-m81", "-m127",
	"-m128", "-m129", "-m160", "-m255", "-m256", "-m300", "-m1000",
	"-m1024"
};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	ovfd = memfd_create("overlay", 0);
	if (ovfd < 0)
		abort();
	return 0;
}

static void bad(const char *what)
{
	fprintf(stdout, "harness: %s\n", what);
	fflush(stdout);
	abort();
}

/* Only ASCII text, CR LF and form feeds come out of -x in plain output. */
static void checkascii(void)
{
	for (unsigned char c : out)
		if (!(c >= 0x20 && c <= 0x7f) && c != '\r' && c != '\n' &&
		    c != '\f')
			bad("a byte outside ASCII text with -x");
}

/*
 * -U in plain output: every cell is written as its glyph, so UTF-8 in the
 * shortest form and no control byte comes out but the line ends, the form
 * feed of a clear and with -t the tab.
 */
static void checkglyphs(int tab)
{
	int more = 0;       /* continuation bytes still due */
	unsigned lo = 0x80; /* the least the next one may be */
	unsigned hi = 0xbf; /* and the most */

	{
		for (unsigned char b : out) {
			unsigned c = b;
			if (more) {
				if (c < lo || c > hi)
					bad("-U output that is no UTF-8");
				more--;
				lo = 0x80;
				hi = 0xbf;
				continue;
			}
			if (c >= 0xc2 && c <= 0xdf) {
				more = 1;
			} else if (c >= 0xe0 && c <= 0xef) {
				more = 2;
				lo = c == 0xe0 ? 0xa0 : 0x80;
				hi = c == 0xed ? 0x9f : 0xbf;
			} else if (c >= 0x80) {
				bad("-U output that is no UTF-8 of a glyph");
			} else if ((c < 0x20 && c != '\r' && c != '\n' && c != '\f' &&
			    (c != '\t' || !tab)) || c == 0x7f) {
				bad("a control byte in -U output");
			}
		}
	}
	if (more)
		bad("-U output that ends inside a character");
}

/* A page that is not well-formed: where, and what is wrong. */
static void checkhtml(void)
{
	size_t at;
	const char *why = htmlpage((const unsigned char *)out.data(), out.size(),
	    &at);

	if (why) {
		fprintf(stdout, "harness: page not well-formed at byte %zu: %s\n",
		    at, why);
		bad("a page that is not well-formed");
	}
}

static int keep(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

/*
 * One conversion of the len bytes at in into *to, on a fresh context, fed
 * whole or (with seed) in pieces drawn from seed, single bytes from
 * single on.  Returns 0 when the command line was refused.
 */
static int convert(int argc, char **argv, const uint8_t *in, size_t len,
    std::string *to, uint64_t seed, size_t single)
{
	struct kromat_options o;
	struct optionerror e;

	kromat_defaults(&o);
	if (parseoptions(argc - 1, argv + 1, &o, &e) != OPTOK)
		return 0;
	opts = o;
	to->clear();
	kromat *k = kromat_new(&o, keep, to, nullptr);
	if (!k)
		bad("no context for accepted options");
	for (size_t at = 0; at < len;) {
		size_t n = len - at;
		if (seed) {
			/* xorshift: up to 8, 64, 512 or 4096 bytes */
			static const size_t most[4] = {8, 64, 512, 4096};
			seed ^= seed << 13;
			seed ^= seed >> 7;
			seed ^= seed << 17;
			n = 1 + (seed >> 8) % most[seed & 3];
			if (at >= single)
				n = 1;
			if (n > len - at)
				n = len - at;
		}
		kromat_feed(k, in + at, n);
		at += n;
	}
	if (kromat_finish(k) != 0)
		bad("a conversion failed");
	if (k->curx < 0 || k->curx > k->cols || k->cury < 0 || k->cury >= k->MAXLINE)
		bad("the cursor left the grid");
	kromat_free(k);
	return 1;
}

/* Where the last ^Z, "COMNT" or "SAUCE00" begins; 0 without one. */
static size_t trailerlike(const uint8_t *in, size_t len)
{
	for (size_t i = len; i-- > 0;)
		if (in[i] == 26 || (len - i >= 5 && memcmp(in + i, "COMNT", 5) == 0) ||
		    (len - i >= 7 && memcmp(in + i, "SAUCE00", 7) == 0))
			return i;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static char argbuf[MAXARGS][OPTTEXT + 1];
	static char cval[8], lval[8], tval[40];
	static char *argv[MAXARGS + 1];
	static int argc, asciionly, page;
	uint8_t h[5] = {0, 0, 0, 0, 0};
	size_t at = 0;

	for (int i = 0; i < 5 && at < size; i++)
		h[i] = data[at++];

	argc = 0;
	argv[argc++] = (char *)"kromat";
	snprintf(cval, sizeof cval, "-c%x", h[2]);
	argv[argc++] = cval;
	snprintf(lval, sizeof lval, "-l%d", h[3] % LBYTE + 1);
	argv[argc++] = lval;
	static const char *const flags0[8] = {
		"-p", "-s", "-x", "-f", "-w", "-t", "-v", "-r"
	};
	static const char *const flags1[3] = {"-e", "-i", "-b"};
	for (int i = 0; i < 8; i++)
		if (h[0] >> i & 1)
			argv[argc++] = (char *)flags0[i];
	for (int i = 0; i < 3; i++)
		if (h[1] >> i & 1)
			argv[argc++] = (char *)flags1[i];
	int dialect = h[1] >> 4 & 7;
	if (dialects[dialect])
		argv[argc++] = (char *)dialects[dialect];
	page = h[3] >= LBYTE;
	if (page)
		argv[argc++] = (char *)"-H";
	if (h[4] & 1)
		argv[argc++] = (char *)"-u";
	if (h[4] & 2)
		argv[argc++] = (char *)"-U";
	if (widths[h[4] >> 2 & 15])
		argv[argc++] = (char *)widths[h[4] >> 2 & 15];

	int withoverlay = h[1] >> 3 & 1;
	if (withoverlay) {
		size_t n = 0;
		if (at < size)
			n = data[at++];
		if (at < size)
			n |= (size_t)data[at++] << 8;
		if (n > size - at)
			n = size - at;
		if (ftruncate(ovfd, 0) != 0 ||
		    pwrite(ovfd, data + at, n, 0) != (ssize_t)n)
			bad("cannot write the overlay");
		at += n;
		snprintf(tval, sizeof tval, "-T/proc/self/fd/%d", ovfd);
		argv[argc++] = tval;
	}

	if (h[1] & 0x80) {
		size_t end = at;
		while (end < size && end - at < OPTTEXT && data[end] != 0)
			end++;
		size_t i = at;
		while (i < end && argc < MAXARGS) {
			while (i < end && data[i] == ' ')
				i++;
			size_t j = i;
			while (j < end && data[j] != ' ')
				j++;
			/*
			 * An argument that names a file could reach anything;
			 * --help and --version answer on standard output and
			 * end with status 0 without converting.
			 */
			int named = j - i > 2 && data[i + 1] == 'T';
			int answer = j - i > 2 && data[i + 1] == '-' &&
			    ((j - i == 6 && !memcmp(data + i, "--help", 6)) ||
			    (j - i == 9 && !memcmp(data + i, "--version", 9)));
			if (j > i && data[i] == '-' && !named && !answer) {
				memcpy(argbuf[argc], data + i, j - i);
				argbuf[argc][j - i] = 0;
				argv[argc] = argbuf[argc];
				argc++;
			}
			i = j;
		}
		at = end < size ? end + 1 : end;
	}
	argv[argc] = nullptr;
	/* -x in plain output without tabs, overlay or options of its own */
	asciionly = (h[0] & 0x24) == 0x04 && !withoverlay && dialect == 0 &&
	    !page && !(h[1] & 0x80);

	const uint8_t *in = data + at;
	size_t len = size - at;
	if (!convert(argc, argv, in, len, &out, 0, len))
		return 0;
	if (asciionly)
		checkascii();
	/* -U in plain output (-x turns it off), with no options of its own */
	if ((opts.flags & KROMAT_UTF8OUT) && !(opts.flags & KROMAT_ASCII) &&
	    dialect == 0 && !page && !(h[1] & 0x80))
		checkglyphs(h[0] >> 5 & 1);
	/* option text may have chosen another dialect after -H */
	if (opts.dialect == KROMAT_HTML)
		checkhtml();

	/* The same conversion fed in pieces. */
	uint64_t seed = 0x9e3779b97f4a7c15ULL;
	for (size_t i = 0; i < size; i++)
		seed = (seed ^ data[i]) * 0x100000001b3ULL;
	seed |= 1;
	size_t single = seed & 2 ? trailerlike(in, len) : len;
	convert(argc, argv, in, len, &out2, seed, single);
	if (out != out2)
		bad("the output depends on where a piece of the input ends");
	return 0;
}
