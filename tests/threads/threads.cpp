// The library is reentrant: threads, each converting on fresh contexts of
// its own, fed in random pieces, give what one thread gives fed whole.
// The inputs are those of the cases (tests/cases, each with its options,
// where it converts from standard input without a failure and has no
// overlay, a file that the threads would share) and the corpus files of
// up to 96 KiB, each in one of a round of dialects; every input is
// converted twice in the threads.  Built with ThreadSanitizer, this is
// the test that no two conversions share state; with AddressSanitizer,
// that none reads or writes outside its own.
//
//   threads CASESDIR CORPUS THREADS    (CORPUS without INDEX.tsv: cases only)
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "casefile.h"
#include "cli.h"

namespace {

struct Job {
	std::string name;
	struct kromat_options o;
	std::string in, want;
};

std::vector<Job> jobs;
std::atomic<size_t> next;
std::atomic<long> passed, failed;
std::mutex report;

int tostring(void *cookie, const void *p, size_t n)
{
	((std::string *)cookie)->append((const char *)p, n);
	return 0;
}

// The conversion of job j, fed whole (seed 0) or in random pieces.
std::string convert(const Job &j, unsigned long seed)
{
	std::string out;
	kromat *k = kromat_new(&j.o, tostring, &out, nullptr);
	if (!k)
		return "(no context)";
	std::mt19937_64 rng(seed);
	for (size_t at = 0; at < j.in.size();) {
		size_t n = j.in.size() - at;
		if (seed) {
			/* mostly short pieces, now and then a long one */
			static const size_t most[4] = {3, 17, 200, 5000};
			n = std::min(n, 1 + (size_t)(rng() % most[rng() % 4]));
		}
		kromat_feed(k, j.in.data() + at, n);
		at += n;
	}
	if (kromat_finish(k) != 0)
		out += "(kromat_finish failed)";
	kromat_free(k);
	return out;
}

void worker(unsigned long id)
{
	for (size_t i; (i = next++) < 2 * jobs.size();) {
		const Job &j = jobs[i % jobs.size()];
		std::string got = convert(j, id * 1000003 + i + 1);
		if (got == j.want) {
			passed++;
			continue;
		}
		if (failed++ < 10) {
			std::lock_guard<std::mutex> hold(report);
			printf("FAIL %s: %zu bytes, not the %zu of one thread\n",
			    j.name.c_str(), got.size(), j.want.size());
		}
	}
}

/*
 * The options of a command line.  A character set's name points into the
 * arguments, which are gone by the time a job's context is made: it is
 * kept with the names of the other jobs', where it stays put.
 */
bool options(const std::vector<std::string> &args, struct kromat_options *o)
{
	static std::set<std::string> setnames;
	std::vector<std::string> hold = args;
	std::vector<char *> argv;
	struct optionerror e;

	for (std::string &a : hold)
		argv.push_back(&a[0]);
	kromat_defaults(o);
	if (parseoptions((int)argv.size(), argv.data(), o, &e) != OPTOK)
		return false;
	if (o->charset)
		o->charset = setnames.insert(o->charset).first->c_str();
	return true;
}

void addcases(const std::string &dir)
{
	std::vector<std::string> files;
	if (DIR *d = opendir(dir.c_str())) {
		while (dirent *e = readdir(d)) {
			std::string n = e->d_name;
			if (n.size() > 6 && n.compare(n.size() - 6, 6, ".cases") == 0)
				files.push_back(n);
		}
		closedir(d);
	}
	std::sort(files.begin(), files.end());
	for (const std::string &f : files)
		for (const Case &c : loadfile(dir + "/" + f, f)) {
			auto get = [&](const char *k) {
				auto it = c.field.find(k);
				return it == c.field.end() ? std::string() : it->second;
			};
			std::string args = get("args");
			if (!c.faults.empty() || args.find('%') != std::string::npos ||
			    c.field.count("stdout") || c.field.count("overlay") ||
			    (c.field.count("status") && get("status") != "0"))
				continue;
			Job j;
			j.name = f + ":" + std::to_string(c.line);
			std::vector<std::string> v;
			for (const std::string &a : splitargs(args))
				v.push_back(unescape(a));
			if (!options(v, &j.o))
				continue;
			j.in = unescape(get("in"));
			jobs.push_back(j);
		}
}

void addcorpus(const std::string &corpus)
{
	static const std::vector<std::vector<std::string>> outs = {
		{}, {"-A"}, {"-M"}, {"-V"}, {"-R"}, {"-E"}, {"-I"}, {"-B"},
		{"-H"}, {"-A", "-U"}, {"-x", "-t"}, {"-V", "-U", "-d"},
	};
	std::ifstream index(corpus + "/INDEX.tsv");
	std::string line;
	int n = 0;
	std::getline(index, line);
	while (std::getline(index, line)) {
		std::istringstream cols(line);
		std::string path, size, dialect;
		std::getline(cols, path, '\t');
		std::getline(cols, size, '\t');
		std::getline(cols, dialect, '\t');
		if (atol(size.c_str()) > 96 * 1024)
			continue;
		std::vector<std::string> v = outs[(size_t)n++ % outs.size()];
		v.push_back(dialect == "avatar" ? "-v" : dialect == "pcboard" ?
		    "-b" : dialect == "wildcat" ? "-i" : "-e");
		Job j;
		j.name = path;
		if (!options(v, &j.o))
			continue;
		j.in = slurp(corpus + "/" + path);
		jobs.push_back(j);
	}
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: threads CASESDIR CORPUS THREADS\n");
		return 2;
	}
	addcases(argv[1]);
	size_t cases = jobs.size();
	addcorpus(argv[2]);
	int nthreads = atoi(argv[3]);
	if (jobs.empty() || nthreads < 1) {
		printf("threads: nothing to convert\n");
		return 2;
	}
	for (Job &j : jobs)
		j.want = convert(j, 0);
	std::vector<std::thread> threads;
	for (int t = 0; t < nthreads; t++)
		threads.emplace_back(worker, (unsigned long)t + 1);
	for (std::thread &t : threads)
		t.join();
	printf("threads: %zu cases and %zu corpus files, twice each, on %d"
	    " threads:\n", cases, jobs.size() - cases, nthreads);
	printf("%ld passed, %ld failed\n", passed.load(), failed.load());
	return failed ? 1 : 0;
}
