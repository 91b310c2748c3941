/*
 * pc8glyph.h: the glyphs of every character set (charsets.h) as UTF-8, and
 * those of PC-8 (code page 437), the default, under their own names.
 *
 * The PC drew 0x00 and 0xff as blanks.  Each gets a blank of its own, so
 * that no two bytes share a character and UTF-8 read back gives every
 * cell its byte again: 0xff the no-break space that code page 437 tables
 * give it, 0x00 the figure space (U+2007), a no-break blank of one
 * character's width in a fixed-width font, where 0x20 keeps the space.
 */
#ifndef KROMAT_PC8GLYPH_H
#define KROMAT_PC8GLYPH_H

#include "charsets.h"

/*
 * The UTF-8 bytes of each glyph (every one is below U+10000, so at most 3)
 * and in byte 3 how many they are: a row writer copies the four bytes and
 * moves on by that many.
 */
struct glyphtable {
	alignas(4) unsigned char g[256][4];
};

static inline constexpr glyphtable utf8glyphs(int set)
{
	glyphtable t{};

	for (int c = 0; c < 256; c++) {
		unsigned u = charsets[set].glyph[c];
		unsigned char *g = t.g[c];
		if (u < 0x80) {
			g[0] = (unsigned char)u;
			g[3] = 1;
		} else if (u < 0x800) {
			g[0] = (unsigned char)(0xc0 | u >> 6);
			g[1] = (unsigned char)(0x80 | (u & 0x3f));
			g[3] = 2;
		} else {
			g[0] = (unsigned char)(0xe0 | u >> 12);
			g[1] = (unsigned char)(0x80 | (u >> 6 & 0x3f));
			g[2] = (unsigned char)(0x80 | (u & 0x3f));
			g[3] = 3;
		}
	}
	return t;
}

/* Every set's, by its index in charsets. */
struct glyphsets {
	glyphtable set[NCHARSET];
};

static inline constexpr glyphsets allglyphs()
{
	glyphsets t{};

	for (int s = 0; s < NCHARSET; s++)
		t.set[s] = utf8glyphs(s);
	return t;
}

inline constexpr glyphsets utf8sets = allglyphs();

/* PC-8's, the default set's. */
inline constexpr const unsigned short (&pc8glyph)[256] = charsets[0].glyph;
inline constexpr const glyphtable &glyph8 = utf8sets.set[0];

#endif
