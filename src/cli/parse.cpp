/*
 * parse.cpp: the option loop as a function that fills the library's
 * options and stops at the first argument it cannot take, and the usage
 * text: for kromat, and for kromat-tree, which gives its files kromat's
 * options.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "options.h"

static FILE *textf;  /* the overlay the program reads */

static const char *const usagetext[] = {
	"Usage: %s [in [out]] [-p] [-s] [-cN] [-lN] [-v] [-e] [-r] [-i] [-b]\n",
	"                     [-x] [-f] [-w] [-t|-A|-M|-V|-R|-E|-I|-B] [-Tf]\n",
	"                     [-d] [-n] [-g] [-u] [-U] [-H]\n",
	"                     [-k] [-D] [-z] [-aS] [-mN]\n",
	"                     [-O]\n",
	"   in     -- input file, default is read from stdin (keyboard)\n",
	"   out    -- output file, default is write to stdout (display)\n",
	"   -p     -- input is for printer\n",
	"   -s     -- input assumes cursor sticks at right edge\n",
	"   -cN    -- initial color attribute is N (hexidecimal value)\n",
	"   -lN    -- number of lines in virtual screen (default 24)\n",
	"   -mN    -- number of columns in virtual screen (default 80,\n",
	"             or as wide as the SAUCE record says)\n",
	"   -v/-V  -- accept AVATAR color/format codes in input/output\n",
	"   -e/-E  -- accept Renegade color codes in input/output\n",
	"   -r/-R  -- accept RemoteAccess color codes in input/output\n",
	"   -i/-I  -- accept WildCat! color codes in input/output\n",
	"   -b/-B  -- accept PCBoard color codes in input/output\n",
	"   -x     -- translate PC-8 to ASCII\n",
	"   -f     -- don't output formfeeds\n",
	"   -w     -- output wraps after 80 characters\n",
	"   -t     -- use tab characters in output\n",
	"   -A     -- output ANSI positioning codes and color codes\n",
	"   -M     -- output ANSI positioning codes only\n",
	"   -Tf    -- add text overlay from file f\n",
	"   -H     -- output an HTML page in UTF-8 (-M -H: without colour)\n",
	"   -u/-U  -- accept UTF-8 characters in input/output\n",
	"   -g     -- input uses iCE colors (blink means bright background)\n",
	"   -d     -- input assumes deferred wrap at right edge, as terminals have it\n",
	"   -n     -- input line feeds also return to the start of the line\n",
	"   -k     -- input line feeds keep the column (default: as the first line end)\n",
	"   -D     -- output for a terminal that defers the wrap (default with -d, -U)\n",
	"   -z     -- leave the input's SAUCE record out of the output\n",
	"   -aS    -- input is in character set S: a code page (437, 850, 866, ...)\n",
	"             or amiga (default: as the SAUCE record's font, else 437)\n",
	"   -O     -- output ANSI colors as 24-bit RGB, the IBM palette's (for -U)\n",
};

void writeusage(FILE *f, const char *name)
{
	fprintf(f, usagetext[0], name);
	for (size_t i = 1; i < sizeof usagetext / sizeof usagetext[0]; i++)
		fputs(usagetext[i], f);
}

/* An option error: its message is fmt with the program and what. */
static int badarg(struct optionerror *e, const char *fmt, const char *what)
{
	e->fmt = fmt;
	e->what = what;
	return OPTBAD;
}

/*
 * Scan a number as the platform's formatted scan reads one (leading blanks,
 * a sign, for base 16 a 0x prefix; the rest ignored), but keeping its sign
 * and refusing it when it does not fit an int instead of wrapping it.
 */
static int scanint(const char *s, int base, int *v)
{
	char *end;

	errno = 0;
	long long n = strtoll(s, &end, base);
	if (end == s || errno == ERANGE || n < -0x7fffffffLL - 1 ||
	    n > 0x7fffffffLL)
		return 0;
	*v = (int)n;
	return 1;
}

/*
 * The overlay must be a file we can read lines from, not a directory.  Its
 * buffer is ours, since the C library would allocate one at the first
 * read, in the middle of the run.
 */
static FILE *openoverlay(const char *name)
{
	static char buf[BUFSIZ];
	struct stat st;
	FILE *f = fopen(name, "r");

	if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
		fclose(f);
		f = nullptr;
	}
	if (f)
		setvbuf(f, buf, _IOFBF, sizeof buf);
	return f;
}

/* The overlay's next line, for the library. */
static char *overlayline(char *line, int size, void *cookie)
{
	return fgets(line, size, (FILE *)cookie);
}

/*
 * A dialect switch: its dialect, with or without colour.  Plain text has
 * none in any case.
 */
static void dialect(struct kromat_options *o, enum kromat_dialect d, int mono)
{
	o->dialect = d;
	o->flags = (o->flags & ~KROMAT_MONO) | (mono ? KROMAT_MONO : 0);
}

/* Flag on on, off off. */
static void either(struct kromat_options *o, unsigned on, unsigned off)
{
	o->flags = (o->flags & ~off) | on;
}

