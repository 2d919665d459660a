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

// A whole-file write goes through a temporary file: a failed write or an
// unreachable place leaves the old file whole and no temporary file behind;
// a link is written through to its target.
TEST(HostFile, WritingWholeThroughATemporaryFile) {
  TempDir dir;
  dir.write("store/table.bin", "old");
  ScopedChdir here(dir.path);
  std::filesystem::create_symlink("store/table.bin", dir / "table.bin");
  auto writeNew = [](FILE* file, void*) { return std::fputs("new", file) >= 0; };
  auto failing = [](FILE* file, void*) { return std::fputs("ne", file) < 0; };
  EXPECT_FALSE(hostWriteReplacing("TABLE.BIN", ".new", "wb", failing, nullptr));
  EXPECT_EQ(dir.read("store/table.bin"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir / "store/table.bin.new"));
  EXPECT_FALSE(hostWriteReplacing("nowhere\\table.bin", ".new", "wb", writeNew, nullptr));
  EXPECT_TRUE(hostWriteReplacing("TABLE.BIN", ".new", "wb", writeNew, nullptr));
  EXPECT_EQ(dir.read("store/table.bin"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "table.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "store/table.bin.new"));
}

namespace fs = std::filesystem;

mode_t permissions(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A name that is a symbolic link is written through: the file it leads to is
// replaced (beside it, so the rename stays in its directory) and the link
// stays a link. Links are followed from their own directory, through
// chains, and to a file not yet there.
TEST(HostFile, ReplacingThroughALinkReplacesItsTarget) {
  TempDir dir;
  dir.write("store/real.ini", "old");
  ScopedChdir here(dir.path);
  fs::create_symlink("store/real.ini", dir / "lantern.ini");
  fs::create_symlink("lantern.ini", dir / "chain.ini");
  std::string temporary;
  ASSERT_TRUE(hostReplacementName("CHAIN.INI", ".new", temporary));
  EXPECT_EQ(temporary, "store/real.ini.new");
  dir.write("store/real.ini.new", "new");
  EXPECT_TRUE(hostReplaceFile(temporary.c_str(), "chain.ini"));
  EXPECT_EQ(dir.read("store/real.ini"), "new");
  EXPECT_TRUE(fs::is_symlink(dir / "lantern.ini"));
  EXPECT_TRUE(fs::is_symlink(dir / "chain.ini"));
  EXPECT_FALSE(fs::exists(dir / "store/real.ini.new"));

  // A link whose text is absolute, and one to a file not made yet.
  fs::create_symlink(dir / "store/later.ini", dir / "later.ini");
  ASSERT_TRUE(hostReplacementName("later.ini", ".new", temporary));
  EXPECT_EQ(temporary, dir / "store/later.ini.new");
  dir.write("store/later.ini.new", "first");
  EXPECT_TRUE(hostReplaceFile(temporary.c_str(), "later.ini"));
  EXPECT_EQ(dir.read("store/later.ini"), "first");
  EXPECT_TRUE(fs::is_symlink(dir / "later.ini"));

  // Links that go round lead nowhere.
  fs::create_symlink("round2.ini", dir / "round1.ini");
  fs::create_symlink("round1.ini", dir / "round2.ini");
  EXPECT_FALSE(hostReplacementName("round1.ini", ".new", temporary));
  dir.write("r.new", "r");
  EXPECT_FALSE(hostReplaceFile("r.new", "round1.ini"));
  EXPECT_EQ(dir.read("r.new"), "r");
}

// The replaced file's permission bits pass to the new one, whatever the
// writer's mask made of the temporary file.
TEST(HostFile, ReplacingKeepsTheOldFilesPermissions) {
  TempDir dir;
  ScopedChdir here(dir.path);
  for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0755)}) {
    dir.write("kept.ini", "old");
    ASSERT_EQ(::chmod((dir / "kept.ini").c_str(), mode), 0);
    dir.write("kept.new", "new");
    ASSERT_EQ(::chmod((dir / "kept.new").c_str(), 0666), 0);
    EXPECT_TRUE(hostReplaceFile("kept.new", "kept.ini")) << std::oct << mode;
    EXPECT_EQ(dir.read("kept.ini"), "new");
    EXPECT_EQ(permissions(dir / "kept.ini"), mode) << std::oct << mode;
  }
  // A new file keeps the mode it was made with.
  dir.write("fresh.new", "fresh");
  ASSERT_EQ(::chmod((dir / "fresh.new").c_str(), 0640), 0);
  EXPECT_TRUE(hostReplaceFile("fresh.new", "fresh.ini"));
  EXPECT_EQ(permissions(dir / "fresh.ini"), mode_t(0640));
}

// A file the program may not write is not replaced, and no temporary file is
// named for it. The superuser may write any file, so the case needs another
// user.
TEST(HostFile, AFileThatMayNotBeWrittenIsLeftAsItIs) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "runs as root, who may write a read-only file; run the tests as another "
                    "user to check that such a file is left alone";
  TempDir dir;
  dir.write("locked.ini", "old");
  ASSERT_EQ(::chmod((dir / "locked.ini").c_str(), 0444), 0);
  ScopedChdir here(dir.path);
  std::string temporary = "untouched";
  errno = 0;
  EXPECT_FALSE(hostReplacementName("locked.ini", ".new", temporary));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(temporary, "untouched");
  dir.write("locked.new", "new");
  EXPECT_FALSE(hostReplaceFile("locked.new", "LOCKED.INI"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(dir.read("locked.ini"), "old");
  EXPECT_EQ(permissions(dir / "locked.ini"), mode_t(0444));
  // Through a link, the same.
  fs::create_symlink("locked.ini", dir / "link.ini");
  EXPECT_FALSE(hostReplacementName("link.ini", ".new", temporary));
  EXPECT_FALSE(hostReplaceFile("locked.new", "link.ini"));
  EXPECT_EQ(dir.read("locked.ini"), "old");
  ASSERT_EQ(::chmod((dir / "locked.ini").c_str(), 0644), 0);
}

}  // namespace
