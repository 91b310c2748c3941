// Two conversions in one process, the way the fuzz harness runs them (the
// end of each run jumps back instead of ending the process): the second must
// give what it gives in a process of its own, byte for byte on every stream
// and file, with the same status.  Nothing of the first may leak into it:
// the cursor that ESC [s saved, what the ANSI decoder has learnt or was in
// the middle of, pending pushback, the options, the files and descriptors
// of the first, its overlay, a failed write.
//
// Every conversion of the table below is run after every other one (and
// after itself), against two processes that run one each.
#include <fcntl.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "kromat.h"

namespace {

// One conversion.  In args, @ stands for the run's number (1 or 2), so that
// "@.in" names the file of its input and "@.out" its output file; the
// child runs in a scratch folder, where these names are the same for the
// one process and the two, and so are the messages that name them.
struct Conv {
	const char *name;
	std::vector<std::string> args;
	std::string in;               // on standard input, or in @.in
	std::string overlay;          // in @.ov
	bool full = false;            // standard output is /dev/full
	const char *argv0 = "kromat";
};

std::string zs(int n)
{
	return std::string((size_t)n, 'z');
}

// A SAUCE record of character art titled "Reused", with the iCE flag.
std::string record()
{
	std::string r(128, '\0');
	r.replace(0, 7, "SAUCE00");
	r.replace(7, 35, "Reused" + std::string(29, ' '));
	r.replace(42, 20, "Author" + std::string(14, ' '));
	r.replace(62, 20, "Group" + std::string(15, ' '));
	r.replace(82, 8, "20240101");
	r[94] = 1;
	r[95] = 1;
	r[96] = 80;
	r[105] = 1;
	return r;
}

// Blinking blanks, which only iCE colours write.
const std::string blinkblanks = "a\x1b[5m \x1b[0mb\x1b[5m \r\n";

// The sequences are followed by enough input that the quick road takes
// those it knows.
const std::vector<Conv> convs = {
	{"saves the cursor, changes every ANSI setting",
	    {"-A"},
	    "\x1b[5;10H\x1b[1;31mx\x1b[s\x1b[?7l\x1b[44m\x1b[2J\x1b[3;1H" + zs(40),
	    "", false, "kromat"},
	{"restores the cursor, positions past the bottom, wraps",
	    {"-A"},
	    "\x1b[uy\x1b[150;1H" + std::string(85, 'w') + "\x1b[1;1Hq" + zs(40),
	    "", false, "kromat"},
	{"200 rows",
	    {"-l200", "-B"},
	    "\x1b[150;1Hp\x1b[1;31m\x1b[u" + zs(40), "", false, "kromat"},
	{"files named, translation",
	    {"@.in", "@.out", "-x", "-V"},
	    "\xc9\xcd\xbb\x1b[1;33m\xdb\r\n", "", false, "kromat"},
	{"overlay, tabs, overstrike, sticky edge, no wrap out",
	    {"-T@.ov", "-t", "-p", "-s", "-w", "-c1f"},
	    "a       b\r\n" + std::string(82, 'c') + "\r\n", "x  y\n", false,
	    "kromat"},
	{"ends inside a PCBoard code",
	    {"-b", "-i", "-A"}, "a@X1Fb@X1", "", false, "kromat"},
	{"ends inside an AVATAR repeat",
	    {"-v", "-V"}, "a\x16\x01\x1f" "b\x19", "", false, "kromat"},
	{"ends inside an ANSI sequence",
	    {"-M"}, "c\x1b[1;3", "", false, "kromat"},
	{"refused",
	    {"-l200", "-cg"}, "", "", false, "kromat"},
	{"output that cannot be written",
	    {"-R", "-e", "-r"}, "abc|14d\r\n", "", true, "kromat"},
	{"another program name, input and output files",
	    {"@.in", "@.out", "-E"}, "x\x1b[32my", "", false,
	    "/usr/local/bin/conv.exe"},
	{"plain, with what the others left behind looking like codes",
	    {}, "4mX\x1b[uy\x1b[0;0H\x1b[1m@X1F|14" + zs(40), "", false, "kromat"},
	{"UTF-8 in and out, ends inside a character",
	    {"-u", "-U", "-A"}, "\xef\xbb\xbf\xe2\x95\x94\x1b[1;38;5;9mx\xe2\x94",
	    "", false, "kromat"},
	{"a page titled by its SAUCE record, which asks for iCE",
	    {"@.in", "-H"}, blinkblanks + "\x1a" + record(), "", false, "kromat"},
	{"a page without a record", {"-H"}, blinkblanks, "", false, "kromat"},
	{"iCE colours", {"-g", "-A"}, blinkblanks, "", false, "kromat"},
	{"blinking blanks without iCE colours", {"-A"}, blinkblanks, "", false,
	    "kromat"},
	{"deferred wrap, line feeds that return",
	    {"-d", "-n"}, std::string(80, 'd') + "\r\nb\nc", "", false, "kromat"},
	{"a full row and a bare line feed, by the defaults",
	    {}, std::string(80, 'e') + "\r\nb\nc", "", false, "kromat"},
};

struct Files {
	int status = -1;
	std::string out, err, outfile;
	bool hasoutfile = false;
};

std::string slurp(const std::string &path, bool *found = nullptr)
{
	std::ifstream f(path, std::ios::binary);
	if (found)
		*found = (bool)f;
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

std::string subst(std::string s, int k)
{
	for (size_t at; (at = s.find('@')) != std::string::npos;)
		s.replace(at, 1, std::to_string(k));
	return s;
}

// Lays out conversion c as run k in dir: its input, overlay and argv.
std::vector<std::string> prepare(const std::string &dir, const Conv &c, int k)
{
	std::vector<std::string> argv = {c.argv0};
	bool named = false;
	for (const std::string &a : c.args) {
		argv.push_back(subst(a, k));
		named |= a == "@.in";
	}
	std::string n = std::to_string(k);
	spill(dir + "/" + n + ".in", c.in);
	spill(dir + "/" + n + ".stdin", named ? "" : c.in);
	spill(dir + "/" + n + ".ov", c.overlay);
	return argv;
}

// In the child: the standard streams of run k, in the current folder.
void streams(const Conv &c, int k)
{
	std::string n = std::to_string(k);
	int in = open((n + ".stdin").c_str(), O_RDONLY);
	int out = c.full ? open("/dev/full", O_WRONLY) :
	    open((n + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	int err = open((n + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (in < 0 || out < 0 || err < 0)
		_exit(126);
	dup2(in, 0);
	dup2(out, 1);
	dup2(err, 2);
	close(in);
	close(out);
	close(err);
}

std::vector<char *> cargv(std::vector<std::string> &argv)
{
	std::vector<char *> v;
	for (std::string &a : argv)
		v.push_back(&a[0]);
	v.push_back(nullptr);
	return v;
}

Files collect(const std::string &dir, int k, int status)
{
	Files f;
	std::string n = dir + "/" + std::to_string(k);
	f.status = status;
	f.out = slurp(n + ".stdout");
	f.err = slurp(n + ".stderr");
	f.outfile = slurp(n + ".out", &f.hasoutfile);
	return f;
}

int waitfor(pid_t pid)
{
	int st = 0;
	waitpid(pid, &st, 0);
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Conversion c as run k in a process of its own: the binary.
Files alone(const std::string &dir, const Conv &c, int k)
{
	std::vector<std::string> argv = prepare(dir, c, k);
	pid_t pid = fork();
	if (pid == 0) {
		boundfiles();
		if (chdir(dir.c_str()) != 0)
			_exit(126);
		streams(c, k);
		std::vector<char *> v = cargv(argv);
		execv(KROMAT_BIN, v.data());
		_exit(127);
	}
	return collect(dir, k, waitfor(pid));
}

jmp_buf back;
volatile int endstatus;

void jumpback(int status)
{
	endstatus = status;
	longjmp(back, 1);
}

// a then b in one process; their statuses are left in the file "status".
void together(const std::string &dir, const Conv &a, const Conv &b,
    Files &fa, Files &fb)
{
	static std::vector<std::string> argv[2];
	static const Conv *c[2];
	argv[0] = prepare(dir, a, 1);
	argv[1] = prepare(dir, b, 2);
	c[0] = &a;
	c[1] = &b;
	pid_t pid = fork();
	if (pid == 0) {
		static int status[2];
		static int k;
		boundfiles();
		if (chdir(dir.c_str()) != 0)
			_exit(126);
		onquit = jumpback;
		for (k = 0; k < 2; k++) {
			streams(*c[k], k + 1);
			if (setjmp(back) == 0) {
				std::vector<char *> v = cargv(argv[k]);
				kromatmain((int)v.size() - 1, v.data());
			}
			status[k] = endstatus;
		}
		FILE *f = fopen("status", "w");
		if (!f)
			_exit(126);
		fprintf(f, "%d %d\n", status[0], status[1]);
		fclose(f);
		_exit(0);
	}
	int st = waitfor(pid);
	int s1 = -1, s2 = -1;
	std::istringstream(slurp(dir + "/status")) >> s1 >> s2;
	if (st != 0)
		s1 = s2 = 1000 + st;
	fa = collect(dir, 1, s1);
	fb = collect(dir, 2, s2);
}

void expectsame(const Files &want, const Files &got, const std::string &what)
{
	EXPECT_EQ(want.status, got.status) << what;
	EXPECT_EQ(want.out, got.out) << what << ": standard output";
	EXPECT_EQ(want.err, got.err) << what << ": standard error";
	EXPECT_EQ(want.hasoutfile, got.hasoutfile) << what << ": the output file";
	EXPECT_EQ(want.outfile, got.outfile) << what << ": the output file";
}

TEST(reuse, everypair)
{
	for (const Conv &a : convs)
		for (const Conv &b : convs) {
			std::string one = scratchdir(), two = scratchdir();
			Files wa = alone(two, a, 1), wb = alone(two, b, 2);
			Files ga, gb;
			together(one, a, b, ga, gb);
			std::string pair = std::string("\"") + a.name +
			    "\" then \"" + b.name + "\"";
			expectsame(wa, ga, pair + ", the first");
			expectsame(wb, gb, pair + ", the second");
			std::string cmd = "rm -rf '" + one + "' '" + two + "'";
			if (system(cmd.c_str()) != 0)
				ADD_FAILURE() << "cannot remove " << one << " and " << two;
		}
}

// The comparison above is only as good as what the conversions show: the
// probes do show the restored cursor, their own output file, a program
// name and the failures, each run alone.
TEST(reuse, theprobesshow)
{
	std::string dir = scratchdir();
	Files f = alone(dir, convs[1], 2);
	EXPECT_EQ(0u, f.out.rfind("y\r\nq" + zs(40) + "\r\n", 0)) << f.out;
	f = alone(dir, convs[11], 2);
	EXPECT_EQ("@X1F|14" + zs(40) + "\r\n", f.out);
	f = alone(dir, convs[3], 2);
	EXPECT_EQ("", f.out);
	EXPECT_EQ("+=+\x16\x01\x0e*\r\n\x16\x01\x03", f.outfile);
	f = alone(dir, convs[10], 2);
	EXPECT_NE(std::string::npos, f.err.find("Run conv -? for help.")) << f.err;
	EXPECT_EQ("x|02y\r\n|07", f.outfile);
	f = alone(dir, convs[8], 1);
	EXPECT_EQ(1, f.status);
	f = alone(dir, convs[9], 1);
	EXPECT_EQ(1, f.status);
	EXPECT_NE(std::string::npos, f.err.find("error writing output")) << f.err;
	// the probes of the page's title, iCE colours, -d and -n
	f = alone(dir, convs[13], 1);
	EXPECT_NE(std::string::npos, f.out.find("<title>Reused</title>")) << f.out;
	EXPECT_NE(std::string::npos, f.out.find("<x->")) << f.out;
	f = alone(dir, convs[14], 1);
	EXPECT_NE(std::string::npos, f.out.find("<title>stdin</title>")) << f.out;
	EXPECT_EQ(std::string::npos, f.out.find("<x->")) << f.out;
	f = alone(dir, convs[15], 1);
	EXPECT_EQ("a\x1b[5m \x1b[0mb\x1b[5m \x1b[0m\r\n", f.out);
	f = alone(dir, convs[16], 1);
	EXPECT_EQ("a b\r\n", f.out);
	f = alone(dir, convs[17], 1);
	EXPECT_EQ(std::string(80, 'd') + "\r\nb\r\nc\r\n", f.out);
	f = alone(dir, convs[18], 1);
	// a full row ends with no line break, as a DOS-rule reader goes on
	EXPECT_EQ(std::string(80, 'e') + "\r\nb\r\n c\r\n", f.out);
	std::string cmd = "rm -rf '" + dir + "'";
	EXPECT_EQ(0, system(cmd.c_str()));
}

}  // namespace
