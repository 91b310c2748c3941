// Runs the end-to-end cases of tests/cases/*.cases against the built binary.
// The format is described in tests/cases/README.md; each case becomes one
// test, named after its file and line, and a failure is reported at that
// file and line, so that an editor jumps to the case.  A field the runner
// does not know, or a value it cannot take, fails the case: a misspelt
// check must not pass unseen.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Case {
	std::string file;  // the name, for the test's name
	std::string path;  // where failures are reported
	int line = 0;
	std::string title;
	std::map<std::string, std::string> field;  // raw text, appended lines joined
	std::vector<std::pair<int, std::string>> faults;  // line, what is wrong
};

// Every field a case may have; tests/cases/README.md says what each does.
const char *const fieldnames[] = {
	"args", "in", "out", "status", "err", "overlay", "outbefore", "stdout",
	"argv0", "progname", "keepin", "outfile", "roads", "banner",
};

bool knownfield(const std::string &k)
{
	for (const char *f : fieldnames)
		if (k == f)
			return true;
	return false;
}

// What is wrong with the value v of field k, or "" when it can be taken.
std::string badvalue(const std::string &k, const std::string &v)
{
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
	return "";
}

std::string usagetext(const std::string &name)
{
	return "Usage: " + name +
	    " [in [out]] [-p] [-s] [-cN] [-lN] [-v] [-e] [-r] [-i] [-b]\n"
	    "                     [-x] [-f] [-w] [-t|-A|-M|-V|-R|-E|-I|-B] [-Tf]\n"
	    "                     [-d] [-n] [-g] [-u] [-U] [-H]\n"
	    "                     [-k] [-D] [-z] [-aS]\n"
	    "   in     -- input file, default is read from stdin (keyboard)\n"
	    "   out    -- output file, default is write to stdout (display)\n"
	    "   -p     -- input is for printer\n"
	    "   -s     -- input assumes cursor sticks at right edge\n"
	    "   -cN    -- initial color attribute is N (hexidecimal value)\n"
	    "   -lN    -- number of lines in virtual screen (default 24)\n"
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
	    "             or amiga (default: as the SAUCE record's font, else 437)\n";
}

