// Host files over the POSIX file system, with case-insensitive look-up and
// CR LF text mode.
#include "platform/hostfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static bool isSeparator(char c) { return c == '/' || c == '\\'; }

static bool hasDrive(const char* name) {
  return ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) &&
         name[1] == ':';
}

static std::vector<std::string> splitComponents(const char* name) {
  std::vector<std::string> parts;
  std::string current;
  for (const char* p = name; *p; p++) {
    if (isSeparator(*p)) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

bool hostNameEscapes(const char* name) {
  if (isSeparator(name[0]) || hasDrive(name)) return true;
  for (const auto& part : splitComponents(name))
    if (part == "..") return true;
  return false;
}

static bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The entry of dir that matches component without regard to case. Among
// several matches the smallest name wins, so the choice does not depend on
// the order in which the directory lists them.
static bool findFolded(const std::string& dir, const std::string& component, std::string& found) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, component.c_str()) != 0) continue;
    if (!any || std::strcmp(e->d_name, found.c_str()) < 0) found = e->d_name;
    any = true;
  }
  ::closedir(d);
  return any;
}

bool hostResolve(const char* name, bool forCreate, unsigned flags, std::string& out) {
  if (!name || !*name) {
    errno = ENOENT;
    return false;
  }
  if ((flags & kHostFromData) && hostNameEscapes(name)) {
    errno = EACCES;
    return false;
  }
  const bool absolute = isSeparator(name[0]);
  std::vector<std::string> parts = splitComponents(name);
  std::string path = absolute ? "" : ".";
  for (size_t i = 0; i < parts.size(); i++) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    std::string next = path;
    next += '/';
    next += part;
    if (part != ".." && !exists(next)) {
      std::string folded;
      std::string dir = path.empty() ? "/" : path;
      if (findFolded(dir, part, folded)) {
        next = path;
        next += '/';
        next += folded;
      } else if (!(forCreate && i + 1 == parts.size())) {
        errno = ENOENT;
        return false;
      }
    }
    path = next;
  }
  // Drop the "./" we started from so that results read as the caller wrote them.
  if (path.empty())
    out.assign(1, '/');
  else if (!absolute && path.size() > 2 && path[0] == '.' && path[1] == '/')
    out.assign(path, 2, std::string::npos);
  else
    out = path;
  return true;
}

// ---------------------------------------------------------------------------
// Text mode
// ---------------------------------------------------------------------------

// Reading: the whole file is loaded with each CR LF turned into LF and served
// from memory, which keeps seeking and ftell exact.
struct TextReader {
  std::string text;
  size_t position = 0;
};

static ssize_t textRead(void* cookie, char* buffer, size_t size) {
  auto* r = static_cast<TextReader*>(cookie);
  size_t left = r->text.size() - r->position;
  size_t n = size < left ? size : left;
  std::memcpy(buffer, r->text.data() + r->position, n);
  r->position += n;
  return ssize_t(n);
}

static int textSeek(void* cookie, off64_t* offset, int whence) {
  auto* r = static_cast<TextReader*>(cookie);
  off64_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? off64_t(r->position)
                                      : off64_t(r->text.size());
  off64_t target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  r->position = size_t(target) > r->text.size() ? r->text.size() : size_t(target);
  *offset = off64_t(r->position);
  return 0;
}

static int textReaderClose(void* cookie) {
  delete static_cast<TextReader*>(cookie);
  return 0;
}

static constexpr uint64_t kNoLimit = UINT64_MAX;

// Serves the file f (which it closes) from memory; past limit bytes, null
// with errno EFBIG.
static FILE* textReaderOf(FILE* f, uint64_t limit) {
  if (!f) return nullptr;
  auto* r = new TextReader;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (n > limit - r->text.size()) {
      std::fclose(f);
      delete r;
      errno = EFBIG;
      return nullptr;
    }
    r->text.append(chunk, n);
  }
  std::fclose(f);
  std::string& t = r->text;
  size_t w = 0;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
    t[w++] = t[i];
  }
  t.resize(w);
  cookie_io_functions_t io = {textRead, nullptr, textSeek, textReaderClose};
  FILE* stream = ::fopencookie(r, "r", io);
  if (!stream) delete r;
  return stream;
}

static FILE* openTextReader(const std::string& path) {
  return textReaderOf(std::fopen(path.c_str(), "rb"), kNoLimit);
}

// Writing: every LF goes to disk as CR LF.
static ssize_t textWrite(void* cookie, const char* buffer, size_t size) {
  FILE* f = static_cast<FILE*>(cookie);
  for (size_t i = 0; i < size; i++) {
    if (buffer[i] == '\n' && std::fputc('\r', f) == EOF) return -1;
    if (std::fputc(buffer[i], f) == EOF) return -1;
  }
  return ssize_t(size);
}

static int textWriterClose(void* cookie) { return std::fclose(static_cast<FILE*>(cookie)); }

static FILE* openTextWriter(const std::string& path, bool append) {
  FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
  if (!f) return nullptr;
  cookie_io_functions_t io = {nullptr, textWrite, nullptr, textWriterClose};
  FILE* stream = ::fopencookie(f, append ? "a" : "w", io);
  if (!stream) std::fclose(f);
  return stream;
}

