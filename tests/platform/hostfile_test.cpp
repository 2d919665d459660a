#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/hostfile.h"
#include "tests/support/tempdir.h"

namespace {

std::string slurp(FILE* f) {
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s += char(c);
  return s;
}

TEST(HostFile, ComponentsMatchWithoutCase) {
  TempDir dir;
  dir.write("Textures/TEX8/Flame.ras", "flame");
  dir.write("SCRIPTS/box.kvx", "box");
  ScopedChdir here(dir.path);
  struct Case {
    const char* name;
    const char* contents;  // null: not found
  };
  const Case cases[] = {
      {"TEXTURES\\TEX8\\FLAME.ras", "flame"},
      {"textures/tex8/flame.RAS", "flame"},
      {".\\Textures\\\\TEX8\\Flame.ras", "flame"},
      {"scripts\\BOX.KVX", "box"},
      {"scripts\\box.kvx\\", "box"},
      {"TEXTURES\\TEX8\\FLAME.bmp", nullptr},
      {"NOWHERE\\box.kvx", nullptr},
  };
  for (const auto& c : cases) {
    FILE* f = hostOpen(c.name, "rb");
    if (!c.contents) {
      EXPECT_EQ(f, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(slurp(f), c.contents);
    std::fclose(f);
  }
}

TEST(HostFile, SeveralFoldedMatchesPickTheSmallestName) {
  TempDir dir;
  dir.write("b/ROCK.bmp", "upper");
  dir.write("b/rock.BMP", "lower");
  ScopedChdir here(dir.path);
  FILE* f = hostOpen("B\\Rock.Bmp", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(slurp(f), "upper");
  std::fclose(f);
}

TEST(HostFile, WritingCreatesTheLastComponentAndReusesAFoldedMatch) {
  TempDir dir;
  dir.write("Saves/LF00.SAV", "old");
  ScopedChdir here(dir.path);
  FILE* f = hostOpen("saves\\lf00.sav", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(dir.read("Saves/LF00.SAV"), "new");
  f = hostOpen("saves\\lf01.sav", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(hostOpen("missing\\lf01.sav", "wb"), nullptr);
}

TEST(HostFile, TextModeKeepsCrLfOnDisk) {
  TempDir dir;
  ScopedChdir here(dir.path);
  FILE* f = hostOpen("lantern.ini", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("[fjord]\nvideo=1\n", f);
  std::fclose(f);
  EXPECT_EQ(dir.read("lantern.ini"), "[fjord]\r\nvideo=1\r\n");

  dir.write("english.rez", "1 Hello\r\n2 Lone\rCR\r\n3 last");
  f = hostOpen("ENGLISH.REZ", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(slurp(f), "1 Hello\n2 Lone\rCR\n3 last");
  std::rewind(f);
  char line[32];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "1 Hello\n");
  EXPECT_EQ(std::ftell(f), 8);
  std::fclose(f);

  f = hostOpen("lantern.ini", "a");
  ASSERT_NE(f, nullptr);
  std::fputs("name=x\n", f);
  std::fclose(f);
  EXPECT_EQ(dir.read("lantern.ini"), "[fjord]\r\nvideo=1\r\nname=x\r\n");
}

TEST(HostFile, NamesFromDataCannotLeaveTheirDirectory) {
  TempDir dir;
  dir.write("inner/ok.bmp", "ok");
  dir.write("outside.bmp", "secret");
  ScopedChdir here(dir.path + "/inner");
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {
      {"ok.bmp", false},     {"..\\outside.bmp", true}, {"a\\..\\..\\outside.bmp", true},
      {"/etc/passwd", true}, {"\\etc\\passwd", true},   {"C:\\x.bmp", true},
      {"..", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostNameEscapes(c.name), c.refused) << c.name;
    FILE* f = hostOpen(c.name, "rb", kHostFromData);
    EXPECT_EQ(f != nullptr, !c.refused) << c.name;
    if (f) std::fclose(f);
  }
  // The engine's own names may climb, as a user's path may.
  FILE* f = hostOpen("..\\OUTSIDE.BMP", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST(HostFile, OnlyRegularFilesOpenWhenAskedFor) {
  TempDir dir;
  dir.write("data.kvb", "data");
  dir.write("folder/inside", "x");
  ScopedChdir here(dir.path);
  ASSERT_EQ(::mkfifo("fifo.kvb", 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", "zero.kvb"), 0);
  ASSERT_EQ(::symlink("data.kvb", "link.kvb"), 0);
  struct Case {
    const char* name;
    int error;  // 0: opens, and reads "data"
  };
  const Case cases[] = {
      {"DATA.KVB", 0},      {"link.kvb", 0},    {"fifo.kvb", ENODEV},
      {"zero.kvb", ENODEV}, {"folder", EISDIR}, {"missing.kvb", ENOENT},
  };
  for (const Case& c : cases)
    for (const char* mode : {"rb", "r"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      errno = 0;
      FILE* f = hostOpen(c.name, mode, kHostRegularFile);
      EXPECT_EQ(f == nullptr, c.error != 0);
      if (f) {
        EXPECT_EQ(slurp(f), "data");
        std::fclose(f);
        continue;
      }
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(hostNotRegularFile(errno), c.error == ENODEV || c.error == EISDIR);
    }
  // Without the flag a FIFO would be opened as any file (and wait for a
  // writer); the flag's refusal does not wait.
  FILE* w = hostOpen("out.kvb", "wb", kHostRegularFile);
  ASSERT_NE(w, nullptr) << "writing is not limited";
  std::fclose(w);
}

TEST(HostFile, ALimitedOpenRefusesAFileLargerThanItsLimit) {
  TempDir dir;
  dir.write("ten.txt", "0123\r\n6789");  // 10 bytes on disk
  ScopedChdir here(dir.path);
  ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
  struct Case {
    const char* name;
    const char* mode;
    uint64_t limit;
    const char* contents;  // null: refused
    int error;
  };
  const Case cases[] = {
      {"ten.txt", "r", 10, "0123\n6789", 0},   {"ten.txt", "rb", 10, "0123\r\n6789", 0},
      {"ten.txt", "r", 9, nullptr, EFBIG},     {"ten.txt", "rb", 9, nullptr, EFBIG},
      {"fifo.txt", "r", 100, nullptr, ENODEV}, {"ten.txt", "w", 100, nullptr, EINVAL},
      {"ten.txt", "r+", 100, nullptr, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode + " " + std::to_string(c.limit));
    errno = 0;
    FILE* f = hostOpenLimited(c.name, c.mode, c.limit);
    if (!c.contents) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), c.contents);
    std::fclose(f);
  }
  EXPECT_EQ(dir.read("ten.txt"), "0123\r\n6789") << "nothing was written";
}

TEST(HostFile, ReplacingPutsAFileInTheOtherOnesPlace) {
  TempDir dir;
  dir.write("Lantern.ini", "old");
  dir.write("lantern.new", "new");
  ScopedChdir here(dir.path);
  // The old file is found without regard to case and replaced whole.
  EXPECT_TRUE(hostReplaceFile("LANTERN.NEW", "lantern.ini"));
  EXPECT_EQ(dir.read("Lantern.ini"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "lantern.new"));
  // A file that is not there yet is created.
  dir.write("a.new", "a");
  EXPECT_TRUE(hostReplaceFile("a.new", "A.INI"));
  EXPECT_EQ(dir.read("A.INI"), "a");
  // A missing temporary file or target directory replaces nothing.
  EXPECT_FALSE(hostReplaceFile("missing.new", "lantern.ini"));
  dir.write("b.new", "b");
  EXPECT_FALSE(hostReplaceFile("b.new", "nowhere\\b.ini"));
  EXPECT_EQ(dir.read("b.new"), "b");
  EXPECT_EQ(dir.read("Lantern.ini"), "new");

  EXPECT_TRUE(hostRemoveFile("B.NEW"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.new"));
  EXPECT_FALSE(hostRemoveFile("b.new"));
}

}  // namespace
