/*
 * main.cpp: the entry point.  The process ends inside the run, at the end
 * of the input or at a failure.
 */
#include "kromat.h"

int main(int argc, char **argv)
{
	kromatmain(argc, argv);
}