int hexval(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

// Decode the escapes of a field: \e \r \n \t \f \0 \\ \xHH, and \(text\)*N
// for text repeated N times.
std::string unescape(const std::string &s, size_t &i, bool ingroup)
{
	std::string out;
	while (i < s.size()) {
		char c = s[i++];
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
		case '0': out += '\0'; break;
		case 's': out += ' '; break;
		case '\\': out += '\\'; break;
		case 'x': {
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

std::string unescape(const std::string &s)
{
	size_t i = 0;
	return unescape(s, i, false);
}

std::string show(const std::string &s)
{
	std::string out;
	char buf[8];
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
std::vector<Case> loadfile(const std::string &path, const std::string &name)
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
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.rfind("=== ", 0) == 0) {
			start(n, line.substr(4));
			continue;
		}
		if (line.empty() || line[0] == '#')
			continue;
		if (cases.empty())
			start(n, "lines before the first case");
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
		if (!value.empty() && value[0] == ' ')
			value.erase(0, 1);
		cases.back().field[key] += value;
	}
	for (Case &c : cases)
		for (auto &kv : c.field) {
			std::string why = badvalue(kv.first, kv.second);
			if (!why.empty())
				c.faults.emplace_back(c.line, why + ", not " + kv.second);
			if (kv.first == "status" || kv.first == "stdout" ||
			    kv.first == "keepin" || kv.first == "progname")
				continue;
			try {
				unescape(kv.second);
			} catch (const std::exception &e) {
				c.faults.emplace_back(c.line, kv.first + ": " + e.what());
			}
		}
	return cases;
}

std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

void spill(const std::string &path, const std::string &data)
{
	std::ofstream out(path, std::ios::binary);
	out << data;
}

std::vector<std::string> splitargs(const std::string &s)
{
	std::vector<std::string> args;
	std::istringstream is(s);
	std::string tok;
	while (is >> tok)
		args.push_back(tok == "\"\"" ? std::string() : tok);
	return args;
}

void replaceall(std::string &s, const std::string &from, const std::string &to)
{
	for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
		s.replace(at, from.size(), to);
}

struct Result {
	std::string out, err;
	int status = -1;
};

// Read both pipes to their ends without letting either fill up.
void drain(int outfd, int errfd, Result &r)
{
	char buf[65536];
	int fds[2] = {outfd, errfd};
	std::string *to[2] = {&r.out, &r.err};
	int open = 2;
	fd_set set;
	while (open > 0) {
		FD_ZERO(&set);
		int top = -1;
		for (int k = 0; k < 2; k++)
			if (fds[k] >= 0) {
				FD_SET(fds[k], &set);
				top = std::max(top, fds[k]);
			}
		if (select(top + 1, &set, nullptr, nullptr, nullptr) < 0)
			continue;
		for (int k = 0; k < 2; k++) {
			if (fds[k] < 0 || !FD_ISSET(fds[k], &set))
				continue;
			ssize_t n = read(fds[k], buf, sizeof buf);
			if (n <= 0) {
				close(fds[k]);
				fds[k] = -1;
				open--;
			} else
				to[k]->append(buf, (size_t)n);
		}
	}
}

Result run(const std::vector<std::string> &args, const std::string &argv0,
    const std::string &input, const std::string &stdoutmode, bool stdinempty)
{
	int inpipe[2], outpipe[2], errpipe[2];
	if (pipe(inpipe) || pipe(outpipe) || pipe(errpipe))
		throw std::runtime_error("pipe");
	pid_t pid = fork();
	if (pid == 0) {
		// an output file past 64 MiB ends the run with SIGXFSZ
		struct rlimit lim = {64 << 20, 64 << 20};
		setrlimit(RLIMIT_FSIZE, &lim);
		dup2(inpipe[0], 0);
		dup2(errpipe[1], 2);
		if (stdoutmode == "closed")
			close(1);
		else if (stdoutmode == "full") {
			int fd = open("/dev/full", O_WRONLY);
			dup2(fd, 1);
			close(fd);
		} else
			dup2(outpipe[1], 1);
		for (int fd : {inpipe[0], inpipe[1], outpipe[0], outpipe[1], errpipe[0], errpipe[1]})
			if (fd > 2)
				close(fd);
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(argv0.c_str()));
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(KROMAT_BIN, argv.data());
		_exit(127);
	}
	close(inpipe[0]);
	close(outpipe[1]);
	close(errpipe[1]);
	// The input goes through a writer process so that a large input and a
	// large output cannot block each other.
	pid_t writer = fork();
	if (writer == 0) {
		close(outpipe[0]);
		close(errpipe[0]);
		signal(SIGPIPE, SIG_IGN);
		if (!stdinempty) {
			size_t off = 0;
			while (off < input.size()) {
				ssize_t n = write(inpipe[1], input.data() + off, input.size() - off);
				if (n <= 0)
					break;
				off += (size_t)n;
			}
		}
		_exit(0);
	}
	close(inpipe[1]);
	Result r;
	drain(outpipe[0], errpipe[0], r);
	int st;
	waitpid(pid, &st, 0);
	waitpid(writer, nullptr, 0);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return r;
}

std::string tmproot;

// A failure reported at the case's own file and line, and the road its
// input took when it runs on both.
const char *road = "";
#define CASEFAIL(c) ADD_FAILURE_AT((c).path.c_str(), (c).line) << (c).title << road << ": "

// One run of a case; with named, its input is given as a named file.
void runcase(const Case &c, bool named)
{
	road = named ? " (input as a named file)" : "";
	for (const auto &f : c.faults)
		ADD_FAILURE_AT(c.path.c_str(), f.first) << f.second;
	if (!c.faults.empty())
		return;

	auto get = [&](const char *k) {
		auto it = c.field.find(k);
		return it == c.field.end() ? std::string() : it->second;
	};
	auto has = [&](const char *k) { return c.field.count(k) != 0; };

	char tmpl[4096];
	snprintf(tmpl, sizeof tmpl, "%s/caseXXXXXX", tmproot.c_str());
	std::string dir = mkdtemp(tmpl);
	std::string inpath = dir + "/in.ans", outpath = dir + "/out.txt",
	    ovpath = dir + "/overlay.txt", subdir = dir + "/dir";
	mkdir(subdir.c_str(), 0755);

	std::string input = unescape(get("in"));
	std::string argtext = get("args");
	if (named)
		argtext = "%IN% " + argtext;
	bool infile = argtext.find("%IN%") != std::string::npos;
	bool outfile = argtext.find("%OUT%") != std::string::npos;
	if (infile)
		spill(inpath, input);
	std::string linkpath = dir + "/link.ans";
	if (infile && link(inpath.c_str(), linkpath.c_str()) != 0)
		throw std::runtime_error("cannot link the input file");
	if (has("overlay"))
		spill(ovpath, unescape(get("overlay")));
	if (has("outbefore"))
		spill(outpath, unescape(get("outbefore")));

	std::vector<std::string> args;
	for (std::string a : splitargs(argtext)) {
		replaceall(a, "%IN%", inpath);
		replaceall(a, "%OUT%", outpath);
		replaceall(a, "%OV%", ovpath);
		replaceall(a, "%DIR%", subdir);
		replaceall(a, "%LINK%", linkpath);
		replaceall(a, "%TMP%", dir);
		args.push_back(unescape(a));
	}
	std::string argv0 = has("argv0") ? unescape(get("argv0")) : "kromat";
	std::string name = has("progname") ? get("progname") : "kromat";

	Result r = run(args, argv0, input, get("stdout"), infile);

	std::string banner = "KROMAT 1.4: Text format conversion program.\n";
	std::string runline = "Run " + name + " -? for help.\n";
	size_t second = r.err.find('\n');
	size_t third = second == std::string::npos ? second : r.err.find('\n', second + 1);
	std::string err;
	if (get("banner") == "none") {
		err = r.err;
		if (r.err.rfind(banner, 0) == 0)
			CASEFAIL(c) << "a banner where none belongs:\n    " << show(r.err);
	} else if (r.err.rfind(banner, 0) == 0 && third != std::string::npos &&
	    r.err.compare(third + 1, runline.size(), runline) == 0)
		err = r.err.substr(third + 1 + runline.size());
	else
		CASEFAIL(c) << "banner missing or wrong:\n    " << show(r.err);

	std::string wanterr = get("err");
	replaceall(wanterr, "%USAGE%", usagetext(name));
	replaceall(wanterr, "%IN%", inpath);
	replaceall(wanterr, "%OUT%", outpath);
	replaceall(wanterr, "%OV%", ovpath);
	replaceall(wanterr, "%DIR%", subdir);
	replaceall(wanterr, "%LINK%", linkpath);
	replaceall(wanterr, "%TMP%", dir);
	int wantstatus = has("status") ? atoi(get("status").c_str()) : 0;
	std::string wantout = get("out");
	replaceall(wantout, "%USAGE%", usagetext(name));
	wantout = unescape(wantout);
	// With outfile: the %OUT% file is checked on its own, and out: is the
	// standard output again.
	bool fileonly = outfile && !has("outfile");
	std::string gotout = fileonly ? slurp(outpath) : r.out;

	if (wantstatus != r.status)
		CASEFAIL(c) << "status " << r.status << ", expected " << wantstatus;
	if (get("err") != "*" && unescape(wanterr) != err) {
		CASEFAIL(c) << "standard error expected:\n    "
		    << show(unescape(wanterr)) << "\nbut was:\n    " << show(err);
	}
	if (get("out") != "*" && wantout != gotout) {
		CASEFAIL(c) << "output expected:\n    "
		    << show(wantout) << "\nbut was:\n    " << show(gotout);
	}
	if (fileonly && !r.out.empty())
		CASEFAIL(c) << "standard output should stay empty, but was:\n    "
		    << show(r.out);
	if (has("outfile")) {
		struct stat st;
		bool exists = stat(outpath.c_str(), &st) == 0;
		if (get("outfile") == "absent") {
			if (exists)
				CASEFAIL(c) << "the output file should not exist";
		} else {
			std::string want = unescape(get("outfile")), got = slurp(outpath);
			if (!exists || want != got)
				CASEFAIL(c) << "output file expected:\n    " << show(want)
				    << "\nbut " << (exists ? "was:\n    " + show(got) :
				    "it does not exist");
		}
	}
	if (get("keepin") == "yes" && slurp(inpath) != input)
		CASEFAIL(c) << "the input file was changed";
	std::string cmd = "rm -rf '" + dir + "'";
	if (system(cmd.c_str()) != 0)
		fprintf(stderr, "could not remove %s\n", dir.c_str());
}

std::string testname(const std::string &s)
{
	std::string out;
	for (char c : s)
		out += isalnum((unsigned char)c) ? c : '_';
	return out;
}

}  // namespace

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	const char *t = getenv("TMPDIR");
	tmproot = t && *t ? t : "/tmp";

	std::vector<std::string> files;
	if (DIR *d = opendir(CASES_DIR)) {
		while (dirent *e = readdir(d)) {
			std::string n = e->d_name;
			if (n.size() > 6 && n.compare(n.size() - 6, 6, ".cases") == 0)
				files.push_back(n);
		}
		closedir(d);
	}
	std::sort(files.begin(), files.end());
	for (const std::string &f : files) {
		std::string stem = f.substr(0, f.size() - 6);
		for (const Case &c : loadfile(std::string(CASES_DIR) + "/" + f, f)) {
			std::string name = testname(stem) + "_" + std::to_string(c.line);
			testing::RegisterTest("cases", name.c_str(), nullptr,
			    c.title.c_str(), c.path.c_str(), c.line,
			    [c]() -> testing::Test * {
				    struct T : testing::Test {
					    Case c;
					    explicit T(Case k) : c(std::move(k)) {}
					    void TestBody() override
					    {
						    try {
							    runcase(c, false);
							    auto r = c.field.find("roads");
							    if (r != c.field.end() && r->second == "both")
								    runcase(c, true);
						    } catch (const std::exception &e) {
							    CASEFAIL(c) << e.what();
						    }
					    }
				    };
				    return new T(c);
			    });
		}
	}
	return RUN_ALL_TESTS();
}
