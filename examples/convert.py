#!/usr/bin/env python3
"""Convert a screen file with libkromat, through ctypes alone.

    convert.py [--library PATH] [--dialect NAME] [--input CODES] IN OUT

NAME is one of text, ansi, avatar, ra, renegade, wildcat, pcboard, html
(default text); CODES the input's codes, any of avatar, ra, renegade,
wildcat, pcboard, utf8, separated by commas.  The library is PATH, or
libkromat.so.2 where the system finds it.  The record at the end of IN is
read first, as the kromat program reads a named file's, so that OUT is
what `kromat IN OUT` with the same options writes.
"""
import argparse
import ctypes
import os
import sys

DIALECTS = ["text", "ansi", "avatar", "ra", "renegade", "wildcat",
            "pcboard", "html"]
INPUTS = {"avatar": 1, "ra": 2, "renegade": 4, "wildcat": 8, "pcboard": 16,
          "utf8": 32}


class Options(ctypes.Structure):
    """struct kromat_options of kromat.h."""
    _fields_ = [
        ("dialect", ctypes.c_int),
        ("input", ctypes.c_uint),
        ("flags", ctypes.c_uint),
        ("rows", ctypes.c_int),
        ("attrib", ctypes.c_int),
        ("overlay", ctypes.c_void_p),
        ("overlaycookie", ctypes.c_void_p),
        ("name", ctypes.c_char_p),
        ("charset", ctypes.c_char_p),
        ("cols", ctypes.c_int),
    ]


SINK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
                        ctypes.c_size_t)


def library(path):
    """The library and the functions of kromat.h, typed."""
    lib = ctypes.CDLL(path or "libkromat.so.2")
    lib.kromat_defaults.argtypes = [ctypes.POINTER(Options)]
    lib.kromat_defaults.restype = None
    lib.kromat_new.argtypes = [ctypes.POINTER(Options), SINK, ctypes.c_void_p,
                               ctypes.POINTER(ctypes.c_char_p)]
    lib.kromat_new.restype = ctypes.c_void_p
    lib.kromat_sauce.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                 ctypes.c_longlong]
    lib.kromat_sauce.restype = None
    lib.kromat_feed.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                ctypes.c_size_t]
    lib.kromat_feed.restype = None
    lib.kromat_finish.argtypes = [ctypes.c_void_p]
    lib.kromat_finish.restype = ctypes.c_int
    lib.kromat_free.argtypes = [ctypes.c_void_p]
    lib.kromat_free.restype = None
    return lib


def convert(lib, data, name, dialect, inputs, out):
    """Write the conversion of the bytes data to the file out; 0 when
    nothing failed, as kromat_finish says."""
    opts = Options()
    lib.kromat_defaults(ctypes.byref(opts))
    opts.dialect = DIALECTS.index(dialect)
    opts.input = inputs
    opts.name = name

    def write(_cookie, p, n):
        try:
            out.write(ctypes.string_at(p, n))
            return 0
        except OSError:
            return -1

    sink = SINK(write)  # kept alive for as long as the context
    why = ctypes.c_char_p()
    k = lib.kromat_new(ctypes.byref(opts), sink, None, ctypes.byref(why))
    if not k:
        raise RuntimeError(why.value.decode())
    try:
        if len(data) >= 128:
            lib.kromat_sauce(k, data[-128:], len(data))
        for at in range(0, len(data), 65536):
            piece = data[at:at + 65536]
            lib.kromat_feed(k, piece, len(piece))
        return lib.kromat_finish(k)
    finally:
        lib.kromat_free(k)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library")
    parser.add_argument("--dialect", choices=DIALECTS, default="text")
    parser.add_argument("--input", default="")
    parser.add_argument("infile")
    parser.add_argument("outfile")
    args = parser.parse_args()
    inputs = 0
    for code in filter(None, args.input.split(",")):
        inputs |= INPUTS[code]
    with open(args.infile, "rb") as f:
        data = f.read()
    lib = library(args.library)
    with open(args.outfile, "wb") as out:
        status = convert(lib, data, os.fsencode(args.infile), args.dialect,
                         inputs, out)
    if status:
        print("convert.py: the conversion failed (%d)" % status,
              file=sys.stderr)
    return 1 if status else 0


if __name__ == "__main__":
    sys.exit(main())
