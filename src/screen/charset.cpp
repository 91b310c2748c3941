/*
 * charset.cpp: the character set the input's bytes are in, by its name
 * (-a) or by the font the SAUCE record names, and the tables it chooses.
 * Only the glyphs change with it: the bytes stay as they are, and so does
 * every output that carries bytes.
 */
#include <string.h>

#include "../kromat_internal.h"

static constexpr int samebytes(const unsigned char *a, const unsigned char *b)
{
	for (int i = 0; i < 256; i++)
		if (a[i] != b[i])
			return 0;
	return 1;
}
static_assert(samebytes(charsets[0].ascii, pc8map),
    "charsets.h's PC-8 is pc8map.h's");

static int lower(int c)
{
	return c >= 'A' && c <= 'Z' ? c + 'a' - 'A' : c;
}

/* Whether s begins with p, letters in either case; past it, or null. */
static const char *prefix(const char *s, const char *p)
{
	for (; *p; s++, p++)
		if (lower((unsigned char)*s) != lower((unsigned char)*p))
			return nullptr;
	return s;
}

/*
 * The set a name gives, or -1: a set's name as charsets.h has it ("850",
 * "amiga"), or a code page with "cp" or "ibm" before its number, in
 * either case.
 */
int charsetnamed(const char *name)
{
	const char *n = name;

	if (const char *p = prefix(name, "cp"))
		n = p;
	else if (const char *p = prefix(name, "ibm"))
		n = p;
	for (int s = 0; s < NCHARSET; s++) {
		const char *end = prefix(n, charsets[s].name);
		if (end && !*end && (n == name || (*n >= '0' && *n <= '9')))
			return s;
	}
	return -1;
}

/*
 * The Amiga's fonts, as SAUCE names them ("Amiga Topaz 2+") and as some
 * editors write them, without the maker's name.
 */
static const char amigafonts[][13] = {
	"Topaz", "Topaz+", "Topaz 1", "Topaz 1+", "Topaz 2", "Topaz 2+",
	"P0T-NOoDLE", "MicroKnight", "MicroKnight+", "mOsOul",
};

/*
 * The set that the font of the record at rec names (TInfoS: 22 bytes,
 * NUL-padded): "IBM VGA 850" and every IBM font with a code page of the
 * sets its code page, every Amiga font the Amiga's, and anything else,
 * "IBM VGA" and the code pages without a table among them, PC-8.
 */
int charsetoffont(const unsigned char *rec)
{
	char font[23];
	int n = 0;

	if (rec[94] != 1)  /* only character art names a font */
		return 0;
	while (n < 22 && rec[106 + n] != 0) {
		font[n] = (char)rec[106 + n];
		n++;
	}
	while (n > 0 && font[n - 1] == ' ')
		n--;
	font[n] = 0;
	if (prefix(font, "Amiga "))
		return charsetnamed("amiga");
	for (const char *a : amigafonts)
		if (strlen(a) == (size_t)n && prefix(font, a))
			return charsetnamed("amiga");
	const char *page = strrchr(font, ' ');
	if (prefix(font, "IBM ") && page && page[1] >= '0' && page[1] <= '9') {
		int s = charsetnamed(page + 1);
		return s < 0 ? 0 : s;
	}
	return 0;
}

/* The input's bytes are in set: the tables that follow from it. */
void setcharset(kromat *k, int set)
{
	k->charset = set;
	k->u8glyph = &utf8sets.set[set];
	setupplacing(k);
	setuphtml(k);
}
