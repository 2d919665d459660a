// Writes the sample world's sounds, synthesised in code: engine hums,
// shots, explosions, creature calls, clipped voice blips and music loops,
// all 11025 Hz 8-bit mono as the game plays them.
//
//   SOUND.KVB             the general samples and each level's music
//   <language>/SOUND.KVB  the voice samples, for each of the five languages
//   audio/opscreen.sb     the front end's music, streamed from the file
//
// A sample section is the chunk 0x5A5A5A5A + 300 + slot (plus the level for
// the level music's slot 135) holding the sub-chunk 0x5A5A5A7C: a byte count
// and the bytes. Files named ".sb" hold signed 8-bit samples (the game adds
// 128 as it loads them), ".raw" ones unsigned. The same names give the same
// bytes on every run and machine: the synthesis uses only IEEE arithmetic
// (no library sine or exponential) and its own noise generator.
//
// Other data files that carry samples (the families' parts of the geometry
// file, the results screen's file) take theirs with appendSampleSection.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/sound.h"
#include "tools/chunkwriter.h"
#include "tools/filewriter.h"
#include "world/datafile.h"

namespace samplesounds {

constexpr double kRate = 11025.0;
constexpr uint32_t kSampleSections = kSampleSectionTag - kSectionTagBase;  // section of slot 0
constexpr int32_t kLevels = 19;

struct Slot {
  int32_t slot;
  const char* name;
};

// The general samples, in slot order (the order the game loads them in).
inline const Slot kGeneralSamples[] = {
    {5, "blast1.sb"},    {6, "boom.sb"},     {10, "crftland.sb"}, {14, "engine2.sb"},
    {17, "engwater.sb"}, {20, "exp11.sb"},   {22, "hiss.sb"},     {24, "human2.sb"},
    {25, "laser3.sb"},   {27, "lazer.sb"},   {29, "metal1.sb"},   {33, "mship1.sb"},
    {34, "mship2.sb"},   {35, "mship3.sb"},  {37, "mship5.sb"},   {40, "plasma1.sb"},
    {43, "ship3.sb"},    {45, "shiphit.sb"}, {48, "shot3.sb"},    {134, "attloop.sb"},
};

// The music of each level, by level number.
inline const char* levelMusicName(int32_t level) {
  static const char* const names[6] = {"music1.sb", "music3a.sb", "music6.sb",
                                       "music2.sb", "music5a.sb", "music4.sb"};
  if (level < 0 || level >= kLevels) return names[0];
  return names[(level >= 9 ? 3 : 0) + level % 3];
}

// The voice samples of a language folder, in slot order: "vh1.sb" to
// "vh7.sb", "vh9.sb", "vh10.sb", then "vo_NN.sb" in slot 65 + NN.
inline std::vector<Slot> voiceSamples() {
  static std::vector<std::string> names;
  std::vector<Slot> out;
  if (names.empty()) {
    for (int i = 1; i <= 7; i++) names.push_back("vh" + std::to_string(i) + ".sb");
    names.push_back("vh9.sb");
    names.push_back("vh10.sb");
    const int spoken[] = {1,  2,  3,  4,  5,  6,  7,  8,  12, 13, 14, 15, 16, 17, 18,
                          19, 20, 22, 23, 24, 25, 30, 33, 34, 35, 37, 38, 40, 41, 42,
                          43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58};
    for (int n : spoken) {
      char name[16];
      std::snprintf(name, sizeof name, "vo_%02d.sb", n);
      names.push_back(name);
    }
  }
  for (size_t i = 0; i < names.size(); i++) {
    int32_t slot = i < 7 ? 56 + int32_t(i) : i == 7 ? 64 : i == 8 ? 65 : 0;
    if (i > 8) slot = 65 + std::atoi(names[i].c_str() + 3);
    out.push_back({slot, names[i].c_str()});
  }
  return out;
}

// ---------------------------------------------------------------------------
// Synthesis
// ---------------------------------------------------------------------------

// A sine of phase cycles, from the Bhaskara approximation on each half.
inline double wave(double phase) {
  double u = phase - std::floor(phase);
  const double sign = u < 0.5 ? 1.0 : -1.0;
  const double v = u < 0.5 ? u * 2.0 : u * 2.0 - 1.0;
  const double p = v * (1.0 - v);
  return sign * 16.0 * p / (5.0 - 4.0 * p);
}

struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed ? seed : 1) {}
  double next() {
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 23) - 1.0;  // -1..1
  }
};

