// Runs one conversion in a forked child, the way the binary would run it,
// and collects what it wrote.
#ifndef CHILD_H
#define CHILD_H

#include <functional>
#include <string>

struct Outcome {
	int status = -1;     // exit status, or 128 + signal
	std::string out;     // standard output
	std::string err;     // standard error, banner included
};

// A fresh temporary directory for one test.
std::string scratchdir();

// In a child: no file it writes grows past 64 MiB (a write past it ends the
// child with SIGXFSZ), so that a runaway conversion cannot fill the disk.
void boundfiles();

// Write data to path.
void spill(const std::string &path, const std::string &data);

// Fork; in the child, standard input comes from the file input (or is empty
// when input is null), standard output and error go to files, the program's
// way out ends the child with its status, and body runs.
Outcome inchild(const char *input, const std::function<void()> &body);

#endif
