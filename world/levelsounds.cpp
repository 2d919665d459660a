// The general samples, the voices and the music.
#include "world/levelsounds.h"

#include <cstdio>

#include "shell/entry.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/datafile.h"
#include "world/levels.h"
#include "world/leveltable.h"

const GeneralSample generalSamples[20] = {
    {5, "blast1.sb", 1},    {6, "boom.sb", 1},     {10, "crftland.sb", 1}, {14, "engine2.sb", 0},
    {17, "engwater.sb", 0}, {20, "exp11.sb", 1},   {22, "hiss.sb", 1},     {24, "human2.sb", 1},
    {25, "laser3.sb", 1},   {27, "lazer.sb", 1},   {29, "metal1.sb", 1},   {33, "mship1.sb", 0},
    {34, "mship2.sb", 0},   {35, "mship3.sb", 0},  {37, "mship5.sb", 0},   {40, "plasma1.sb", 1},
    {43, "ship3.sb", 0},    {45, "shiphit.sb", 1}, {48, "shot3.sb", 1},    {134, "attloop.sb", 0},
};

bool soundOn() { return soundEnabled && soundDevice; }

namespace {

// The player's voice-overs of the content words (word 0).
constexpr uint32_t kVoiceOverBits = (1u << 5) | (1u << 6) | (1u << 13);
constexpr int32_t kFirstVoiceSlot = 56, kLastVoiceSlot = 128, kQuieterVoices = 65;

}  // namespace

int32_t loadSoundSample(const char* name, int32_t slot, int32_t volume, int32_t frequency,
                        uint32_t type, int32_t pan, uint32_t playOnce) {
  if (!soundOn()) return 0;
  sampleDataStream = dataStream;
  sampleLevel = currentLevel;
  const int32_t loaded = loadSampleBuffer(name, slot);
  SampleDefaults defaults = {type, uint32_t(frequency), pan, volume, playOnce};
  soundControl(kSoundSampleDefaults, slot, &defaults, int32_t(sizeof defaults));
  return loaded;
}

namespace {

// A sound file that opens but gives none of the samples asked of it (an
// empty file, another file's sections) is said once.
void reportNoSamples(const char* file, int32_t loaded) {
  if (loaded == 0) std::fprintf(stderr, "%s: holds none of the samples looked for\n", file);
}

}  // namespace

void loadGameSounds() {
  if (!soundOn()) return;
  if (openDataFile(kSoundFile)) {
    int32_t loaded = 0;
    for (const GeneralSample& s : generalSamples)
      loaded +=
          loadSoundSample(s.name, s.slot, s.slot == kAttackLoopSlot ? musicVolume : effectsVolume,
                          kSampleRate, kSampleTypeEffect, kPanCentre, s.playOnce);
    reportNoSamples(kSoundFile, loaded);
  }
  closeDataFile();
  sampleDataStream = nullptr;
}

void releaseGameSounds() {
  if (!soundOn()) return;
  for (const GeneralSample& s : generalSamples) unloadSample(s.slot);
}

const VoiceSample* voiceSamples() {
  static VoiceSample table[kVoiceSamples];
  static bool built = false;
  if (!built) {
    int32_t n = 0;
    for (int32_t i = 1; i <= 7; i++) {
      table[n].slot = 55 + i;
      std::snprintf(table[n++].name, sizeof table[0].name, "vh%d.sb", int(i));
    }
    table[n] = VoiceSample{64, "vh9.sb"};
    n++;
    table[n] = VoiceSample{65, "vh10.sb"};
    n++;
    static const int32_t kSpoken[] = {1,  2,  3,  4,  5,  6,  7,  8,  12, 13, 14, 15, 16, 17, 18,
                                      19, 20, 22, 23, 24, 25, 30, 33, 34, 35, 37, 38, 40, 41, 42,
                                      43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58};
    for (int32_t spoken : kSpoken) {
      table[n].slot = 65 + spoken;
      std::snprintf(table[n++].name, sizeof table[0].name, "vo_%02d.sb", int(spoken));
    }
    built = true;
  }
  return table;
}

void loadLanguageSounds() {
  if (!soundOn()) return;
  char file[kPathBufferSize];
  std::snprintf(file, sizeof file, "%s", buildLocalisedPath(nullptr, kSoundFile));
  if (openDataFile(file)) {
    const VoiceSample* voices = voiceSamples();
    int32_t loaded = 0;
    for (int32_t i = 0; i < kVoiceSamples; i++)
      loaded += loadSoundSample(voices[i].name, voices[i].slot, effectsVolume, kSampleRate,
                                kSampleTypeEffect, kPanCentre, 1);
    reportNoSamples(file, loaded);
  }
  closeDataFile();
  sampleDataStream = nullptr;
  for (int32_t slot = kFirstVoiceSlot; slot <= kLastVoiceSlot; slot++) {
    if (!isSampleLoaded(slot)) continue;
    if (slot <= kQuieterVoices) {
      int32_t volume = effectsVolume * 3 / 4;
      soundControl(kSoundSampleVolume, slot, &volume, int32_t(sizeof volume));
    }
    setSampleMinInterval(slot, kVoiceInterval);
  }
  loadedLanguageSounds = getLanguage();
}

void releaseLanguageSounds() {
  const uint32_t wanted[2] = {loadedContent[0] & ~kVoiceOverBits, loadedContent[1]};
  loadGeometry(wanted, 1);
  if (soundOn()) {
    const VoiceSample* voices = voiceSamples();
    for (int32_t i = 0; i < kVoiceSamples; i++) unloadSample(voices[i].slot);
  }
  loadedLanguageSounds = 0;
}

const char* levelMusicName(int32_t level) {
  static const char* const kNames[6] = {"music1.sb", "music3a.sb", "music6.sb",
                                        "music2.sb", "music5a.sb", "music4.sb"};
  if (level < 0 || level >= kLevelCount) return kNames[0];
  return kNames[(level >= 9 ? 3 : 0) + level % 3];
}

void loadMusic(int32_t level, int32_t pass) {
  if (pass == 1 && openDataFile(kSoundFile) && soundOn())
    reportNoSamples(kSoundFile, loadSoundSample(levelMusicName(level), kMusicSlot, musicVolume,
                                                kSampleRate, kSampleTypeEffect, kPanCentre, 0));
  advanceLoadingBar(1, pass);
  if (pass == 1) {
    closeDataFile();
    sampleDataStream = nullptr;
  }
}

void releaseMusic() {
  if (soundOn()) unloadSample(kMusicSlot);
}
