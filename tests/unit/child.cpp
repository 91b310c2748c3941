/*
 * Gives tests two ways to run code: in a forked child with its standard streams tied to files in a
 * scratch directory, or in this process through the library's new, feed, finish and free calls.
 * The child hands results back only through those files and its exit status, so the parent waits
 * before reading them.
 */
#include "child.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "cli.h"

std::string scratchdir()
{
	const char *t = getenv("TMPDIR");
	std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kromatunitXXXXXX";
	// mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
	if (!mkdtemp(&tmpl[0]))
		abort();
	return tmpl;
}

void boundfiles()
{
	struct rlimit r = {64 << 20, 64 << 20};
	setrlimit(RLIMIT_FSIZE, &r);
}

void spill(const std::string &path, const std::string &data)
{
	// Leaving the function closes the stream and flushes it, so inchild's child finds the whole
	// input on opening it.
	std::ofstream f(path, std::ios::binary);
	f << data;
}

static std::string slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

Outcome inchild(const char *input, const std::function<void()> &body)
{
	std::string dir = scratchdir();
	std::string in = dir + "/stdin", out = dir + "/stdout", err = dir + "/stderr";
	spill(in, input ? input : "");
	pid_t pid = fork();
	if (pid == 0) {
		// Set after the fork, the limit binds the child and not the test process.
		boundfiles();
		int fd0 = open(in.c_str(), O_RDONLY);
		int fd1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int fd2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd0 < 0 || fd1 < 0 || fd2 < 0)
			_exit(126);
		dup2(fd0, 0);
		dup2(fd1, 1);
		dup2(fd2, 2);
		close(fd0);
		close(fd1);
		close(fd2);
		body();
		_exit(125);  // the program never returns to its caller
	}
	Outcome o;
	int st = 0;
	waitpid(pid, &st, 0);
	// A child ended by SIGABRT (6), for example, gives 134.
	o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	o.out = slurp(out);
	o.err = slurp(err);
	std::string cmd = "rm -rf '" + dir + "'";
	if (system(cmd.c_str()) != 0)
		fprintf(stderr, "could not remove %s\n", dir.c_str());
	return o;
}

struct kromat_options programoptions(const std::vector<std::string> &args)
{
	std::vector<std::string> hold = args;
	std::vector<char *> argv;
	struct kromat_options o;
	struct optionerror e;

	// The pointers lead into hold, which must not change size while argv is in use.
	for (std::string &a : hold)
		argv.push_back(&a[0]);
	kromat_defaults(&o);
	if (parseoptions((int)argv.size(), argv.data(), &o, &e) != OPTOK)
		abort();
	return o;
}

static int tostring(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

Converted libconvert(const struct kromat_options &o, const std::string &in,
    const std::vector<size_t> &steps)
{
	Converted c;
	kromat *k = kromat_new(&o, tostring, &c.out, nullptr);
	if (!k)
		abort();
	size_t at = 0;
	for (size_t i = 0; at < in.size(); i++) {
		// Steps {3, 1} cut six bytes into 3, 1, 1, 1; the last step must be above zero for at to
		// advance.
		size_t n = steps.empty() ? in.size() :
		    steps[i < steps.size() ? i : steps.size() - 1];
		if (n > in.size() - at)
			n = in.size() - at;
		kromat_feed(k, in.data() + at, n);
		at += n;
	}
	c.status = kromat_finish(k);
	kromat_free(k);
	return c;
}
