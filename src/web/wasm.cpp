/*
 * wasm.cpp: the library as the WebAssembly module of web/kromat.js.  A
 * function pointer cannot cross into JavaScript, so the output goes to a
 * function the module imports, with the number JavaScript gave the
 * conversion, and a text overlay comes from bytes JavaScript put in the
 * module's memory.  The options come as numbers rather than as a struct
 * whose layout JavaScript would have to know.  Built only with emcc.
 */
#include <stdlib.h>

#include "kromat.h"

/* The conversion's output, handed to JavaScript: 0 when it took it all. */
__attribute__((import_module("kromat"), import_name("out")))
extern "C" int jsout(int conversion, const void *p, size_t n);

/* An overlay's bytes, read a line at a time as fgets reads a file. */
struct overlaytext {
	const char *at, *end;
};

static int sink(void *cookie, const void *p, size_t n)
{
	return jsout((int)(long)cookie, p, n);
}

/* fgets: up to size - 1 bytes, up to and with a line feed; null at the end. */
static char *overlayline(char *line, int size, void *cookie)
{
	struct overlaytext *t = (struct overlaytext *)cookie;
	int n = 0;

	if (size <= 0 || t->at == t->end)
		return nullptr;
	while (n < size - 1 && t->at < t->end)
		if ((line[n++] = *t->at++) == '\n')
			break;
	line[n] = 0;
	return line;
}

/*
 * A context for conversion number id with these options; the overlay is
 * text bytes ov..ovend, or none when ov is null; charset a set's name, or
 * null for the one the SAUCE record names.  The overlay's holder, name
 * and charset must stay until the context is freed; why gets the reason
 * for a null context.
 */
extern "C" __attribute__((export_name("kromatweb_new")))
kromat *kromatweb_new(int id, int dialect, unsigned input, unsigned flags,
    int rows, int cols, int attrib, const char *name, const char *charset,
    struct overlaytext *ov, const char **why)
{
	struct kromat_options o;

	kromat_defaults(&o);
	o.dialect = (enum kromat_dialect)dialect;
	o.input = input;
	o.flags = flags;
	o.rows = rows;
	o.cols = cols;
	o.attrib = attrib;
	o.name = name;
	o.charset = charset;
	if (ov) {
		o.overlay = overlayline;
		o.overlaycookie = ov;
	}
	return kromat_new(&o, sink, (void *)(long)id, why);
}

/* The holder of an overlay of n bytes at p, or null. */
extern "C" __attribute__((export_name("kromatweb_overlay")))
struct overlaytext *kromatweb_overlay(const char *p, size_t n)
{
	struct overlaytext *t =
	    (struct overlaytext *)malloc(sizeof(struct overlaytext));

	if (t) {
		t->at = p;
		t->end = p + n;
	}
	return t;
}
