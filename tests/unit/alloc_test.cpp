// Nothing is allocated once the context is made: memory stays the same
// however long the input.  malloc and its kin are replaced for this binary
// and count every call made while the input is fed and finished; calloc
// can also be made to fail, for kromat_new's out-of-memory path.
#include <fcntl.h>
#include <stddef.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "cli.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

static volatile int counting;
static volatile long allocs;
static volatile int failcalloc;  // which calloc fails, counting from 1
static volatile int callocs;     // callocs made since failcalloc was set

static void note(void)
{
	if (counting)
		allocs++;
}

extern "C" {
void *malloc(size_t n)
{
	note();
	return __libc_malloc(n);
}

void *calloc(size_t n, size_t m)
{
	note();
	if (failcalloc && ++callocs == failcalloc)
		return nullptr;
	return __libc_calloc(n, m);
}

void *realloc(void *p, size_t n)
{
	note();
	return __libc_realloc(p, n);
}

void *memalign(size_t a, size_t n)
{
	note();
	return __libc_memalign(a, n);
}

void *aligned_alloc(size_t a, size_t n)
{
	note();
	return __libc_memalign(a, n);
}

int posix_memalign(void **p, size_t a, size_t n)
{
	note();
	*p = __libc_memalign(a, n);
	return *p ? 0 : 12;
}

void free(void *p)
{
	__libc_free(p);
}
}

namespace {

// A screenful and more of everything the loop meets: scrolls, wraps, clears,
// colours, cursor moves, repeats, board codes, PC-8 bytes.
std::string sample()
{
	std::string s;
	for (int i = 0; i < 60; i++) {
		s += "\x1b[1;3" + std::to_string(i % 8) + ";4" +
		    std::to_string((i + 3) % 8) + "mline " + std::to_string(i);
		s += "\x1b[0m   \xc9\xcd\xbb\xb0\xb1\xb2 |07|14@X1F@0E@\x0b[1F";
		s += "\x16\x01\x1e\x19#\x07\x16\x07\t\tend\r\n";
		if (i % 7 == 0)
			s += std::string(200, 'w');
		if (i == 30)
			s += "\x0c\x1b[2J\x1b[10;10H\x1b[K\x1b[s\x1b[u@CLS@";
	}
	return s;
}

std::string scratch;

void overlayfile(void)
{
	std::string ov;
	for (int i = 0; i < 40; i++)
		ov += std::string((size_t)(i * 7 % 150), (char)('a' + i % 26)) + "\n";
	spill(scratch + "/overlay", ov);
}

size_t written;

int count(void *, const void *, size_t n)
{
	written += n;
	return 0;
}

// The input fed in pieces of every size from 1 to 4 KiB in turn, so that
// codes are cut everywhere.
std::string runwith(std::vector<std::string> args,
    const std::string &extra = "")
{
	std::string input = sample();
	for (int i = 0; i < 200 && !extra.empty(); i++)  /* and extra, often */
		input += extra + "\r\n" + input.substr(0, 100);
	struct kromat_options o = programoptions(args);
	kromat *k = kromat_new(&o, count, nullptr, nullptr);
	if (!k)
		return "no context";
	written = 0;
	allocs = 0;
	counting = 1;
	for (size_t at = 0, n = 1; at < input.size(); at += n, n = n % 4096 + 1)
		kromat_feed(k, input.data() + at,
		    n < input.size() - at ? n : input.size() - at);
	int status = kromat_finish(k);
	counting = 0;
	kromat_free(k);
	if (allocs)
		return "allocated while converting";
	if (status != 0)
		return "status " + std::to_string(status);
	if (written < 1000)
		return "output too short";
	return "";
}

class alloc : public testing::TestWithParam<const char *> {};

TEST_P(alloc, nonewhileconverting)
{
	scratch = scratchdir();
	overlayfile();
	std::vector<std::string> args = {"-v", "-r", "-e", "-i", "-b",
	    "-T" + scratch + "/overlay"};
	if (*GetParam())
		args.push_back(GetParam());
	EXPECT_EQ("", runwith(args));
	EXPECT_EQ(0, system(("rm -rf '" + scratch + "'").c_str()));
}

INSTANTIATE_TEST_SUITE_P(dialects, alloc,
    testing::Values("", "-t", "-x", "-p", "-s", "-w", "-f", "-A", "-M", "-V",
        "-R", "-E", "-I", "-B", "-U", "-u"));

// UTF-8 both ways, in a dialect with repeats, on input that has UTF-8
// characters whole and cut as well as PC-8 bytes.
TEST(alloc, nonewhileconvertingutf8)
{
	scratch = scratchdir();
	overlayfile();
	EXPECT_EQ("", runwith({"-u", "-U", "-V", "-v", "-T" + scratch + "/overlay"},
	    "\xef\xbb\xbf\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x94\x1b[38;5;9m"
	    "\xf0\x9f\x98\x80\xdb\xdb"));
	EXPECT_EQ(0, system(("rm -rf '" + scratch + "'").c_str()));
}

// The context cannot be had: kromat_new says why, and the program gives
// its message, without a line feed, and status 1; the context is the one
// allocation.
TEST(nomemory, nocontext)
{
	struct kromat_options o;
	const char *why = nullptr;
	kromat_defaults(&o);
	callocs = 0;
	failcalloc = 1;
	EXPECT_EQ(nullptr, kromat_new(&o, count, nullptr, &why));
	failcalloc = 0;
	EXPECT_STREQ("out of memory", why);
	EXPECT_EQ(1, callocs);
}

TEST(nomemory, startupfails)
{
	Outcome o = inchild("abc", [] {
		static char *argv[] = {(char *)"kromat", (char *)"-l7", nullptr};
		callocs = 0;
		failcalloc = 1;
		kromatmain(2, argv);
		_exit(99);
	});
	EXPECT_EQ(1, o.status);
	std::string tail = "kromat: insufficient memory for operation";
	ASSERT_GE(o.err.size(), tail.size());
	EXPECT_EQ(tail, o.err.substr(o.err.size() - tail.size()));
	EXPECT_EQ("", o.out);
}

// The command line was accepted but the screen could not be had: nothing
// was converted, so a named output file is still as it was, and one that
// did not exist does not exist now.
TEST(nomemory, outputuntouched)
{
	static std::string dir, in, kept, fresh;
	dir = scratchdir();
	in = dir + "/in.ans";
	kept = dir + "/kept.txt";
	fresh = dir + "/fresh.txt";
	spill(in, "abc");
	spill(kept, "old\r\n");
	for (std::string *out : {&kept, &fresh}) {
		static std::string *which;
		which = out;
		Outcome o = inchild(nullptr, [] {
			static char *argv[] = {(char *)"kromat", &in[0], nullptr,
			    (char *)"-x", nullptr};
			argv[2] = &(*which)[0];
			callocs = 0;
			failcalloc = 1;
			kromatmain(4, argv);
			_exit(99);
		});
		EXPECT_EQ(1, o.status) << *out;
	}
	std::ifstream f(kept, std::ios::binary);
	std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	EXPECT_EQ("old\r\n", got);
	EXPECT_NE(0, access(fresh.c_str(), F_OK));
	EXPECT_EQ(0, system(("rm -rf '" + dir + "'").c_str()));
}

}  // namespace
