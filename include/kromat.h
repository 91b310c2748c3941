/* kromat.h: the KROMAT conversion library, as kromat(3) tells. */
#ifndef KROMAT_H
#define KROMAT_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct kromat kromat;
enum kromat_dialect { KROMAT_TEXT, KROMAT_ANSI, KROMAT_AVATAR, KROMAT_RA,
	KROMAT_RENEGADE, KROMAT_WILDCAT, KROMAT_PCBOARD, KROMAT_HTML };
enum { KROMAT_IN_AVATAR = 1, KROMAT_IN_RA = 2, KROMAT_IN_RENEGADE = 4,
	KROMAT_IN_WILDCAT = 8, KROMAT_IN_PCBOARD = 16, KROMAT_IN_UTF8 = 32 };
enum { KROMAT_PRINTER = 1, KROMAT_STICKY = 2, KROMAT_DEFERWRAP = 4,
	KROMAT_NEWLINE = 8, KROMAT_TABS = 16, KROMAT_WRAPOUT = 32,
	KROMAT_ASCII = 64, KROMAT_NOFORMFEED = 128, KROMAT_ICE = 256,
	KROMAT_UTF8OUT = 512, KROMAT_MONO = 1024, KROMAT_KEEPCOLUMN = 2048,
	KROMAT_DEFEROUT = 4096, KROMAT_NOSAUCE = 8192, KROMAT_TRUECOLOUR = 16384 };
enum { KROMAT_EREAD = 1, KROMAT_EWRITE = 2 };  /* kromat_finish's bits */
struct kromat_options {
	enum kromat_dialect dialect;
	unsigned input, flags;   /* KROMAT_IN_*; the other flags */
	int rows, attrib;        /* 1-9999 (0: 24 or SAUCE's), 0-255 */
	char *(*overlay)(char *line, int size, void *cookie); /* as fgets */
	void *overlaycookie;
	const char *name;        /* for the page title; null: "stdin" */
	const char *charset;     /* as kromat_charset takes it; null: SAUCE's */
	int cols;                /* 1-1024 (0: 80 or SAUCE's) */
};
typedef int kromat_sink(void *cookie, const void *p, size_t n);
typedef long kromat_source(void *cookie, void *p, size_t n);
void kromat_defaults(struct kromat_options *opts);
int kromat_charset(const char *name);  /* 1 if the set is known, else 0 */
kromat *kromat_new(const struct kromat_options *opts, kromat_sink *out,
    void *cookie, const char **why);
void kromat_sauce(kromat *k, const unsigned char rec[128], long long size);
void kromat_feed(kromat *k, const void *p, size_t n);
int kromat_finish(kromat *k);
int kromat_run(kromat *k, kromat_source *in, void *cookie);
void kromat_free(kromat *k);
#ifdef __cplusplus
}
#endif
#endif