// Opens path for reading when it is a regular file of at most limit bytes.
// The open does not wait for a writer (a FIFO opens at once, and is then
// refused by its kind).
static FILE* openRegular(const std::string& path, bool binary, uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  else if (uint64_t(st.st_size) > limit)
    error = EFBIG;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    error = errno;
  FILE* f = error ? nullptr : ::fdopen(fd, "rb");
  if (!f) {
    if (!error) error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  return binary ? f : textReaderOf(f, limit);
}

bool hostNotRegularFile(int error) { return error == EISDIR || error == ENODEV; }

FILE* hostOpenLimited(const char* name, const char* mode, uint64_t limit, unsigned flags) {
  if (!name || !mode || mode[0] != 'r' || std::strchr(mode, '+')) {
    errno = EINVAL;
    return nullptr;
  }
  std::string path;
  if (!hostResolve(name, false, flags, path)) return nullptr;
  return openRegular(path, std::strchr(mode, 'b') != nullptr, limit);
}

FILE* hostOpen(const char* name, const char* mode, unsigned flags) {
  if (!name || !mode || !*mode) {
    errno = EINVAL;
    return nullptr;
  }
  const bool reading = mode[0] == 'r' && !std::strchr(mode, '+');
  const bool binary = std::strchr(mode, 'b') != nullptr;
  std::string path;
  if (!hostResolve(name, !reading, flags, path)) return nullptr;
  if (reading && (flags & kHostRegularFile)) return openRegular(path, binary, kNoLimit);
  if (binary) return std::fopen(path.c_str(), mode);
  if (reading) return openTextReader(path);
  if (mode[0] == 'w') return openTextWriter(path, false);
  if (mode[0] == 'a') return openTextWriter(path, true);
  errno = EINVAL;  // text update modes are not offered
  return nullptr;
}

// ---------------------------------------------------------------------------
// Replacing and removing
// ---------------------------------------------------------------------------

static bool syncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

// The path that writing the host path reaches: symbolic links in its last
// component are followed, each link's text taken from the link's own
// directory, to a file that need not exist yet. False (ELOOP) when the links
// go round.
static bool followLinks(std::string path, std::string& out) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = path;
      return true;
    }
    std::vector<char> text(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return false;
    if (size_t(n) >= text.size()) continue;  // the link grew meanwhile: read it again
    const std::string target(text.data(), size_t(n));
    const size_t slash = path.find_last_of('/');
    if (target.empty() || target[0] == '/' || slash == std::string::npos)
      path = target;
    else
      path = path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return false;
}

// The file that writing name reaches, and whether one is there; false with
// errno set when name does not resolve, its links go round, or the file
// there may not be written.
static bool writableTarget(const char* name, std::string& target, bool& exists, struct stat& st) {
  std::string path;
  if (!name || !hostResolve(name, true, 0, path) || !followLinks(path, target)) return false;
  exists = ::stat(target.c_str(), &st) == 0;
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

bool hostReplacementName(const char* name, const char* suffix, std::string& temporaryName) {
  std::string target;
  bool exists = false;
  struct stat st;
  if (!writableTarget(name, target, exists, st)) return false;
  temporaryName = target + (suffix ? suffix : "");
  return true;
}

bool hostReplaceFile(const char* temporaryName, const char* name) {
  std::string from, to;
  bool exists = false;
  struct stat old;
  if (!temporaryName || !hostResolve(temporaryName, false, 0, from) ||
      !writableTarget(name, to, exists, old))
    return false;
  if (exists && S_ISREG(old.st_mode)) {
    // The new file is to its users what the old one was. The owner and group
    // pass too where the writer may set them (the superuser, or an owner
    // choosing one of its own groups); elsewhere the new file is the
    // writer's, as any file it creates.
    if (::chmod(from.c_str(), old.st_mode & 07777) != 0) return false;
    const int owned = ::chown(from.c_str(), old.st_uid, old.st_gid);
    static_cast<void>(owned);
  }
  if (!syncPath(from) || std::rename(from.c_str(), to.c_str()) != 0) return false;
  // The rename itself lives in the directory; a failure to sync that is not
  // a failure of the replacement.
  size_t slash = to.find_last_of('/');
  syncPath(slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : to.substr(0, slash));
  return true;
}

bool hostWriteReplacing(const char* name, const char* suffix, const char* mode,
                        bool (*write)(FILE* file, void* context), void* context) {
  std::string temporary;
  if (!name || !write || !hostReplacementName(name, suffix, temporary)) return false;
  FILE* file = hostOpen(temporary.c_str(), mode);
  if (!file) return false;
  bool written = write(file, context);
  written = std::fclose(file) == 0 && written;
  if (written && hostReplaceFile(temporary.c_str(), name)) return true;
  hostRemoveFile(temporary.c_str());
  return false;
}

bool hostRemoveFile(const char* name) {
  std::string path;
  if (!name || !hostResolve(name, false, 0, path)) return false;
  return std::remove(path.c_str()) == 0;
}
