/*
 * Checks the search path for shape files, then the name helpers: joining, base names, extensions
 * and comparison. The path and the last error outlive a call, so the fixture resets both around
 * each test. A typical case makes a call, compares the result, then uses KvTakeError to read the
 * error and clear it for the next check. Tests that search the disk write files into a temporary
 * directory, change into it and use paths relative to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/kv.h"
#include "tests/support/tempdir.h"

namespace {

class ShapePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    KvSetShapePath("", 1);
  }
  void TearDown() override {
    KvSetShapePath("", 1);
    KvTakeError();
  }
};

TEST_F(ShapePathTest, Modes) {
  struct Step {
    const char* text;
    int32_t mode, result, error;
    const char* path;
  };
  // The steps share one path, so their order matters. The first mode 5 step succeeds only because
  // SetUp left the path empty; the same mode fails with error 2 once "." is in place. Mode 2 puts
  // the text in front, mode 3 behind, and mode 1 replaces the path.
  const Step steps[] = {
      {".", 5, 1, 0, "."},  // an empty path is always replaced
      {"x", 5, 0, 2, "."},
      {"x", 0, 0, 2, "."},
      {".\\TEXTURES\\TEX8", 2, 1, 0, ".\\TEXTURES\\TEX8;."},
      {".\\SCRIPTS", 2, 1, 0, ".\\SCRIPTS;.\\TEXTURES\\TEX8;."},
      {"last", 3, 1, 0, ".\\SCRIPTS;.\\TEXTURES\\TEX8;.;last"},
      {"only", 1, 1, 0, "only"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(KvSetShapePath(s.text, s.mode), s.result) << s.text << " " << s.mode;
    EXPECT_EQ(KvTakeError(), s.error) << s.text;
    EXPECT_STREQ(KvGetShapePath(), s.path);
  }
  EXPECT_EQ(KvSetShapePath(nullptr, 1), 0);
  EXPECT_EQ(KvTakeError(), 1);
}

TEST_F(ShapePathTest, LengthLimit) {
  struct Case {
    size_t oldLength, newLength;
    int32_t mode, result;
  };
  // Joining 10 and 1012 gives 10 + 1 + 1012 = 1023, which fits; 1013 gives 1024, which fails.
  // Replacing counts the separator too, so 1022 is the longest new path.
  const Case cases[] = {
      {0, 1022, 1, 1},  {0, 1023, 1, 0},  {5, 1023, 1, 0},
      {10, 1012, 2, 1}, {10, 1013, 2, 0},  // old + 1 + new must stay below 1024
      {10, 1012, 3, 1}, {10, 1013, 3, 0},
  };
  for (const auto& c : cases) {
    KvSetShapePath(std::string(c.oldLength, 'o').c_str(), 1);
    // Copied into a string, because the returned pointer may refer to the storage that the next
    // call rewrites.
    std::string before = KvGetShapePath();
    EXPECT_EQ(KvSetShapePath(std::string(c.newLength, 'n').c_str(), c.mode), c.result)
        << c.oldLength << "+" << c.newLength << " mode " << c.mode;
    EXPECT_EQ(KvTakeError(), c.result ? 0 : 9);
    if (!c.result) {
      EXPECT_EQ(before, KvGetShapePath());  // a failure changes nothing
    }
  }
}

TEST_F(ShapePathTest, SearchFollowsThePathInOrder) {
  TempDir dir;
  dir.write("scripts/rock.kvx", "s");
  dir.write("Textures/TEX8/rock.kvx", "t");
  dir.write("Textures/TEX8/sky.ras", "t");
  dir.write("ground.bmp", "w");
  // Declared after dir, so it is destroyed first, while the directory object still exists.
  ScopedChdir here(dir.path);
  KvSetShapePath(".", 1);
  KvSetShapePath(".\\TEXTURES\\TEX8", 2);
  // Added in front last, so it is searched first: rock.kvx is in both directories and the scripts
  // copy must win.
  KvSetShapePath(".\\SCRIPTS", 2);

  struct Case {
    const char* name;
    const char* found;  // null: not found
  };
  // Results are the path entry, a backslash and the name as the caller spelt it, even where the
  // case on disk differs. Joined to .\SCRIPTS, "..\ground.bmp" would reach a real file, so its
  // null result shows that the name itself is refused.
  const Case cases[] = {
      {"rock.kvx", ".\\SCRIPTS\\rock.kvx"}, {"SKY.RAS", ".\\TEXTURES\\TEX8\\SKY.RAS"},
      {"ground.bmp", ".\\ground.bmp"},      {"missing.bmp", nullptr},
      {"..\\ground.bmp", nullptr},  // a relative name never climbs out
  };
  for (const auto& c : cases) {
    const char* found = KvFindShapeFile(c.name);
    if (c.found)
      EXPECT_STREQ(found, c.found) << c.name;
    else
      EXPECT_EQ(found, nullptr) << c.name;
  }
  EXPECT_EQ(KvGetError(), 0);  // not finding records nothing

  KvSetShapePath(";.", 1);  // a path that begins with ";" finds nothing
  EXPECT_EQ(KvFindShapeFile("ground.bmp"), nullptr);
  KvSetShapePath("", 1);
  EXPECT_EQ(KvFindShapeFile("ground.bmp"), nullptr);
}

TEST_F(ShapePathTest, AbsoluteNamesAreLookedUpOnlyUnderThemselves) {
  TempDir dir;
  dir.write("sub/D:/x.kvx", "under an entry");
  ScopedChdir here(dir.path);
  KvSetShapePath("sub", 1);
  const char* name = "D:\\x.kvx";
  EXPECT_EQ(KvIsAbsolutePath(name), 1);
  EXPECT_EQ(KvFindShapeFile(name), nullptr);  // not tried as "sub\D:\x.kvx"
  // D: is an ordinary directory name here, so the absolute name resolves inside the temporary
  // directory.
  dir.write("D:/x.kvx", "itself");
  // Compares pointers, not text: the result is the caller's own string, with no copy made.
  EXPECT_EQ(KvFindShapeFile(name), name);  // returned unchanged
  EXPECT_EQ(KvIsAbsolutePath("\\x"), 1);
  EXPECT_EQ(KvIsAbsolutePath("x\\y"), 0);
}

TEST_F(ShapePathTest, AnEntryTooLongToJoinIsPassedOver) {
  TempDir dir;
  dir.write("a.bmp", "w");
  ScopedChdir here(dir.path);
  // The whole path is 602 characters, within the limit of 1023, so setting it works and the search
  // is what meets the long entry.
  std::string longEntry(600, 'd');
  KvSetShapePath((longEntry + ";.").c_str(), 1);
  EXPECT_STREQ(KvFindShapeFile("a.bmp"), ".\\a.bmp");
}

TEST_F(ShapePathTest, ScriptFilesNotFoundOrReadWithoutTheEngine) {
  TempDir dir;
  dir.write("box.kvx", "clumpbegin\r\nclumpend\r\n");
  ScopedChdir here(dir.path);
  KvSetShapePath(".", 1);
  EXPECT_EQ(KvLoadScriptFile("none.kvx"), nullptr);
  EXPECT_EQ(KvTakeError(), 13);
  EXPECT_EQ(KvLoadScriptFile("BOX.KVX"), nullptr);
  EXPECT_EQ(KvTakeError(), 85);  // found, but there is no engine to build in
}

TEST_F(ShapePathTest, CheckFile) {
  TempDir dir;
  std::string file = dir.write("here.dat", "x");
  // The sense is the reverse of a truth value: 0 means the file exists, 1 that it doesn't.
  EXPECT_EQ(KvCheckFile(file.c_str()), 0);
  EXPECT_EQ(KvCheckFile((dir.path + "/gone.dat").c_str()), 1);
}

TEST_F(ShapePathTest, AddExtension) {
  struct Case {
    const char* name;
    const char* result;  // null: the name has an extension
  };
  // Only a dot after the last backslash counts as an extension, so "a.b\rock" still gets one.
  const Case cases[] = {
      {"rock", "rock.bmp"},
      {"rock.ras", nullptr},
      {"a.b\\rock", "a.b\\rock.bmp"},
      {"a\\rock.x", nullptr},
  };
  for (const auto& c : cases) {
    char out[32];
    char* r = KvAddExtension(c.name, ".bmp", out, sizeof out);
    if (c.result)
      EXPECT_STREQ(r, c.result) << c.name;
    else
      EXPECT_EQ(r, nullptr) << c.name;
  }
  char small[8];
  // The result needs 8 + 4 + 1 = 13 bytes and the buffer has 8. The failure still writes an empty
  // string, so the caller never sees uninitialised bytes.
  EXPECT_EQ(KvAddExtension("rockface", ".bmp", small, sizeof small), nullptr);
  EXPECT_STREQ(small, "");
}

TEST_F(ShapePathTest, BaseName) {
  struct Case {
    const char* name;
    const char* base;
  };
  // Only the last dot ends the base, so "c.d.e" gives "c.d", and ".bmp" gives an empty base that
  // still counts as success.
  const Case cases[] = {
      {"textures\\rock.bmp", "rock"}, {"c:rock", "rock"},
      {"dir.x\\file", "file"},        {"rock", "rock"},
      {"a\\b\\c.d.e", "c.d"},         {".bmp", ""},
      {"c:\\t\\FLAME.ras", "FLAME"},
  };
  for (const auto& c : cases) {
    char out[32];
    char* end = KvBaseName(c.name, out, sizeof out);
    ASSERT_NE(end, nullptr) << c.name;
    EXPECT_STREQ(out, c.base) << c.name;
    // The result points at the terminator, so "rock" returns out + 4 and a caller can append
    // there.
    EXPECT_EQ(end, out + std::strlen(c.base));
  }
  char small[4];
  EXPECT_EQ(KvBaseName("dir\\rocky.bmp", small, sizeof small), nullptr);
  EXPECT_EQ(KvTakeError(), 44);
}

TEST_F(ShapePathTest, JoinPathIsBounded) {
  char out[16];
  EXPECT_STREQ(KvJoinPath(out, sizeof out, "dir", "name"), "dir\\name");
  // Needs 9 + 1 + 8 + 1 = 19 bytes, more than the 16 there are.
  EXPECT_EQ(KvJoinPath(out, sizeof out, "directory", "longname"), nullptr);
  EXPECT_STREQ(out, "");
}

TEST_F(ShapePathTest, NamesEqual) {
  struct Case {
    const char *a, *b;
    int32_t equal;
  };
  // The last pair differs by 0x20, just as "a" and "A" do, so folding by that bit alone would
  // wrongly match it.
  const Case cases[] = {
      {"Rock", "ROCK", 1}, {"rock", "rocks", 0}, {"", "", 1},
      {"a_1", "A_1", 1},   {"\xe9", "\xc9", 0},  // only a..z fold
  };
  for (const auto& c : cases) EXPECT_EQ(KvNamesEqual(c.a, c.b), c.equal) << c.a << "/" << c.b;
}

}  // namespace
