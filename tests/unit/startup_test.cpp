// Start-up and the end of the run where a command line cannot take them.
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "child.h"
#include "cli.h"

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
// and written, the dialect's reset follows, and the run says that the
// input failed (the program then says so; see driver.cases).
struct Failing {
	int calls = 0;
};

long failafter(void *cookie, void *p, size_t n)
{
	static const char data[] = "ab\r\ncd";
	Failing *f = (Failing *)cookie;
	if (f->calls++ > 0 || n < 6)
		return -1;
	memcpy(p, data, 6);
	return 6;
}

int keep(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

TEST(startup, readerrorafterinput)
{
	struct kromat_options o = programoptions({"-V"});
	std::string out;
	Failing f;
	kromat *k = kromat_new(&o, keep, &out, nullptr);
	ASSERT_NE(nullptr, k);
	EXPECT_EQ(KROMAT_EREAD, kromat_run(k, failafter, &f));
	kromat_free(k);
	EXPECT_EQ(2, f.calls);
	EXPECT_EQ(std::string("ab\r\ncd\r\n\x16\x01\x03"), out);
}

}  // namespace
