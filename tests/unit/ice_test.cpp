// iCE colours in UTF-8 ANSI output: the blink bit is a bright background,
// written as ESC[100m-107m as today's terminals read it, never as blink,
// and switching it off needs no reset.  Without -U, in the other dialects
// and without iCE, blink is written as before.  The mode is set here
// straight, as the SAUCE record or its option would set it: a blank then
// shows the blink bit too, and the row's end resets a bright background.
// ANSI output in the mode says so, ESC[?33h first, then a code that sets
// all, and ESC[?33l last.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "kromat_internal.h"

namespace {

struct Ice {
	const char *name;
	std::vector<std::string> args;
	int ice;
	std::string in, out;
};

#define ON "\x1b[?33h"
#define OFF "\x1b[?33l"

const std::vector<Ice> cases = {
	{"a bright background, then back to the default", {"-A", "-U"}, 1,
	    "\x1b[5;44mX\x1b[0mY", ON "\x1b[0;104mX\x1b[0mY\r\n" OFF},
	{"a bright black background", {"-A", "-U"}, 1,
	    "\x1b[5;40mX\x1b[0mY", ON "\x1b[0;100mX\x1b[0mY\r\n" OFF},
	{"with a bright foreground", {"-A", "-U"}, 1,
	    "\x1b[1;5;31;47mX\x1b[0mY", ON "\x1b[0;1;31;107mX\x1b[0mY\r\n" OFF},
	{"the background dark again needs no reset", {"-A", "-U"}, 1,
	    "\x1b[1;5;31;44mX\x1b[25mY\x1b[0mZ",
	    ON "\x1b[0;1;31;104mX\x1b[44mY\x1b[0mZ\r\n" OFF},
	{"dropping intensity still resets", {"-A", "-U"}, 1,
	    "\x1b[1;5;31;44mX\x1b[22mY\x1b[0mZ",
	    ON "\x1b[0;1;31;104mX\x1b[0;31;104mY\x1b[0mZ\r\n" OFF},
	{"a bright background from another one", {"-A", "-U"}, 1,
	    "\x1b[5;44mX\x1b[42mY\x1b[0mZ",
	    ON "\x1b[0;104mX\x1b[102mY\x1b[0mZ\r\n" OFF},
	{"a bright background is reset at the row's end", {"-A", "-U"}, 1,
	    "\x1b[5mX", ON "\x1b[0;100mX\x1b[0m\r\n" OFF},
	{"the final reset from a bright background", {"-A", "-U", "-w"}, 1,
	    "\x1b[5m" + std::string(80, 'X'),
	    ON "\x1b[0;100m" + std::string(80, 'X') + "\x1b[0m" OFF},
	{"without -U blink stays blink", {"-A"}, 1,
	    "\x1b[5;44mX\x1b[0mY", ON "\x1b[0;5;44mX\x1b[0mY\r\n" OFF},
	{"without iCE blink stays blink", {"-A", "-U"}, 0,
	    "\x1b[5;44mX\x1b[0mY", "\x1b[5;44mX\x1b[0mY\r\n"},
	{"AVATAR keeps its blink code", {"-V", "-U"}, 1,
	    "\x1b[5;44mX\x1b[0mY",
	    "\x16\x01\x17\x16\x02X\x16\x01\x07Y\r\n\x16\x01\x03"},
	{"positioning only writes no colour", {"-M", "-U"}, 1,
	    "\x1b[5;44mX\x1b[0mY", "XY\r\n"},
};

void PrintTo(const Ice &c, std::ostream *os)
{
	*os << c.name;
}

class ice : public testing::TestWithParam<Ice> {};

int keep(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

TEST_P(ice, codes)
{
	const Ice &c = GetParam();
	struct kromat_options o = programoptions(c.args);
	std::string out;
	kromat *k = kromat_new(&o, keep, &out, nullptr);
	ASSERT_NE(nullptr, k);
	seticemode(k, c.ice);
	kromat_feed(k, c.in.data(), c.in.size());
	EXPECT_EQ(0, kromat_finish(k));
	kromat_free(k);
	EXPECT_EQ(c.out, out);
}

INSTANTIATE_TEST_SUITE_P(utf8, ice, testing::ValuesIn(cases),
    [](const testing::TestParamInfo<Ice> &i) {
	    std::string n;
	    for (const char *p = i.param.name; *p; p++)
		    n += isalnum((unsigned char)*p) ? *p : '_';
	    return n;
    });

}  // namespace
