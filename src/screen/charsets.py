#!/usr/bin/env python3
"""charsets.py: writes charsets.h, the character sets an art file's bytes
may be in, from Python's code-page codecs (the `encodings` package: cp437,
cp850, ...; latin-1) and its Unicode database (unicodedata).

    python3 src/screen/charsets.py > src/screen/charsets.h

Run once when a set is added; tests/charset checks that the file it wrote
is still what it writes.  For each set it gives two tables of 256 entries:

glyph: the Unicode character that shows each byte, as the set's VGA font
    drew it.  0x01-0x1f and 0x7f are the pictures the PC showed for them
    in every code page (CP437's), 0x00 the figure space (a blank of its
    own, so that no two bytes share a character).  The rest is the codec's
    character, but for three kinds of byte:
    - the soft hyphen (U+00AD), which a browser does not draw at all and
      which would take a row's cells out of line: the hyphen U+2010,
      as the fonts drew it;
    - a byte the code page leaves undefined: CP437's glyph, as a code-page
      font kept it, unless the set has that character already; then a
      hollow box of its own (BOXES), the mark of a character a font lacks;
    - in the Latin-1 sets (IBM 819 and the Amiga's), 0x80-0x9f, which are
      control codes there that no font draws: the characters Windows-1252
      puts there, the reading of Latin-1 text that PCs and browsers
      give; for the five it leaves undefined a box, and for its bullet
      (0x95, the picture of 0x07 already) the bullet operator U+2219.  The
      Amiga's fonts draw 0x7f as a shaded block: the medium shade U+2592.
    Every byte has a character no other byte of its set has, so that UTF-8
    read back (-u) gives every byte again; only where a set has the pilcrow
    or the section sign among its own characters do the pictures of 0x14
    and 0x15 show the same as those (the set's font drew them so), and
    read back as the set's own bytes.

ascii: the ASCII look-alike of each byte, for -x.  CP437's is the program's
    own table, pc8map.h, read from there.  The others follow its rules:
    control bytes are blanks; ASCII is itself (0x7f too, but the Amiga's
    shade); a character CP437 also has and that is no letter (box drawing,
    shades, blocks, signs), or one of CP437's accented letters, takes
    pc8map's entry for it; a Latin letter its base letter, as Unicode
    decomposes it, or the letter its name gives (O WITH STROKE: O); a
    Greek or Cyrillic letter the first Latin letter its name sounds
    (ALPHA: a, EL: l, SOFT SIGN: '); Hebrew and Arabic letters, which
    have no likeness in ASCII, blanks, as pc8map has the Greek ones; other
    box drawing +, - or = or |, blocks *, quotation marks " or ', dashes
    -, bullets ., and whatever Unicode folds to one ASCII character (NFKD)
    that; the rest blanks.
"""
import codecs
import re
import sys
import unicodedata

# The sets, in the order of charsets.h: the number the SAUCE font names
# ("IBM VGA 850") and -a give, and the codec.  437 comes first, the
# default.  The SAUCE list's other code pages (720, 872, KAM, MAZ, MIK)
# have no codec here and read as 437.
SETS = [
    ('437', 'cp437'), ('737', 'cp737'), ('775', 'cp775'),
    ('819', 'latin-1'), ('850', 'cp850'), ('852', 'cp852'),
    ('855', 'cp855'), ('857', 'cp857'), ('858', 'cp858'),
    ('860', 'cp860'), ('861', 'cp861'), ('862', 'cp862'),
    ('863', 'cp863'), ('864', 'cp864'), ('865', 'cp865'),
    ('866', 'cp866'), ('869', 'cp869'), ('amiga', 'latin-1'),
]

