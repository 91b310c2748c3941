/*
 * options.cpp: the option loop and the usage text.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kromat.h"

int MAXLINE = 24;
int pflag;
int wflag = 1;
int deferwrap;
int newline = LFAUTO;
int tabs;
int woflag = -1;
int rowsgiven;
int keepsauce = 1;
int notran = 1;
int ffeed = 1;
int avatarin, racodein, renegadein, wcatin, pcbin;
int ansi, avatar, racode, rencode, wcatcode, pcbcode;
int html;
int mono = 1;
int icemode;
int utf8in, utf8out;
FILE *textf;

static const char *const usagetext[] = {
	"Usage: %s [in [out]] [-p] [-s] [-cN] [-lN] [-v] [-e] [-r] [-i] [-b]\n",
	"                     [-x] [-f] [-w] [-t|-A|-M|-V|-R|-E|-I|-B] [-Tf]\n",
	"                     [-d] [-n] [-g] [-u] [-U] [-H]\n",
	"                     [-k] [-D] [-z]\n",
	"   in     -- input file, default is read from stdin (keyboard)\n",
	"   out    -- output file, default is write to stdout (display)\n",
	"   -p     -- input is for printer\n",
	"   -s     -- input assumes cursor sticks at right edge\n",
	"   -cN    -- initial color attribute is N (hexidecimal value)\n",
	"   -lN    -- number of lines in virtual screen (default 24)\n",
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
};

static void writeusage(FILE *f, const char *name)
{
	fprintf(f, usagetext[0], name);
	for (size_t i = 1; i < sizeof usagetext / sizeof usagetext[0]; i++)
		fputs(usagetext[i], f);
}

void usage(const char *name)
{
	banner();
	writeusage(stderr, name);
	quit(1);
}

/*
 * --help and --version answer on standard output with status 0, as users of
 * every GNU tool expect; nothing is converted.  An answer that could not be
 * written is a failure like any other output.
 */
[[noreturn]] static void answer(int help)
{
	if (help)
		writeusage(stdout, progname);
	else
		printf("%s\n", versionline);
	if (fflush(stdout) != 0 || ferror(stdout))
		writeerr = 1;
	quit(0);
}

/* An option error: its message, then the usage text. */
[[noreturn]] static void badarg(const char *fmt, const char *what)
{
	banner();
	fprintf(stderr, fmt, progname, what);
	fputc('\n', stderr);
	usage(progname);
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
 * buffer is ours, since the library would allocate one at the first read,
 * in the middle of the run.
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

/* A dialect switch: its own flag on, the others off. */
static void dialect(int *flag, int monoflag)
{
	ansi = avatar = racode = rencode = wcatcode = pcbcode = html = 0;
	*flag = 1;
	mono = monoflag;
}

static void option(const char *arg)
{
	size_t len = strlen(arg);
	int v;

	if (arg[0] == '-' && len >= 2 && arg[1] == 'c') {
		if (!scanint(arg + 2, 16, &v) || v < 0 || v > 255)
			badarg("%s: Invalid color attribute %s", arg + 2);
		attrib = outattrib = v;
		return;
	}
	if (arg[0] == '-' && len >= 2 && arg[1] == 'l') {
		if (!scanint(arg + 2, 10, &v) || v < 1 || v > MAXROWS)
			badarg("%s: number of lines must be >0 and <200 %s",
			    arg + 2);
		MAXLINE = v;
		rowsgiven = 1;
		return;
	}
	if (arg[0] == '-' && len >= 3 && arg[1] == 'T') {
		/* the two streams would share the one buffer */
		if (textf)
			fclose(textf);
		textf = openoverlay(arg + 2);
		if (!textf)
			badarg("%s: Can't open text overlay file %s", arg + 2);
		return;
	}
	if (strcmp(arg, "--help") == 0)
		answer(1);
	if (strcmp(arg, "--version") == 0)
		answer(0);
	if (arg[0] != '-' || len != 2)
		badarg("%s: Unrecognized argument %s", arg);

	switch (arg[1]) {
	case '?': usage(progname);
	case 'p': pflag = 1; break;
	case 's': wflag = 0; break;
	case 'd': deferwrap = 1; break;
	case 'n': newline = 1; break;
	case 'k': newline = 0; break;
	case 't': tabs = 1; break;
	case 'w': woflag = 1; break;
	case 'D': woflag = 0; break;
	case 'z': keepsauce = 0; break;
	case 'x': notran = 0; break;
	case 'g': seticemode(1); break;
	case 'f': ffeed = 0; break;
	case 'v': avatarin = 1; break;
	case 'r': racodein = 1; break;
	case 'e': renegadein = 1; break;
	case 'i': wcatin = 1; break;
	case 'b': pcbin = 1; break;
	case 'u': utf8in = 1; break;
	case 'U': utf8out = 1; break;
	case 'A': dialect(&ansi, 0); break;
	case 'M': dialect(&ansi, 1); break;
	case 'V': dialect(&avatar, 0); break;
	case 'R': dialect(&racode, 0); break;
	case 'E': dialect(&rencode, 0); break;
	case 'I': dialect(&wcatcode, 0); break;
	case 'B': dialect(&pcbcode, 0); break;
	/* the page of -M, without colour, when -M came just before */
	case 'H': dialect(&html, ansi && mono); break;
	default:
		badarg("%s: Unrecognized switch %s", arg);
	}
}

/*
 * Every argument from argv[1] on, left to right, but the file names the
 * entry took: argv[in] and argv[out] (0 for none).
 */
void options(int argc, char **argv, int in, int out)
{
	for (int i = 1; i < argc; i++)
		if (i != in && i != out)
			option(argv[i]);
	/* ASCII output is ASCII: -x wins over -U */
	if (!notran)
		utf8out = 0;
	/*
	 * The output is written for the reader it is meant for: the one the
	 * input was made for, a DOS console unless -d says otherwise, and for
	 * UTF-8 output today's terminals, which defer the wrap.  A row of 80
	 * columns then ends as that reader needs: with no line break, where
	 * the cursor has gone on to the next row already, or with one.
	 */
	if (woflag < 0)
		woflag = !(deferwrap || utf8out);
}
