// Writes a whole file under a directory, making the folders on its way:
// the sample world's writers put their files with it. Also the names of the
// language folders, in which each language's sounds, briefings and videos
// lie (language 1 first).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

inline bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string& error) {
  std::error_code code;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, code);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write " + path;
  return ok;
}

inline constexpr const char* kLanguageFolderNames[5] = {"english", "french", "german", "italian",
                                                        "spanish"};