static int option(const char *arg, struct kromat_options *o,
    struct optionerror *e)
{
	size_t len = strlen(arg);
	int v;

	if (arg[0] == '-' && len >= 2 && arg[1] == 'c') {
		if (!scanint(arg + 2, 16, &v) || v < 0 || v > 255)
			return badarg(e, "%s: Invalid color attribute %s", arg + 2);
		o->attrib = v;
		return OPTOK;
	}
	if (arg[0] == '-' && len >= 2 && arg[1] == 'l') {
		if (!scanint(arg + 2, 10, &v) || v < 1 || v > 9999)
			return badarg(e, "%s: number of lines must be >0 and <10000 %s",
			    arg + 2);
		o->rows = v;
		return OPTOK;
	}
	if (arg[0] == '-' && len >= 2 && arg[1] == 'm') {
		if (!scanint(arg + 2, 10, &v) || v < 1 || v > 1024)
			return badarg(e, "%s: number of columns must be >0 and <1025 %s",
			    arg + 2);
		o->cols = v;
		return OPTOK;
	}
	if (arg[0] == '-' && len >= 3 && arg[1] == 'T') {
		/* the two streams would share the one buffer */
		if (textf)
			fclose(textf);
		textf = openoverlay(arg + 2);
		if (!textf)
			return badarg(e, "%s: Can't open text overlay file %s",
			    arg + 2);
		o->overlay = overlayline;
		o->overlaycookie = textf;
		e->overlay = arg + 2;
		return OPTOK;
	}
	if (arg[0] == '-' && len >= 3 && arg[1] == 'a') {
		if (!kromat_charset(arg + 2))
			return badarg(e, "%s: Unknown character set %s", arg + 2);
		o->charset = arg + 2;
		return OPTOK;
	}
	if (strcmp(arg, "--help") == 0)
		return OPTHELP;
	if (strcmp(arg, "--version") == 0)
		return OPTVERSION;
	if (arg[0] != '-' || len != 2)
		return badarg(e, "%s: Unrecognized argument %s", arg);

	switch (arg[1]) {
	case '?': return OPTUSAGE;
	case 'p': o->flags |= KROMAT_PRINTER; break;
	case 's': o->flags |= KROMAT_STICKY; break;
	case 'd': o->flags |= KROMAT_DEFERWRAP; break;
	/* of -n and -k, and of -w and -D, the last one given decides */
	case 'n': either(o, KROMAT_NEWLINE, KROMAT_KEEPCOLUMN); break;
	case 'k': either(o, KROMAT_KEEPCOLUMN, KROMAT_NEWLINE); break;
	case 't': o->flags |= KROMAT_TABS; break;
	case 'w': either(o, KROMAT_WRAPOUT, KROMAT_DEFEROUT); break;
	case 'D': either(o, KROMAT_DEFEROUT, KROMAT_WRAPOUT); break;
	case 'z': o->flags |= KROMAT_NOSAUCE; break;
	case 'O': o->flags |= KROMAT_TRUECOLOUR; break;
	case 'x': o->flags |= KROMAT_ASCII; break;
	case 'g': o->flags |= KROMAT_ICE; break;
	case 'f': o->flags |= KROMAT_NOFORMFEED; break;
	case 'v': o->input |= KROMAT_IN_AVATAR; break;
	case 'r': o->input |= KROMAT_IN_RA; break;
	case 'e': o->input |= KROMAT_IN_RENEGADE; break;
	case 'i': o->input |= KROMAT_IN_WILDCAT; break;
	case 'b': o->input |= KROMAT_IN_PCBOARD; break;
	case 'u': o->input |= KROMAT_IN_UTF8; break;
	case 'U': o->flags |= KROMAT_UTF8OUT; break;
	case 'A': dialect(o, KROMAT_ANSI, 0); break;
	case 'M': dialect(o, KROMAT_ANSI, 1); break;
	case 'V': dialect(o, KROMAT_AVATAR, 0); break;
	case 'R': dialect(o, KROMAT_RA, 0); break;
	case 'E': dialect(o, KROMAT_RENEGADE, 0); break;
	case 'I': dialect(o, KROMAT_WILDCAT, 0); break;
	case 'B': dialect(o, KROMAT_PCBOARD, 0); break;
	/* the page of -M, without colour, when -M came just before */
	case 'H':
		dialect(o, KROMAT_HTML, o->dialect == KROMAT_ANSI &&
		    (o->flags & KROMAT_MONO));
		break;
	default:
		return badarg(e, "%s: Unrecognized switch %s", arg);
	}
	return OPTOK;
}

/*
 * The options among the n arguments at args, left to right, into o, which
 * holds the defaults; OPTOK, or what stopped them at the first argument
 * that is no conversion option: an error (its message in e), -? or
 * --help or --version.
 */
int parseoptions(int n, char **args, struct kromat_options *o,
    struct optionerror *e)
{
	e->fmt = e->what = e->overlay = nullptr;
	for (int i = 0; i < n; i++) {
		int r = option(args[i], o, e);
		if (r != OPTOK)
			return r;
	}
	return OPTOK;
}
