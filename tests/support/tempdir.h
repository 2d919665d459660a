// A temporary directory for a test, removed with everything in it at the end.
#pragma once

#include <string>

struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes bytes to a file under the directory (creating subdirectories).
  std::string write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

// Runs the rest of a scope with the working directory set to dir.
struct ScopedChdir {
  std::string saved;
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
};
