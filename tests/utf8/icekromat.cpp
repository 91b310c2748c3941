// kromat with iCE colours on, whatever the command line says: -g after
// the options it is given, for the terminal check's iCE pieces.
#include <vector>

#include "cli.h"

int main(int argc, char **argv)
{
	std::vector<char *> args(argv, argv + argc);
	args.push_back((char *)"-g");
	args.push_back(nullptr);
	return kromatmain(argc + 1, args.data());
}
