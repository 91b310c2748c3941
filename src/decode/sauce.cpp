/*
 * sauce.cpp: the SAUCE record (title, author, group, width, flags) that
 * ends most art files, and the trailer it stands in.
 */
#include "kromat.h"

char saucetitle[36];
char sauceauthor[21];
char saucegroup[21];
int saucewidth;
