/*
 * main.cpp: the entry point.
 */
#include "cli.h"

int main(int argc, char **argv)
{
	return kromatmain(argc, argv);
}
