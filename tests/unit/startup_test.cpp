// Start-up and the end of the run where a command line cannot take them.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "kromat.h"

namespace {

const std::string banner = "KROMAT 1.4: Text format conversion program.\n";

// The third banner line names the program; the second is free text.
std::string runline(const std::string &err)
{
	size_t a = err.find('\n');
	size_t b = a == std::string::npos ? a : err.find('\n', a + 1);
	size_t c = b == std::string::npos ? b : err.find('\n', b + 1);
	if (c == std::string::npos)
		return "";
	return err.substr(b + 1, c - b);
}

// The kernel turns an empty argv into {""}; only a direct call can start
// the program with no argv[0] at all.
TEST(startup, noargvzero)
{
	Outcome o = inchild("ab\ncd", [] {
		static char *argv[] = {nullptr};
		kromatmain(0, argv);
	});
	EXPECT_EQ(0, o.status);
	EXPECT_EQ(0u, o.err.rfind(banner, 0));
	EXPECT_EQ("Run kromat -? for help.\n", runline(o.err));
	EXPECT_EQ(banner.size(), o.err.find('\n') + 1);
	EXPECT_EQ("ab\r\ncd\r\n", o.out);
}

// A read error after part of the input: what came before it is converted
// and written, the dialect's reset follows, then the message and status 1.
// Here the input is a directory, and the bytes before the failure are put
// in the reader's block by hand.
TEST(startup, readerrorafterinput)
{
	std::string dir = scratchdir();
	static std::string path;
	path = dir;
	Outcome o = inchild(nullptr, [] {
		static char *argv[] = {(char *)"kromat", &path[0], (char *)"-V",
		    nullptr};
		static const unsigned char data[] = "ab\r\ncd";
		resetstate();
		startup(3, argv);
		inpos = data;
		inend = data + 6;
		dispatch();
	});
	rmdir(dir.c_str());
	EXPECT_EQ(1, o.status);
	EXPECT_EQ(std::string("ab\r\ncd\r\n\x16\x01\x03"), o.out);
	std::string tail = "kromat: error reading input\n";
	ASSERT_GE(o.err.size(), tail.size());
	EXPECT_EQ(tail, o.err.substr(o.err.size() - tail.size()));
	EXPECT_EQ(std::string::npos, o.err.find("writing"));
}

}  // namespace
