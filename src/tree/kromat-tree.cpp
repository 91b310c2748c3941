/*
 * kromat-tree.cpp: converts every screen file under one folder into the
 * same place under another, several files at once.
 *
 * A program of its own rather than a script: no name ever reaches a shell,
 * whatever bytes it holds; each result is put in place with one rename
 * that cannot replace a file, so that nothing in the destination is
 * overwritten unless asked and a failed or interrupted conversion leaves
 * nothing behind; and the tree is walked as the conversions go, holding no
 * list of it.  This file holds the command line and the run; the walk,
 * the folders, the scratch files, the summary and the conversion of one
 * file have files of their own.
 */
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "tree.h"

#ifndef KROMAT_VERSION
#define KROMAT_VERSION "1.4"
#endif

/*
 * The output dialect decides the suffix: the last of these switches among
 * the kromat options, else plain text.  A new dialect is one more line.
 */
static const struct {
	const char *option;
	const char *suffix;
} suffixes[] = {
	{"-A", ".ans"},  /* ANSI */
	{"-M", ".ans"},  /* ANSI positioning only */
	{"-V", ".avt"},  /* AVATAR */
	{"-R", ".ra"},   /* RemoteAccess */
	{"-E", ".rg"},   /* Renegade */
	{"-I", ".bbs"},  /* WildCat! */
	{"-B", ".pcb"},  /* PCBoard */
	{"-H", ".html"}, /* HTML */
};
static const char plainsuffix[] = ".txt";

/* The names taken when no --name is given: the screen files of boards. */
static const char *const screennames[] = {
	"*.ans", "*.asc", "*.avt", "*.ice", "*.pcb", "*.bbs", "*.ra", "*.rg",
	"*.pip", "*.diz", "*.nfo",
};

const char *progname = "kromat-tree";
int force;
int followout;
int jobs;
struct job *slots;
int running;
volatile sig_atomic_t stop;

static const char *suffix;       /* appended to each output name */
static int kromatf;              /* kromat's -f among its options */
static const char *srcname;      /* SRC as given, for messages */
static mode_t umaskbits;         /* the umask, which outputs keep */

/* Trouble before anything is converted: the message, status 2. */
void die(const char *fmt, ...)
{
	va_list ap;

	fprintf(stderr, "%s: ", progname);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
	exit(2);
}

/* A job has ended, msg null when it succeeded: its result put in place. */
void finish(struct job *j, const char *msg)
{
	char why[ERRLEN + 64];

	j->busy = 0;
	running--;
	done++;
	if (stop) {
		dropscratch(j);
		return;
	}
	if (msg) {
		dropscratch(j);
		note(j->src, msg);
		return;
	}
	if (putinplace(j) == 0) {
		converted++;
	} else if (errno == EEXIST) {
		dropscratch(j);
		skipped++;
	} else {
		snprintf(why, sizeof why, "cannot put the output in place: %s",
		    strerror(errno));
		dropscratch(j);
		note(j->src, why);
	}
}

/* The file walkpath names cannot be converted: why, with errno's reason. */
static void refuse(const char *why, int err)
{
	failfile(walkpath, why, err);
}

/* A shortage that passes when a conversion ends: descriptors, processes. */
int shortage(int err)
{
	return err == EMFILE || err == ENFILE || err == EAGAIN || err == ENOMEM;
}

static const char *shortwhy;     /* what a shortage held back, for a message */
static int shorterr;

/* The start of the file walkpath names held back by a shortage: 1. */
static int holdback(const char *why, int err)
{
	shortwhy = why;
	shorterr = err;
	return 1;
}

/*
 * Start converting the file walkpath names, in a free slot, unless its
 * output stands in DST already.  0 when it is started or dealt with; 1
 * when a shortage of descriptors or processes holds it back, with nothing
 * of it left, to be tried again.
 */