inline uint32_t nameHash(const std::string& name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ uint8_t(c)) * 16777619u;
  return h;
}

inline size_t samplesFor(double seconds) { return size_t(seconds * kRate); }

// A fall from 1 to 0 over k in 0..1, steeper for a higher power.
inline double fade(double k, int power) {
  double v = 1.0;
  for (int i = 0; i < power; i++) v *= 1.0 - k;
  return v;
}

// 2^(semitones / 12) for 0..23 semitones.
inline double semitone(int n) {
  static const double ratios[24] = {
      1.0,          1.0594630944, 1.1224620483, 1.1892071150, 1.2599210499, 1.3348398542,
      1.4142135624, 1.4983070769, 1.5874010520, 1.6817928305, 1.7817974363, 1.8877486254,
      2.0,          2.1189261887, 2.2449240966, 2.3784142300, 2.5198420998, 2.6696797083,
      2.8284271247, 2.9966141538, 3.1748021039, 3.3635856610, 3.5635948726, 3.7754972507};
  return ratios[n < 0 ? 0 : n > 23 ? 23 : n];
}

// A frequency near hz that fits a whole number of cycles in n samples, so
// that a loop of n samples joins without a click.
inline double loopFrequency(double hz, size_t n) {
  const double cycles = std::floor(hz * double(n) / kRate + 0.5);
  return (cycles < 1.0 ? 1.0 : cycles) * kRate / double(n);
}

// A looping hum: a fundamental and two overtones, with a slow swell.
inline std::vector<double> hum(double seconds, double hz, double roughness, uint32_t seed) {
  const size_t n = samplesFor(seconds);
  const double f = loopFrequency(hz, n), swell = loopFrequency(2.0, n);
  std::vector<double> out(n);
  Noise noise(seed);
  double rumble = 0.0;
  for (size_t i = 0; i < n; i++) {
    const double t = double(i) / kRate;
    rumble += (noise.next() - rumble) * 0.05;
    const double body = 0.55 * wave(f * t) + 0.25 * wave(2.0 * f * t) + 0.12 * wave(3.0 * f * t);
    out[i] = (body + roughness * rumble) * (0.85 + 0.15 * wave(swell * t));
  }
  return out;
}

// A falling zap.
inline std::vector<double> zap(double seconds, double fromHz, double toHz, double buzz) {
  const size_t n = samplesFor(seconds);
  std::vector<double> out(n);
  double phase = 0.0;
  for (size_t i = 0; i < n; i++) {
    const double k = double(i) / double(n);
    phase += (fromHz + (toHz - fromHz) * k) / kRate;
    const double s = wave(phase);
    out[i] = fade(k, 2) * (buzz > 0.0 ? (s > 0.0 ? buzz : -buzz) + (1.0 - buzz) * s : s);
  }
  return out;
}

// Noise through a falling low-pass: a bang, a rumble or a hiss.
inline std::vector<double> burst(double seconds, double brightness, int power, uint32_t seed) {
  const size_t n = samplesFor(seconds);
  std::vector<double> out(n);
  Noise noise(seed);
  double low = 0.0, cut = brightness;
  for (size_t i = 0; i < n; i++) {
    low += (noise.next() - low) * cut;
    out[i] = low * fade(double(i) / double(n), power) * 3.0;
    cut = cut * 0.9997 + 0.0001;
  }
  return out;
}

