/*
 * htmlcheck.h: whether a page is one that kromat -H may write, as a
 * strict reader of exactly the markup it writes: the fixed head with one
 * title and optional author and group meta data, one style sheet, then
 * screens of preformatted text split by rules, each holding text and
 * runs <i class=W> ... </i>, never nested, W one to three of the letters
 * a-p, A-P and z.  Text anywhere is well-formed UTF-8 without control
 * characters but the line feed, with '&' only in the five references the
 * page uses and no '<' or '>' of its own; attribute values hold no
 * quote.  So no byte of a screen file, a file name or a SAUCE record can
 * have made a tag, an attribute or a script and still pass.
 *
 * Returns null when the page is well-formed, else what is wrong; *at is
 * then the offset where it went wrong.
 */
#ifndef KROMAT_HTMLCHECK_H
#define KROMAT_HTMLCHECK_H

#include <stddef.h>
#include <string.h>

struct htmlcursor {
	const unsigned char *p, *e, *start;
};

static inline int htmlhas(htmlcursor &c, const char *s)
{
	size_t n = strlen(s);

	if ((size_t)(c.e - c.p) < n || memcmp(c.p, s, n) != 0)
		return 0;
	c.p += n;
	return 1;
}

/*
 * Text up to the next '<' (or, with quote, the closing '"' of an
 * attribute value): null when it is clean.
 */
static inline const char *htmltext(htmlcursor &c, int quote)
{
	static const char *const refs[] = {"&amp;", "&lt;", "&gt;", "&quot;",
	    "&#39;"};

	while (c.p < c.e) {
		unsigned u = *c.p;
		if (u == '<' || (quote && u == '"'))
			return nullptr;
		if (u == '>')
			return "a '>' in text";
		if (u == '&') {
			int ok = 0;
			for (const char *r : refs)
				if (htmlhas(c, r)) {
					ok = 1;
					break;
				}
			if (!ok)
				return "a '&' that is none of the page's references";
			continue;
		}
		if (u < 0x80) {
			if ((u < 0x20 && u != '\n') || u == 0x7f)
				return "a control character";
			c.p++;
			continue;
		}
		int n = u >= 0xf0 ? 3 : u >= 0xe0 ? 2 : 1;
		unsigned min = n == 3 ? 0x10000 : n == 2 ? 0x800 : 0x80;
		if (u < 0xc2 || u > 0xf4 || c.e - c.p <= n)
			return "a byte that is not UTF-8";
		unsigned v = u & (0x3f >> n);
		for (int k = 1; k <= n; k++) {
			if ((c.p[k] & 0xc0) != 0x80)
				return "a byte that is not UTF-8";
			v = v << 6 | (c.p[k] & 0x3f);
		}
		if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff))
			return "a byte that is not UTF-8";
		if (v < 0xa0)
			return "a control character";
		c.p += n + 1;
	}
	return nullptr;
}

/* <meta name="NAME" content="..."> and its line feed, if it is there. */
static inline const char *htmlmeta(htmlcursor &c, const char *name,
    int *seen)
{
	const char *why;
	const unsigned char *at = c.p;

	if (!htmlhas(c, "<meta name=\""))
		return nullptr;
	if (!htmlhas(c, name)) {
		c.p = at;  /* another one's; one of no name ends the head */
		return nullptr;
	}
	if (!htmlhas(c, "\" content=\""))
		return "a meta element without its content";
	if ((why = htmltext(c, 1)) != nullptr)
		return why;
	if (!htmlhas(c, "\">\n"))
		return "a meta element not closed";
	*seen = 1;
	return nullptr;
}

static inline const char *htmlpage(const unsigned char *page, size_t len,
    size_t *at)
{
	htmlcursor c = {page, page + len, page};
	const char *why = nullptr;
	int author = 0, group = 0;

	*at = 0;
#define HTMLFAIL(w) do { why = (w); goto out; } while (0)
	if (!htmlhas(c, "<!DOCTYPE html>\n<html>\n<head>\n"
	    "<meta charset=\"utf-8\">\n"
	    "<meta name=\"generator\" content=\"KROMAT 1.4\">\n<title>"))
		HTMLFAIL("not the page's beginning");
	if ((why = htmltext(c, 0)) != nullptr)
		goto out;
	if (!htmlhas(c, "</title>\n"))
		HTMLFAIL("the title is not closed");
	for (int k = 0; k < 2; k++) {
		if (!author && (why = htmlmeta(c, "author", &author)) != nullptr)
			goto out;
		if (!group && (why = htmlmeta(c, "group", &group)) != nullptr)
			goto out;
	}
	if (!htmlhas(c, "<style>\n"))
		HTMLFAIL("no style sheet");
	/* the style sheet is the program's own: nothing in it may open a tag */
	while (c.p < c.e && *c.p != '<')
		c.p++;
	if (!htmlhas(c, "</style>\n</head>\n<body>\n<pre>\n"))
		HTMLFAIL("a tag in the style sheet, or no body");
	for (int inrun = 0;;) {
		if ((why = htmltext(c, 0)) != nullptr)
			goto out;
		if (c.p == c.e)
			HTMLFAIL("the page ends inside its body");
		if (!inrun && htmlhas(c, "<i class=")) {
			const unsigned char *w = c.p;
			while (c.p < c.e && ((*c.p >= 'a' && *c.p <= 'p') ||
			    (*c.p >= 'A' && *c.p <= 'P') || *c.p == 'z'))
				c.p++;
			if (c.p == w || c.p - w > 3 || !htmlhas(c, ">"))
				HTMLFAIL("a run's opening tag is not one the page writes");
			inrun = 1;
		} else if (inrun && htmlhas(c, "</i>")) {
			inrun = 0;
		} else if (!inrun && htmlhas(c, "</pre>\n<hr>\n<pre>\n")) {
		} else if (!inrun && htmlhas(c, "</pre>\n</body>\n</html>\n")) {
			if (c.p != c.e)
				HTMLFAIL("bytes after the end of the page");
			return nullptr;
		} else
			HTMLFAIL("a tag the page does not write here");
	}
#undef HTMLFAIL
out:
	*at = (size_t)(c.p - c.start);
	return why;
}

#endif