static int startfile(void)
{
	const char *rel = walkpath + rootlen + 1;
	char why[512];
	struct job *j = slots;
	struct stat st;

	while (j->busy)
		j++;
	snprintf(current, sizeof current, "%s", rel);
	/* room left for the scratch name beside it */
	if ((size_t)snprintf(j->dst, sizeof j->dst, "%s/%s%s", dstroot, rel,
	    suffix) >= sizeof j->dst - 32)
		return refuse("its name in DST is too long", 0), 0;
	if (!force && lstat(j->dst, &st) == 0) {
		done++;
		skipped++;
		return 0;
	}
	if (outputdir(j->dst, why, sizeof why) != 0)
		return refuse(why, 0), 0;

	int in = walkopen();
	if (in < 0 && shortage(errno))
		return holdback("cannot read it", errno);
	if (in < 0)
		return refuse("cannot read it", errno), 0;
	if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(in);
		return refuse("not a regular file", 0), 0;
	}
	/*
	 * A link that leads out of SRC is not followed unless asked: run over
	 * a tree that others write to, it would bring any file this program
	 * may read into DST.
	 */
	if (walklink && !followout && !insidesrc(in, walkpath)) {
		close(in);
		return leave(walkpath, "a link that leads out of SRC"), 0;
	}
	fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
	/*
	 * The output is no more open to others than its source, as cp has
	 * it; a screen converted is no program, so it is never executable.
	 */
	int r = makescratch(j, st.st_mode & 0666 & ~umaskbits);
	if (r != 0) {
		close(in);
		if (shortage(r))
			return holdback("cannot make its output", r);
		return refuse("cannot make its output", r), 0;
	}
	r = convstart(j, in, strrchr(walkpath, '/') + 1);
	close(in);
	if (r != 0) {
		dropscratch(j);
		if (shortage(r))
			return holdback("cannot start its conversion", r);
		return refuse("cannot start its conversion", r), 0;
	}
	snprintf(j->src, sizeof j->src, "%s", walkpath);
	j->busy = 1;
	running++;
	return 0;
}

/*
 * The folder of DST for the folder the walk has just entered, cleared of
 * the scratch files of runs killed outright: 0, or 1 when a shortage of
 * descriptors holds it back.
 */
static int clean(void)
{
	char dir[PATHLEN];

	return dstfolder(walkpath + rootlen, dir, sizeof dir) && cleanstale(dir) != 0;
}

/*
 * The walk and the conversions, as many at a time as jobs says.  A
 * shortage of descriptors or processes waits for a conversion to end, or,
 * with none running, a while; only one that lasts with nothing running,
 * which no wait can mend, fails the file or folder it holds back.
 */
static void run(void)
{
	int walking = 1, naps = 0, starved = 0;
	int held = WALKFOLDER;   /* DST itself is cleaned as a folder entered */

	walkstart(srcname, 0);
	while (!stop) {
		int r = WALKEND;
		while (!stop && running < jobs) {
			r = held ? held : walking ? nextfile() : WALKEND;
			held = 0;
			if (r == WALKEND) {
				walking = 0;
				break;
			}
			if ((r == WALKFILE && startfile()) || (r == WALKFOLDER && clean()))
				held = r;
			if (held || r == WALKSHORT)
				break;
			naps = starved = 0;
			progress(0);
		}
		if (stop)
			break;
		if ((held || r == WALKSHORT) && running == 0) {
			if (!starved && naps < 7) {
				struct timespec t = {0, (10 * 1000000L) << naps++};
				nanosleep(&t, nullptr);
				continue;
			}
			/* no wait mends it: what it holds back fails, or goes */
			if (held == WALKFILE)
				refuse(shortwhy, shorterr);
			else if (!held)
				walkgiveup();
			held = naps = 0;
			starved = 1;
			continue;
		}
		if (running == 0 && !held && r == WALKEND)
			break;
		convwait();
		progress(0);
	}
}

static void onsignal(int sig)
{
	stop = sig;
}

[[noreturn]] static void usage(FILE *f, int status)
{
	fprintf(f,
	    "Usage: %s [options] SRC DST [kromat options]\n"
	    "Converts every screen file under the folder SRC with kromat into the\n"
	    "same place under the folder DST, its name followed by the suffix of\n"
	    "the output dialect.\n"
	    "  -j, --jobs=N      conversions at a time (default: the processors)\n"
	    "      --name=GLOB   convert the files whose name matches GLOB, in any\n"
	    "                    case; repeatable (default:", progname);
	for (size_t i = 0; i < sizeof screennames / sizeof screennames[0]; i++)
		fprintf(f, "%s%s", i == 5 ? "\n                    " : " ",
		    screennames[i]);
	fprintf(f, ")\n"
	    "      --suffix=S    end each output name with S instead\n"
	    "      --follow-outside\n"
	    "                    follow the links in SRC that lead out of it too\n"
	    "      --force       replace files that already stand in DST\n"
	    "  -h, --help        this text\n"
	    "      --version     the version\n"
	    "Suffixes by the last dialect switch among the kromat options:\n"
	    "  none %s", plainsuffix);
	for (size_t i = 0; i < sizeof suffixes / sizeof suffixes[0]; i++)
		fprintf(f, "%s%s %s", i % 5 == 4 ? "\n  " : ", ",
		    suffixes[i].option, suffixes[i].suffix);
	fputc('\n', f);
	exit(status);
}