PICTURES = [  # what the PC drew for 0x00-0x1f (0x00 a blank of its own)
    0x2007, 0x263a, 0x263b, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25d8, 0x25cb, 0x25d9, 0x2642, 0x2640, 0x266a, 0x266b, 0x263c,
    0x25ba, 0x25c4, 0x2195, 0x203c, 0x00b6, 0x00a7, 0x25ac, 0x21a8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221f, 0x2194, 0x25b2, 0x25bc,
]
HOUSE = 0x2302      # 0x7f
SHADE = 0x2592      # the Amiga's 0x7f
HYPHEN = 0x2010     # for the soft hyphen
BULLETOP = 0x2219   # for Windows-1252's bullet in the Latin-1 sets
BOXES = [0x25a1, 0x25a2, 0x25ad, 0x25af, 0x25ab]  # undefined bytes
NOGLYPH = [0x25a0, SHADE]  # -u's cell for what a set lacks: the first it has


def decode(codec, b):
    try:
        return ord(bytes([b]).decode(codec))
    except UnicodeDecodeError:
        return None


def cp437():
    return PICTURES + [decode('cp437', b) for b in range(0x20, 0x7f)] + \
        [HOUSE] + [decode('cp437', b) for b in range(0x80, 0x100)]


def glyphs(name, codec):
    base = cp437()
    g = list(base)
    latin1 = codec == 'latin-1'
    for b in range(0x20, 0x100):
        if b == 0x7f:
            g[b] = SHADE if name == 'amiga' else HOUSE
        elif latin1 and 0x80 <= b < 0xa0:
            u = decode('cp1252', b)
            g[b] = BULLETOP if u == 0x2022 else u
        else:
            u = decode(codec, b)
            g[b] = HYPHEN if u == 0xad else u
    boxes = iter(BOXES)
    for b in range(0x80, 0x100):
        if g[b] is None:
            g[b] = base[b] if base[b] not in g else next(boxes)
    own = g[0x20:0x7f] + g[0x80:]
    assert len(set(own)) == len(own), name
    shared = [b for b in range(0x20) if g[b] in own]
    assert all(PICTURES[b] in (0xb6, 0xa7) for b in shared), name
    assert not any(u in BOXES for u in base), name
    return g, shared


def readpc8map(path):
    text = open(path).read()
    body = text[text.index('{'):text.index('};')]
    body = re.sub(r'/\*.*?\*/', '', body, flags=re.S)
    t = [int(x, 16) for x in re.findall(r'0x[0-9a-f]+', body)]
    assert len(t) == 256
    return t


def greekcyrillic(word):
    if word in ('SIGN',):
        return "'"
    if re.fullmatch(r'E[LMNRSF]', word):
        return word[1]
    if re.fullmatch(r'I[EOAU]', word):
        return word[1]
    return word[0]


def letter(u):
    c = chr(u)
    name = unicodedata.name(c)
    small = ' SMALL ' in name
    case = str.lower if small else str.upper
    script = name.split()[0]
    if ' LETTER ' not in name:
        return ' '
    if script == 'LATIN':
        base = unicodedata.normalize('NFD', c)[0]
        if base.isascii() and base.isalpha():
            return base
        words = name.split(' LETTER ', 1)[1].split(' WITH ')[0].split()
        one = [w for w in words if len(w) == 1]
        if one:
            return case(one[0])
        w = words[-1]
        return case({'ETH': 'D', 'THORN': 'T', 'KRA': 'K'}.get(w, w[-1]))
    if script in ('GREEK', 'CYRILLIC'):
        words = name.split(' LETTER ', 1)[1].split(' WITH ')[0].split()
        return case(greekcyrillic(words[-1]))
    return ' '


