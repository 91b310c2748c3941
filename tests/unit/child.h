// Runs one conversion in a forked child, the way the binary would run it,
// and collects what it wrote.
#ifndef CHILD_H
#define CHILD_H

#include <functional>
#include <string>
#include <vector>

#include "kromat.h"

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
// when input is null), standard output and error go to files, and body
// runs, which ends the child.
Outcome inchild(const char *input, const std::function<void()> &body);

// The library's options that the program makes of args, which it must take.
struct kromat_options programoptions(const std::vector<std::string> &args);

// One conversion through the library, the input fed whole, or in pieces
// of the sizes in steps, the last of them repeated: the output, and what
// kromat_finish returned.
struct Converted {
	std::string out;
	int status = -1;
};
Converted libconvert(const struct kromat_options &o, const std::string &in,
    const std::vector<size_t> &steps = {});

#endif
