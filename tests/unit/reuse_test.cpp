// Conversions one after another in one process, each on a fresh context of
// the library: each must give what the program gives in a process of its
// own, byte for byte, with the same outcome.  Nothing of the one before may
// leak into it: the cursor that ESC [s saved, what the ANSI decoder has
// learnt or was in the middle of, a code cut by the end of the input, the
// options, the overlay, a failed write.
//
// Every conversion of the table below is run after every other one (and
// after itself), against the binary, one process each.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "cli.h"

namespace {

// One conversion.  In args, %OV% names the overlay file.
struct Conv {
	const char *name;
	std::vector<std::string> args;
	std::string in;
	std::string overlay;     // the overlay file's bytes
	bool full = false;       // the output cannot be written
	bool named = false;      // the input is a named file, not a pipe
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

// One for an Amiga font, 8-pixel cells stretched to the DOS aspect.
std::string amigarecord()
{
	std::string r = record();
	r[105] = 0x0a;
	r.replace(106, 14, "Amiga Topaz 2+");
	return r;
}

// Blinking blanks, which only iCE colours write.
const std::string blinkblanks = "a\x1b[5m \x1b[0mb\x1b[5m \r\n";

// The sequences are followed by enough input that the quick road takes
// those it knows.
const std::vector<Conv> convs = {
	{"saves the cursor, changes every ANSI setting", {"-A"},
	    "\x1b[5;10H\x1b[1;31mx\x1b[s\x1b[?7l\x1b[44m\x1b[2J\x1b[3;1H" + zs(40),
	    "", false},
	{"restores the cursor, positions past the bottom, wraps", {"-A"},
	    "\x1b[uy\x1b[150;1H" + std::string(85, 'w') + "\x1b[1;1Hq" + zs(40),
	    "", false},
	{"200 rows", {"-l200", "-B"}, "\x1b[150;1Hp\x1b[1;31m\x1b[u" + zs(40), "",
	    false},
	{"translation", {"-x", "-V"}, "\xc9\xcd\xbb\x1b[1;33m\xdb\r\n", "", false},
	{"overlay, tabs, overstrike, sticky edge, no wrap out",
	    {"-T%OV%", "-t", "-p", "-s", "-w", "-c1f"},
	    "a       b\r\n" + std::string(82, 'c') + "\r\n", "x  y\n", false},
	{"ends inside a PCBoard code", {"-b", "-i", "-A"}, "a@X1Fb@X1", "", false},
	{"ends inside an AVATAR repeat", {"-v", "-V"}, "a\x16\x01\x1f" "b\x19", "",
	    false},
	{"ends inside an ANSI sequence", {"-M"}, "c\x1b[1;3", "", false},
	{"refused", {"-l200", "-cg"}, "", "", false},
	{"output that cannot be written", {"-R", "-e", "-r"}, "abc|14d\r\n", "",
	    true},
	{"plain, with what the others left behind looking like codes", {},
	    "4mX\x1b[uy\x1b[0;0H\x1b[1m@X1F|14" + zs(40), "", false},
	{"UTF-8 in and out, ends inside a character", {"-u", "-U", "-A"},
	    "\xef\xbb\xbf\xe2\x95\x94\x1b[1;38;5;9mx\xe2\x94", "", false},
	{"a page titled by its SAUCE record, which asks for iCE", {"-H"},
	    blinkblanks + "\x1a" + record(), "", false, true},
	{"a page without a record", {"-H"}, blinkblanks, "", false},
	{"iCE colours", {"-g", "-A"}, blinkblanks, "", false},
	{"blinking blanks without iCE colours", {"-A"}, blinkblanks, "", false},
	{"deferred wrap, line feeds that return", {"-d", "-n"},
	    std::string(80, 'd') + "\r\nb\nc", "", false},
	{"a full row and a bare line feed, by the defaults", {},
	    std::string(80, 'e') + "\r\nb\nc", "", false},
	{"a page in the Amiga's set and cells of 8 by 19", {"-H"},
	    "caf\xe9 \xb0\r\n\x1a" + amigarecord(), "", false, true},
	{"a code page given, through UTF-8", {"-a866", "-U", "-A"},
	    "\x8f\xe0\xa8\xa2\xa5\xe2\xb0\r\n", "", false},
	{"PC-8 by default, through UTF-8", {"-U"}, "caf\xe9 \xb0\x82\r\n", "",
	    false},
};

struct Result {
	int status = -1;
	std::string out;
};

std::vector<std::string> argsof(const Conv &c, const std::string &dir)
{
	std::vector<std::string> a;
	for (std::string s : c.args) {
		size_t at = s.find("%OV%");
		if (at != std::string::npos)
			s.replace(at, 4, dir + "/overlay");
		a.push_back(s);
	}
	spill(dir + "/overlay", c.overlay);
	return a;
}

// The conversion by the binary, in a process of its own.
Result alone(const Conv &c, const std::string &dir)
{
	std::vector<std::string> args = argsof(c, dir);
	spill(dir + "/in", c.in);
	if (c.named)
		args.insert(args.begin(), dir + "/in");
	pid_t pid = fork();
	if (pid == 0) {
		boundfiles();
		int in = open(c.named ? "/dev/null" : (dir + "/in").c_str(), O_RDONLY);
		int out = open(c.full ? "/dev/full" : (dir + "/out").c_str(),
		    O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int err = open("/dev/null", O_WRONLY);
		if (in < 0 || out < 0 || err < 0)
			_exit(126);
		dup2(in, 0);
		dup2(out, 1);
		dup2(err, 2);
		std::vector<char *> v = {(char *)"kromat"};
		for (std::string &a : args)
			v.push_back(&a[0]);
		v.push_back(nullptr);
		execv(KROMAT_BIN, v.data());
		_exit(127);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	Result r;
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	if (!c.full) {
		FILE *f = fopen((dir + "/out").c_str(), "rb");
		int ch;
		while (f && (ch = getc(f)) != EOF)
			r.out += (char)ch;
		if (f)
			fclose(f);
	}
	return r;
}

int keep(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

int refuse(void *, const void *, size_t)
{
	return -1;
}

// The same conversion through the library, in this process.
Result here(const Conv &c, const std::string &dir)
{
	std::vector<std::string> args = argsof(c, dir);
	std::vector<char *> v;
	for (std::string &a : args)
		v.push_back(&a[0]);
	struct kromat_options o;
	struct optionerror e;
	Result r;
	kromat_defaults(&o);
	if (parseoptions((int)v.size(), v.data(), &o, &e) != OPTOK) {
		r.status = 1;
		return r;
	}
	std::string name = dir + "/in";
	if (c.named)
		o.name = name.c_str();
	kromat *k = kromat_new(&o, c.full ? refuse : keep, &r.out, nullptr);
	if (!k)
		return r;
	/* what the program reads from a named file's end first */
	if (c.named && c.in.size() >= 128)
		kromat_sauce(k, (const unsigned char *)c.in.data() + c.in.size() -
		    128, (long long)c.in.size());
	kromat_feed(k, c.in.data(), c.in.size());
	r.status = kromat_finish(k) ? 1 : 0;
	kromat_free(k);
	return r;
}

TEST(reuse, everypair)
{
	std::string dir = scratchdir();
	std::vector<Result> want;
	for (const Conv &c : convs)
		want.push_back(alone(c, dir));
	for (size_t a = 0; a < convs.size(); a++)
		for (size_t b = 0; b < convs.size(); b++) {
			std::string pair = std::string("\"") + convs[a].name +
			    "\" then \"" + convs[b].name + "\"";
			Result ga = here(convs[a], dir), gb = here(convs[b], dir);
			EXPECT_EQ(want[a].status, ga.status) << pair;
			EXPECT_EQ(want[a].out, ga.out) << pair << ", the first";
			EXPECT_EQ(want[b].status, gb.status) << pair;
			EXPECT_EQ(want[b].out, gb.out) << pair << ", the second";
		}
	EXPECT_EQ(0, system(("rm -rf '" + dir + "'").c_str()));
}

// The comparison above is only as good as what the conversions show: the
// probes do show the restored cursor and the failures, each run alone.
TEST(reuse, theprobesshow)
{
	std::string dir = scratchdir();
	Result r = alone(convs[1], dir);
	EXPECT_EQ(0u, r.out.rfind("y\r\nq" + zs(40) + "\r\n", 0)) << r.out;
	r = alone(convs[10], dir);
	EXPECT_EQ("@X1F|14" + zs(40) + "\r\n", r.out);
	r = alone(convs[8], dir);
	EXPECT_EQ(1, r.status);
	r = alone(convs[9], dir);
	EXPECT_EQ(1, r.status);
	// the probes of the page's title, iCE colours, -d and -n
	r = alone(convs[12], dir);
	EXPECT_NE(std::string::npos, r.out.find("<title>Reused</title>")) << r.out;
	EXPECT_NE(std::string::npos, r.out.find("<x->")) << r.out;
	r = alone(convs[13], dir);
	EXPECT_NE(std::string::npos, r.out.find("<title>stdin</title>")) << r.out;
	EXPECT_EQ(std::string::npos, r.out.find("<x->")) << r.out;
	r = alone(convs[14], dir);
	EXPECT_EQ("a\x1b[?33h\x1b[0;5m \x1b[0mb\x1b[5m \x1b[0m\r\n\x1b[?33l",
	    r.out);
	r = alone(convs[15], dir);
	EXPECT_EQ("a b\r\n", r.out);
	r = alone(convs[16], dir);
	EXPECT_EQ(std::string(80, 'd') + "\r\nb\r\nc\r\n", r.out);
	r = alone(convs[17], dir);
	// a full row ends with no line break, as a DOS-rule reader goes on
	EXPECT_EQ(std::string(80, 'e') + "\r\nb\r\n c\r\n", r.out);
	// the probes of the character set and the page's cell
	r = alone(convs[18], dir);
	EXPECT_NE(std::string::npos, r.out.find("scale(1,1.1875)")) << r.out;
	EXPECT_NE(std::string::npos, r.out.find("caf\xc3\xa9 \xc2\xb0\n")) << r.out;
	r = alone(convs[19], dir);
	EXPECT_EQ("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\xe2\x96\x91\r\n", r.out);
	r = alone(convs[20], dir);
	EXPECT_EQ("caf\xce\x98 \xe2\x96\x91\xc3\xa9\r\n", r.out);
	EXPECT_EQ(0, system(("rm -rf '" + dir + "'").c_str()));
}

}  // namespace