// Struck metal: partials that do not fit one another, dying at once.
inline std::vector<double> clank(double seconds, double hz) {
  const size_t n = samplesFor(seconds);
  std::vector<double> out(n);
  for (size_t i = 0; i < n; i++) {
    const double t = double(i) / kRate;
    out[i] = fade(double(i) / double(n), 4) *
             (0.5 * wave(hz * t) + 0.3 * wave(hz * 2.76 * t) + 0.2 * wave(hz * 5.4 * t));
  }
  return out;
}

// A clipped radio voice: syllables of a buzzing tone with vibrato.
inline std::vector<double> voice(uint32_t seed, double pitch) {
  Noise pick(seed);
  const int syllables = 2 + int((pick.next() + 1.0) * 1.5);
  std::vector<double> out;
  double phase = 0.0;
  for (int s = 0; s < syllables; s++) {
    const size_t n = samplesFor(0.09 + 0.04 * (pick.next() + 1.0));
    const double hz = pitch * (1.0 + 0.25 * pick.next());
    for (size_t i = 0; i < n; i++) {
      const double k = double(i) / double(n);
      phase += hz * (1.0 + 0.03 * wave(6.0 * double(i) / kRate)) / kRate;
      const double shape = k < 0.1 ? k * 10.0 : k > 0.8 ? (1.0 - k) * 5.0 : 1.0;
      const double tone = wave(phase) + 0.6 * wave(2.0 * phase) + 0.4 * wave(3.0 * phase);
      out.push_back(shape * std::max(-0.8, std::min(0.8, tone)));
    }
    out.insert(out.end(), samplesFor(0.03), 0.0);
  }
  return out;
}

// A loop of steps eighth notes: a bass on the beat and an arpeggio of the
// bar's chord, every note dying inside its step so the loop joins cleanly.
inline std::vector<double> tune(uint32_t seed, int32_t steps, double stepSeconds, bool minor,
                                bool drums) {
  static const int major[4][3] = {{0, 4, 7}, {9, 12, 16}, {5, 9, 12}, {7, 11, 14}};
  static const int minorChords[4][3] = {{0, 3, 7}, {8, 12, 15}, {3, 7, 10}, {7, 10, 14}};
  Noise pick(seed);
  const double root = 110.0 * (1.0 + 0.5 * (pick.next() + 1.0) / 2.0);
  const size_t stepSamples = samplesFor(stepSeconds);
  std::vector<double> out(stepSamples * size_t(steps), 0.0);
  Noise hat(seed ^ 0x5bd1e995u);
  for (int32_t s = 0; s < steps; s++) {
    const int bar = (s / 8) % 4;
    const int* chord = minor ? minorChords[bar] : major[bar];
    const double note = root * 2.0 * semitone(chord[s % 3]);
    const double bass = root * 0.5 * semitone(chord[s % 2 ? 2 : 0]);
    double level = 1.0, beat = 1.0;
    for (size_t i = 0; i < stepSamples; i++) {
      const double t = double(i) / kRate;
      double v = 0.35 * level * (wave(note * t) + 0.3 * wave(2.0 * note * t));
      if (s % 2 == 0) v += 0.4 * beat * wave(bass * t);
      if (drums && s % 2 == 1) v += 0.25 * beat * beat * hat.next();
      out[size_t(s) * stepSamples + i] = v;
      level *= 0.99975;
      beat *= 0.9993;
    }
    // The last few milliseconds fade out: no step ends on a jump.
    for (size_t i = 0; i < 40 && i < stepSamples; i++)
      out[size_t(s + 1) * stepSamples - 1 - i] *= double(i) / 40.0;
  }
  return out;
}

