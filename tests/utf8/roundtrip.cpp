// UTF-8 changes how the characters are written and nothing else.  For every
// file of the corpus, its SAUCE trailer cut off, and every output dialect
// D, in one process, a context of the library for each conversion:
//
//   - the file converted to ANSI with -U, read back with -u and converted to
//     D, gives the bytes of the same two conversions without UTF-8, also in
//     iCE colours (-g);
//   - the file converted to D with -U, read back with -u and D's own input
//     option and converted to D again, likewise;
//     (where the road without UTF-8 writes a cell as a byte that its reader
//     then acts on, such as a ^V cell in AVATAR output, only that road is
//     wrong: such read-backs are counted and left out);
//   - each -U output is UTF-8 whose characters are all glyphs of PC-8 cells,
//     and holds no byte below 0x20 (nor 0x7f) but the dialect's own codes,
//     CR and LF: nothing the input placed as a character reaches a terminal
//     as a control byte.
//
//   roundtrip CORPUS     (status 77 when CORPUS has no INDEX.tsv)
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "kromat_internal.h"

namespace {

int output(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

// One conversion of in with the options args, as the program reads them;
// status into *status, as the program would end.
std::string convert(const std::vector<std::string> &args,
    const std::string &in, int *status)
{
	std::vector<std::string> hold = args;
	std::vector<char *> argv;
	struct kromat_options o;
	struct optionerror e;
	std::string out;

	for (std::string &a : hold)
		argv.push_back(&a[0]);
	kromat_defaults(&o);
	*status = 1;
	if (parseoptions((int)argv.size(), argv.data(), &o, &e) != OPTOK)
		return out;
	kromat *k = kromat_new(&o, output, &out, nullptr);
	if (!k)
		return out;
	kromat_feed(k, in.data(), in.size());
	*status = kromat_finish(k) ? 1 : 0;
	kromat_free(k);
	return out;
}

std::string slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

// The code points that are glyphs of a cell.
std::set<unsigned> glyphs;

// Why the -U output o of dialect d breaks the rules, or null.
const char *unsafe(const std::string &o, const std::string &d, size_t *where)
{
	const unsigned char *p = (const unsigned char *)o.data();
	size_t n = o.size(), i = 0;
	int ansi = d == "-A" || d == "-M";

	while (i < n) {
		unsigned c = p[i];
		*where = i;
		if (c == '\r' || c == '\n' ||
		    (c == '\f' && (d == "" || d == "-t" || d == "-V" ||
		    d == "-R" || d == "-E")) || (c == '\t' && d == "-t")) {
			i++;
		} else if (c == 0x1b && ansi) {
			// ESC [ parameters final
			if (i + 1 >= n || p[i + 1] != '[')
				return "an ESC that starts no sequence";
			i += 2;
			while (i < n && p[i] >= 0x30 && p[i] <= 0x3f)
				i++;
			if (i >= n || p[i] < 0x40 || p[i] > 0x7e)
				return "an unfinished escape sequence";
			i++;
		} else if (c == 0x16 && d == "-V") {
			if (i + 1 >= n)
				return "a ^V at the end";
			if (p[i + 1] == 0x01)
				i += 3;  // the attribute byte, any value
			else if (p[i + 1] >= 0x02 && p[i + 1] <= 0x07)
				i += 2;
			else
				return "a ^V code that AVATAR output never writes";
		} else if (c == 0x19 && d == "-V") {
			// a repeat: its character is one byte, so ASCII
			if (i + 2 >= n || p[i + 1] < 0x20 || p[i + 1] > 0x7e ||
			    p[i + 2] == 0)
				return "a repeat of no ASCII character";
			i += 3;
		} else if (c == 0x0b && d == "-R") {
			if (i + 3 >= n || p[i + 1] != '[' || !isxdigit(p[i + 2]) ||
			    !isxdigit(p[i + 3]))
				return "a ^K that is no RemoteAccess code";
			i += 4;
		} else if (c < 0x20 || c == 0x7f) {
			return "a control byte that is no code of the dialect";
		} else if (c < 0x80) {
			i++;
		} else {
			// one UTF-8 character, in its shortest form
			int len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
			unsigned u = len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
			if (len == 0 || i + (size_t)len > n)
				return "a byte that begins no UTF-8 character";
			for (int k = 1; k < len; k++) {
				if ((p[i + (size_t)k] & 0xc0) != 0x80)
					return "a UTF-8 character cut short";
				u = u << 6 | (p[i + (size_t)k] & 0x3f);
			}
			if ((len == 2 && u < 0x80) || (len == 3 && u < 0x800) ||
			    (len == 4 && u < 0x10000))
				return "an overlong UTF-8 form";
			if (!glyphs.count(u))
				return "a character that is no glyph of a cell";
			i += (size_t)len;
		}
	}
	return nullptr;
}

struct Dialect {
	const char *out;   // the output option ("" for plain text)
	const char *back;  // the input option that reads it back
};

const Dialect dialects[] = {
	{"", ""}, {"-t", ""}, {"-A", ""}, {"-M", ""}, {"-V", "-v"},
	{"-R", "-r"}, {"-E", "-e"}, {"-I", "-i"}, {"-B", "-b"},
};

int failures;

void fail(const std::string &path, const std::string &what)
{
	if (failures++ < 20)
		printf("FAIL %s: %s\n", path.c_str(), what.c_str());
}

std::vector<std::string> opts(std::initializer_list<const char *> list)
{
	std::vector<std::string> v;
	for (const char *s : list)
		if (*s)
			v.push_back(s);
	return v;
}

// a + b
std::vector<std::string> join(std::vector<std::string> a,
    const std::vector<std::string> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Convert, and fail unless the conversion ended with status 0.
std::string run(const std::string &path, const std::vector<std::string> &args,
    const std::string &in)
{
	int status;
	std::string out = convert(args, in, &status);
	if (status != 0) {
		std::string cmd;
		for (const std::string &a : args)
			cmd += " " + a;
		fail(path, "status " + std::to_string(status) + " of" + cmd);
	}
	return out;
}

// Whether the -U output xu shows a cell that the reader with args acts on
// when it comes as a byte: BS, TAB, LF, FF, CR, ^Z and ESC, and ^K, ^V and
// ^Y with -r and -v.
bool actingcell(const std::string &xu, const std::vector<std::string> &args)
{
	std::vector<int> cells = {8, 9, 10, 12, 13, 26, 27};
	for (const std::string &a : args) {
		if (a == "-r")
			cells.push_back(11);
		if (a == "-v") {
			cells.push_back(22);
			cells.push_back(25);
		}
	}
	for (int c : cells) {
		std::string g((const char *)glyph8.g[c], glyph8.g[c][3]);
		if (xu.find(g) != std::string::npos)
			return true;
	}
	return false;
}

int lossy;  // conversions whose road without UTF-8 lost a cell
int trailing;  // outputs that end in what reads as a SAUCE trailer

// The second conversions of one first one, with and without UTF-8.
void second(const std::string &path, const std::string &what,
    const std::string &x, const std::string &xu,
    const std::vector<std::string> &args)
{
	/*
	 * Art whose text reads "SAUCE00" at the very end, written out, ends
	 * in what a reader takes for a SAUCE trailer, and drops: that text
	 * is written as glyphs in one output and as bytes in the other, so
	 * a trailer may end one of them and not the other.
	 */
	for (const std::string *o : {&x, &xu}) {
		const unsigned char *b = (const unsigned char *)o->data();
		if (endtrailer(b, b + o->size()) != b + o->size()) {
			trailing++;
			return;
		}
	}
	std::string y = run(path, args, x);
	std::string yu = run(path, join(opts({"-u"}), args), xu);
	if (y != yu && actingcell(xu, args)) {
		/*
		 * Without UTF-8 such a cell is written as its byte, and the
		 * reader acts on it (AVATAR output writes ^V and ^Y cells
		 * raw); with UTF-8 it is a picture and comes back.  Only the
		 * road without UTF-8 is wrong here.
		 */
		lossy++;
		return;
	}
	if (y != yu) {
		std::string cmd;
		for (const std::string &a : args)
			cmd += " " + a;
		fail(path, what + ", read back with" + cmd +
		    ": the UTF-8 road differs (" + std::to_string(y.size()) +
		    " bytes against " + std::to_string(yu.size()) + ")");
	}
}

void safe(const std::string &path, const std::string &o, const char *d)
{
	size_t at;
	const char *why = unsafe(o, d, &at);
	if (why)
		fail(path, std::string(*d ? d : "plain") + " -U: " + why +
		    " at byte " + std::to_string(at));
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: roundtrip CORPUS\n");
		return 2;
	}
	std::string corpus = argv[1];
	std::ifstream index(corpus + "/INDEX.tsv");
	if (!index) {
		printf("skipped: no corpus at %s\n", corpus.c_str());
		return 77;
	}
	for (int c = 0; c < 256; c++)
		glyphs.insert(pc8glyph[c]);

	std::string line;
	int files = 0;
	std::getline(index, line);  // the column names
	while (std::getline(index, line)) {
		std::string path = line.substr(0, line.find('\t'));
		std::string rest = line.substr(line.find('\t') + 1);
		rest = rest.substr(rest.find('\t') + 1);
		std::string dialect = rest.substr(0, rest.find('\t'));
		std::vector<std::string> in;  // what reads the file
		if (dialect == "avatar")
			in = opts({"-v"});
		else if (dialect == "pcboard")
			in = opts({"-b"});
		else if (dialect == "wildcat")
			in = opts({"-i"});
		else if (dialect == "renegade" || dialect == "mixed")
			in = opts({"-e"});
		std::string f = slurp(corpus + "/" + path);
		files++;
		/*
		 * Without the SAUCE trailer: its iCE flag would turn the -U
		 * output's colours into the bright backgrounds that only -g
		 * reads back so.
		 */
		const unsigned char *b = (const unsigned char *)f.data();
		f.resize((size_t)(endtrailer(b, b + f.size()) - b));
		/*
		 * -U writes for today's terminals, which defer the wrap, and
		 * carries no SAUCE record: -w and -z make the roads differ in
		 * their characters alone.
		 */
		in.push_back("-z");

		// by way of ANSI
		std::string a = run(path, join(in, opts({"-A"})), f);
		std::string au = run(path, join(in, opts({"-A", "-U", "-w"})), f);
		safe(path, au, "-A");
		for (const Dialect &d : dialects)
			second(path, "-A", a, au, opts({d.out}));

		/*
		 * and in iCE colours, where UTF-8 output writes a bright
		 * background as 100-107 and the output without as blink: each
		 * says iCE colours with ESC[?33h, and both read back as the
		 * screen they came from
		 */
		a = run(path, join(in, opts({"-A", "-g"})), f);
		au = run(path, join(in, opts({"-A", "-U", "-w", "-g"})), f);
		safe(path, au, "-A");
		for (const Dialect &d : dialects)
			second(path, "-A -g", a, au, opts({d.out}));

		// by way of the dialect itself
		for (const Dialect &d : dialects) {
			std::string b = run(path, join(in, opts({d.out})), f);
			std::string bu = run(path, join(in, opts({d.out, "-U", "-w"})), f);
			safe(path, bu, d.out);
			second(path, *d.out ? d.out : "plain", b, bu,
			    opts({d.back, d.out}));
		}
	}
	printf("roundtrip: %d files, %d dialects both ways: %d failures\n",
	    files, (int)(sizeof dialects / sizeof dialects[0]), failures);
	if (lossy)
		printf("roundtrip: %d read-backs left out, where the road without"
		    " UTF-8 wrote a cell as a byte its reader acts on\n", lossy);
	if (trailing)
		printf("roundtrip: %d read-backs left out, of output that ends in"
		    " what reads as a SAUCE trailer\n", trailing);
	return failures ? 1 : 0;
}