def lookalike(u, pc8, inverse):
    c = chr(u)
    cat = unicodedata.category(c)
    name = unicodedata.name(c, '')
    if u in inverse:
        b = inverse[u]
        if not cat.startswith('L') or 0x80 <= b <= 0xa5:
            return chr(pc8[b])
    if cat.startswith('L'):
        return letter(u)
    if cat == 'Nd':
        return str(unicodedata.digit(c))
    if name.startswith('BOX DRAWINGS'):
        vert = any(w in name for w in ('VERTICAL', 'UP', 'DOWN'))
        horiz = any(w in name for w in ('HORIZONTAL', 'LEFT', 'RIGHT'))
        if horiz and not vert:
            return '=' if 'DOUBLE' in name else '-'
        return '|' if vert and not horiz else '+'
    if 0x2580 <= u <= 0x259f:
        return '*'
    if 'QUOTATION MARK' in name:
        return '"' if 'DOUBLE' in name else "'"
    for word, a in (('DASH', '-'), ('HYPHEN', '-'), ('BULLET', '.'),
                    ('ELLIPSIS', '.'), ('DAGGER', '+'), ('PER MILLE', '%'),
                    ('MULTIPLICATION', 'x'), ('BROKEN BAR', '|')):
        if word in name:
            return a
    if cat == 'Sc' and name != 'CURRENCY SIGN':
        return name[0]
    k = unicodedata.normalize('NFKD', c)
    if len(k) == 1 and 0x20 < ord(k) < 0x7f:
        return k
    return ' '


def ascii(name, g, pc8, inverse):
    if name == '437':
        return list(pc8)
    a = [0x20] * 0x20 + list(range(0x20, 0x80)) + [0] * 0x80
    if name == 'amiga':
        a[0x7f] = ord('*')
    for b in range(0x80, 0x100):
        if g[b] in BOXES:
            a[b] = 0x20
        else:
            a[b] = ord(lookalike(g[b], pc8, inverse))
    return a


def table(out, t, width, fmt):
    for r in range(0, 256, 16):
        out.append('\t\t/* 0x%02x-0x%02x */' % (r, r + 15))
        for h in (r, r + 8):
            out.append('\t\t' + ' '.join(fmt % v + ',' for v in t[h:h + 8]))


def main():
    here = sys.argv[0].rsplit('/', 1)[0] if '/' in sys.argv[0] else '.'
    pc8 = readpc8map(here + '/pc8map.h')
    base = cp437()
    inverse = {u: b for b, u in enumerate(base) if b >= 0x80}
    out = [HEAD]
    for name, codec in SETS:
        g, shared = glyphs(name, codec)
        a = ascii(name, g, pc8, inverse)
        noglyph = next(g.index(u) for u in NOGLYPH + [g[0x7f]] if u in g)
        rtl = any(unicodedata.bidirectional(chr(u)) in ('R', 'AL')
                  for u in g)
        out.append('\t{ /* %s: %s */' % (name, codec))
        out.append('\t\t"%s", 0x%02x, %d, %d,' % (name, noglyph, rtl,
                   len(shared)))
        out.append('\t\t{')
        table(out, g, 6, '0x%04x')
        out.append('\t\t}, {')
        table(out, a, 4, '0x%02x')
        out.append('\t\t},')
        out.append('\t},')
    out.append(TAIL)
    sys.stdout.write('\n'.join(out) + '\n')


HEAD = '''/*
 * charsets.h: the character sets an art file's bytes may be in, each as
 * the character that shows every byte and its ASCII look-alike.  Written
 * by charsets.py, beside it, from Python's code-page codecs and Unicode
 * database; its comment tells the rules.  Do not edit: run it again.
 */
#ifndef KROMAT_CHARSETS_H
#define KROMAT_CHARSETS_H

struct charset {
	const char *name;      /* as -a and the SAUCE font names give it */
	unsigned char noglyph; /* -u's cell for a character the set lacks */
	unsigned char rtl;     /* it has letters written right to left */
	unsigned char shared;  /* pictures of 0x14, 0x15 that are its own too */
	unsigned short glyph[256];  /* the character each byte shows */
	unsigned char ascii[256];   /* its ASCII look-alike, for -x */
};

inline constexpr charset charsets[] = {'''

TAIL = '''};

#define NCHARSET ((int)(sizeof charsets / sizeof charsets[0]))

#endif'''

if __name__ == '__main__':
    main()
