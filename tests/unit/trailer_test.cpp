// The reader's hold-back of SAUCE trailers: the output must not depend on
// where the pieces of the input end, so each input is converted with its
// first piece ending at every byte, the rest coming in a second; and the
// record's fields as the outputs see them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "child.h"
#include "cli.h"
#include "kromat_internal.h"

namespace {

std::string record(int comments, int flags, const char *title = "Title")
{
	std::string r(SAUCELEN, '\0');
	r.replace(0, 7, "SAUCE00");
	std::string t = std::string(title) + std::string(35, ' ');
	r.replace(7, 35, t.substr(0, 35));
	r.replace(42, 20, std::string("  Author") + std::string(12, ' '));
	r.replace(62, 20, std::string("Group") + std::string(15, '\0'));
	r.replace(82, 8, "20240101");
	r[94] = 1;
	r[95] = 1;
	r[96] = 80;
	r[98] = 25;
	r[104] = (char)comments;
	r[105] = (char)flags;
	return r;
}

std::string comnt(int lines)
{
	std::string c = "COMNT";
	for (int i = 0; i < lines; i++)
		c += std::string(64, (char)('a' + i % 26));
	return c;
}

// The conversion of input with its first piece ending at cutat; with cutat
// beyond the input, in one piece.
std::string convert(const std::string &input, size_t cutat, const char *opt)
{
	size_t split = cutat < input.size() ? cutat : input.size();
	std::vector<std::string> args;
	if (opt)
		args.push_back(opt);
	return libconvert(programoptions(args), input,
	    {split ? split : input.size(), input.size()}).out;
}

// The trailer that ends an output of size bytes and rows rows, made from
// the input's record rec and comment block c: the record says what the
// output is, as character art of file type t, and keeps the rest.
std::string written(std::string rec, const std::string &c, unsigned size,
    int rows, int type = 1)
{
	rec[90] = (char)(size & 0xff);
	rec[91] = (char)(size >> 8 & 0xff);
	rec[92] = (char)(size >> 16 & 0xff);
	rec[93] = (char)(size >> 24);
	rec[95] = (char)type;
	rec[96] = 80;
	rec[97] = 0;
	rec[98] = (char)rows;
	rec[99] = 0;
	return "\x1a" + c + rec;
}

// The output wherever the first piece ends, the same for every end.
std::string everysplit(const std::string &input, const char *opt)
{
	std::string want = convert(input, input.size(), opt);
	for (size_t k = 0; k < input.size(); k++) {
		std::string got = convert(input, k, opt);
		EXPECT_EQ(want, got) << "first piece of " << k;
		if (got != want)
			break;
	}
	return want;
}

TEST(trailer, anywherethereadsend)
{
	std::string rec = record(0, 0), rec2 = record(2, 0);
	std::string z = "\x1a", nul2(2, '\0');
	// the record, comments, a trailer in the middle, a code across one
	// a trailer that ends the input ends the output, however it arrived
	EXPECT_EQ("ab\r\n" + written(rec, "", 4, 1),
	    everysplit("ab\r\n" + z + nul2 + rec, "-A"));
	EXPECT_EQ("ab\r\n" + written(rec2, comnt(2), 4, 1),
	    everysplit("ab\r\n" + comnt(2) + rec2, "-A"));
	EXPECT_EQ("\x1b[1;33mXY\r\n\x1b[0m",
	    everysplit("\x1b[1;" + z + rec + "33mX" + z + comnt(2) + rec2 + "Y",
	    "-A"));
	// near misses convert as text: a record cut short, one in the middle
	// without its ^Z, a comment count not matched, NULs and "COMN" at the
	// very end
	std::string cut = rec.substr(0, 100);
	EXPECT_EQ(convert("a" + cut, 1000, "-B"), everysplit("a" + z + cut, "-B"));
	std::string mid = "a" + rec + "b";
	EXPECT_NE(std::string::npos, everysplit(mid, "-B").find("SAUCE00"));
	EXPECT_EQ("a" + comnt(1) + "\r\n", everysplit("a" + z + comnt(1) + rec2,
	    nullptr));
	EXPECT_EQ("a" + nul2 + "COMN\r\n",
	    everysplit("a" + z + nul2 + "COMN", nullptr));
}

// Bytes that look like the start of a trailer at every other byte: ^Z and
// 'S', "SAUCE0" cut short, records in the middle without their ^Z; the
// searches that resume where they stopped find what the whole input has.
TEST(trailer, lookalikesatanyend)
{
	std::string rec = record(0, 0), zs;
	for (int i = 0; i < 100; i++)
		zs += "\x1aS";
	std::string in = "a" + zs + "SAUCE0" + zs + "SAUC" + rec.substr(0, 60) +
	    zs + "COMNTSAUCE00";
	std::string want = convert(in, in.size(), "-x");
	EXPECT_EQ(want, everysplit(in, "-x"));
	EXPECT_NE(std::string::npos, want.find("SAUCE0"));
	// and a record after them all ends the input
	EXPECT_EQ(want, everysplit(in + "\x1a" + rec, "-x"));
}

// The longest trailer, and a comment block as long as one, held back across
// reads of any length: every split near its start and its end.
TEST(trailer, thelongestone)
{
	std::string rec = record(255, 0);
	std::string in = "ab\x1a" + std::string(64, '\0') + comnt(255) + rec;
	for (size_t k : {0, 1, 2, 3, 4, 60, 70, 200, 8000, 16400, (int)in.size() - 1})
		ASSERT_EQ("ab\r\n", convert(in, k, nullptr)) << "first piece of " << k;
	in += "cd";
	for (size_t k : {0, 2, 3, 70, 16517, 16518, 16519, (int)in.size() - 1})
		ASSERT_EQ("abcd\r\n", convert(in, k, nullptr)) << "first piece of " << k;
}

int none(void *, const void *, size_t)
{
	return 0;
}

TEST(trailer, fields)
{
	struct kromat_options o;
	kromat_defaults(&o);
	kromat *k = kromat_new(&o, none, nullptr, nullptr);
	ASSERT_NE(nullptr, k);
	saucerecord(k, (const unsigned char *)record(0, 1, "  The title").data());
	EXPECT_STREQ("The title", k->saucetitle);
	EXPECT_STREQ("Author", k->sauceauthor);
	EXPECT_STREQ("Group", k->saucegroup);
	EXPECT_EQ(80, k->saucewidth);
	EXPECT_EQ(1, k->icemode);
	EXPECT_EQ(0xf0, k->bgmask);
	kromat_free(k);
	k = kromat_new(&o, none, nullptr, nullptr);
	std::string blank = record(0, 0, "");
	blank[94] = 5;  // not character art: no width, no iCE flag
	blank[105] = 1;
	saucerecord(k, (const unsigned char *)blank.data());
	EXPECT_STREQ("", k->saucetitle);
	EXPECT_EQ(0, k->saucewidth);
	EXPECT_EQ(0, k->icemode);
	EXPECT_EQ(0x70, k->bgmask);
	kromat_free(k);
}

// A named file is read at its end first: the record is known before the
// first byte is read, so the page has its title, which a pipe's record
// comes too late for (sauce.cases).
TEST(trailer, namedfileknowsitfirst)
{
	std::string dir = scratchdir();
	static std::string path;
	path = dir + "/art.ans";
	spill(path, "ab\x1a" + record(0, 1, "Known"));
	Outcome o = inchild(nullptr, [] {
		static char *argv[] = {(char *)"kromat", &path[0], (char *)"-H",
		    nullptr};
		kromatmain(3, argv);
	});
	EXPECT_NE(std::string::npos, o.out.find("<title>Known</title>")) << o.out;
	unlink(path.c_str());
	rmdir(dir.c_str());
}

// A pipe's rows come as they scroll off, a block of output at a time,
// before its input ends: the reader holds back only what may be a
// trailer.  The input stays open until the first block has come out (or
// ten seconds have passed).
TEST(trailer, apipestreams)
{
	int in[2], out[2];
	ASSERT_EQ(0, pipe(in));
	ASSERT_EQ(0, pipe(out));
	pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 2);
		for (int fd : {in[0], in[1], out[0], out[1], null})
			close(fd);
		static char *argv[] = {(char *)"kromat", nullptr};
		kromatmain(1, argv);
	}
	close(in[0]);
	close(out[1]);
	std::string rows;
	for (int i = 0; i < 8000; i++)
		rows += "row\r\n";
	// ends with what may begin a trailer: it is held, the rows before not
	rows += std::string("x\x1a\0\0", 4);
	ASSERT_EQ((ssize_t)rows.size(), write(in[1], rows.data(), rows.size()))
	    << "the pipe is too small";
	std::string got;
	char buf[4096];
	struct pollfd p = {out[0], POLLIN, 0};
	while (got.size() < 25 && poll(&p, 1, 10000) == 1) {
		ssize_t n = read(out[0], buf, sizeof buf);
		if (n <= 0)
			break;
		got.append(buf, (size_t)n);
	}
	EXPECT_EQ("row\r\nrow\r\nrow\r\nrow\r\nrow\r\n", got.substr(0, 25))
	    << "nothing came out before the end of the input";
	std::string rest = record(0, 0);
	ASSERT_EQ((ssize_t)rest.size(), write(in[1], rest.data(), rest.size()));
	close(in[1]);
	ssize_t n;
	while ((n = read(out[0], buf, sizeof buf)) > 0)
		got.append(buf, (size_t)n);
	close(out[0]);
	int st;
	waitpid(pid, &st, 0);
	EXPECT_EQ(0, WEXITSTATUS(st));
	std::string want;
	for (int i = 0; i < 8000; i++)
		want += "row\r\n";
	EXPECT_EQ(want + "x\r\n", got);
}

}  // namespace
