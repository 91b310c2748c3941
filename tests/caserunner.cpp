// Runs the end-to-end cases of tests/cases/*.cases against the built binary,
// and each conversion a second time through the library, in this process.
// The format is described in tests/cases/README.md; each case becomes one
// test, named after its file and line, and a failure is reported at that
// file and line, so that an editor jumps to the case.  A field the runner
// does not know, or a value it cannot take, fails the case: a misspelt
// check must not pass unseen.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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

#include "casefile.h"
#include "cli.h"

namespace {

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
		// select overwrites the set with the descriptors that are ready, so it is rebuilt on each
		// pass from those still open.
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
			// Zero means that no process holds the write end any more; a read error is treated as
			// the end too.
			if (n <= 0) {
				close(fds[k]);
				fds[k] = -1;
				open--;
			} else
				to[k]->append(buf, (size_t)n);
		}
	}
}

// Writes all of data to fd, a pipe; with last false, then waits until the
// reader has taken every byte of it, so that its next read ends where data
// does.  False when the reader is gone.
bool feed(int fd, const std::string &data, bool last)
{
	size_t off = 0;
	while (off < data.size()) {
		ssize_t n = write(fd, data.data() + off, data.size() - off);
		if (n <= 0)
			return false;
		off += (size_t)n;
	}
	int left;
	while (!last && ioctl(fd, FIONREAD, &left) == 0 && left > 0) {
		struct pollfd p = {fd, 0, 0};
		if (poll(&p, 1, 1) > 0 && (p.revents & POLLERR))
			return false;
	}
	return true;
}

Result run(const std::vector<std::string> &args, const std::string &argv0,
    const std::string &input, const std::string &stdoutmode, bool stdinempty,
    const std::vector<size_t> &reads)
{
	int inpipe[2], outpipe[2], errpipe[2];
	if (pipe(inpipe) || pipe(outpipe) || pipe(errpipe))
		throw std::runtime_error("pipe");
	pid_t pid = fork();
	if (pid == 0) {
		// an output file past 64 MiB ends the run with SIGXFSZ
		struct rlimit lim = {64 << 20, 64 << 20};
		setrlimit(RLIMIT_FSIZE, &lim);
		// few descriptors, so that one left open for each of many
		// arguments shows
		struct rlimit fds = {64, 64};
		setrlimit(RLIMIT_NOFILE, &fds);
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
			for (size_t n : reads) {
				n = std::min(n, input.size() - off);
				if (!feed(inpipe[1], input.substr(off, n), false))
					_exit(0);
				off += n;
			}
			feed(inpipe[1], input.substr(off), true);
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
// The failure is not fatal, so runcase goes on to its other checks and to the clean-up.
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
	if (has("outlink") && symlink((dir + "/" + unescape(get("outlink"))).c_str(),
	    outpath.c_str()) != 0)
		throw std::runtime_error("cannot make the output link");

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

	std::vector<size_t> reads;
	std::istringstream readsfield(get("reads"));
	for (size_t n; readsfield >> n;)
		reads.push_back(n);
	Result r = run(args, argv0, input, get("stdout"), infile, reads);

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

int tostring(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

// The library's conversion of input under the options o, fed in pieces:
// whole (step 0), of step bytes, or (step -1) of random sizes from seed.
std::string libconvert(const struct kromat_options &o,
    const std::string &input, int step, unsigned seed, bool named,
    const std::string &inpath)
{
	std::string out;
	struct kromat_options n = o;
	if (named)
		n.name = inpath.c_str();
	kromat *k = kromat_new(&n, tostring, &out, nullptr);
	if (!k)
		return "(no context)";
	// what the program reads from a named file's end before the first byte
	if (named && input.size() >= 128)
		kromat_sauce(k, (const unsigned char *)input.data() + input.size() -
		    128, (long long)input.size());
	for (size_t at = 0; at < input.size();) {
		size_t len = step > 0 ? (size_t)step : input.size() - at;
		if (step < 0) {
			seed = seed * 1103515245u + 12345u;
			len = 1 + (seed >> 16) % 23;
		}
		len = std::min(len, input.size() - at);
		kromat_feed(k, input.data() + at, len);
		at += len;
	}
	if (kromat_finish(k) != 0)
		out += "(kromat_finish failed)";
	kromat_free(k);
	return out;
}

// Library mode: a case that converts, from standard input to standard
// output, without a failure, gives the same bytes through the library as
// from the program, fed whole, a byte at a time and in random pieces.
void runlibrary(const Case &c, bool named)
{
	auto get = [&](const char *k) {
		auto it = c.field.find(k);
		return it == c.field.end() ? std::string() : it->second;
	};
	std::string argtext = get("args");
	for (const char *n : {"%IN%", "%OUT%", "%DIR%", "%LINK%", "%TMP%"})
		if (argtext.find(n) != std::string::npos)
			return;
	if (!c.faults.empty() || c.field.count("stdout") || get("out") == "*" ||
	    c.field.count("outlink") || c.field.count("outfile") ||
	    (c.field.count("status") && get("status") != "0") ||
	    (c.field.count("err") && get("err") != "" && get("err") != "*"))
		return;
	char tmpl[4096];
	snprintf(tmpl, sizeof tmpl, "%s/caseXXXXXX", tmproot.c_str());
	std::string dir = mkdtemp(tmpl), ovpath = dir + "/overlay.txt";
	std::string inpath = dir + "/in.ans";
	if (c.field.count("overlay"))
		spill(ovpath, unescape(get("overlay")));
	std::vector<std::string> args;
	std::vector<char *> argv;
	for (std::string a : splitargs(argtext)) {
		replaceall(a, "%OV%", ovpath);
		args.push_back(unescape(a));
	}
	for (std::string &a : args)
		argv.push_back(&a[0]);
	struct kromat_options o;
	struct optionerror e;
	kromat_defaults(&o);
	std::string input = unescape(get("in"));
	std::string want = unescape(get("out"));
	if (parseoptions((int)argv.size(), argv.data(), &o, &e) == OPTOK) {
		const char *how[] = {"whole", "a byte at a time", "in random pieces"};
		int steps[] = {0, 1, -1};
		for (int i = 0; i < 3; i++) {
			// an overlay is read from its start each time
			if (o.overlaycookie)
				rewind((FILE *)o.overlaycookie);
			std::string got = libconvert(o, input, steps[i],
			    (unsigned)c.line, named, inpath);
			if (got != want)
				CASEFAIL(c) << "through the library, fed " << how[i]
				    << ", output expected:\n    " << show(want)
				    << "\nbut was:\n    " << show(got);
		}
	}
	std::string cmd = "rm -rf '" + dir + "'";
	if (system(cmd.c_str()) != 0)
		fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// Replaces whatever is not a letter or digit, so the stem fits in a test name: "a-b" becomes
// "a_b".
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
							    runlibrary(c, false);
							    auto r = c.field.find("roads");
							    if (r != c.field.end() && r->second == "both") {
								    runcase(c, true);
								    runlibrary(c, true);
							    }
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
