// The search path along which model scripts and image files are found, and
// the small file-name helpers that textures and image files use.
#include "engine/shapepath.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/kv.h"
#include "engine/modelscript.h"
#include "platform/hostfile.h"

static char shapePath[kKvShapePathMax];
static char foundName[kKvFoundNameMax];

const char* KvGetShapePath() { return shapePath; }

int32_t KvSetShapePath(const char* path, int32_t mode) {
  if (!path) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  size_t oldLength = std::strlen(shapePath);
  if (oldLength == 0) mode = 1;
  if (mode < 1 || mode > 3) {
    KvSetError(kKvErrorBadMode);
    return 0;
  }
  size_t newLength = std::strlen(path);
  if (mode == 1) {
    if (newLength > 1022) {
      KvSetError(kKvErrorShapePathTooLong);
      return 0;
    }
    std::memmove(shapePath, path, newLength + 1);
    return 1;
  }
  if (oldLength + 1 + newLength >= size_t(kKvShapePathMax)) {
    KvSetError(kKvErrorShapePathTooLong);
    return 0;
  }
  char joined[kKvShapePathMax];
  if (mode == 2) {
    std::memcpy(joined, path, newLength);
    joined[newLength] = ';';
    std::memcpy(joined + newLength + 1, shapePath, oldLength + 1);
  } else {
    std::memcpy(joined, shapePath, oldLength);
    joined[oldLength] = ';';
    std::memcpy(joined + oldLength + 1, path, newLength + 1);
  }
  std::memcpy(shapePath, joined, oldLength + 1 + newLength + 1);
  return 1;
}

FILE* kvOpenRegularFile(const char* name, const char* mode, std::string* path) {
  std::string resolved;
  struct stat st;
  if (!hostResolve(name, false, 0, resolved) || ::stat(resolved.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return nullptr;
  FILE* file = hostOpen(resolved.c_str(), mode);
  if (file && path) *path = resolved;
  return file;
}

// Only a regular file counts as found: a directory of the name would open
// but not read.
int32_t KvCheckFile(const char* path) {
  FILE* f = kvOpenRegularFile(path, "rb");
  if (!f) return 1;
  std::fclose(f);
  return 0;
}

int32_t KvIsAbsolutePath(const char* name) {
  if (name[0] == '\\') return 1;
  if (((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) && name[1] == ':')
    return 1;
  return 0;
}

// Builds "entry\name" into the found-name buffer and checks the file. An entry
// whose joined name does not fit is passed over rather than cut.
static bool tryEntry(const char* entry, size_t entryLength, const char* name) {
  size_t nameLength = std::strlen(name);
  if (entryLength + 1 + nameLength + 1 > sizeof foundName) return false;
  std::memcpy(foundName, entry, entryLength);
  foundName[entryLength] = '\\';
  std::memcpy(foundName + entryLength + 1, name, nameLength + 1);
  return KvCheckFile(foundName) == 0;
}

const char* KvFindShapeFile(const char* name) {
  if (!name) {
    KvSetError(kKvErrorNullArgument);
    return nullptr;
  }
  if (KvIsAbsolutePath(name)) return KvCheckFile(name) == 0 ? name : nullptr;
  // A relative name is looked up under the path's directories only; one that
  // climbs out of them with ".." is not looked up at all.
  if (hostNameEscapes(name)) return nullptr;
  const char* entry = shapePath;
  while (*entry && *entry != ';') {
    size_t length = std::strcspn(entry, ";");
    if (tryEntry(entry, length, name)) return foundName;
    entry += length;
    if (*entry == ';') entry++;
  }
  return nullptr;
}

KvClump* KvLoadScriptFile(const char* name) {
  const char* found = KvFindShapeFile(name);
  if (!found) {
    KvSetError(kKvErrorScriptNotFound, name);
    return nullptr;
  }
  // The host path tells a script that includes itself; the found name's
  // buffer is reused by the searches of the scripts it includes.
  std::string path;
  FILE* file = kvOpenRegularFile(found, "r", &path);
  if (!file) {
    KvSetError(kKvErrorCannotOpen, found);
    return nullptr;
  }
  KvClump* clump = kvReadModelScript(file, path.c_str());
  std::fclose(file);
  return clump;
}

static bool isNameSeparator(char c) { return c == '\\' || c == '/'; }

// Start of the last component: after the last separator, or after a leading
// drive "X:" when there is none.
static const char* lastComponent(const char* name) {
  const char* start = name;
  for (const char* p = name; *p; p++)
    if (isNameSeparator(*p)) start = p + 1;
  if (start == name && name[0] && name[1] == ':') start = name + 2;
  return start;
}

char* KvJoinPath(char* out, int32_t outSize, const char* directory, const char* name) {
  if (!out || outSize <= 0) return nullptr;
  size_t d = std::strlen(directory), n = std::strlen(name);
  if (d + 1 + n + 1 > size_t(outSize)) {
    out[0] = 0;
    return nullptr;
  }
  std::memmove(out, directory, d);
  out[d] = '\\';
  std::memmove(out + d + 1, name, n + 1);
  return out;
}

char* KvAddExtension(const char* name, const char* extension, char* out, int32_t outSize) {
  if (!out || outSize <= 0) return nullptr;
  if (std::strchr(lastComponent(name), extension[0])) return nullptr;
  size_t n = std::strlen(name), e = std::strlen(extension);
  if (n + e + 1 > size_t(outSize)) {
    out[0] = 0;
    return nullptr;
  }
  std::memmove(out, name, n);
  std::memcpy(out + n, extension, e + 1);
  return out;
}

char* KvBaseName(const char* name, char* out, int32_t outSize) {
  if (!out || outSize <= 0) return nullptr;
  const char* start = lastComponent(name);
  const char* end = std::strrchr(start, '.');
  if (!end) end = start + std::strlen(start);
  size_t length = size_t(end - start);
  if (length + 1 > size_t(outSize)) {
    out[0] = 0;
    KvSetError(kKvErrorBaseName, name);
    return nullptr;
  }
  std::memmove(out, start, length);
  out[length] = 0;
  return out + length;
}

static char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

int32_t KvNamesEqual(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (upper(*a) != upper(*b)) return 0;
  return *a == *b ? 1 : 0;
}
