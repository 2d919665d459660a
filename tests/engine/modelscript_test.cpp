// The model-script reader: token and value reading, every statement kind
// with the clumps or errors it gives, prototypes, includes, textures, the
// settings a script changes, and what a failed read leaves (nothing).
#include <functional>

#include "engine/modelscript.h"
#include "tests/engine/model_fixture.h"

namespace {

// Feeds script text to the reader and checks the clumps, errors and leftovers. The first tests
// call the token, value and word readers directly on a TextStream; the later ones run whole
// scripts through readScriptText or KvLoadScriptFile, with included scripts and textures put in
// place first by putScript and putTexture. A successful read gives a clump that the test destroys,
// and a failed one gives null and a recorded error. A BuildState from before the read is then
// compared, so it must be taken after the files are put and the clump destroyed before the
// comparison.
class ScriptTest : public ModelTest {
 protected:
  // A stream over text, for the token readers.
  struct TextStream {
    // The stream reads from this string's own buffer, so it must stay unchanged while the stream
    // is open. The added zero byte is not counted in the length given to fmemopen, so the file
    // ends right after the last character of the text.
    std::string text;
    FILE* file;
    explicit TextStream(const std::string& t) : text(t + '\0') {
      file = fmemopen(text.data(), t.size(), "r");
    }
    // Runs before the members are destroyed, so the stream is closed while its buffer still
    // exists.
    ~TextStream() { std::fclose(file); }
  };
};

// ---------------------------------------------------------------------------
// Tokens, values and words
// ---------------------------------------------------------------------------

TEST_F(ScriptTest, Tokens) {
  // The result is 1 for a token, 0 for the end of the line and -1 for the end of the file. An
  // empty quoted token also gives 0, so "" looks like a line end to the caller although more words
  // may follow.
  struct Read {
    int32_t result;
    const char* token;
  };
  struct Case {
    const char* text;
    // The size passed to the reader, terminator included: with 4, "abcdefghij" is stored as "abc"
    // and the next read starts at "k".
    int32_t size;
    std::vector<Read> reads;
    int next;  // the character left in the stream after them
  };
  const Case cases[] = {
      {"abc def\n", 8, {{1, "abc"}, {1, "def"}, {0, ""}}, '\n'},
      {" \t\r\v x", 8, {{1, "x"}, {-1, ""}}, EOF},
      // Quoted: spaces kept, a backslash makes the next character literal.
      {"\"a b\\\"c\\\\\" z", 16, {{1, "a b\"c\\"}, {1, "z"}}, EOF},
      {"\"open\nnext", 16, {{1, "open"}, {0, ""}}, '\n'},
      {"\"\" z", 16, {{0, ""}, {1, "z"}}, EOF},
      {"\"", 16, {{-1, ""}}, EOF},
      // Characters past the buffer are consumed but not stored.
      {"abcdefghij k", 4, {{1, "abc"}, {1, "k"}}, EOF},
      {"\"abcdefghij\" k", 4, {{1, "abc"}, {1, "k"}}, EOF},
      {"", 8, {{-1, ""}}, EOF},
      {"\r\n", 8, {{0, ""}}, '\n'},
      // A form feed ends a token but is not skipped before one.
      {"a\fb", 8, {{1, "a"}, {0, ""}}, '\f'},
  };
  for (const Case& c : cases) {
    TextStream s(c.text);
    for (const Read& r : c.reads) {
      char buffer[32];
      // Filled with a visible character so that a reader that forgot the terminator, or left the
      // buffer alone on a 0 or -1 result, would fail the string comparison.
      std::memset(buffer, 'X', sizeof buffer);
      EXPECT_EQ(KvReadScriptToken(s.file, buffer, c.size), r.result) << c.text;
      EXPECT_STREQ(buffer, r.token) << c.text;
    }
    // A line end is reported but left in the stream, so reading again gives 0 again. Whoever wants
    // the next line has to consume the '\n' itself.
    EXPECT_EQ(std::getc(s.file), c.next) << c.text;
  }
}

TEST_F(ScriptTest, Values) {
  struct Case {
    const char* text;
    const char* format;
    // How many values were stored before the first one that is absent or cannot be read. "1 # 2"
    // gives 1 because the comment ends the line, and "nan 1" gives 0 because the bad value comes
    // first.
    int32_t count;
  };
  const Case cases[] = {
      {"12 -1.5 word", "%d%f%s", 3},
      {"12 -1.5 word", "%D%F%S", 3},  // letters of either case
      {"7x 2", "%d%d", 2},            // a number followed by other characters
      {"1 # 2", "%d%d", 1},
      {"1 \"\" 2", "%d%d", 1},
      {"1\n2", "%d%d", 1},
      {"nan 1", "%f%f", 0},
      {"-inf", "%f", 0},
      {"infinity", "%f", 0},
      {"1e39", "%f", 0},  // past the largest float
      {"1e-39", "%f", 1},
      {"2147483647 -2147483648", "%d%d", 2},
      {"2147483648", "%d", 0},
      {"1.5", "%d", 1},  // "%ld" reads the 1
      {"x", "%d", 0},
  };
  for (const Case& c : cases) {
    TextStream s(c.text);
    int32_t i[2] = {0, 0};
    float f[2] = {0, 0};
    char word[100];
    int32_t got;
    // The pointers go through a variable argument list, so their types must match the letters of
    // the format; hence a branch for each combination. Formats with one letter are handed a second
    // pointer that goes unused.
    if (std::strcmp(c.format, "%d%f%s") == 0 || std::strcmp(c.format, "%D%F%S") == 0)
      got = KvScanScriptValues(s.file, c.format, &i[0], &f[0], word);
    else if (c.format[1] == 'd')
      got = KvScanScriptValues(s.file, c.format, &i[0], &i[1]);
    else
      got = KvScanScriptValues(s.file, c.format, &f[0], &f[1]);
    EXPECT_EQ(got, c.count) << c.text;
    // Too few values are no error at this level: the count is the whole answer, and the statement
    // that asked decides what to record.
    EXPECT_EQ(KvTakeError(), 0) << c.text;
  }
  TextStream s("1 2");
  int32_t a = 0;
  float b = 0;
  // A format letter that is not known records 104, but the value read before it still counts. A
  // format that does not start with % stores nothing and records the same error.
  EXPECT_EQ(KvScanScriptValues(s.file, "%d%x", &a, &b), 1);
  EXPECT_EQ(takeError(), 104);
  EXPECT_EQ(KvScanScriptValues(s.file, "d"), 0);
  EXPECT_EQ(takeError(), 104);
}

TEST_F(ScriptTest, Words) {
  {
    // Unlike the token reader, which stops at a line end, the word reader goes on over blank lines
    // to the next word.
    TextStream s("  \n\n\t Intrinsic rest");
    char word[257];
    EXPECT_EQ(KvReadScriptWord(s.file, word), 1);
    EXPECT_STREQ(word, "Intrinsic");
  }
  {
    TextStream s("#comment words\n 0.5");
    char word[257];
    EXPECT_EQ(KvReadScriptWord(s.file, word), 1);
    EXPECT_STREQ(word, "0.5");
  }
  {
    // 256 characters are kept, which with the terminator fill the 257 of the buffer. The other 44
    // are consumed, so the next word is "next" and not the tail of this one.
    TextStream s(std::string(300, 'w') + " next");
    char word[257];
    EXPECT_EQ(KvReadScriptWord(s.file, word), 1);
    EXPECT_EQ(std::strlen(word), 256u);
    EXPECT_EQ(KvReadScriptWord(s.file, word), 1);
    EXPECT_STREQ(word, "next");
    EXPECT_EQ(KvReadScriptWord(s.file, word), 0);
  }
}

// ---------------------------------------------------------------------------
// Statements that build
// ---------------------------------------------------------------------------

// A bare clump around the lines.
std::string clump(const std::string& lines) { return "clumpbegin\r\n" + lines + "clumpend\r\n"; }

// Three vertices of a triangle in the plane z = 0, and a fourth.
const std::string kFourVertices =
    "vertex 0 0 0\r\nvertex 1 0 0\r\nvertex 1 1 0\r\nvertex 0 1 0\r\n";

TEST_F(ScriptTest, StatementsThatBuild) {
  // One script that is read to its end. The check runs while the clump is alive, and the error is
  // one that skips a statement without stopping the read, such as 41 for a polygon of 2 vertices.
  struct Case {
    const char* what;
    std::string script;
    int32_t error;  // recorded, the read going on
    std::function<void(KvClump*)> check;
  };
  const Case cases[] = {
      {"keywords in any letter case, comments and empty lines",
       "# a model\r\n\r\n   \r\nClumpBegin # trailing words go\r\nVERTEX 1 2 "
       "3\r\n\"\"\r\nclumpEND\r\n",
       0, [](KvClump* c) { EXPECT_EQ(KvGetClumpNumVertices(c), 1); }},
      {"a vertex with a normal and texture coordinates",
       clump("vertex 1 2 3 normal 0 0 2 uv 0.5 0.25\r\nvertexext 0 0 0 uv 1 32\r\n"), 0,
       [](KvClump* c) {
         const KvVertex* v = vertexOf(c, 1);
         EXPECT_TRUE(near(v->normal, {0, 0, 1}));
         EXPECT_EQ(v->flags & (kKvVertexExplicitNormal | kKvVertexHasUv),
                   kKvVertexExplicitNormal | kKvVertexHasUv);
         // 0.5 and 0.25 lie below 1 and move up by 256, to 33024 and 16640. The 1 and 32 of the
         // second vertex move down, to 65280 and 2096896.
         EXPECT_EQ(v->u, 32768 + 256);
         EXPECT_EQ(v->v, 16384 + 256);
         EXPECT_EQ(vertexOf(c, 2)->u, 65536 - 256);
         EXPECT_EQ(vertexOf(c, 2)->v, 32 * 65536 - 256);
       }},
      {"triangles, quads and polygons with tags",
       clump(kFourVertices + "triangle 1 2 3 # the rest of the line goes\r\n"
                             "triangleext 1 3 4 tag -2\r\nquad 1 2 3 4 TAG 7\r\nquadext 4 3 2 1\r\n"
                             "polygon 4 1 2 3 4 tag 9\r\npolygonext 3 2 3 4\r\n"),
       0,
       [](KvClump* c) {
         // Polygons come out in the order of their statements. The plain and the "ext" keywords
         // take the same arguments, with the tag optional on both.
         const std::vector<KvPolygon*> p = polygonsOf(c);
         ASSERT_EQ(p.size(), 6u);
         EXPECT_EQ(indicesOf(p[0]), (std::vector<int32_t>{1, 2, 3}));
         EXPECT_EQ(KvGetPolygonTag(p[1]), -2);
         EXPECT_EQ(KvGetPolygonTag(p[2]), 7);
         EXPECT_EQ(indicesOf(p[3]), (std::vector<int32_t>{4, 3, 2, 1}));
         EXPECT_EQ(KvGetPolygonTag(p[4]), 9);
         EXPECT_EQ(indicesOf(p[5]), (std::vector<int32_t>{2, 3, 4}));
       }},
      {"a polygon of 2 vertices is recorded and skipped",
       clump(kFourVertices + "polygon 2 1 2\r\ntriangle 1 2 3\r\n"), 41,
       [](KvClump* c) { EXPECT_EQ(KvGetClumpNumPolygons(c), 1); }},
      {"a polygon of 256 vertices is recorded and skipped",
       clump(kFourVertices + "polygon 256 1 2 3\r\ntriangle 1 2 3\r\n"), 42,
       [](KvClump* c) { EXPECT_EQ(KvGetClumpNumPolygons(c), 1); }},
      {"a polygon that collapses is left out",
       clump(kFourVertices + "triangle 1 1 2\r\nquad 1 2 2 1\r\n"), 0,
       [](KvClump* c) { EXPECT_EQ(KvGetClumpNumPolygons(c), 0); }},
      {"a block of size 0 makes nothing", clump("block 1 0 1\r\nblock 1 1 1\r\n"), 0,
       [](KvClump* c) { EXPECT_EQ(KvGetClumpNumVertices(c), 8); }},
      {"primitives",
       clump("block 1 2 3\r\ncylinder 1 1 0.5 5\r\ncone 1 1 4\r\ndisc 2 1 6\r\n"
             "sphere 1 2\r\nhemisphere 1 2\r\n"),
       0,
       [](KvClump* c) {
         // In script order: the cylinder has two rings of 5, the cone 4 base vertices and a tip,
         // the disc 6 rim vertices and a centre. The sphere of density 2 has 18 vertices and 32
         // faces; the hemisphere has half the faces but keeps the whole rim of 8, so (18 + 8) / 2
         // = 13 vertices.
         EXPECT_EQ(KvGetClumpNumVertices(c), 8 + 10 + 5 + 7 + 18 + 13);
         EXPECT_EQ(KvGetClumpNumPolygons(c), 6 + 5 + 4 + 6 + 32 + 16);
       }},
      {"tag, hints and axis alignment",
       clump("tag 12\r\nhints container editable\r\naddhint hs\r\nremovehint container\r\n"
             "axisalignment ZOrientY\r\n"),
       0,
       [](KvClump* c) {
         EXPECT_EQ(KvGetClumpTag(c), 12);
         // "hints" replaces the set, and "addhint" and "removehint" then change it one by one:
         // container is set, then taken out again, which leaves editable and hs.
         EXPECT_EQ(KvGetClumpFlags(c), kKvClumpBspOrder | kKvClumpDepthBuffered);
         EXPECT_EQ(c->axisAlignment, 3u);
       }},
      {"hints null", clump("hints null\r\naxisalignment xyz\r\naxisalignment null\r\n"), 0,
       [](KvClump* c) {
         EXPECT_EQ(KvGetClumpFlags(c), 0u);
         // "null" undoes the xyz set just before it; the resting value of the alignment is 1, not
         // 0.
         EXPECT_EQ(c->axisAlignment, 1u);
       }},
      {"transforms of the modelling matrix",
       clump("transformbegin\r\ntranslate 1 2 3\r\nvertex 0 0 0\r\nscale 2 2 2\r\nvertex 1 1 1\r\n"
             "identity\r\nrotate 0 0 2 90\r\nvertex 1 0 0\r\n"
             "transform 1 0 0 0  0 1 0 0  0 0 1 0  5 6 7 1\r\nvertex 1 0 0\r\ntransformend\r\n"
             "vertex 1 0 0\r\n"),
       0,
       [](KvClump* c) {
         EXPECT_TRUE(near(positionOf(c, 1), {1, 2, 3}));
         // The newer transform acts on the vertex first: (1, 1, 1) is scaled to (2, 2, 2) and then
         // moved by (1, 2, 3). The other order would give (4, 6, 8).
         EXPECT_TRUE(near(positionOf(c, 2), {3, 4, 5}));
         // The rotation axis (0, 0, 2) is not of unit length, yet the vertex only turns: the axis
         // gives a direction and its length has no effect.
         EXPECT_TRUE(near(positionOf(c, 3), {0, 1, 0})) << show(positionOf(c, 3));
         // "transform" replaces the matrix instead of adding to it: (1, 0, 0) moves by (5, 6, 7)
         // to (6, 6, 7), with no trace of the rotation before it. After "transformend" the fifth
         // vertex is back under the matrix from before "transformbegin".
         EXPECT_TRUE(near(positionOf(c, 4), {6, 6, 7}));
         EXPECT_TRUE(near(positionOf(c, 5), {1, 0, 0}));
       }},
      {"a child and its joint",
       clump("transformbegin\r\ntranslate 0 4 0\r\njointtransformbegin\r\nrotatejoint 0 1 0 90\r\n"
             "clumpbegin\r\nvertex 1 0 0\r\nclumpend\r\njointtransformend\r\ntransformend\r\n"
             "jointtransformbegin\r\ntransformjoint 2 0 0 0  0 2 0 0  0 0 2 0  0 0 0 1\r\n"
             "identityjoint\r\nclumpbegin\r\nclumpend\r\njointtransformend\r\n"),
       0,
       [](KvClump* c) {
         const std::vector<KvClump*> children = childrenOf(c);
         ASSERT_EQ(children.size(), 2u);
         KvMatrix world;
         // The world matrix brings together the joint, which turns (1, 0, 0) by 90 degrees about y
         // to (0, 0, -1), and the child's offset of 4 along y.
         KvGetClumpWorldMatrix(children[0], &world);
         KvV3d p = positionOf(children[0], 1);
         KvTransformPoint(&p, &world);
         EXPECT_TRUE(near(p, {0, 4, -1})) << show(p);
         // The second child's joint was scaled by 2 and then reset before its clump began, so the
         // child takes the identity.
         EXPECT_TRUE(children[1]->joint.identity);
       }},
      {"material statements",
       clump(kFourVertices +
             "materialbegin\r\ncolor 1 0.5 0\r\nambient 0.25\r\ndiffuse 0.5\r\nspecular 2\r\n"
             "opacity 0.5\r\ngeometrysampling Wireframe\r\nlightsampling vertex\r\n"
             "texturemodes lit filter\r\naddtexturemode foreshorten\r\nremovetexturemode lit\r\n"
             "materialmode double\r\ntriangle 1 2 3\r\n"
             "removematerialmode double\r\naddmaterialmode double\r\nmaterialmodes null\r\n"
             "surface Intrinsic\r\ngeometrysampling pointcloud\r\ntriangle 1 3 4\r\n"
             "surface\r\n0.1 0.2 0.3\r\ntexturemode null\r\nquad 1 2 3 4\r\nmaterialend\r\n"
             "triangle 2 3 4\r\n"),
       0,
       [](KvClump* c) {
         const std::vector<KvPolygon*> p = polygonsOf(c);
         ASSERT_EQ(p.size(), 4u);
         const KvMaterial* first = p[0]->material;
         EXPECT_EQ(first->deviceColour, testDeviceColour(65535, 32768, 0));
         EXPECT_FLOAT_EQ(first->ambient, 0.25f);
         EXPECT_FLOAT_EQ(first->diffuse, 0.5f);
         // The script asks for 2; surface values stop at 1.
         EXPECT_FLOAT_EQ(first->specular, 1.0f);
         EXPECT_EQ(first->opacity, 128);
         EXPECT_EQ(first->renderIndex, 5u);  // vertex-lit wireframe
         // What is left after the list statements: lit and filter are set, foreshorten is added
         // and lit removed. Double-sided comes from the separate material mode statement and sits
         // in the same field.
         EXPECT_EQ(first->modes,
                   kKvMaterialForeshorten | kKvMaterialFilter | kKvMaterialDoubleSided);
         const KvMaterial* second = p[1]->material;
         // A polygon keeps the material it was made with. Statements that follow work on a new
         // one, so the first triangle stays a double-sided wireframe while this one is a point
         // cloud.
         EXPECT_NE(second, first);  // changed after the first polygon took it
         EXPECT_EQ(second->renderIndex, 1u);
         // "materialmodes null" clears the double-sided bit and leaves the texture modes, which
         // share the field, as they were.
         EXPECT_EQ(second->modes, kKvMaterialForeshorten | kKvMaterialFilter);
         // "surface Intrinsic" reads no numbers and leaves the ambient value set earlier in place.
         EXPECT_FLOAT_EQ(second->ambient, 0.25f);
         // The first word of "surface" may stand on a later line.
         const KvMaterial* third = p[2]->material;
         EXPECT_FLOAT_EQ(third->ambient, 0.1f);
         EXPECT_FLOAT_EQ(third->specular, 0.3f);
         EXPECT_EQ(third->modes, 0);
         // Added after "materialend", so it takes the material that was current before
         // "materialbegin" and sees none of the changes between the two.
         const KvMaterial* outside = p[3]->material;
         EXPECT_EQ(outside->renderIndex, 12u);  // the clump's default, untouched
         EXPECT_EQ(outside->modes, kKvMaterialLit);
       }},
  };
  for (const Case& c : cases) {
    const BuildState before;
    KvClump* clump = readScriptText(c.script);
    EXPECT_EQ(takeError(), c.error) << c.what;
    ASSERT_NE(clump, nullptr) << c.what;
    // A failed ASSERT inside the check returns from the check alone, so the clump is still
    // destroyed below and the later cases still run.
    c.check(clump);
    for (int32_t i = 1; i <= KvGetClumpNumVertices(clump); i++)
      EXPECT_EQ(vertexOf(clump, i)->underConstruction, 0) << c.what;
    KvDestroyClump(clump);
    EXPECT_EQ(before.differences(), "") << c.what;
  }
}

// Statements outside the script's clumps change its own copies of the
// transforms and the current material; pushes it leaves open go with it.
TEST_F(ScriptTest, StatementsOutsideClumpsStayTheScripts) {
  // Sets a colour and an offset before its clump and then opens a transform, a material and a
  // joint transform without closing them. The read succeeds all the same: the end of the script
  // drops such pushes.
  putScript("loose.kvx",
            "color 1 0 0\r\ntranslate 5 0 0\r\ntransformbegin\r\nmaterialbegin\r\n"
            "jointtransformbegin\r\n" +
                clump("vertex 0 0 0\r\n"));
  const uint32_t colour = KvGetCurrentMaterial()->deviceColour;
  const BuildState before;
  KvClump* c =
      readScriptText(clump("include loose.kvx\r\nvertex 1 0 0\r\nvertex 0 1 0\r\n"
                           "vertex 1 1 0\r\ntriangle 1 2 3\r\n"));
  ASSERT_NE(c, nullptr) << KvGetError();
  // The including clump's own vertices and material are untouched.
  EXPECT_TRUE(near(positionOf(c, 1), {1, 0, 0}));
  // The include stands first in the script, yet its vertex gets number 4, because pieces are
  // joined on after the clump's own vertices. The "translate 5 0 0" before the included clump does
  // not show in the merged position.
  EXPECT_TRUE(near(positionOf(c, 4), {0, 0, 0}));  // the included one, where its script put it
  EXPECT_EQ(polygonsOf(c)[0]->material->deviceColour, testDeviceColour(0, 0, 0));
  KvDestroyClump(c);
  EXPECT_EQ(before.differences(), "");
  EXPECT_EQ(KvGetCurrentMaterial()->deviceColour, colour);
}

TEST_F(ScriptTest, APolygonOfTheMostVertices) {
  ScriptWriter w;
  // The statement takes the number of vertices first, then the indices 1 to 255. One vertex more
  // is refused with error 42, as the case of 256 above shows.
  std::vector<std::string> indices = {"255"};
  for (int32_t i = 0; i < 255; i++) {
    // Points evenly spaced on a unit circle keep the corners distinct, so the polygon cannot be
    // dropped as collapsed.
    const double a = 6.283185307179586 * i / 255;
    w.numbers("vertex", {float(std::cos(a)), float(std::sin(a)), 0});
    indices.push_back(std::to_string(i + 1));
  }
  w.say("polygon", indices);
  KvClump* c = readScriptText(clump(w.text));
  ASSERT_NE(c, nullptr) << KvGetError();
  const std::vector<KvPolygon*> p = polygonsOf(c);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(KvGetPolygonNumVertices(p[0]), 255);
  KvDestroyClump(c);
}

// ---------------------------------------------------------------------------
// Statements that fail
// ---------------------------------------------------------------------------

TEST_F(ScriptTest, StatementsThatFail) {
  // Both files exist, so the cases that reach for them through "..", a leading slash or a drive
  // letter fail because of the path, with 43, and not because nothing is found.
  putScript("part.kvx", clump("vertex 0 0 0\r\n"));
  putTexture("skin.bmp");
  struct Case {
    std::string script;
    int32_t error;
  };
  const std::string nested(66 * 12, ' ');
  std::string deep;
  // 66 open clumps exceed the nesting limit, so the read stops with 11. Without the limit it would
  // reach the end of the file and give 5, like the other scripts that leave a clump open.
  for (int i = 0; i < 66; i++) deep += "clumpbegin\r\n";
  // The error tells which stage refused: 4 for a word that is not known, 5 for a value that is
  // absent or unreadable or a file that ends too early, and higher numbers for rules of a
  // particular statement. Several scripts stop right after the faulty statement with scopes still
  // open; the expected error is that of the statement, not the 5 of the early end.
  const Case cases[] = {
      {"", 5},
      {"clumpbegin\r\nvertex 0 0 0\r\n", 5},  // the file ends inside the clump
      {"modelbegin\r\nclumpbegin\r\nclumpend\r\n", 5},
      {"clumpbegin\r\nfoo\r\nclumpend\r\n", 4},
      {"clump begin\r\nclumpend\r\n", 4},
      {std::string(30, 'c') + "\r\n", 4},
      {clump("vertex 0 0 0 bogus\r\n"), 4},
      {clump("vertex 0 0 0 uv 1\r\n"), 5},
      {clump("vertex 0 0 0 normal 1 1\r\n"), 5},
      {clump("triangle 1 2 3 colour 4\r\n"), 4},
      {clump("texture skin shiny\r\n"), 4},
      {clump("vertex 0 0\r\n"), 5},
      {clump("vertex a 0 0\r\n"), 5},
      {clump("vertex nan 0 0\r\n"), 5},
      {clump("vertex 0 inf 0\r\n"), 5},
      {clump("vertex 0 0 1e39\r\n"), 5},
      {clump("translate 1 2 NaN\r\n"), 5},
      {clump("triangle 1 2\r\n"), 5},
      {clump("triangle 1 2 3 tag\r\n"), 5},
      {clump("polygon x\r\n"), 5},
      {clump("polygon 3 1 2\r\n"), 5},
      {clump("tag x\r\n"), 5},
      {clump("trace\r\n"), 5},
      {clump("surface intrinsic\r\n"), 5},  // not a number
      {clump("surface 1 2\r\n"), 5},
      {clump("include\r\n"), 5},
      {clump("texture\r\n"), 5},
      {clump("texture skin mask\r\n"), 5},
      {"modelbegin\r\nprotobegin\r\n", 5},
      {"modelbegin\r\nprotobegin #name\r\n", 5},
      {clump("geometrysampling polyline\r\n"), 28},
      {clump("lightsampling notlit\r\n"), 30},
      {"modelbegin\r\nclumpbegin\r\nprotoinstance nothere\r\n", 31},
      {"modelbegin\r\nprotobegin leg\r\nprotoend\r\nclumpbegin\r\nprotoinstance LEG\r\n", 31},
      {clump("rotate 0 0 0 90\r\n"), 32},
      {clump("rotatejoint 0 -0 0 45\r\n"), 32},
      {clump("vertex 0 0 0 normal 0 0 0\r\n"), 32},
      {"modelbegin\r\nclumpbegin\r\nprotobegin p\r\n", 36},
      {"protobegin p\r\n", 37},
      {"protoend\r\n", 37},
      {"modelbegin\r\nprotobegin p\r\nclumpbegin\r\nclumpend\r\nprotoinstance p\r\n", 38},
      {"vertex 0 0 0\r\n", 39},
      {"triangle 1 2 3\r\n", 39},
      {"tag 1\r\n", 39},
      {"hints container\r\n", 39},
      {"axisalignment none\r\n", 39},
      {"block 1 1 1\r\n", 39},
      {"disc 0 1 4\r\n", 39},
      {"modelbegin\r\ninclude part.kvx\r\n", 39},
      {"modelbegin\r\nprotobegin p\r\nprotoend\r\nprotoinstance p\r\n", 39},
      {"modelbegin\r\nmodelend\r\n", 40},
      {"modelbegin\r\nprotobegin p\r\nvertex 0 0 0\r\nprotoend\r\nmodelend\r\n", 40},
      {clump("trace maybe\r\n"), 53},
      {clump("hints container hidden\r\n"), 54},
      {clump("hints null container\r\n"), 54},
      {clump("addhint\r\n"), 59},
      {clump("removehint # none\r\n"), 59},
      {clump("axisalignment sideways\r\n"), 55},
      {clump("texturemodes lit shiny\r\n"), 58},
      {clump("texturemode null lit\r\n"), 58},
      {clump("texturemodes\r\n"), 60},
      {clump("texturedithering sometimes\r\n"), 68},
      {clump("texturegammacorrection maybe\r\n"), 69},
      {clump("materialmode single\r\n"), 73},
      {clump("addmaterialmode\r\n"), 74},
      {"protoend\r\n", 37},
      {"modelbegin\r\nprotoend\r\n", 34},
      {"clumpend\r\n", 34},
      {"modelend\r\n", 34},
      {"modelbegin\r\nmodelbegin\r\n", 33},
      // Pops of pushes that the open scope did not make.
      {"transformend\r\n", 34},
      {clump("transformbegin\r\ntransformend\r\ntransformend\r\n"), 34},
      {"modelbegin\r\njointtransformend\r\n", 34},
      {"materialbegin\r\n" + clump("materialend\r\n"), 34},
      {"modelbegin\r\nclumpbegin\r\nmodelend\r\n", 35},
      {"modelbegin\r\nprotobegin p\r\nclumpend\r\n", 35},
      // Ending a prototype while a clump inside it is still open.
      {"modelbegin\r\nprotobegin p\r\nclumpbegin\r\nprotoend\r\n", 35},
      {clump("sphere 1 91\r\n"), 11},
      {clump("cylinder 1 1 -1 8\r\n"), 11},
      {deep, 11},
      {clump("include ../part.kvx\r\n"), 43},
      {clump("include /part.kvx\r\n"), 43},
      {clump("include \\\\part.kvx\r\n"), 43},
      {clump("include c:part.kvx\r\n"), 43},
      {clump("texture ../skin\r\n"), 43},
      {clump("texture skin mask sub/../../skin\r\n"), 43},
      {clump("texture nothere\r\n"), 43},
      {clump("include nothere.kvx\r\n"), 13},
  };
  for (const Case& c : cases) {
    const BuildState before;
    EXPECT_EQ(readScriptText(c.script), nullptr) << c.script;
    EXPECT_EQ(takeError(), c.error) << c.script;
    // Holds for scripts that fail deep inside open clumps, prototypes and pushes as well: the
    // failed read gives back what it had built so far.
    EXPECT_EQ(before.differences(), "") << c.script;
  }
}

// Error 57 and 72 stand for values that no list of names can give; the
// setters that the statements call give them.
TEST_F(ScriptTest, ModeValuesThatNamesCannotGive) {
  EXPECT_EQ(KvSetTextureModes(8), 0);
  EXPECT_EQ(takeError(), 57);
  // This setter returns a material, so failure is a null pointer, where the texture mode setter
  // returns 0. Mode 1 is refused because the texture modes have a setter of their own.
  EXPECT_EQ(KvSetMaterialModes(KvGetCurrentMaterial(), 1), nullptr);
  EXPECT_EQ(takeError(), 72);
}

// ---------------------------------------------------------------------------
// Prototypes
// ---------------------------------------------------------------------------

TEST_F(ScriptTest, PrototypesAreCopiedWhereTheyAreInstanced) {
  const std::string longName(40, 'n');
  ScriptWriter w;
  // The prototype holds a square and a child 5 units up. It is instanced twice in one clump: once
  // as it stands, and once moved by 10 with blue as the current material.
  w.say("modelbegin")
      .say("protobegin", {longName})
      .line(kFourVertices)
      .say("quad 1 2 3 4")
      .say("transformbegin")
      .say("translate 0 0 5")
      .say("clumpbegin")
      .say("tag 3")
      .say("vertex 0 0 0")
      .say("clumpend")
      .say("transformend")
      .say("protoend")
      .say("clumpbegin")
      .say("protoinstance", {longName})
      .say("transformbegin")
      .say("translate 10 0 0")
      .say("materialbegin")
      .say("color 0 0 1")
      // Only the first 31 characters of a name are kept.
      .say("protoinstancegeometry", {longName.substr(0, 31) + "different"})
      .say("materialend")
      .say("transformend")
      .say("clumpend")
      .say("modelend");
  const BuildState before;
  KvClump* c = readScriptText(w.text);
  ASSERT_NE(c, nullptr) << KvGetError();
  ASSERT_EQ(KvGetClumpNumVertices(c), 8);
  EXPECT_TRUE(near(positionOf(c, 3), {1, 1, 0}));
  // The second copy's vertices follow the first's four, so 7 is its third corner: (1, 1, 0) moved
  // by 10.
  EXPECT_TRUE(near(positionOf(c, 7), {11, 1, 0}));
  const std::vector<KvPolygon*> p = polygonsOf(c);
  ASSERT_EQ(p.size(), 2u);
  // "protoinstance" keeps the material the prototype was built with, whatever is current;
  // "protoinstancegeometry" takes the current one, which is blue.
  EXPECT_EQ(p[0]->material->deviceColour, testDeviceColour(0, 0, 0));
  EXPECT_EQ(p[1]->material->deviceColour, testDeviceColour(0, 0, 65535));
  // The prototype's child came with each copy, placed by it.
  const std::vector<KvClump*> children = childrenOf(c);
  ASSERT_EQ(children.size(), 2u);
  KvV3d at;
  KvGetClumpPosition(children[1], &at);
  // The child's own offset (0, 0, 5) and the instance's (10, 0, 0) add up. Its vertices are not
  // moved; its matrix is.
  EXPECT_TRUE(near(at, {10, 0, 5})) << show(at);
  EXPECT_EQ(KvGetClumpTag(children[1]), 3);
  EXPECT_EQ(vertexOf(children[1], 1)->underConstruction, 0);
  KvDestroyClump(c);
  EXPECT_EQ(before.differences(), "");
}

// ---------------------------------------------------------------------------
// Includes
// ---------------------------------------------------------------------------

TEST_F(ScriptTest, IncludedScriptsAreMergedAndFinishedWithTheIncludingClump) {
  // One triangle at z = 1 and a child with a tag to recognise it by. The middle script raises this
  // by 10 and adds a vertex of its own after the include, and the outer script takes the middle
  // one twice.
  putScript("inner.kvx", clump("vertex 0 0 1\r\nvertex 1 0 1\r\nvertex 0 1 1\r\ntriangle 1 2 3\r\n"
                               "clumpbegin\r\ntag 8\r\nclumpend\r\n"));
  putScript("middle.kvx", clump("transformbegin\r\ntranslate 0 0 10\r\ninclude INNER.KVX\r\n"
                                "transformend\r\nvertex 5 5 5\r\n"));
  const BuildState before;
  KvClump* c = readScriptText(
      clump("materialbegin\r\ncolor 1 0 0\r\nincludegeometry \"middle.kvx\"\r\nmaterialend\r\n"
            "include middle.kvx\r\n"));
  ASSERT_NE(c, nullptr) << KvGetError();
  // The clump's own vertices come first, then each piece's in turn.
  ASSERT_EQ(KvGetClumpNumVertices(c), 8);
  // Each copy of the middle script brings 4 vertices, its own (5, 5, 5) and then inner's three.
  // Vertex 5 is therefore the second (5, 5, 5) and 6 starts inner's triangle again, at z = 1 + 10.
  EXPECT_TRUE(near(positionOf(c, 1), {5, 5, 5}));
  EXPECT_TRUE(near(positionOf(c, 2), {0, 0, 11}));
  EXPECT_TRUE(near(positionOf(c, 6), {0, 0, 11}));
  for (int32_t i = 1; i <= 8; i++) EXPECT_EQ(vertexOf(c, i)->underConstruction, 0);
  const std::vector<KvPolygon*> p = polygonsOf(c);
  ASSERT_EQ(p.size(), 2u);
  // "includegeometry" paints the included polygons with the current material, even this one that
  // comes from a script two levels down. The plain "include" keeps the material of the script that
  // made the polygon.
  EXPECT_EQ(p[0]->material->deviceColour, testDeviceColour(65535, 0, 0));
  EXPECT_EQ(p[1]->material->deviceColour, testDeviceColour(0, 0, 0));
  EXPECT_TRUE(near(vertexOf(c, 2)->normal, {0, 0, 1}));
  // The included tree's child comes along, placed where its script was.
  const std::vector<KvClump*> children = childrenOf(c);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(KvGetClumpTag(children[0]), 8);
  KvV3d at;
  KvGetClumpPosition(children[0], &at);
  EXPECT_TRUE(near(at, {0, 0, 10})) << show(at);
  KvDestroyClump(c);
  EXPECT_EQ(before.differences(), "");
}

TEST_F(ScriptTest, IncludesNestOnlySoDeepAndNeverInThemselves) {
  putScript("self.kvx", clump("include self.kvx\r\n"));
  // Names itself in other letters, so a comparison of names that minded case would not see the
  // loop.
  putScript("upper.kvx", clump("include UPPER.kvx\r\n"));
  putScript("ping.kvx", clump("include pong.kvx\r\n"));
  // Comes back to itself by way of a second script, after it has already added a vertex that must
  // be freed again.
  putScript("pong.kvx", clump("vertex 0 0 0\r\ninclude ping.kvx\r\n"));
  // A chain of scripts, each including the next: s0 includes s1, and so on.
  const int32_t chain = kKvMaxScriptNesting + 1;
  auto chained = [](int32_t i) {
    std::string name = "s";
    name += std::to_string(i);
    name += ".kvx";
    return name;
  };
  // The last script holds an empty clump, so the chain fails by its depth alone and not by an
  // include that cannot be found.
  for (int32_t i = 0; i < chain; i++)
    putScript(chained(i), i + 1 < chain
                              ? clump(ScriptWriter().say("include", {chained(i + 1)}).text)
                              : clump(""));
  // s0.kvx needs kKvMaxScriptNesting + 1 reads open at once, one too many. It gives the same error
  // 11 as the loops.
  for (const char* name : {"self.kvx", "upper.kvx", "ping.kvx", "s0.kvx"}) {
    const BuildState before;
    EXPECT_EQ(KvLoadScriptFile(name), nullptr) << name;
    EXPECT_EQ(takeError(), 11) << name;
    EXPECT_EQ(before.differences(), "") << name;
  }
  // One fewer is as deep as reads may go.
  KvClump* c = KvLoadScriptFile("s1.kvx");
  ASSERT_NE(c, nullptr) << KvGetError();
  KvDestroyClump(c);
  // The same script may be included twice side by side.
  c = readScriptText(clump("include s16.kvx\r\ninclude s16.kvx\r\n"));
  // The chain runs from s0 to s followed by kKvMaxScriptNesting, so s16.kvx exists as long as that
  // constant is at least 16. A smaller limit would need another name here.
  ASSERT_NE(c, nullptr) << KvGetError();
  KvDestroyClump(c);
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

TEST_F(ScriptTest, TextureNamesAndMasks) {
  putTexture("skin.bmp", 200);
  // The name begins with the keyword "null", so this texture is found only if the keyword is
  // compared as a whole word.
  putTexture("nullx.bmp", 90);
  putTexture("my skin.bmp", 70);
  putTexture("masked.bmp", 50);
  // A mask whose left half is dark.
  put("half.bmp", writeBitmap(halvesPicture(128, {0, 0, 10}, {0, 0, 250})));

  KvClump* c = readScriptText(
      clump(kFourVertices +
            "texture skin\r\ntriangle 1 2 3\r\ntexture NULL\r\ntriangle 1 3 4\r\n"
            "texture nullx\r\ntriangle 2 3 4\r\ntexture \"my skin\"\r\ntriangle 1 2 4\r\n"
            "textureext masked mask half\r\nquad 1 2 3 4\r\n"));
  ASSERT_NE(c, nullptr) << KvGetError();
  const std::vector<KvPolygon*> p = polygonsOf(c);
  ASSERT_EQ(p.size(), 5u);
  // Reads from the first row of the converted image. The number given to putTexture is the texel
  // value expected back, which tells the textures apart.
  auto texel = [](const KvPolygon* polygon, int32_t x) {
    return KvGetPolygonTexture(polygon)->texels[x];
  };
  ASSERT_NE(KvGetPolygonTexture(p[0]), nullptr);
  EXPECT_EQ(texel(p[0], 0), 200);
  // Setting a texture moves the material from index 12 to 20, and "texture NULL" brings it back to
  // 12.
  EXPECT_EQ(p[0]->material->renderIndex, 20u);
  EXPECT_EQ(KvGetPolygonTexture(p[1]), nullptr);
  EXPECT_EQ(p[1]->material->renderIndex, 12u);
  ASSERT_NE(KvGetPolygonTexture(p[2]), nullptr);
  EXPECT_EQ(texel(p[2], 0), 90);
  ASSERT_NE(KvGetPolygonTexture(p[3]), nullptr);
  EXPECT_EQ(texel(p[3], 0), 70);
  ASSERT_NE(KvGetPolygonTexture(p[4]), nullptr);
  // The mask is 128 wide: column 0 lies in its dark half and becomes 0, while column 64 is the
  // first of the bright half and keeps the texture's 50.
  EXPECT_EQ(texel(p[4], 0), 0);  // under the dark half
  EXPECT_EQ(texel(p[4], 64), 50);
  KvDestroyClump(c);

  const BuildState before;
  // Set for this one read and put back before the comparison. The mask must come out at the depth
  // the masking works on; otherwise the read fails with 106 and leaves nothing behind.
  testDevice.convertDepth = 24;  // the mask converts to another depth
  EXPECT_EQ(readScriptText(clump("texture skin mask half\r\n")), nullptr);
  EXPECT_EQ(takeError(), 106);
  testDevice.convertDepth = 8;
  EXPECT_EQ(before.differences(), "");
}

// ---------------------------------------------------------------------------
// Settings and the building flag
// ---------------------------------------------------------------------------

// The trace flag and the texture options that a script sets last until the
// script ends; those set inside a model, until the model ends. (The default
// options decode gamma and dither only true-colour images, so that an 8-bit
// image converts in mode 2.)
TEST_F(ScriptTest, SettingsLastOnlyAsLongAsTheScriptOrModel) {
  // Two textures, because one that is already loaded is not converted again and so would not show
  // which options were in force.
  putTexture("first.bmp");
  putTexture("second.bmp");
  putScript("sets.kvx", clump("trace on\r\ntexturedithering on\r\ntexturegammacorrection off\r\n"
                              "texture first\r\n"));
  const int32_t trace = KvGetTraceMode(), options = KvGetTextureOptions();
  KvClump* c = KvLoadScriptFile("sets.kvx");
  ASSERT_NE(c, nullptr) << KvGetError();
  KvDestroyClump(c);
  EXPECT_EQ(testDevice.lastMode, 1);  // dithered, no gamma
  EXPECT_EQ(KvGetTraceMode(), trace);
  EXPECT_EQ(KvGetTextureOptions(), options);

  // Included: the including script reads its next texture with its own.
  c = readScriptText(clump("include sets.kvx\r\ntexture second\r\n"));
  ASSERT_NE(c, nullptr) << KvGetError();
  KvDestroyClump(c);
  // The include asks for "first" again, but it was converted by the earlier read. The second
  // conversion is that of "second", made after the included script's options had been undone.
  EXPECT_EQ(testDevice.converts, 2);
  EXPECT_EQ(testDevice.lastMode, 2);
  EXPECT_EQ(KvGetTraceMode(), trace);
  EXPECT_EQ(KvGetTextureOptions(), options);

  ASSERT_EQ(KvBeginModel(), 1);
  KvSetTextureGammaCorrection(1);
  KvSetTraceMode(2);
  // Ends well with no clump in it, while a script with an empty model fails with 40. The changed
  // settings go back here because they were made inside the model.
  ASSERT_EQ(KvEndModel(), 1);
  EXPECT_EQ(KvGetTraceMode(), trace);
  EXPECT_EQ(KvGetTextureOptions(), options);
}

// After every way out of a build, polygons added to other clumps are linked
// to their vertices at once again.
TEST_F(ScriptTest, NoBuildLeavesTheBuildingFlagSet) {
  // Ways out by a script that fails, with clumps, a prototype or nothing open at the time, by
  // KvEndModel over an open clump, and by a reset of the parse context.
  const std::vector<std::function<void()>> exits = {
      [] { readScriptText("clumpbegin\r\nclumpbegin\r\nvertex 0 0 0\r\n"); },
      [] { readScriptText("modelbegin\r\nprotobegin p\r\nprotoend\r\nmodelend\r\n"); },
      [] { readScriptText("modelbegin\r\nprotobegin p\r\nclumpend\r\n"); },
      [] { readScriptText("modelbegin\r\nprotobegin p\r\nclumpbegin\r\nprotoend\r\n"); },
      [] { readScriptText(clump("clumpbegin\r\nsphere 1 1000\r\n")); },
      [] {
        KvBeginModel();
        KvBeginClump();
        KvEndModel();
      },
      [] {
        KvBeginClump();
        KvBeginClump();
        KvResetParseContext(kvCurrentParseContext());
      },
  };
  for (size_t i = 0; i < exits.size(); i++) {
    const BuildState before;
    exits[i]();
    // The exits record different errors, or none; the number is dropped here because the flag is
    // what counts.
    KvTakeError();
    EXPECT_EQ(kvEngine->building, 0) << i;
    EXPECT_EQ(before.differences(), "") << i;
    // A clump made outside any build. With the flag still set, its polygon would wait for a
    // finishing pass that does not come; with the flag clear, the vertex counts the polygon as
    // soon as it is added.
    KvClump* plain = KvCreateClump(3, 1);
    KvAddClumpVertex(plain, 0, 0, 0);
    KvAddClumpVertex(plain, 1, 0, 0);
    KvAddClumpVertex(plain, 0, 1, 0);
    int32_t indices[3] = {1, 2, 3};
    ASSERT_NE(KvAddClumpPolygon(plain, 3, indices), nullptr);
    EXPECT_EQ(vertexOf(plain, 1)->polygonCount, 1u) << i;
    EXPECT_EQ(vertexOf(plain, 1)->underConstruction, 0) << i;
    KvDestroyClump(plain);
  }
}

}  // namespace
