// The byte reader's pushback: bytes handed back come again exactly, in
// front of the rest, whatever their value.
#include <gtest/gtest.h>

#include "child.h"
#include "kromat.h"

namespace {

const unsigned char input[] = "xy";

void frominput(void)
{
	resetstate();
	inpos = input;
	inend = input + 2;
}

TEST(reader, zeroandffcomeback)
{
	frominput();
	unreadc(0xff);
	unreadc(0x00);
	unreadc(0x141);  // only the low 8 bits count
	EXPECT_EQ(0x41, readc());
	EXPECT_EQ(0x41, ch);
	EXPECT_EQ(0x00, readc());
	EXPECT_EQ(0x00, ch);
	EXPECT_EQ(0xff, readc());
	EXPECT_EQ(0xff, ch);
	EXPECT_EQ('x', readc());
	EXPECT_EQ('y', readc());
	EXPECT_EQ('y', ch);
}

// A decoder hands back a run last byte first, after taking some of it
// from bytes already pending.
TEST(reader, runinorder)
{
	frominput();
	EXPECT_EQ('x', readc());
	for (int c : {'5', '4', '3', '2', '1', 'x'})
		unreadc(c);
	EXPECT_EQ('x', readc());
	EXPECT_EQ('1', readc());
	unreadc('1');
	unreadc('x');
	for (int c : {'x', '1', '2', '3', '4', '5', 'y'})
		EXPECT_EQ(c, readc());
}

TEST(reader, ninepending)
{
	frominput();
	for (int c = 9; c >= 1; c--)
		unreadc(c);
	for (int c = 1; c <= 9; c++)
		EXPECT_EQ(c, readc());
	EXPECT_EQ('x', readc());
}

// The end of the input is seen only when nothing is pending.
TEST(reader, pendingbeforeend)
{
	Outcome o = inchild("", [] {
		static char *argv[] = {(char *)"kromat", nullptr};
		resetstate();
		startup(1, argv);
		unreadc('q');
		insertchar(readc());
		readc();
	});
	EXPECT_EQ(0, o.status);
	EXPECT_EQ("q\r\n", o.out);
}

}  // namespace
