// The model-script reader: ".kvx" text, one statement per line (a keyword
// and its arguments), turned into calls of the modelling interface, the
// material setters and the primitive generators.
//
// Each read has a parse context of its own, so scripts can include scripts.
// A statement that fails ends the read, and everything the script built goes
// with its context; a read that ends leaves the caller's stacks, trace flag
// and texture options as it found them.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/arguments.h"
#include "engine/engine.h"
#include "engine/matrix.h"
#include "engine/modelling.h"
#include "engine/modelscript.h"
#include "platform/hostfile.h"

namespace {

// What a statement handler returns.
enum : int32_t { kFailed = 0, kGoOn = 1, kStop = 2 };

using KvScriptHandler = int32_t (*)(FILE* stream);

// The table ends at the entry whose handler is null. Names are written in lower case because the
// reader lower-cases a keyword and then compares it exactly.
struct KvScriptKeyword {
  char name[28];
  KvScriptHandler handler;
};

// A table of these ends at an empty name and not at a zero value, so 0 stays usable as a value.
// Names must be in lower case, since the words looked up have been lower-cased.
struct KvScriptName {
  char name[28];
  uint32_t value;
};

// A longer first token is cut to this length before it is looked up. The longest keyword,
// "texturegammacorrection", has 22 characters, so a cut token matches none; a new keyword of more
// than 24 could not be found.
constexpr int32_t kKeywordStored = 24;  // characters of a line's first token kept
constexpr int32_t kNumberToken = 256;   // "%d" and "%f" tokens, with the terminator
// scanValues passes this size for each "%s" whatever the caller declared, so the buffer given for
// one must hold at least 100 characters.
constexpr int32_t kWordToken = 100;     // "%s" tokens
// nextWord writes up to this many characters, terminator included, so the word buffer of each
// caller is declared with it.
constexpr int32_t kClauseToken = 32;    // clause words and names of lists
constexpr int32_t kPrototypeName = 32;
constexpr int32_t kIncludeName = 512;
constexpr int32_t kTextureName = 1024;
// 256 characters and the terminator. KvReadScriptWord takes no size, so its caller's buffer must
// be at least this long.
constexpr int32_t kReadWord = 257;

// Skipped before a token; a newline is not.
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v'; }

// A form feed ends a token but is not skipped before one, so KvReadScriptToken stops at it just as
// it does at a newline.
bool isSpace(int c) { return isBlank(c) || c == '\n' || c == '\f'; }

// Converts ASCII letters only and does not depend on the locale; other bytes pass through
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

void lowerCase(char* text) {
  for (; *text; text++) *text = lower(*text);
}

// Drops the rest of the line, its newline included.
void skipLine(FILE* stream) {
  // Held as an int so that EOF stays distinct from a byte of value 255.
  int c;
  do c = std::getc(stream);
  while (c != '\n' && c != EOF);
}

// Reads the leading decimal integer and ignores what follows it, so "12abc" gives 12 and "1.5"
// gives 1. On failure the output is left as it was.
bool parseInt(const char* text, int32_t* out) {
  char* end;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  // end equals text when there were no digits. The value is wider than the result so that
  // 3000000000 is refused here instead of being cut to 32 bits.
  if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  *out = int32_t(value);
  return true;
}

// Numbers that are not finite would reach conversions to integers later.
bool parseFloat(const char* text, float* out) {
  char* end;
  // strtof accepts "inf" and "nan" and turns an overflowing number such as "1e50" into infinity;
  // the finite test below refuses all three.
  const float value = std::strtof(text, &end);
  if (end == text || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// Stores values until the first one that is missing or malformed and returns how many it stored;
// the targets after that are left unset. The format is walked two characters at a time, so it may
// hold only pairs such as "%f%d", with no spaces between them. The pointer types must match the
// format.
int32_t scanValues(FILE* stream, const char* format, va_list values) {
  int32_t count = 0;
  for (const char* f = format; *f; f += 2) {
    const char kind = f[0] == '%' ? lower(f[1]) : 0;
    if (kind == 'd' || kind == 'f') {
      char token[kNumberToken];
      // A '#' here starts a comment, so the number counts as missing. A "%s" value has no such
      // test and takes the token as it stands.
      if (KvReadScriptToken(stream, token, kNumberToken) != 1 || token[0] == '#') return count;
      // Only the chosen branch is evaluated, so exactly one pointer is taken from the list for
      // each value.
      const bool parsed = kind == 'd' ? parseInt(token, va_arg(values, int32_t*))
                                      : parseFloat(token, va_arg(values, float*));
      if (!parsed) return count;
    } else if (kind == 's') {
      if (KvReadScriptToken(stream, va_arg(values, char*), kWordToken) != 1) return count;
    } else {
      // A format character other than d, f or s stops the scan, because the type of the next
      // pointer would not be known.
      KvSetError(kKvErrorScanFormat, format);
      return count;
    }
    count++;
  }
  return count;
}

// Every value of the format, or error 5.
bool readValues(FILE* stream, const char* format, ...) {
  // One value is expected for each percent sign: "%f%f%f%d" wants 4, and a line with only three
  // numbers gives 3 and fails.
  int32_t wanted = 0;
  for (const char* f = format; *f; f++)
    if (*f == '%') wanted++;
  va_list values;
  va_start(values, format);
  const int32_t got = scanValues(stream, format, values);
  va_end(values);
  if (got == wanted) return true;
  KvSetError(kKvErrorScriptBadValues);
  return false;
}

// For a missing or malformed token KvReadScriptInt only returns 0, so the error is recorded here,
// as readFloat does for its kind.
bool readInt(FILE* stream, int32_t* out) {
  if (KvReadScriptInt(stream, out)) return true;
  KvSetError(kKvErrorScriptBadValues);
  return false;
}

bool readFloat(FILE* stream, float* out) {
  if (KvReadScriptFloat(stream, out)) return true;
  KvSetError(kKvErrorScriptBadValues);
  return false;
}

// The next optional word of the line, lower-cased; false at the end of the
// line or at a comment.
bool nextWord(FILE* stream, char* word) {
  // The end of the file counts as the end of the line here. After a '#' token the rest of the
  // comment is still in the stream; readStatements drops it with the line.
  if (KvReadScriptToken(stream, word, kClauseToken) != 1 || word[0] == '#') return false;
  lowerCase(word);
  return true;
}

// Exact comparison, so the word must already be in lower case. The output is left alone when the
// word is not in the table.
bool lookUp(const KvScriptName* table, const char* word, uint32_t* value) {
  for (; table->name[0]; table++)
    if (std::strcmp(table->name, word) == 0) {
      *value = table->value;
      return true;
    }
  return false;
}

// A word argument looked up in the table (any letter case); unknown: the
// statement's own error.
bool readChoice(FILE* stream, const KvScriptName* table, int32_t unknown, uint32_t* value) {
  char word[kWordToken];
  if (!readValues(stream, "%s", word)) return false;
  lowerCase(word);
  if (lookUp(table, word, value)) return true;
  KvSetError(unknown, word);
  return false;
}

// A list of names from the table, their values ORed; "null" alone is 0.
bool readNameList(FILE* stream, const KvScriptName* table, int32_t unknown, int32_t missing,
                  uint32_t* out) {
  char word[kClauseToken];
  // An empty list has its own error, separate from the one for a word the table lacks.
  if (!nextWord(stream, word)) {
    KvSetError(missing);
    return false;
  }
  // "null" is accepted only as the sole word: "null hs" fails on "hs", and "hs null" fails on
  // "null", which is in none of the tables used for lists.
  if (std::strcmp(word, "null") == 0) {
    if (nextWord(stream, word)) {
      KvSetError(unknown, word);
      return false;
    }
    *out = 0;
    return true;
  }
  uint32_t bits = 0;
  // The first word has already been read, so the test comes after the body. Repeating a name
  // changes nothing, because the values are ORed.
  do {
    uint32_t value;
    if (!lookUp(table, word, &value)) {
      KvSetError(unknown, word);
      return false;
    }
    bits |= value;
  } while (nextWord(stream, word));
  *out = bits;
  return true;
}

// Runs a step that may make nothing without failing (a polygon that
// collapses, a block of size 0): false only when it failed with an error.
// An error recorded earlier in the read (41, 42) still stands after it.
template <typename Step>
bool madeOrNothing(Step step) {
  // The earlier error is kept aside and cleared, so that an error found after the step can only be
  // the step's own.
  const int32_t earlier = KvGetError() ? kvRawError : 0;
  KvTakeError();
  // The error is looked at only when the step returned nothing; a step that made something counts
  // as done.
  const bool failed = !step() && KvGetError() != 0;
  // The earlier error wins over the step's own, even when the step failed: the read then ends with
  // the first error still recorded.
  if (earlier) {
    KvTakeError();
    KvRestoreError(earlier);
  }
  return !failed;
}

// Takes integer results and pointers alike through the conversion to bool. It cannot give kStop,
// so the handlers that may end a read return that themselves.
int32_t outcome(bool ok) { return ok ? kGoOn : kFailed; }

// A statement that sets what the word it names stands for.
int32_t setting(FILE* stream, const KvScriptName* table, int32_t unknown,
                int32_t (*apply)(int32_t)) {
  // The setter runs only once the word has been found, so a bad word leaves the setting as it was.
  uint32_t value;
  return outcome(readChoice(stream, table, unknown, &value) && apply(int32_t(value)));
}

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

const KvScriptName hintNames[] = {
    {"container", kKvHintContainer}, {"hs", kKvHintHs}, {"editable", kKvHintEditable}, {"", 0}};
const KvScriptName textureModeNames[] = {{"lit", kKvMaterialLit},
                                         {"foreshorten", kKvMaterialForeshorten},
                                         {"filter", kKvMaterialFilter},
                                         {"", 0}};
const KvScriptName materialModeNames[] = {{"double", kKvMaterialDoubleSided}, {"", 0}};
const KvScriptName traceNames[] = {{"on", 2}, {"off", 1}, {"", 0}};
// "null" and "none" are two spellings of the same value.
const KvScriptName alignmentNames[] = {{"null", 1},     {"none", 1}, {"zorientx", 2},
                                       {"zorienty", 3}, {"xyz", 4},  {"", 0}};
const KvScriptName geometryNames[] = {
    {"pointcloud", kKvPointCloud}, {"wireframe", kKvWireframe}, {"solid", kKvSolid}, {"", 0}};
const KvScriptName lightNames[] = {{"facet", kKvFacetLit}, {"vertex", kKvVertexLit}, {"", 0}};
const KvScriptName ditheringNames[] = {{"on", 1}, {"off", 2}, {"auto", 3}, {"", 0}};
// On and off have the opposite numbers in the dithering table, where on is 1 and off is 2, so the
// two tables cannot be merged.
const KvScriptName gammaNames[] = {{"on", 2}, {"off", 1}, {"", 0}};

// ---------------------------------------------------------------------------
// Models, clumps and prototypes
// ---------------------------------------------------------------------------

int32_t modelBegin(FILE*) { return outcome(KvBeginModel()); }

// Stops the read at once; what follows in the file is not read. The clump handed back is the one
// clumpEnd left in the context.
int32_t modelEnd(FILE*) { return KvEndModel() ? kStop : kFailed; }

int32_t clumpBegin(FILE*) { return outcome(KvBeginClump()); }

// The outermost clump of the script becomes its result (a bare clump script
// ends there; a model goes on to "modelend").
int32_t clumpEnd(FILE*) {
  KvClump* clump = KvEndClump(nullptr);
  if (!clump) return kFailed;
  KvParseContext* context = kvCurrentParseContext();
  // A clump still open after this one closed means it was nested and now belongs to its parent, so
  // only an outermost clump goes further.
  if (context->current) return kGoOn;
  // A model may close several outermost clumps. Each replaces the one before, which has to be
  // destroyed here because nothing else in the context holds it; the last one is the script's
  // result.
  if (context->result) KvDestroyClump(context->result);
  context->result = clump;
  return context->modelOpen ? kGoOn : kStop;
}

// A clump made for the open clump (a prototype's copy, an included script's
// result) as its piece; with geometry set, its polygons take the current
// material. A clump that cannot be appended is destroyed.
int32_t appendPiece(KvClump* clump, bool geometry) {
  // A null clump means the caller's copy or load did not succeed, so there is nothing to destroy.
  if (!clump) return kFailed;
  // The material is set while the clump is still separate, so only the new piece is affected and
  // not what the open clump already holds.
  if ((geometry && !kvSetModelTreeMaterial(clump)) || !KvAppendModelPiece(clump)) {
    KvDestroyClump(clump);
    return kFailed;
  }
  return kGoOn;
}

int32_t protoBegin(FILE* stream) {
  // Holds 31 characters. protoInstance cuts names to the same length, so a longer name still finds
  // its prototype, but two names that differ only after the 31st character are the same to the
  // reader. Letter case is kept and matters.
  char name[kPrototypeName];
  if (KvReadScriptToken(stream, name, kPrototypeName) != 1 || name[0] == '#') {
    KvSetError(kKvErrorScriptBadValues);
    return kFailed;
  }
  return outcome(kvBeginPrototype(name));
}

int32_t protoEnd(FILE*) { return outcome(kvEndPrototype()); }

// A copy of a finished prototype as a piece of the open clump; with
// geometry set, its polygons take the current material.
int32_t protoInstance(FILE* stream, bool geometry) {
  char name[kPrototypeName];
  if (KvReadScriptToken(stream, name, kPrototypeName) != 1) {
    KvSetError(kKvErrorScriptBadValues);
    return kFailed;
  }
  const KvPrototypeNode* node = kvFindPrototype(name);
  if (!node) {
    KvSetError(kKvErrorNoPrototype, name);
    return kFailed;
  }
  // The clump stays 0 until "protoend", so this also stops a prototype from being placed inside
  // its own definition.
  if (!node->clump) {
    KvSetError(kKvErrorPrototypeUnfinished, name);
    return kFailed;
  }
  // Tested before the copy is made, so that no copy is built when there is no open clump to take
  // it.
  if (!kvCurrentModelClump()) return kFailed;
  return appendPiece(KvDuplicateClump(node->clump), geometry);
}

int32_t protoInstancePlain(FILE* stream) { return protoInstance(stream, false); }
int32_t protoInstanceGeometry(FILE* stream) { return protoInstance(stream, true); }

// Another script's clump as a piece of the open clump. The name comes from
// the script: it is looked up inside the search path only.
int32_t include(FILE* stream, bool geometry) {
  char name[kIncludeName];
  if (KvReadScriptToken(stream, name, kIncludeName) != 1) {
    KvSetError(kKvErrorScriptBadValues);
    return kFailed;
  }
  // A refused name gives the same error as a file that was not found, and nothing is opened.
  if (hostNameEscapes(name)) {
    KvSetError(kKvErrorImageNotFound, name);
    return kFailed;
  }
  // The included script is read in a context of its own, which is gone when the load returns, so
  // the piece goes to the clump this script has open.
  return appendPiece(KvLoadScriptFile(name), geometry);
}

int32_t includePlain(FILE* stream) { return include(stream, false); }
int32_t includeGeometry(FILE* stream) { return include(stream, true); }

int32_t tag(FILE* stream) {
  int32_t value;
  if (!readInt(stream, &value)) return kFailed;
  KvClump* clump = kvCurrentModelClump();
  return outcome(clump && KvSetClumpTag(clump, value));
}

int32_t trace(FILE* stream) {
  // The lambda reports success itself, as setting() needs a nonzero result to go on.
  return setting(stream, traceNames, kKvErrorScriptTrace, [](int32_t mode) {
    KvSetTraceMode(mode);
    return int32_t(1);
  });
}

// "hints", "addhint", "removehint".
int32_t hints(FILE* stream, KvClump* (*apply)(KvClump*, uint32_t)) {
  uint32_t bits;
  // The list is read before the clump is looked up, so a bad word is reported even when no clump
  // is open.
  if (!readNameList(stream, hintNames, kKvErrorScriptHint, kKvErrorScriptNoHints, &bits))
    return kFailed;
  KvClump* clump = kvCurrentModelClump();
  return outcome(clump && apply(clump, bits));
}

int32_t setHints(FILE* stream) { return hints(stream, KvSetClumpFlags); }
int32_t addHint(FILE* stream) { return hints(stream, KvAddClumpFlags); }
int32_t removeHint(FILE* stream) { return hints(stream, KvRemoveClumpFlags); }

int32_t axisAlignment(FILE* stream) {
  uint32_t alignment;
  if (!readChoice(stream, alignmentNames, kKvErrorScriptAxisAlignment, &alignment)) return kFailed;
  KvClump* clump = kvCurrentModelClump();
  return outcome(clump && KvSetClumpAxisAlignment(clump, alignment));
}

// ---------------------------------------------------------------------------
// Vertices, polygons and primitives
// ---------------------------------------------------------------------------

int32_t vertex(FILE* stream) {
  // uv and normal stay unset until their clause has been read; the two flags decide whether they
  // or null pointers are passed on.
  float p[3], uv[2], normal[3];
  if (!readValues(stream, "%f%f%f", &p[0], &p[1], &p[2])) return kFailed;
  bool hasUv = false, hasNormal = false;
  char word[kClauseToken];
  // The clauses may come in either order. If one is repeated, its last values are used.
  while (nextWord(stream, word)) {
    if (std::strcmp(word, "uv") == 0) {
      if (!readValues(stream, "%f%f", &uv[0], &uv[1])) return kFailed;
      hasUv = true;
    } else if (std::strcmp(word, "normal") == 0) {
      if (!readValues(stream, "%f%f%f", &normal[0], &normal[1], &normal[2])) return kFailed;
      hasNormal = true;
    } else {
      KvSetError(kKvErrorScriptUnknownWord, word);
      return kFailed;
    }
  }
  return outcome(
      KvAddModelVertexExt(p[0], p[1], p[2], hasUv ? uv : nullptr, hasNormal ? normal : nullptr));
}

// The "tag" clause and the polygon; one that collapses to fewer than three
// distinct vertices is left out and reading goes on.
int32_t addPolygon(FILE* stream, int32_t count, int32_t* indices) {
  // A polygon without the clause gets tag 0. If the clause is repeated, the last number is used.
  int32_t polygonTag = 0;
  char word[kClauseToken];
  while (nextWord(stream, word)) {
    if (std::strcmp(word, "tag") != 0) {
      KvSetError(kKvErrorScriptUnknownWord, word);
      return kFailed;
    }
    if (!readInt(stream, &polygonTag)) return kFailed;
  }
  KvClump* clump = kvCurrentModelClump();
  if (!clump) return kFailed;
  // The polygon and its tag form one step. A null polygon with no error recorded lets the read go
  // on; a null polygon with an error ends it.
  return outcome(madeOrNothing([&] {
    KvPolygon* polygon = KvAddClumpPolygon(clump, count, indices);
    return polygon && KvSetPolygonTag(polygon, polygonTag);
  }));
}

int32_t triangle(FILE* stream) {
  int32_t indices[3];
  if (!readValues(stream, "%d%d%d", &indices[0], &indices[1], &indices[2])) return kFailed;
  return addPolygon(stream, 3, indices);
}

int32_t quad(FILE* stream) {
  int32_t indices[4];
  if (!readValues(stream, "%d%d%d%d", &indices[0], &indices[1], &indices[2], &indices[3]))
    return kFailed;
  return addPolygon(stream, 4, indices);
}

// A count outside 3..255 is recorded (41, 42) and the line skipped.
int32_t polygon(FILE* stream) {
  int32_t count;
  if (!readInt(stream, &count)) return kFailed;
  // "polygon 2 0 1" records the error and returns before the indices are read; readStatements then
  // drops them with the line. The error stays recorded while the read goes on, and madeOrNothing
  // keeps it through later steps.
  if (count < 3) {
    KvSetError(kKvErrorTooFewVertices, count);
    return kGoOn;
  }
  if (count > kKvMaxPolygonVertices) {
    KvSetError(kKvErrorTooManyVertices, count);
    return kGoOn;
  }
  // Sized for the largest count that passes the test above, so the loop below stays inside the
  // array.
  int32_t indices[kKvMaxPolygonVertices];
  for (int32_t i = 0; i < count; i++)
    if (!readInt(stream, &indices[i])) return kFailed;
  return addPolygon(stream, count, indices);
}

int32_t block(FILE* stream) {
  float w, h, d;
  if (!readValues(stream, "%f%f%f", &w, &h, &d)) return kFailed;
  // A block that makes nothing without an error does not end the read. The cylinder, cone, disc
  // and sphere handlers have no such allowance: for them a zero result is a failure.
  return outcome(madeOrNothing([&] { return KvAddModelBlock(w, h, d); }));
}

int32_t cylinder(FILE* stream) {
  float height, bottom, top;
  int32_t segments;
  if (!readValues(stream, "%f%f%f%d", &height, &bottom, &top, &segments)) return kFailed;
  return outcome(KvAddModelCylinder(height, bottom, top, segments));
}

int32_t cone(FILE* stream) {
  float height, radius;
  int32_t segments;
  if (!readValues(stream, "%f%f%d", &height, &radius, &segments)) return kFailed;
  return outcome(KvAddModelCone(height, radius, segments));
}

int32_t disc(FILE* stream) {
  float y, radius;
  int32_t segments;
  if (!readValues(stream, "%f%f%d", &y, &radius, &segments)) return kFailed;
  // Tested before the push, so that a disc outside a clump leaves the modelling stack untouched.
  if (!kvCurrentModelClump()) return kFailed;
  KvMatrix* modelling = KvPushModellingMatrix();
  if (!modelling) return kFailed;
  KvMatrixTranslate(modelling, 0.0f, y, 0.0f, kKvCombinePre);
  // A disc is a cone of height 0, moved to height y by the pushed matrix.
  const int32_t made = KvAddModelCone(0.0f, radius, segments);
  // Popped before the result is looked at, so the stack is back at its depth whether or not the
  // cone was made.
  KvPopModellingMatrix();
  return outcome(made);
}

int32_t sphere(FILE* stream) {
  float radius;
  int32_t subdivisions;
  if (!readValues(stream, "%f%d", &radius, &subdivisions)) return kFailed;
  return outcome(KvAddModelSphere(radius, subdivisions));
}

int32_t hemisphere(FILE* stream) {
  float radius;
  int32_t subdivisions;
  if (!readValues(stream, "%f%d", &radius, &subdivisions)) return kFailed;
  return outcome(KvAddModelHemisphere(radius, subdivisions));
}

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

// Which of the three stacks a pop is of.
enum class Stack { kModelling, kJoint, kMaterial };

// A pop of a push the script did not make in the open scope (its clump,
// model or the read itself) would pop what an including script or the
// caller pushed: error 34.
bool mayPop(Stack stack) {
  // Indexed by the Stack value, so the enumerators must keep the order in which kvGetScopeDepths
  // fills these: modelling, joint, material.
  int32_t base[3];
  kvGetScopeDepths(&base[0], &base[1], &base[2]);
  const int32_t depth = stack == Stack::kModelling ? KvGetModellingStackDepth()
                        : stack == Stack::kJoint   ? kvGetJointStackDepth()
                                                   : KvGetMaterialStackDepth();
  // With a base of 3, a depth of 4 means one push of this scope is left to pop; at 3 the pop is
  // refused.
  if (depth > base[int(stack)]) return true;
  KvSetError(kKvErrorNothingOpen);
  return false;
}

int32_t materialBegin(FILE*) { return outcome(KvPushMaterial()); }
// mayPop has to come first: when it refuses, the pop does not run and the stack keeps its depth.
// The modelling and joint pops work the same way.
int32_t materialEnd(FILE*) { return outcome(mayPop(Stack::kMaterial) && KvPopMaterial()); }

int32_t color(FILE* stream) {
  float r, g, b;
  if (!readValues(stream, "%f%f%f", &r, &g, &b)) return kFailed;
  return outcome(KvSetColor(r, g, b));
}

// "ambient", "diffuse", "specular".
int32_t surfaceTerm(FILE* stream, KvMaterial* (*apply)(KvMaterial*, float)) {
  float value;
  // The number is read before the material is touched, so a bad value changes nothing.
  if (!readFloat(stream, &value)) return kFailed;
  KvMaterial* material = KvUnshareCurrentMaterial();
  return outcome(material && apply(material, value));
}

int32_t ambient(FILE* stream) { return surfaceTerm(stream, KvSetMaterialAmbient); }
int32_t diffuse(FILE* stream) { return surfaceTerm(stream, KvSetMaterialDiffuse); }
int32_t specular(FILE* stream) { return surfaceTerm(stream, KvSetMaterialSpecular); }

// Three numbers, or exactly "Intrinsic", which keeps the surface.
int32_t surface(FILE* stream) {
  char word[kReadWord];
  // This reader skips newlines and comments, so the first value may stand on a later line. The
  // other two are read with readValues and must be on the same line as the first.
  if (!KvReadScriptWord(stream, word)) {
    KvSetError(kKvErrorScriptBadValues);
    return kFailed;
  }
  KvMaterial* material = KvGetCurrentMaterial();
  if (!material) return kFailed;
  // Starts from the current material's own values, so "Intrinsic" hands the same three back to
  // KvSetSurface.
  float s[3] = {material->ambient, material->diffuse, material->specular};
  // Compared with its letter case, unlike most words of a script: "intrinsic" is taken for a
  // number and fails.
  if (std::strcmp(word, "Intrinsic") != 0) {
    if (!parseFloat(word, &s[0])) {
      KvSetError(kKvErrorScriptBadValues);
      return kFailed;
    }
    if (!readValues(stream, "%f%f", &s[1], &s[2])) return kFailed;
  }
  return outcome(KvSetSurface(s[0], s[1], s[2]));
}

int32_t geometrySampling(FILE* stream) {
  return setting(stream, geometryNames, kKvErrorScriptGeometrySampling, KvSetGeometrySampling);
}
int32_t lightSampling(FILE* stream) {
  return setting(stream, lightNames, kKvErrorScriptLightSampling, KvSetLightSampling);
}

// "null" (in any letter case) removes the texture.
bool namesNoTexture(const char* name) {
  static const char null[5] = {'n', 'u', 'l', 'l', 0};
  for (int i = 0; i < 5; i++) {
    // The terminator is compared too, so "nullable.png" does not match. A shorter name such as
    // "nu" differs at its own terminator, so nothing past its end is read. The name is compared
    // without being changed, because a file name must keep its case.
    if (lower(name[i]) != null[i]) return false;
    if (!name[i]) break;
  }
  return true;
}

// A texture read along the search path, with a mask whose dark pixels make
// its texels transparent.
int32_t texture(FILE* stream) {
  char name[kTextureName];
  if (KvReadScriptToken(stream, name, kTextureName) != 1) {
    KvSetError(kKvErrorScriptBadValues);
    return kFailed;
  }
  // Returns before the clauses are read; anything after "null" on the line is dropped.
  if (namesNoTexture(name)) {
    KvMaterial* material = KvUnshareCurrentMaterial();
    return outcome(material && KvSetMaterialTexture(material, nullptr));
  }
  char maskName[kTextureName];
  bool masked = false;
  char word[kClauseToken];
  // All clauses are read before any image is loaded, so a misspelt word costs no file access. If
  // "mask" is repeated, the last name is used.
  while (nextWord(stream, word)) {
    if (std::strcmp(word, "mask") != 0) {
      KvSetError(kKvErrorScriptUnknownWord, word);
      return kFailed;
    }
    if (KvReadScriptToken(stream, maskName, kTextureName) != 1) {
      KvSetError(kKvErrorScriptBadValues);
      return kFailed;
    }
    masked = true;
  }
  // The mask is read first, so a missing mask ends the statement before the texture is read.
  KvRaster* mask = masked ? KvReadMaskImage(maskName) : nullptr;
  if (masked && !mask) return kFailed;
  KvTexture* found = KvReadTexture(name);
  bool ok = found != nullptr;
  if (mask) {
    ok = ok && KvApplyTextureMask(found, mask);
    // The mask is needed only while it is applied and is destroyed here whether or not that
    // worked.
    KvDestroyRaster(mask);
  }
  // The material is asked for only when the texture was read and any mask was applied; otherwise
  // the current material is left as it was.
  KvMaterial* material = ok ? KvUnshareCurrentMaterial() : nullptr;
  return outcome(material && KvSetMaterialTexture(material, found));
}

// "texturemode(s)", "addtexturemode", "removetexturemode".
int32_t textureModes(FILE* stream, KvMaterial* (*apply)(KvMaterial*, int32_t)) {
  uint32_t bits;
  if (!readNameList(stream, textureModeNames, kKvErrorScriptTextureMode,
                    kKvErrorScriptNoTextureModes, &bits))
    return kFailed;
  // Only combinations of the three lowest bits go on to the setter: 7 passes and 8 is refused.
  if (bits >= 8) {
    KvSetError(kKvErrorTextureModes, bits);
    return kFailed;
  }
  KvMaterial* material = KvUnshareCurrentMaterial();
  return outcome(material && apply(material, int32_t(bits)));
}

int32_t setTextureModes(FILE* stream) { return textureModes(stream, KvSetMaterialTextureModes); }
int32_t addTextureMode(FILE* stream) { return textureModes(stream, KvAddMaterialTextureModes); }
int32_t removeTextureMode(FILE* stream) {
  return textureModes(stream, KvRemoveMaterialTextureModes);
}

// "materialmode(s)", "addmaterialmode", "removematerialmode".
int32_t materialModes(FILE* stream, KvMaterial* (*apply)(KvMaterial*, int32_t)) {
  uint32_t bits;
  if (!readNameList(stream, materialModeNames, kKvErrorScriptMaterialMode,
                    kKvErrorScriptNoMaterialModes, &bits))
    return kFailed;
  // 0 comes from "null", the only other value accepted beside the double-sided one.
  if (bits != 0 && bits != kKvMaterialDoubleSided) {
    KvSetError(kKvErrorMaterialModes, bits);
    return kFailed;
  }
  KvMaterial* material = KvUnshareCurrentMaterial();
  return outcome(material && apply(material, int32_t(bits)));
}

int32_t setMaterialModes(FILE* stream) { return materialModes(stream, KvSetMaterialModes); }
int32_t addMaterialMode(FILE* stream) { return materialModes(stream, KvAddMaterialModes); }
int32_t removeMaterialMode(FILE* stream) { return materialModes(stream, KvRemoveMaterialModes); }

int32_t opacity(FILE* stream) { return surfaceTerm(stream, KvSetMaterialOpacity); }

int32_t textureDithering(FILE* stream) {
  return setting(stream, ditheringNames, kKvErrorScriptDithering, KvSetTextureDithering);
}

int32_t textureGammaCorrection(FILE* stream) {
  return setting(stream, gammaNames, kKvErrorScriptGammaCorrection, KvSetTextureGammaCorrection);
}

// ---------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------

// The matrices the transform statements change: the modelling matrix or the
// joint matrix.
using MatrixTop = KvMatrix* (*)();

int32_t pushModelling(FILE*) { return outcome(KvPushModellingMatrix()); }
int32_t popModelling(FILE*) { return outcome(mayPop(Stack::kModelling) && KvPopModellingMatrix()); }
int32_t pushJoint(FILE*) { return outcome(kvPushJointMatrix()); }
int32_t popJoint(FILE*) { return outcome(mayPop(Stack::kJoint) && kvPopJointMatrix()); }

int32_t translate(FILE* stream) {
  float x, y, z;
  if (!readValues(stream, "%f%f%f", &x, &y, &z)) return kFailed;
  return outcome(KvTranslate(x, y, z));
}

int32_t scale(FILE* stream) {
  float x, y, z;
  if (!readValues(stream, "%f%f%f", &x, &y, &z)) return kFailed;
  return outcome(KvScale(x, y, z));
}

int32_t rotate(FILE* stream, MatrixTop top) {
  float x, y, z, degrees;
  // The axis comes first and the angle last: "rotate 0 1 0 90" is 90 degrees about the y axis.
  if (!readValues(stream, "%f%f%f%f", &x, &y, &z, &degrees)) return kFailed;
  KvV3d axis = {x, y, z};
  // Normalises in place and returns the old length, so "0 2 0" becomes 0 1 0, while "0 0 0" has no
  // direction and is refused.
  if (KvNormalize(&axis, &axis) == 0.0f) {
    KvSetError(kKvErrorZeroVector);
    return kFailed;
  }
  // The matrix is fetched only after the arguments have passed, so a bad statement leaves it
  // unchanged.
  KvMatrix* matrix = top();
  return outcome(matrix && KvMatrixRotate(matrix, axis.x, axis.y, axis.z, degrees, kKvCombinePre));
}

int32_t identity(FILE*, MatrixTop top) {
  KvMatrix* matrix = top();
  return outcome(matrix && KvMatrixSetIdentity(matrix));
}

// Sixteen numbers, four to a row: right, up, at, position.
int32_t transform(FILE* stream, MatrixTop top) {
  // All sixteen are collected here first, so a bad number halfway leaves the matrix whole. The
  // token reader does not cross a newline, so they must all be on the statement's line.
  float elements[16];
  for (float& e : elements)
    if (!readFloat(stream, &e)) return kFailed;
  KvMatrix* matrix = top();
  return outcome(matrix && KvSetMatrixElements(matrix, elements));
}

// The keyword table needs handlers that take only the stream; these wrappers fix which matrix the
// shared functions change.
int32_t rotateModelling(FILE* stream) { return rotate(stream, KvGetModellingMatrix); }
int32_t rotateJoint(FILE* stream) { return rotate(stream, kvGetJointMatrix); }
int32_t identityModelling(FILE* stream) { return identity(stream, KvGetModellingMatrix); }
int32_t identityJoint(FILE* stream) { return identity(stream, kvGetJointMatrix); }
int32_t transformModelling(FILE* stream) { return transform(stream, KvGetModellingMatrix); }
int32_t transformJoint(FILE* stream) { return transform(stream, kvGetJointMatrix); }

// ---------------------------------------------------------------------------
// The keyword table
// ---------------------------------------------------------------------------

const KvScriptKeyword keywords[] = {
    {"modelbegin", modelBegin},
    {"clumpbegin", clumpBegin},
    {"protobegin", protoBegin},
    {"vertex", vertex},
    {"vertexext", vertex},
    {"triangle", triangle},
    {"triangleext", triangle},
    {"quad", quad},
    {"quadext", quad},
    {"polygon", polygon},
    {"polygonext", polygon},
    {"block", block},
    {"include", includePlain},
    {"includegeometry", includeGeometry},
    {"protoinstance", protoInstancePlain},
    {"protoinstancegeometry", protoInstanceGeometry},
    {"cylinder", cylinder},
    {"cone", cone},
    {"disc", disc},
    {"sphere", sphere},
    {"hemisphere", hemisphere},
    {"tag", tag},
    {"trace", trace},
    {"hints", setHints},
    {"addhint", addHint},
    {"removehint", removeHint},
    {"axisalignment", axisAlignment},
    {"materialbegin", materialBegin},
    {"color", color},
    {"ambient", ambient},
    {"diffuse", diffuse},
    {"specular", specular},
    {"surface", surface},
    {"geometrysampling", geometrySampling},
    {"lightsampling", lightSampling},
    {"texture", texture},
    {"textureext", texture},
    {"texturemode", setTextureModes},
    {"texturemodes", setTextureModes},
    {"addtexturemode", addTextureMode},
    {"removetexturemode", removeTextureMode},
    {"materialmode", setMaterialModes},
    {"materialmodes", setMaterialModes},
    {"addmaterialmode", addMaterialMode},
    {"removematerialmode", removeMaterialMode},
    {"opacity", opacity},
    {"texturedithering", textureDithering},
    {"texturegammacorrection", textureGammaCorrection},
    {"materialend", materialEnd},
    {"transformbegin", pushModelling},
    {"translate", translate},
    {"scale", scale},
    {"rotate", rotateModelling},
    {"identity", identityModelling},
    {"transform", transformModelling},
    {"transformend", popModelling},
    {"jointtransformbegin", pushJoint},
    {"rotatejoint", rotateJoint},
    {"identityjoint", identityJoint},
    {"transformjoint", transformJoint},
    {"jointtransformend", popJoint},
    {"protoend", protoEnd},
    {"clumpend", clumpEnd},
    {"modelend", modelEnd},
    {"", nullptr},
};
// 64 keywords and the terminator. The number must be changed along with the table when a keyword
// is added or removed.
static_assert(sizeof keywords / sizeof keywords[0] == 65);

const KvScriptKeyword* findKeyword(const char* word) {
  // Stops at the null handler of the last entry, so an entry without a handler in the middle would
  // hide the ones after it.
  for (const KvScriptKeyword* k = keywords; k->handler; k++)
    if (std::strcmp(k->name, word) == 0) return k;
  return nullptr;
}

// The statements up to the end of the script: true when it ended well.
bool readStatements(FILE* stream) {
  for (;;) {
    char word[kKeywordStored + 1];
    const int32_t got = KvReadScriptToken(stream, word, int32_t(sizeof word));
    // A script ends well only through a handler that returns kStop, so running out of file is a
    // failure even after complete statements.
    if (got < 0) {
      KvSetError(kKvErrorScriptBadValues);  // the file ended inside the script
      return false;
    }
    // 0 is a line with no token. Its newline is still in the stream, so it must be skipped here,
    // or the loop would meet the same newline again without end.
    if (got == 0 || word[0] == '#') {
      skipLine(stream);
      continue;
    }
    lowerCase(word);
    const KvScriptKeyword* keyword = findKeyword(word);
    if (!keyword) {
      KvSetError(kKvErrorScriptUnknownWord, word);
      return false;
    }
    const int32_t result = keyword->handler(stream);
    // Returns without skipping the line, so the stream is left just after the closing keyword.
    if (result == kStop) return true;
    if (result != kGoOn) return false;
    // Drops arguments the handler did not read, a comment, and the newline that ended the last
    // token.
    skipLine(stream);
  }
}

// A read nested too deep, or of a file already being read, is refused.
bool mayRead(const char* hostPath) {
  int32_t reading = 0;
  // The bottom context has no outer one and serves direct calls, so the walk stops before it and
  // counts only script reads.
  for (const KvParseContext* c = kvCurrentParseContext(); c && c->outer; c = c->outer) {
    reading++;
    // If a includes b and b includes a, the walk from b's context reaches a's path and refuses the
    // second read. Paths are compared as text; a read without a path is left out of this test.
    if (hostPath && c->scriptPath && std::strcmp(c->scriptPath, hostPath) == 0) {
      KvSetError(kKvErrorOutOfRange, hostPath);
      return false;
    }
  }
  // The read being asked for has no context yet, so the count is of those already open: with a
  // limit of 8, seven open reads let one more in and eight do not.
  if (reading < kKvMaxScriptNesting) return true;
  KvSetError(kKvErrorOutOfRange, reading);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tokens and values
// ---------------------------------------------------------------------------

int32_t KvReadScriptToken(FILE* stream, char* buffer, int32_t size) {
  // Returns 1 when characters were stored, 0 when the line had no more or the quotes were empty,
  // and -1 when the file ended first.
  if (!kvPresent(stream, buffer) || size < 1) return 0;
  int32_t stored = 0;
  const auto keep = [&](int c) {
    // Characters beyond the buffer are still consumed but not stored, so a long token is cut and
    // the next read starts after it, not in its middle.
    if (stored < size - 1) buffer[stored++] = char(c);
  };
  int c;
  do c = std::getc(stream);
  while (isBlank(c));
  if (c == '"') {
    for (;;) {
      c = std::getc(stream);
      if (c == EOF || c == '"') break;
      // A quote left open ends with the line. The newline is put back so that skipLine stops at
      // this line and does not drop the next.
      if (c == '\r' || c == '\n') {
        std::ungetc(c, stream);
        break;
      }
      // A backslash makes the next character literal, so a quote can stand inside the text; "a\b"
      // is stored as ab, and a backslash itself has to be doubled.
      if (c == '\\' && (c = std::getc(stream)) == EOF) break;
      keep(c);
    }
  } else {
    // A '#' inside a token is an ordinary character: "a#b" is one token, and callers test only the
    // first character for a comment.
    while (c != EOF && !isSpace(c)) {
      keep(c);
      c = std::getc(stream);
    }
    // The character that ended the token goes back, because a newline must still be seen by the
    // next token read and by skipLine.
    if (c != EOF) std::ungetc(c, stream);
  }
  buffer[stored] = 0;
  if (stored > 0) return 1;
  // A last word that runs up to the end of the file has already returned 1 above; the next call
  // then finds nothing and gives -1.
  return c == EOF ? -1 : 0;
}

int32_t KvScanScriptValues(FILE* stream, const char* format, ...) {
  // Returns the number of values stored and records no error for missing ones; readValues is the
  // variant that insists on all of them.
  if (!kvPresent(stream, format)) return 0;
  va_list values;
  va_start(values, format);
  const int32_t count = scanValues(stream, format, values);
  va_end(values);
  return count;
}

int32_t KvReadScriptInt(FILE* stream, int32_t* out) {
  if (!kvPresent(stream, out)) return 0;
  char token[kNumberToken];
  // No separate test for a comment is needed: a token that starts with '#' has no leading digits,
  // so parseInt refuses it.
  return KvReadScriptToken(stream, token, kNumberToken) == 1 && parseInt(token, out) ? 1 : 0;
}

int32_t KvReadScriptFloat(FILE* stream, float* out) {
  if (!kvPresent(stream, out)) return 0;
  char token[kNumberToken];
  return KvReadScriptToken(stream, token, kNumberToken) == 1 && parseFloat(token, out) ? 1 : 0;
}

int32_t KvReadScriptWord(FILE* stream, char* out) {
  if (!kvPresent(stream, out)) return 0;
  // Unlike KvReadScriptToken this crosses line ends and gives quotes no meaning. Each pass reads
  // one word; a word that starts a comment drops its line and the search goes on.
  for (;;) {
    int c;
    do c = std::getc(stream);
    while (c != EOF && isSpace(c));
    int32_t stored = 0;
    while (c != EOF && !isSpace(c)) {
      if (stored < kReadWord - 1) out[stored++] = char(c);
      c = std::getc(stream);
    }
    // Put back so that a '#' alone at the end of a line drops only that line: skipLine finds this
    // newline at once instead of eating the following line.
    if (c != EOF) std::ungetc(c, stream);
    out[stored] = 0;
    // Whitespace was skipped above, so an empty word here means the end of the file.
    if (stored == 0) return 0;
    if (out[0] != '#') return 1;
    skipLine(stream);
  }
}

// ---------------------------------------------------------------------------
// Reading a script
// ---------------------------------------------------------------------------

KvClump* kvReadModelScript(FILE* stream, const char* hostPath) {
  // Checked before the new context is pushed, so that the read does not count itself or find its
  // own path.
  if (!kvPresent(stream) || !mayRead(hostPath)) return nullptr;
  KvParseContext* context = KvPushParseContext();
  if (!context) return nullptr;
  // The path is kept in the context so that mayRead can find it when a nested script asks for the
  // same file.
  if (hostPath && !(context->scriptPath = kvCopyText(hostPath))) {
    kvPopParseContext(context);
    return nullptr;
  }
  KvClump* clump = nullptr;
  if (readStatements(stream)) {
    clump = context->result;
    // Detached before the pop, because resetting the context also unwinds its result; left in
    // place, the clump would be gone when it is returned.
    context->result = nullptr;
    // Reached by a model that closed without an outermost clump, for example "modelbegin" directly
    // followed by "modelend".
    if (!clump) KvSetError(kKvErrorScriptNoClump);
  }
  // Reached after failure as well as success, so the caller's stacks and settings are restored
  // either way.
  kvPopParseContext(context);
  return clump;
}

// Without a path this read cannot be recognised as already open; it still counts towards the
// nesting limit.
KvClump* KvReadModelScript(FILE* stream) { return kvReadModelScript(stream, nullptr); }
