// The level's sounds: the game's general samples, the language's voices and
// the level's music, read from the sound data files into sample slots.
#pragma once

#include <cstdint>

constexpr int32_t kSampleRate = 11025;
constexpr uint32_t kSampleTypeEffect = 1;
constexpr int32_t kPanCentre = 64;
constexpr int32_t kAttackLoopSlot = 134;
constexpr int32_t kMusicSlot = 135;
constexpr float kVoiceInterval = 24.0f;

inline constexpr const char* kSoundFile = "SOUND.KVB";

// Sound is on: not turned off, and the device open.
bool soundOn();

// Nothing and 0 with sound off; otherwise the slot's bytes from the open
// data file and its five defaults in one call. The load's result.
int32_t loadSoundSample(const char* name, int32_t slot, int32_t volume, int32_t frequency,
                        uint32_t type, int32_t pan, uint32_t playOnce);

// The general samples of the working directory's sound file.
struct GeneralSample {
  int32_t slot;
  const char* name;
  uint32_t playOnce;
};
extern const GeneralSample generalSamples[20];
void loadGameSounds();
void releaseGameSounds();

// The voices of the language folder's sound file: the slots and names.
constexpr int32_t kVoiceSamples = 54;
struct VoiceSample {
  int32_t slot;
  char name[12];
};
const VoiceSample* voiceSamples();
void loadLanguageSounds();
// Frees the voices (the player's voice-overs first, through the geometry
// loaders); no language's voices are loaded after it.
void releaseLanguageSounds();

// The level's music in slot 135 (its section chosen by the level); one
// loading step on both passes.
const char* levelMusicName(int32_t level);
void loadMusic(int32_t level, int32_t pass);
void releaseMusic();
