// casefile.h: the case files of tests/cases (format in its README): a
// case's fields, their escapes and its arguments, as the case runner and
// the thread test read them.
#ifndef KROMAT_CASEFILE_H
#define KROMAT_CASEFILE_H

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Filled by loadfile and then only read by the tests, which copy it. A case with any fault is
// reported but not run, so a mistake in the file cannot pass for a result.
struct Case {
	std::string file;  // the name, for the test's name
	std::string path;  // where failures are reported
	// The line of the case's "=== " heading, counted from 1. It is 0 only for the case made when
	// the file cannot be opened.
	int line = 0;
	std::string title;
	// A key is present only if the case names it, which differs from being there with an empty
	// value: an empty status is refused, a missing one is not.
	std::map<std::string, std::string> field;  // raw text, appended lines joined
	std::vector<std::pair<int, std::string>> faults;  // line, what is wrong
};

// Every field a case may have; tests/cases/README.md says what each does.
const char *const fieldnames[] = {
	"args", "in", "out", "status", "err", "overlay", "outbefore", "stdout",
	"argv0", "progname", "keepin", "outfile", "roads", "banner", "reads",
	"outlink",
};

inline bool knownfield(const std::string &k)
{
	for (const char *f : fieldnames)
		if (k == f)
			return true;
	return false;
}

// What is wrong with the value v of field k, or "" when it can be taken.
inline std::string badvalue(const std::string &k, const std::string &v)
{
	// An empty value has no wrong character to find, so it needs its own test.
	if (k == "status" && (v.empty() || v.find_first_not_of("0123456789") != std::string::npos))
		return "status: is a number";
	if (k == "stdout" && v != "closed" && v != "full")
		return "stdout: is closed or full";
	if (k == "keepin" && v != "yes")
		return "keepin: is yes";
	if (k == "roads" && v != "both")
		return "roads: is both";
	if (k == "banner" && v != "none")
		return "banner: is none";
	// Blanks may separate the counts, so "5 3" passes. The second search refuses a value of blanks
	// alone.
	if (k == "reads" && (v.find_first_not_of("0123456789 ") != std::string::npos ||
	    v.find_first_of("0123456789") == std::string::npos))
		return "reads: is byte counts";
	return "";
}

// The runner puts this text in place of %USAGE% before it decodes the escapes of the expected
// output, so a backslash added here would be read as the start of an escape.
inline std::string usagetext(const std::string &name)
{
	return "Usage: " + name +
	    " [in [out]] [-p] [-s] [-cN] [-lN] [-v] [-e] [-r] [-i] [-b]\n"
	    "                     [-x] [-f] [-w] [-t|-A|-M|-V|-R|-E|-I|-B] [-Tf]\n"
	    "                     [-d] [-n] [-g] [-u] [-U] [-H]\n"
	    "                     [-k] [-D] [-z] [-aS] [-mN]\n"
	    "                     [-O]\n"
	    "   in     -- input file, default is read from stdin (keyboard)\n"
	    "   out    -- output file, default is write to stdout (display)\n"
	    "   -p     -- input is for printer\n"
	    "   -s     -- input assumes cursor sticks at right edge\n"
	    "   -cN    -- initial color attribute is N (hexidecimal value)\n"
	    "   -lN    -- number of lines in virtual screen (default 24)\n"
	    "   -mN    -- number of columns in virtual screen (default 80,\n"
	    "             or as wide as the SAUCE record says)\n"
	    "   -v/-V  -- accept AVATAR color/format codes in input/output\n"
	    "   -e/-E  -- accept Renegade color codes in input/output\n"
	    "   -r/-R  -- accept RemoteAccess color codes in input/output\n"
	    "   -i/-I  -- accept WildCat! color codes in input/output\n"
	    "   -b/-B  -- accept PCBoard color codes in input/output\n"
	    "   -x     -- translate PC-8 to ASCII\n"
	    "   -f     -- don't output formfeeds\n"
	    "   -w     -- output wraps after 80 characters\n"
	    "   -t     -- use tab characters in output\n"
	    "   -A     -- output ANSI positioning codes and color codes\n"
	    "   -M     -- output ANSI positioning codes only\n"
	    "   -Tf    -- add text overlay from file f\n"
	    "   -H     -- output an HTML page in UTF-8 (-M -H: without colour)\n"
	    "   -u/-U  -- accept UTF-8 characters in input/output\n"
	    "   -g     -- input uses iCE colors (blink means bright background)\n"
	    "   -d     -- input assumes deferred wrap at right edge, as terminals have it\n"
	    "   -n     -- input line feeds also return to the start of the line\n"
	    "   -k     -- input line feeds keep the column (default: as the first line end)\n"
	    "   -D     -- output for a terminal that defers the wrap (default with -d, -U)\n"
	    "   -z     -- leave the input's SAUCE record out of the output\n"
	    "   -aS    -- input is in character set S: a code page (437, 850, 866, ...)\n"
	    "             or amiga (default: as the SAUCE record's font, else 437)\n"
	    "   -O     -- output ANSI colors as 24-bit RGB, the IBM palette's (for -U)\n";
}

