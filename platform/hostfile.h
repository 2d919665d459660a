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
// either its old contents or the new ones, never a part. A name that is a
// symbolic link is written through: the file it leads to is replaced and the
// link stays. The replaced file's permission bits (and, where the program
// may set them, its owner and group) pass to the new one. False (with errno
// set) when either name does not resolve, when the file in name's place is
// one the program may not write (EACCES: it is left as it is), or when a
// step fails; name is then as it was.
bool hostReplaceFile(const char* temporaryName, const char* name);

// The name of a temporary file for replacing name with hostReplaceFile:
// beside the file that writing name reaches (the target of a symbolic link,
// followed), with suffix appended, so that the rename stays within one
// directory. False (with errno set, nothing created) when name does not
// resolve, its links go round, or the file there exists and the program may
// not write it (EACCES).
bool hostReplacementName(const char* name, const char* suffix, std::string& temporaryName);

// Writes name whole through a temporary file beside it (hostReplacementName
// with suffix, opened with mode): write fills the open file and returns
// false on a failed write; the file is closed and put in name's place with
// hostReplaceFile. False, with name as it was and no temporary file left,
// when the temporary file cannot be made, a write or the close fails, or the
// replacement fails.
bool hostWriteReplacing(const char* name, const char* suffix, const char* mode,
                        bool (*write)(FILE* file, void* context), void* context);

// Removes a host file; false when it does not resolve or cannot be removed.
bool hostRemoveFile(const char* name);