// -1..1 to the stored bytes: signed for ".sb", unsigned for ".raw".
inline std::vector<uint8_t> toBytes(const std::vector<double>& wave, bool raw) {
  std::vector<uint8_t> out(wave.size());
  for (size_t i = 0; i < wave.size(); i++) {
    double v = std::floor(wave[i] * 110.0 + 0.5);
    v = v > 127.0 ? 127.0 : v < -127.0 ? -127.0 : v;
    const auto s = int8_t(int32_t(v));
    out[i] = raw ? uint8_t(int32_t(s) + 128) : uint8_t(s);
  }
  return out;
}

inline bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace samplesounds

// The bytes of the sample of that name, as its file would store them.
// Unknown names get a short blip of their own.
inline std::vector<uint8_t> synthesiseSound(const std::string& fileName) {
  using namespace samplesounds;
  std::string name;
  for (char c : fileName) name += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const bool raw = name.size() > 4 && name.compare(name.size() - 4, 4, ".raw") == 0;
  const std::string stem = name.substr(0, name.find('.'));
  const uint32_t seed = nameHash(stem);
  // What each name sounds like: by its whole stem, or by a stem's start.
  struct Recipe {
    const char* stem;
    bool prefix;
    std::vector<double> (*make)(uint32_t seed, char last);
  };
  static const Recipe recipes[] = {
      {"engine2", false, [](uint32_t s, char) { return hum(1.0, 55.0, 0.3, s); }},
      {"engwater", false, [](uint32_t s, char) { return hum(1.0, 48.0, 0.9, s); }},
      {"ship3", false, [](uint32_t s, char) { return hum(1.0, 92.0, 0.2, s); }},
      {"mship", true, [](uint32_t s, char c) { return hum(1.5, 38.0 + 6.0 * (c - '0'), 0.5, s); }},
      {"laser3", false, [](uint32_t, char) { return zap(0.25, 1800.0, 300.0, 0.0); }},
      {"shot3", false, [](uint32_t, char) { return zap(0.25, 1800.0, 300.0, 0.0); }},
      {"lazer", false, [](uint32_t, char) { return zap(0.3, 2600.0, 700.0, 0.0); }},
      {"plasma1", false, [](uint32_t, char) { return zap(0.35, 900.0, 200.0, 0.6); }},
      {"blast1", false, [](uint32_t s, char) { return burst(0.5, 0.5, 2, s); }},
      {"boom", false, [](uint32_t s, char) { return burst(1.2, 0.25, 2, s); }},
      {"exp11", false, [](uint32_t s, char) { return burst(1.2, 0.25, 2, s); }},
      {"crftland", false, [](uint32_t s, char) { return burst(0.3, 0.08, 3, s); }},
      {"hiss", false, [](uint32_t s, char) { return burst(0.8, 0.9, 2, s); }},
      {"splat", true, [](uint32_t s, char) { return burst(0.3, 0.35, 3, s); }},
      {"flap", false, [](uint32_t s, char) { return burst(0.25, 0.2, 2, s); }},
      {"metal1", false, [](uint32_t, char) { return clank(0.6, 420.0); }},
      {"shiphit", false, [](uint32_t, char) { return clank(0.5, 260.0); }},
      {"click", true, [](uint32_t, char) { return clank(0.05, 1500.0); }},
      {"roar1", false, [](uint32_t s, char) { return hum(0.9, 70.0, 1.2, s); }},
      {"monster1", false, [](uint32_t s, char) { return hum(0.9, 70.0, 1.2, s); }},
      {"scream3", false, [](uint32_t, char) { return zap(0.7, 1400.0, 500.0, 0.3); }},
      {"death1", false, [](uint32_t, char) { return zap(0.7, 1400.0, 500.0, 0.3); }},
      {"wasp", false, [](uint32_t s, char) { return hum(0.5, 160.0, 0.6, s); }},
      {"spider", false, [](uint32_t s, char) { return hum(0.5, 160.0, 0.6, s); }},
      {"attloop", false, [](uint32_t s, char) { return tune(s, 16, 0.15, true, true); }},
      {"music", true,
       [](uint32_t s, char c) { return tune(s, 16, 0.2, c == '6' || c == '4', false); }},
      {"opscreen", false, [](uint32_t s, char) { return tune(s, 32, 0.2, false, true); }},
      {"vh", true, [](uint32_t s, char) { return voice(s, 180.0); }},
      {"vo_", true, [](uint32_t s, char) { return voice(s, 180.0); }},
      {"human", true, [](uint32_t s, char) { return voice(s, 180.0); }},
  };
  const char last = stem.empty() ? '0' : stem.back();
  for (const Recipe& r : recipes)
    if (r.prefix ? startsWith(stem, r.stem) : stem == r.stem)
      return toBytes(r.make(seed, last), raw);
  return toBytes(zap(0.15, 900.0, 600.0, 0.0), raw);
}

