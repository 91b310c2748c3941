/*
 * tree.h: what the parts of kromat-tree share, in sections by the file
 * that owns them.  How one file is converted (convert.cpp) is kept apart
 * from the walk, the rules that keep SRC and DST apart, the scratch files
 * and the summary, which hold whatever converts.
 */
#ifndef KROMAT_TREE_H
#define KROMAT_TREE_H

#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#define PATHLEN 8192    /* room for any path the kernel will open, and more */
#define MAXDEPTH 2048   /* folders below SRC; each holds one open descriptor */
#define MAXJOBS 1024    /* conversions at a time */
#define ERRLEN 2048     /* what is kept of one conversion's message */

/* One conversion under way, in a slot of its own. */
struct job {
	int busy;                    /* the slot holds a conversion */
	int outfd;                   /* the scratch file, held until it is renamed */
	char src[PATHLEN];           /* as shown: SRC and the relative path */
	char tmp[PATHLEN];           /* the scratch file, beside the output */
	char dst[PATHLEN];           /* where the result goes */
	/* convert.cpp's */
	int infd;                    /* the file, until its worker is done */
	char err[ERRLEN];            /* what failed, as kromat says it, or "" */
	char name[PATHLEN];          /* the file's name, for the page title */
	char ovbuf[BUFSIZ];          /* the overlay's buffer */
};

/* kromat-tree.cpp: the command line and the run */
extern const char *progname;
extern int force;                /* replace what stands in DST */
extern int followout;            /* follow links that lead out of SRC */
extern int jobs;                 /* conversions at a time */
extern struct job *slots;        /* jobs of them */
extern int running;              /* slots busy */
extern volatile sig_atomic_t stop; /* the signal that ends the run */
int shortage(int err);
[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void finish(struct job *j, const char *msg);

/* walk.cpp: SRC, depth first, one open folder a level */
enum { WALKEND, WALKFILE, WALKFOLDER, WALKSHORT };
extern const char **patterns;    /* names to convert, matched in any case */
extern int npatterns;
extern char walkpath[PATHLEN];   /* the entry met last, SRC first */
extern size_t rootlen;           /* SRC's part of walkpath */
extern int walklink;             /* the file met is a link to a file */
extern int walkdepth;            /* the level of its folder, SRC 0 */
void walkstart(const char *src, int counting);
int nextfile(void);
void walkgiveup(void);
int walkopen(void);
mode_t walkmode(int level);

/* folders.cpp: SRC and DST kept apart */
extern char dstroot[PATHLEN];    /* DST, absolute and resolved */
extern char srcreal[PATHLEN];    /* SRC resolved */
void checkfolders(const char *src, const char *dst);
int outputdir(const char *dst, char *why, size_t whylen);
int insidesrc(int fd, const char *path);
int dstfolder(const char *rel, char *dir, size_t len);

/* scratch.cpp: the scratch file of each output */
int makescratch(struct job *j, mode_t mode);
void dropscratch(struct job *j);
int putinplace(struct job *j);
int cleanstale(const char *dir);

/* summary.cpp: what the run says */
extern long converted, skipped, leftalone, failed, done, total;
extern int showprogress;
extern char current[PATHLEN];    /* the file most recently started */
void summarystart(void);
void note(const char *what, const char *msg);
void failfile(const char *what, const char *why, int err);
void leave(const char *what, const char *why);
void progress(int last);
void summary(int kromatf);

/* convert.cpp: one file converted through the library, on a worker */
void convsetup(char **kopts, int nk);
int convstart(struct job *j, int in, const char *base);
void convwait(void);
void convstop(void);
void convend(void);

#endif
