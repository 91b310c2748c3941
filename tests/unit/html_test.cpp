// The HTML page where a command line cannot reach it yet: the SAUCE
// record's fields in its head, and iCE mode in its rows.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "../html/htmlcheck.h"
#include "child.h"
#include "kromat_internal.h"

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

int keep(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

// Input played with -H, after set has given the record's fields or the
// mode their values in a fresh context.
Outcome page(const char *input, void (*set)(kromat *))
{
	struct kromat_options o = programoptions({"-H"});
	Outcome r;
	kromat *k = kromat_new(&o, keep, &r.out, nullptr);
	if (!k)
		return r;
	set(k);
	if (input)
		kromat_feed(k, input, strlen(input));
	r.status = kromat_finish(k);
	kromat_free(k);
	return r;
}

// The record's text is PC-8 and any byte may stand in it: the page shows
// glyphs, and markup characters as references, in the title and in the
// meta data alike.
TEST(html, saucefieldsescaped)
{
	Outcome o = page(nullptr, [](kromat *k) {
		strcpy(k->saucetitle, "<b>&\"'\x01\xdb</title><script>");
		strcpy(k->sauceauthor, "a\" onload=\"x");
		strcpy(k->saucegroup, "&amp;>");
	});
	EXPECT_EQ(0, o.status);
	EXPECT_NE(std::string::npos, o.out.find("<title>&lt;b&gt;&amp;&quot;"
	    "&#39;\u263a\u2588&lt;/title&gt;&lt;script&gt;</title>\n"))
	    << o.out;
	EXPECT_NE(std::string::npos, o.out.find("<meta name=author "
	    "content=\"a&quot; onload=&quot;x\">\n")) << o.out;
	EXPECT_NE(std::string::npos, o.out.find("<meta name=group "
	    "content=\"&amp;amp;&gt;\">\n")) << o.out;
	wellformed(o.out);
}

// Without a record there is no author or group.
TEST(html, nosaucenometa)
{
	Outcome o = page(nullptr, [](kromat *k) {
		k->saucetitle[0] = k->sauceauthor[0] = k->saucegroup[0] = 0;
	});
	EXPECT_EQ(std::string::npos, o.out.find("name=author"));
	EXPECT_EQ(std::string::npos, o.out.find("name=group"));
	wellformed(o.out);
}

// In iCE mode the blink bit is a bright background: no cell blinks, a
// blinking blank on black shows dark grey and is kept at the row's end.
// The bright backgrounds have names of their own (x- for 8, xb- for 9).
TEST(html, icemode)
{
	Outcome o = page("\033[5;44mab\033[0;5;31mx\033[0m \033[5m  ", [](kromat *k) {
		k->saucetitle[0] = k->sauceauthor[0] = k->saucegroup[0] = 0;
		seticemode(k, 1);
	});
	EXPECT_EQ("<xb->ab</xb-><e-><x->x</x-> <x->  \n</x-></e->",
	    body(o.out));
	wellformed(o.out);
}

// Every bright background of iCE mode by its name, in the order of
// SGR 40-47 with the blink bit.
TEST(html, icebackgrounds)
{
	Outcome o = page("\033[5;40ma\033[41mb\033[42mc\033[43md\033[44me"
	    "\033[45mf\033[46mg\033[47mh", [](kromat *k) {
		k->saucetitle[0] = k->sauceauthor[0] = k->saucegroup[0] = 0;
		seticemode(k, 1);
	});
	EXPECT_EQ("<x->a</x-><y->b</y-><xc->c</xc-><z->d</z-><xb->e</xb->"
	    "<xf->f</xf-><xd->g</xd-><xh->h\n</xh->", body(o.out));
	wellformed(o.out);
}

// The same without iCE mode: blink, and blinking blanks are plain blanks.
TEST(html, blinkwithouticemode)
{
	Outcome o = page("\033[5;44mab\033[0;5;31mx\033[0m \033[5m  ", [](kromat *k) {
		k->saucetitle[0] = k->sauceauthor[0] = k->saucegroup[0] = 0;
		seticemode(k, 0);
	});
	EXPECT_EQ("<h- class=z><q->ab</q-></h-><e- class=z>x\n</e->",
	    body(o.out));
	wellformed(o.out);
}

}  // namespace
