// Video decoding: opens a ".smk" video, says when its next frame is due,
// decodes the current frame into an 8-bit buffer at any pitch with its
// palette and the rectangle that changed, and steps to the next frame.
//
// The palette is given as the videos store it, 6 bits a component (0..63).
// Frame times are measured on the platform clock (platform/clock.h), so the
// headless clock paces headless playback.
#pragma once

#include <cstddef>
#include <cstdint>

struct Movie;

struct MovieInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t frames = 0;
  int32_t microsecondsPerFrame = 0;
};

// Opens the video named (through the host files: any letter case, "\" or
// "/"); null when it cannot be opened or is not an 8-bit video.
Movie* movieOpen(const char* name);
// Opens a video held in memory, which must outlive the movie.
Movie* movieOpenMemory(const uint8_t* bytes, size_t size);
void movieClose(Movie* movie);
bool movieGetInfo(const Movie* movie, MovieInfo& out);

// True while the current frame is not yet due: a frame is due one frame
// time after the previous one was decoded (the first at once).
bool movieWaiting(Movie* movie);
// Decodes the current frame into pixels (width bytes a row, rows pitch bytes
// apart). False when the frame cannot be decoded; the buffer then holds the
// last good picture.
bool movieDecode(Movie* movie, uint8_t* pixels, int32_t pitch);
// Whether the frame decoded last brought a palette different from the one
// before it (the first frame always does), and the palette in effect.
bool moviePaletteChanged(const Movie* movie);
void movieGetPalette(const Movie* movie, uint8_t palette[256][3]);
// The rectangle of the last decoded frame that differs from the frame before
// it (all of the first); false when nothing changed.
bool movieChangedRect(const Movie* movie, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
// Steps to the next frame; false past the last one.
bool movieAdvance(Movie* movie);
// The number of the current frame, 0 for the first.
int32_t movieFrame(const Movie* movie);

// The source of the pictures and palettes a movie decodes; the front keeps
// the timing, the changed rectangle and the palette comparison.
struct MovieSource {
  MovieInfo info;
  // Decodes frame number frame (called in order, each once) into the
  // source's own picture: width x height bytes and 256 x 3 palette
  // components of 6 bits.
  bool (*decode)(MovieSource* source, int32_t frame, uint8_t* picture, uint8_t (*palette)[3]);
  void (*close)(MovieSource* source);
};
struct MovieBackend {
  const char* name;
  MovieSource* (*open)(const char* name);
  MovieSource* (*openMemory)(const uint8_t* bytes, size_t size);
};
extern const MovieBackend kSyntheticMovies;
extern const MovieBackend* const kFfmpegMovies;  // null when built without FFmpeg
// Serves movies opened from now on from this back-end; null returns to the
// family's (FFmpeg for the real family, the synthetic videos for headless).
void movieUseBackend(const MovieBackend* backend);
