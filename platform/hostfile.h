// Host files: the one way every engine and game file is opened.
//
// Names come in the data's own form ("TEXTURES\TEX8\FLAME.ras"): "\" and "/"
// both separate components, and each component is matched against the
// directory without regard to letter case. Text mode keeps CR LF on disk and
// plain LF in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum : unsigned {
  // The name came from a data file or the network: an absolute name or a ".."
  // component is refused, so it cannot leave the directory it is looked up in.
  kHostFromData = 1u,
  // For reading, only a regular file is opened: a directory, a FIFO or a
  // device is refused before anything is read from it (errno EISDIR for a
  // directory, ENODEV for the others), so that it can neither hold the open
  // up nor be read for ever.
  kHostRegularFile = 2u,
};

// Opens a host file. mode is a C mode string ("rb", "r", "wb", "ab", ...); a
// mode without 'b' is text mode. Returns null (with errno set) when the name
// is refused or the file cannot be opened.
FILE* hostOpen(const char* name, const char* mode, unsigned flags = 0);

// Opens a regular file for reading ("r" or "rb", as hostOpen with
// kHostRegularFile) when it holds at most limit bytes; a larger one is
// refused before it is read (null, errno EFBIG).
FILE* hostOpenLimited(const char* name, const char* mode, uint64_t limit, unsigned flags = 0);

// Whether errno as a refused open of kHostRegularFile leaves it: the name is
// no regular file.
bool hostNotRegularFile(int error);

// Resolves a name to the host path it designates. forCreate allows the last
// component to be missing (it is then used as given). False when refused or
// when a component does not exist.
bool hostResolve(const char* name, bool forCreate, unsigned flags, std::string& out);

// True when the name, taken as data, is refused (absolute or has "..").
bool hostNameEscapes(const char* name);

// Puts the file temporaryName in the place of name: its contents are made
// durable first, then it is renamed over name in one step, so that name holds
// either its old contents or the new ones, never a part. False (with errno
// set) when either name does not resolve or a step fails; name is then as it
// was.
bool hostReplaceFile(const char* temporaryName, const char* name);

// Removes a host file; false when it does not resolve or cannot be removed.
bool hostRemoveFile(const char* name);
