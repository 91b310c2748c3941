// kromat with iCE colours on, whatever the command line says: the terminal
// check plays iCE art before the command line has a way to ask for them.
#include "kromat.h"

int main(int argc, char **argv)
{
	resetstate();
	startup(argc, argv);
	icemode = 1;
	dispatch();
}