// Voices in another language speak a little higher: each folder's bytes
// are its own.
inline std::vector<uint8_t> synthesiseVoice(const std::string& name, int32_t language) {
  using namespace samplesounds;
  const std::string stem = name.substr(0, name.find('.'));
  return toBytes(voice(nameHash(stem), 170.0 + 12.0 * language), false);
}

// A sample section: chunk 0x5A5A5A5A + section, its bytes sub-chunk inside.
inline void appendSampleSection(ChunkWriter& w, uint32_t section,
                                const std::vector<uint8_t>& bytes) {
  w.begin(sectionTag(section));
  w.begin(kSampleBytesTag);
  w.word(uint32_t(bytes.size()));
  w.raw(bytes.data(), bytes.size());
  w.end();
  w.end();
}

// The player's voice-overs, which the player's part of the geometry file
// carries in a chunk of each language's number (0x5A5A5A5A + 1..5), in the
// order the player's loader asks for them.
inline const samplesounds::Slot kPlayerVoiceSamples[] = {
    {124, "vo_59.sb"}, {125, "vo_60.sb"}, {127, "vo_62.sb"}, {128, "vo_63.sb"}, {126, "vo_61.sb"},
};

inline void appendPlayerVoices(ChunkWriter& w) {
  using namespace samplesounds;
  for (int32_t language = 1; language <= 5; language++) {
    w.begin(sectionTag(uint32_t(language)));
    for (const samplesounds::Slot& s : kPlayerVoiceSamples)
      appendSampleSection(w, kSampleSections + uint32_t(s.slot), synthesiseVoice(s.name, language));
    w.end();
  }
}

// "SOUND.KVB" of the working directory: the general samples, then the
// music of levels 0 to 18.
inline std::vector<uint8_t> generalSoundFile() {
  using namespace samplesounds;
  ChunkWriter w;
  for (const Slot& s : kGeneralSamples)
    appendSampleSection(w, kSampleSections + uint32_t(s.slot), synthesiseSound(s.name));
  for (int32_t level = 0; level < kLevels; level++)
    appendSampleSection(w, kSampleSections + uint32_t(kLevelMusicSlot + level),
                        synthesiseSound(levelMusicName(level)));
  return w.bytes;
}

// "SOUND.KVB" of a language folder (language 1..5): the voice samples.
inline std::vector<uint8_t> languageSoundFile(int32_t language) {
  using namespace samplesounds;
  ChunkWriter w;
  for (const Slot& s : voiceSamples())
    appendSampleSection(w, kSampleSections + uint32_t(s.slot), synthesiseVoice(s.name, language));
  return w.bytes;
}

// Writes the sound files into directory.
inline bool writeSampleSounds(const std::string& directory, std::string& error) {
  using namespace samplesounds;
  if (!writeWholeFile(directory + "/SOUND.KVB", generalSoundFile(), error)) return false;
  for (int32_t language = 1; language <= 5; language++)
    if (!writeWholeFile(directory + "/" + kLanguageFolderNames[language - 1] + "/SOUND.KVB",
                        languageSoundFile(language), error))
      return false;
  return writeWholeFile(directory + "/audio/opscreen.sb", synthesiseSound("opscreen.sb"), error);
}