static void setup(int argc, char **argv)
{
	static const struct option longs[] = {
		{"jobs", required_argument, nullptr, 'j'},
		{"name", required_argument, nullptr, 'n'},
		{"suffix", required_argument, nullptr, 's'},
		{"force", no_argument, nullptr, 'F'},
		{"follow-outside", no_argument, nullptr, 'o'},
		{"help", no_argument, nullptr, 'h'},
		{"version", no_argument, nullptr, 'V'},
		{nullptr, 0, nullptr, 0},
	};
	int c;

	patterns = (const char **)calloc((size_t)argc + sizeof screennames /
	    sizeof screennames[0], sizeof *patterns);
	if (!patterns)
		die("out of memory");
	/* "+": the options end at SRC; what follows DST is kromat's */
	while ((c = getopt_long(argc, argv, "+j:fh", longs, nullptr)) != -1) {
		char *end;
		switch (c) {
		case 'j':
			errno = 0;
			jobs = (int)strtol(optarg, &end, 10);
			if (*optarg == 0 || *end || errno || jobs < 1 || jobs > MAXJOBS)
				die("--jobs takes a number from 1 to %d: %s", MAXJOBS,
				    optarg);
			break;
		case 'n': patterns[npatterns++] = optarg; break;
		case 's': suffix = optarg; break;
		case 'F': force = 1; break;
		/*
		 * -f was force here once, and is kromat's "no form feeds" after
		 * DST: taken for the one where the other was meant, a re-run
		 * would replace nothing, or everything.
		 */
		case 'f':
			die("-f is not an option of kromat-tree: to replace the files "
			    "that stand in DST type --force; for kromat's -f (no form "
			    "feeds) put it after DST");
		case 'o': followout = 1; break;
		case 'h': usage(stdout, 0);
		case 'V':
			printf("kromat-tree (KROMAT) %s\n", KROMAT_VERSION);
			exit(0);
		default:
			usage(stderr, 2);
		}
	}
	if (argc - optind < 2)
		usage(stderr, 2);
	srcname = argv[optind];
	const char *dst = argv[optind + 1];
	char **kopts = argv + optind + 2;
	int nk = argc - optind - 2;

	/*
	 * kromat takes an argument without a dash as a file name, and answers
	 * --help and --version instead of converting: none of them is a
	 * conversion option.
	 */
	for (int i = 0; i < nk; i++) {
		if (kopts[i][0] != '-' || !strcmp(kopts[i], "--help") ||
		    !strcmp(kopts[i], "--version"))
			die("not a kromat conversion option: %s", kopts[i]);
		kromatf |= !strcmp(kopts[i], "-f");
	}
	if (!suffix) {
		suffix = plainsuffix;
		for (int i = 0; i < nk; i++)
			for (size_t k = 0; k < sizeof suffixes / sizeof suffixes[0]; k++)
				if (!strcmp(kopts[i], suffixes[k].option))
					suffix = suffixes[k].suffix;
	}
	if (strchr(suffix, '/'))
		die("a suffix cannot hold a '/': %s", suffix);
	if (npatterns == 0) {
		npatterns = (int)(sizeof screennames / sizeof screennames[0]);
		for (int i = 0; i < npatterns; i++)
			patterns[i] = screennames[i];
	}
	if (!jobs) {
		cpu_set_t cpus;
		jobs = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ?
		    CPU_COUNT(&cpus) : (int)sysconf(_SC_NPROCESSORS_ONLN);
		if (jobs < 1)
			jobs = 1;
		if (jobs > MAXJOBS)
			jobs = MAXJOBS;
	}

	slots = (struct job *)calloc((size_t)jobs, sizeof *slots);
	if (!slots)
		die("out of memory");
	summarystart();
	checkfolders(srcname, dst);
	convsetup(kopts, nk);
	umaskbits = umask(0);
	umask(umaskbits);
}

int main(int argc, char **argv)
{
	struct sigaction sa;

	setup(argc, argv);
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = onsignal;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
	sigaction(SIGHUP, &sa, nullptr);

	if (showprogress) {
		/* a first pass only counts, so that progress can say of how many */
		walkstart(srcname, 1);
		for (int r; !stop && (r = nextfile()) != WALKEND;)
			total += r == WALKFILE;
	}
	run();
	if (stop)
		convstop();
	convend();
	summary(kromatf);
	if (stop) {
		signal(stop, SIG_DFL);
		raise(stop);
	}
	return failed ? 1 : 0;
}
