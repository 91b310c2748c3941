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
 *	byte 4	bit 0 -u, 1 -U; the other bits are free
 *	then, with an overlay: its length in two bytes, low first, and its bytes
 *	then, with option text: up to 64 bytes ending at a zero byte, split at
 *		blanks into further arguments (none may name a file or be
 *		--help or --version)
 *	then the input.
 *
 * Besides what the sanitizers catch, a run must end with status 0 once the
 * options are accepted, leave the cursor on the grid and, with -x in plain
 * output and no overlay, write nothing but ASCII text; with -U in plain
 * output, nothing but UTF-8 and no control byte but CR, LF, FF and (-t)
 * TAB, whatever the input placed; with -H, every page
 * must be one that the strict reader of tests/html/htmlcheck.h takes.  Each input is then
 * converted a second time with the input split into two blocks at a point
 * chosen from its bytes, as a pipe may deliver it: the output must be the
 * same, so that no fast path depends on where a read ends.  Half the
 * splits fall in the bytes that the reader may hold back as a SAUCE
 * trailer, from the last ^Z, "COMNT" or "SAUCE00" on.
 */
#include <fcntl.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kromat.h"
#include "../tests/html/htmlcheck.h"

#define MAXARGS 24
#define OPTTEXT 64   /* longest option text taken from an input */

static jmp_buf back;
static volatile int endstatus;
static volatile int running;   /* the options were accepted */
static int ovfd = -1;          /* the overlay file, in memory */
static int outmem = -1;        /* the output, in memory */
static int outmem2 = -1;       /* the output of the split run */
static int restmem = -1;       /* the input after the split */

static const char *const dialects[8] = {
	nullptr, "-A", "-M", "-V", "-R", "-E", "-I", "-B"
};

static void backtoharness(int status)
{
	endstatus = status;
	longjmp(back, 1);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	/* The banner on every run would drown the fuzzer's own report. */
	FILE *null = fopen("/dev/null", "w");
	if (null)
		stderr = null;
	ovfd = memfd_create("overlay", 0);
	outmem = memfd_create("output", 0);
	outmem2 = memfd_create("output2", 0);
	restmem = memfd_create("rest", 0);
	if (ovfd < 0 || outmem < 0 || outmem2 < 0 || restmem < 0)
		abort();
	onquit = backtoharness;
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
	unsigned char buf[65536];
	off_t at = 0;
	ssize_t n;

	while ((n = pread(outmem, buf, sizeof buf, at)) > 0) {
		for (ssize_t i = 0; i < n; i++) {
			int c = buf[i];
			if (!(c >= 0x20 && c <= 0x7f) && c != '\r' && c != '\n' &&
			    c != '\f')
				bad("a byte outside ASCII text with -x");
		}
		at += n;
	}
}

/*
 * -U in plain output: every cell is written as its glyph, so UTF-8 in the
 * shortest form and no control byte comes out but the line ends, the form
 * feed of a clear and with -t the tab.
 */
static void checkglyphs(int tab)
{
	unsigned char buf[65536 + 4];
	off_t at = 0;
	ssize_t n;
	int more = 0;       /* continuation bytes still due */
	unsigned lo = 0x80; /* the least the next one may be */
	unsigned hi = 0xbf; /* and the most */

	while ((n = pread(outmem, buf, 65536, at)) > 0) {
		for (ssize_t i = 0; i < n; i++) {
			unsigned c = buf[i];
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
		at += n;
	}
	if (more)
		bad("-U output that ends inside a character");
}

/* A page that is not well-formed: where, and what is wrong. */
static void checkhtml(void)
{
	static unsigned char page[1 << 22];
	off_t len = lseek(outmem, 0, SEEK_END);
	size_t at;

	if (len < 0 || len > (off_t)sizeof page)
		return;  /* too long to hold: a fuzz input never comes near */
	if (pread(outmem, page, (size_t)len, 0) != len)
		bad("cannot read the page back");
	const char *why = htmlpage(page, (size_t)len, &at);
	if (why) {
		fprintf(stdout, "harness: page not well-formed at byte %zu: %s\n",
		    at, why);
		bad("a page that is not well-formed");
	}
}

/*
 * One conversion of the len bytes at in, into the memory file out; with
 * rest, the bytes of restmem follow them as a second block.  Returns 0 when
 * the command line was refused.
 */
static int convert(int argc, char **argv, const uint8_t *in, size_t len,
    int rest, int out)
{
	running = 0;
	if (setjmp(back) == 0) {
		resetstate();
		startup(argc, argv);
		running = 1;
		infd = -1;
		if (rest) {
			infd = dup(restmem);
			if (lseek(infd, 0, SEEK_SET) != 0)
				bad("cannot rewind the input");
		}
		setinput(in, len);
		if (ftruncate(out, 0) != 0)
			bad("cannot empty the output");
		outfd = dup(out);
		if (lseek(outfd, 0, SEEK_SET) != 0)
			bad("cannot rewind the output");
		dispatch();
	}

	if (!running) {
		if (endstatus != 1)
			bad("a refused command line did not end with status 1");
		return 0;
	}
	if (endstatus != 0)
		bad("a conversion did not end with status 0");
	if (curx < 0 || curx > COLS || cury < 0 || cury >= MAXLINE)
		bad("the cursor left the grid");
	if (nstuff != 0)
		bad("bytes still pending at the end of the input");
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

static int sameoutput(void)
{
	static unsigned char a[65536], b[65536];
	off_t at = 0;
	ssize_t n, m;

	do {
		n = pread(outmem, a, sizeof a, at);
		m = pread(outmem2, b, sizeof b, at);
		if (n != m || (n > 0 && memcmp(a, b, (size_t)n) != 0))
			return 0;
		at += n;
	} while (n > 0);
	return 1;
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
	snprintf(lval, sizeof lval, "-l%d", h[3] % MAXROWS + 1);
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
	page = h[3] >= MAXROWS;
	if (page)
		argv[argc++] = (char *)"-H";
	if (h[4] & 1)
		argv[argc++] = (char *)"-u";
	if (h[4] & 2)
		argv[argc++] = (char *)"-U";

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
	if (!convert(argc, argv, in, len, 0, outmem))
		return 0;
	if (asciionly)
		checkascii();
	/* -U in plain output (-x turns it off), with no options of its own */
	if (utf8out && dialect == 0 && !page && !(h[1] & 0x80))
		checkglyphs(h[0] >> 5 & 1);
	/* option text may have chosen another dialect after -H */
	if (page && html)
		checkhtml();

	/* The same conversion with its input in two blocks. */
	size_t split = 0;
	for (size_t i = 0; i < size; i++)
		split = split * 31 + data[i];
	size_t from = 0;
	if (split & 1)
		from = trailerlike(in, len);
	split = len ? from + (split >> 1) % (len - from + 1) : 0;
	if (ftruncate(restmem, 0) != 0 ||
	    pwrite(restmem, in + split, len - split, 0) != (ssize_t)(len - split))
		bad("cannot write the rest of the input");
	/* A block of its own, so that reading past its end is caught. */
	uint8_t *first = (uint8_t *)malloc(split ? split : 1);
	memcpy(first, in, split);
	convert(argc, argv, first, split, 1, outmem2);
	free(first);
	if (!sameoutput())
		bad("the output depends on where an input block ends");
	return 0;
}
