// The HTML page where a command line cannot reach it yet: the SAUCE
// record's fields in its head, and iCE mode in its rows.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "../html/htmlcheck.h"
#include "child.h"
#include "kromat.h"

namespace {

std::string body(const std::string &page)
{
	size_t a = page.find("<pre>\n"), b = page.rfind("</pre>");
	if (a == std::string::npos || b == std::string::npos || b < a)
		return "(no body)";
	return page.substr(a + 6, b - a - 6);
}

void wellformed(const std::string &page)
{
	size_t at;
	const char *why = htmlpage((const unsigned char *)page.data(),
	    page.size(), &at);
	EXPECT_EQ(nullptr, why) << why << " at byte " << at << " of\n" << page;
}

// Input played with -H, after set has given the record's fields or the
// mode their values.
Outcome page(const char *input, void (*set)(void))
{
	static void (*setter)(void);
	setter = set;
	return inchild(input, [] {
		static char *argv[] = {(char *)"kromat", (char *)"-H", nullptr};
		resetstate();
		setter();
		startup(2, argv);
		dispatch();
	});
}

// The record's text is PC-8 and any byte may stand in it: the page shows
// glyphs, and markup characters as references, in the title and in the
// meta data alike.
TEST(html, saucefieldsescaped)
{
	Outcome o = page(nullptr, [] {
		strcpy(saucetitle, "<b>&\"'\x01\xdb</title><script>");
		strcpy(sauceauthor, "a\" onload=\"x");
		strcpy(saucegroup, "&amp;>");
	});
	EXPECT_EQ(0, o.status);
	EXPECT_NE(std::string::npos, o.out.find("<title>&lt;b&gt;&amp;&quot;"
	    "&#39;\u263a\u2588&lt;/title&gt;&lt;script&gt;</title>\n"))
	    << o.out;
	EXPECT_NE(std::string::npos, o.out.find("<meta name=\"author\" "
	    "content=\"a&quot; onload=&quot;x\">\n")) << o.out;
	EXPECT_NE(std::string::npos, o.out.find("<meta name=\"group\" "
	    "content=\"&amp;amp;&gt;\">\n")) << o.out;
	wellformed(o.out);
}

// Without a record there is no author or group.
TEST(html, nosaucenometa)
{
	Outcome o = page(nullptr, [] {
		saucetitle[0] = sauceauthor[0] = saucegroup[0] = 0;
	});
	EXPECT_EQ(std::string::npos, o.out.find("name=\"author\""));
	EXPECT_EQ(std::string::npos, o.out.find("name=\"group\""));
	wellformed(o.out);
}

// In iCE mode the blink bit is a bright background: no cell blinks, a
// blinking blank on black shows dark grey and is kept at the row's end.
TEST(html, icemode)
{
	Outcome o = page("\033[5;44mab\033[0;5;31mx\033[0m \033[5m  ", [] {
		saucetitle[0] = sauceauthor[0] = saucegroup[0] = 0;
		icemode = 1;
	});
	EXPECT_EQ("<i class=J>ab</i><i class=eI>x</i> <i class=I>  \n</i>",
	    body(o.out));
	wellformed(o.out);
}

// The same without iCE mode: blink, and blinking blanks are plain blanks.
TEST(html, blinkwithouticemode)
{
	Outcome o = page("\033[5;44mab\033[0;5;31mx\033[0m \033[5m  ", [] {
		saucetitle[0] = sauceauthor[0] = saucegroup[0] = 0;
		icemode = 0;
	});
	EXPECT_EQ("<i class=Bz>ab</i><i class=ez>x\n</i>", body(o.out));
	wellformed(o.out);
}

}  // namespace
