// Board output reads back as the screen it came from, whatever its text:
// rows of random text made of the bytes that each dialect's codes are made
// of, in random colours, written in the dialect and read back by its
// reader, convert to the ANSI of the rows themselves.  The writer's own
// view of what its reader takes for a code (lookalike.cpp) is held here
// against the readers (board.cpp), in every place a look-alike can stand:
// inside a row, across a code the row needs anyway, at the end of a row
// with a line end or of one of 80 columns without, at the end of the
// output, in UTF-8 output too.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"

namespace {

struct Dialect {
	const char *out, *back;
	const char *bytes;  // the text of its look-alikes
};

const Dialect dialects[] = {
	{"-B", "-b", "@XxCLS1F -+\x01"},
	{"-I", "-i", "@1fFCLS +"},
	{"-R", "-r", "\x0b[1fF +5"},
	{"-E", "-e", "|0123 +-x"},
};

std::string convert(const std::vector<std::string> &args, const std::string &in)
{
	Converted c = libconvert(programoptions(args), in);
	EXPECT_EQ(0, c.status);
	return c.out;
}

// Rows of text of the bytes given, a few of them 80 columns long, each
// cell in one of a few colours.
std::string rows(std::mt19937 &rng, const char *bytes, int n)
{
	static const char *const colours[] = {"\x1b[0m", "\x1b[1;44m", "\x1b[0;44m",
	    "\x1b[5m"};
	std::string s, set(bytes);
	for (int r = 0; r < n; r++) {
		int len = rng() % 8 == 0 ? 76 + rng() % 5 : 1 + rng() % 9;
		for (int i = 0; i < len; i++) {
			if (rng() % 4 == 0)
				s += colours[rng() % 4];
			s += set[rng() % set.size()];
		}
		if (len < 80 || rng() % 2)
			s += "\r\n";
	}
	return s;
}

TEST(lookalike, boardoutputreadsbackasitsscreen)
{
	std::mt19937 rng(26);
	for (const Dialect &d : dialects) {
		for (int u8 = 0; u8 < 2; u8++) {
			for (int round = 0; round < 200; round++) {
				std::string in = rows(rng, d.bytes, 60);
				std::vector<std::string> opt = {"-l200", "-z"};
				/* for a reader that wraps at once, as the DOS one */
				if (u8) {
					opt.push_back("-U");
					opt.push_back("-w");
				}
				std::vector<std::string> a = opt, x = opt, b = opt;
				a.push_back("-A");
				x.push_back(d.out);
				b.push_back(d.back);
				b.push_back("-A");
				if (u8)
					b.push_back("-u");
				std::string want = convert(a, in);
				std::string got = convert(b, convert(x, in));
				ASSERT_EQ(want, got) << d.out << (u8 ? " -U" : "")
				    << " of the input " << testing::PrintToString(in);
			}
		}
	}
}

}  // namespace
