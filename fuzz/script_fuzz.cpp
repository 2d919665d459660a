// Reads any bytes as a model script with KvReadModelScript. The engine runs
// on the null device with 128-texel textures, and the search path is a
// directory of files that scripts may name: "part.kvx" (a clump with a
// child), "model.kvx" (a model with a prototype), "loop.kvx" (a script that
// includes itself), the texture "skin" and the mask "half". A read must fail
// cleanly or give a clump that is then destroyed; either way the record
// pools, the stacks, the settings and the building flag are left as they
// were.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/kv.h"
#include "engine/modelling.h"
#include "tools/imagewriter.h"
#include "tools/scriptwriter.h"

// Inputs longer than this are passed over: it bounds how deep a script can
// push the stacks (below kWarmDepth) and how long one run can take.
static constexpr size_t kLongestInput = 4096;
static constexpr int kWarmDepth = 512;

static std::string directory;
static uint32_t baseline = 0;
static int32_t baseTrace = 0, baseOptions = 0;

// The stacks keep what a pop leaves for the next push (a material that
// polygons took is not kept): pushes and pops deeper than any input can go
// refill every slot, so that the pool counts compare.
static void warmStacks() {
  for (int i = 0; i < kWarmDepth; i++) {
    KvPushModellingMatrix();
    kvPushJointMatrix();
    KvPushMaterial();
  }
  for (int i = 0; i < kWarmDepth; i++) {
    KvPopModellingMatrix();
    kvPopJointMatrix();
    KvPopMaterial();
  }
}

static void put(const std::string& name, const std::string& bytes) {
  FILE* f = std::fopen((directory + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

static void removeFiles() {
  for (const char* name : {"part.kvx", "model.kvx", "loop.kvx", "skin.bmp", "half.bmp"})
    std::remove((directory + "/" + name).c_str());
  rmdir(directory.c_str());
}

static void writeFiles() {
  char name[] = "/tmp/kvscriptfuzzXXXXXX";
  if (!mkdtemp(name)) std::abort();
  directory = name;
  std::atexit(removeFiles);
  ScriptWriter part;
  part.say("clumpbegin").say("vertex 0 0 0").say("vertex 1 0 0").say("vertex 0 1 0");
  part.say("triangle 1 2 3 tag 4").say("clumpbegin").say("tag 2").say("block 1 1 1");
  part.say("clumpend").say("clumpend");
  put("part.kvx", part.text);
  ScriptWriter model;
  model.say("modelbegin").say("protobegin leg").say("cylinder 1 0.5 0.5 5").say("protoend");
  model.say("clumpbegin").say("protoinstance leg").say("clumpend").say("modelend");
  put("model.kvx", model.text);
  put("loop.kvx", ScriptWriter().say("clumpbegin").say("include loop.kvx").say("clumpend").text);
  const std::vector<uint8_t> skin = writeBitmap(halvesPicture(128, {0, 0, 200}, {0, 0, 200}));
  put("skin.bmp", std::string(skin.begin(), skin.end()));
  const std::vector<uint8_t> half = writeBitmap(halvesPicture(128, {0, 0, 10}, {0, 0, 250}));
  put("half.bmp", std::string(half.begin(), half.end()));
}

static bool openEngine() {
  writeFiles();
  if (!KvOpenEngine("NullDevice", 0, 0, nullptr)) return false;
  kvEngine->device.textureWidth = 128;
  kvEngine->device.textureHeight = 128;
  KvSetShapePath(directory.c_str(), 1);
  warmStacks();
  KvTakeError();
  baseline = KvCountPoolRecords();
  baseTrace = KvGetTraceMode();
  baseOptions = KvGetTextureOptions();
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool engineOpen = openEngine();
  if (!engineOpen || size == 0 || size > kLongestInput) return 0;
  std::vector<char> text(data, data + size);
  FILE* stream = fmemopen(text.data(), size, "r");
  if (!stream) return 0;
  if (KvClump* clump = KvReadModelScript(stream)) KvDestroyClump(clump);
  std::fclose(stream);
  // The textures the read loaded go with the dictionary that holds them.
  KvPopTextureDictionary();
  KvPushTextureDictionary();
  KvTakeError();
  const bool idle = kvEngine->building == 0 && kvCountParseContexts() == 1 &&
                    KvGetModellingStackDepth() == 0 && kvGetJointStackDepth() == 0 &&
                    KvGetMaterialStackDepth() == 0 && KvGetTraceMode() == baseTrace &&
                    KvGetTextureOptions() == baseOptions;
  warmStacks();
  if (!idle || KvCountPoolRecords() != baseline) __builtin_trap();
  return 0;
}
