// The sound device's headless back-end: it mixes only when a test asks, and
// records what it mixed and what was done to the voices.
#include <string>
#include <vector>

#include "platform/backends.h"
#include "platform/headless.h"
#include "platform/sound.h"

static struct {
  uint32_t rate = 22050;
  std::vector<int16_t> output;
  std::vector<std::string> log;
} record;

static bool headlessOpen(uint32_t& rate) {
  rate = record.rate;
  return true;
}
static void headlessClose() {}

const SoundBackend kHeadlessSound = {"headless", headlessOpen, headlessClose};

void headlessNoteSound(const char* line) { record.log.push_back(line); }

void headlessSetAudioRate(uint32_t rate) { record.rate = rate ? rate : 22050; }

void headlessRunAudio(uint32_t frames) {
  if (!soundIsOpen() || soundActiveBackend() != &kHeadlessSound) return;
  std::vector<int16_t> out(size_t(frames) * 2);
  soundMix(out.data(), frames, soundOutputRate());
  record.output.insert(record.output.end(), out.begin(), out.end());
}

const std::vector<int16_t>& headlessAudioOutput() { return record.output; }
void headlessClearAudioOutput() { record.output.clear(); }
const std::vector<std::string>& headlessAudioLog() { return record.log; }

void headlessResetSound() {
  soundResetMixer();
  record.rate = 22050;
  record.output.clear();
  record.log.clear();
}
