// The model-script reader's entry for KvLoadScriptFile, and the token reading
// that its statements use.
#pragma once

#include <cstdio>

#include "engine/kv.h"

// Reads a model script from an open text file whose host path is given (0
// when it has none): the clump it builds, or 0. A read nested deeper than
// kKvMaxScriptNesting, or of a file that is already being read, is refused
// with error 11.
KvClump* kvReadModelScript(FILE* stream, const char* hostPath);

// The next token of the line: 1 when one was read, 0 when the line ended (or
// an empty quoted string was read), -1 at the end of the file with nothing
// read. Characters past size - 1 are consumed but not stored; the buffer is
// always terminated. A token in double quotes may hold spaces, and a
// backslash in it makes the next character literal.
int32_t KvReadScriptToken(FILE* stream, char* buffer, int32_t size);
// Reads values by a format of "%d" (int32_t*), "%f" (float*) and "%s" (a
// buffer of 100 bytes), letters in either case; the number read. The scan
// stops at an empty token, and for a number also at a "#" token or one that
// does not parse: a number that is not finite, or an integer outside 32
// bits, does not. Another format character is error 104.
int32_t KvScanScriptValues(FILE* stream, const char* format, ...);
int32_t KvReadScriptInt(FILE* stream, int32_t* out);
int32_t KvReadScriptFloat(FILE* stream, float* out);
// One word of up to 256 characters (out holds 257 bytes), which may stand on
// a later line; a word that starts with "#" drops the rest of its line and
// the next word is read. 1, or 0 at the end of the file.
int32_t KvReadScriptWord(FILE* stream, char* out);