// The digit's value from 0 to 15, or -1 for any other character, including the end of a string.
inline int hexval(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

// Decode the escapes of a field: \e \r \n \t \f \0 \\ \xHH, and \(text\)*N
// for text repeated N times.
inline std::string unescape(const std::string &s, size_t &i, bool ingroup)
{
	std::string out;
	while (i < s.size()) {
		char c = s[i++];
		// A backslash that ends the text has nothing to escape and stands for itself.
		if (c != '\\' || i >= s.size()) {
			out += c;
			continue;
		}
		char e = s[i++];
		switch (e) {
		case 'e': out += '\x1b'; break;
		case 'r': out += '\r'; break;
		case 'n': out += '\n'; break;
		case 't': out += '\t'; break;
		case 'f': out += '\f'; break;
		// This appends one null character. The string keeps its length apart, so the text goes on
		// after it.
		case '0': out += '\0'; break;
		case 's': out += ' '; break;
		case '\\': out += '\\'; break;
		case 'x': {
			// Both digits must be there, so neither index passes the end. \x1b has h = 1 and l =
			// 11, giving 1 * 16 + 11 = 27.
			int h = i + 1 < s.size() ? hexval(s[i]) : -1;
			int l = i + 1 < s.size() ? hexval(s[i + 1]) : -1;
			if (h < 0 || l < 0)
				throw std::runtime_error("bad \\x escape");
			out += (char)(h * 16 + l);
			i += 2;
			break;
		}
		case '(': {
			std::string group = unescape(s, i, true);
			if (i >= s.size() || s[i] != '*')
				throw std::runtime_error("\\( without \\)*N");
			i++;
			size_t n = 0, start = i;
			while (i < s.size() && isdigit((unsigned char)s[i]))
				n = n * 10 + (size_t)(s[i++] - '0');
			// Tells a missing count, which is an error, from a count of 0, which drops the group.
			if (i == start)
				throw std::runtime_error("\\)* without a count");
			for (size_t k = 0; k < n; k++)
				out += group;
			break;
		}
		case ')':
			if (ingroup)
				return out;
			throw std::runtime_error("\\) outside a group");
		default:
			throw std::runtime_error(std::string("unknown escape \\") + e);
		}
	}
	if (ingroup)
		throw std::runtime_error("unterminated \\(");
	return out;
}

inline std::string unescape(const std::string &s)
{
	size_t i = 0;
	return unescape(s, i, false);
}

// Makes bytes readable in a failure message. Each line feed is shown as \n and then really breaks
// the line, with four blanks to keep the next one indented under the message.
inline std::string show(const std::string &s)
{
	std::string out;
	char buf[8];
	// Taken as unsigned, so that a byte such as 0xe9 prints as \xe9 and is not widened from a
	// negative number.
	for (unsigned char c : s) {
		if (c == '\\') out += "\\\\";
		else if (c == '\r') out += "\\r";
		else if (c == '\n') out += "\\n\n    ";
		else if (c == 0x1b) out += "\\e";
		else if (c >= 0x20 && c < 0x7f) out += (char)c;
		else {
			snprintf(buf, sizeof buf, "\\x%02x", c);
			out += buf;
		}
	}
	return out;
}

// The cases of one file.  A line that is not a field of a known name is a
// fault of its case (or, before the first case, of one made for it).
inline std::vector<Case> loadfile(const std::string &path, const std::string &name)
{
	std::vector<Case> cases;
	std::ifstream in(path, std::ios::binary);
	std::string line;
	int n = 0;
	auto start = [&](int at, const std::string &title) {
		Case c;
		c.file = name;
		c.path = path;
		c.line = at;
		c.title = title;
		cases.push_back(c);
	};
	if (!in)
		start(0, "cannot be read");
	while (std::getline(in, line)) {
		n++;
		// The file is opened as binary, so the carriage return of a CR LF line end is still here.
		// Left in, it would become part of the value.
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		// Searching backwards from position 0 can match only at the start of the line.
		if (line.rfind("=== ", 0) == 0) {
			start(n, line.substr(4));
			continue;
		}
		if (line.empty() || line[0] == '#')
			continue;
		if (cases.empty())
			start(n, "lines before the first case");
		// The first colon ends the key, so a value may hold colons itself.
		size_t colon = line.find(':');
		std::string key = line.substr(0, colon);
		if (colon == std::string::npos) {
			cases.back().faults.emplace_back(n, "not a field: " + line);
			continue;
		}
		if (!knownfield(key)) {
			cases.back().faults.emplace_back(n, "no such field: " + key + ":");
			continue;
		}
		std::string value = line.substr(colon + 1);
		// Only one blank is dropped: "in:  x" with two blanks gives " x".
		if (!value.empty() && value[0] == ' ')
			value.erase(0, 1);
		// A key given again extends its value with nothing between: "ab" and then "cd" make
		// "abcd". A line feed has to be written as \n.
		cases.back().field[key] += value;
	}
	// Values are checked only now that they are complete, as a group may open on one line and
	// close on a later one. The faults therefore carry the line of the case's heading.
	for (Case &c : cases)
		for (auto &kv : c.field) {
			std::string why = badvalue(kv.first, kv.second);
			if (!why.empty())
				c.faults.emplace_back(c.line, why + ", not " + kv.second);
			// The runner takes these values as they stand, without decoding, so a backslash in
			// them is no escape to check.
			if (kv.first == "status" || kv.first == "stdout" ||
			    kv.first == "keepin" || kv.first == "progname" ||
			    kv.first == "reads")
				continue;
			try {
				// A trial run for its exceptions. The result is dropped, and the field stays raw
				// for the runner to decode.
				unescape(kv.second);
			} catch (const std::exception &e) {
				c.faults.emplace_back(c.line, kv.first + ": " + e.what());
			}
		}
	return cases;
}

// A file that cannot be opened reads as empty, so a caller who must tell the two apart has to
// check that it exists.
inline std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// Replaces what the file held. The stream is closed on return, so a program started afterwards
// sees all the data.
inline void spill(const std::string &path, const std::string &data)
{
	std::ofstream out(path, std::ios::binary);
	out << data;
}

// The repeats \(text\)*N of s written out, every other escape left as it
// is: in args: a repeat may hold blanks, and so make many arguments.
inline std::string expandrepeats(const std::string &s, size_t &i, bool ingroup)
{
	std::string out;
	while (i < s.size()) {
		if (s[i] != '\\' || i + 1 >= s.size()) {
			out += s[i++];
			continue;
		}
		if (s[i + 1] == ')' && ingroup) {
			i += 2;
			return out;
		}
		// The pair is copied whole, so that in \\( the second backslash is not taken for the start
		// of a group.
		if (s[i + 1] != '(') {
			out += s.substr(i, 2);
			i += 2;
			continue;
		}
		i += 2;
		std::string group = expandrepeats(s, i, true);
		if (i >= s.size() || s[i] != '*')
			throw std::runtime_error("\\( without \\)*N");
		size_t n = 0;
		// The first step passes the '*', the later ones the digits, which leaves i on the first
		// character after the count.
		while (++i < s.size() && isdigit((unsigned char)s[i]))
			n = n * 10 + (size_t)(s[i] - '0');
		for (size_t k = 0; k < n; k++)
			out += group;
	}
	if (ingroup)
		throw std::runtime_error("unterminated \\(");
	return out;
}

// Repeats are expanded before the split, so \(a \)*3 makes three arguments. Other escapes are
// still undecoded, so the caller must decode each argument afterwards; a blank written \s then
// stays inside its argument. A bare "" gives an empty argument.
inline std::vector<std::string> splitargs(const std::string &text)
{
	size_t at = 0;
	std::string s = expandrepeats(text, at, false);
	std::vector<std::string> args;
	std::istringstream is(s);
	std::string tok;
	while (is >> tok)
		args.push_back(tok == "\"\"" ? std::string() : tok);
	return args;
}

// The search goes on after the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, since that matches everywhere and the loop would not end.
inline void replaceall(std::string &s, const std::string &from, const std::string &to)
{
	for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
		s.replace(at, from.size(), to);
}

}  // namespace

#endif
