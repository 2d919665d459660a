/*
 * Gives a test a directory of its own and a temporary change of working directory, both undone by
 * destructors. A ScopedChdir into a TempDir should end first, so that the process has left the
 * directory before it is removed.
 */
#include "tests/support/tempdir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kvtestXXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's writable buffer.
  char* made = ::mkdtemp(pattern.data());
  path = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  if (!path.empty()) fs::remove_all(path, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
  fs::path p = fs::path(path) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  return p.string();
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(fs::path(path) / relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  saved = fs::current_path().string();
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() { fs::current_path(saved); }
