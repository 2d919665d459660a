// The FFmpeg back-end of video decoding: libavformat reads the container
// (through the host files, or from memory) and libavcodec decodes its 8-bit
// video frames and their palettes.
#include "platform/movie.h"

#ifdef LF_HAVE_FFMPEG

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>

#include "platform/hostfile.h"

namespace {

constexpr int kIoBufferSize = 32768;

struct FfmpegSource {
  MovieSource base;
  FILE* file = nullptr;  // a host file, or null for memory
  const uint8_t* bytes = nullptr;
  int64_t size = 0, at = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool drained = false;  // the demuxer has no more packets
};

int readPacket(void* opaque, uint8_t* buffer, int wanted) {
  auto* s = static_cast<FfmpegSource*>(opaque);
  if (s->file) {
    size_t n = std::fread(buffer, 1, size_t(wanted), s->file);
    return n ? int(n) : AVERROR_EOF;
  }
  int64_t left = s->size - s->at;
  if (left <= 0) return AVERROR_EOF;
  int n = int(left < wanted ? left : wanted);
  std::memcpy(buffer, s->bytes + s->at, size_t(n));
  s->at += n;
  return n;
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<FfmpegSource*>(opaque);
  if (whence == AVSEEK_SIZE) {
    if (!s->file) return s->size;
    long here = std::ftell(s->file);
    if (here < 0 || std::fseek(s->file, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(s->file);
    std::fseek(s->file, here, SEEK_SET);
    return end;
  }
  whence &= ~AVSEEK_FORCE;
  if (s->file) {
    if (std::fseek(s->file, long(offset), whence) != 0) return -1;
    return std::ftell(s->file);
  }
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : s->size;
  int64_t target = base + offset;
  if (target < 0 || target > s->size) return -1;
  s->at = target;
  return target;
}

void closeSource(MovieSource* base) {
  auto* s = reinterpret_cast<FfmpegSource*>(base);
  av_frame_free(&s->frame);
  av_packet_free(&s->packet);
  avcodec_free_context(&s->codec);
  avformat_close_input(&s->format);  // frees the context, not our I/O
  if (s->io) {
    av_freep(&s->io->buffer);
    avio_context_free(&s->io);
  }
  if (s->file) std::fclose(s->file);
  delete s;
}

// The next decoded video frame, reading packets as needed.
bool nextFrame(FfmpegSource* s) {
  for (;;) {
    int r = avcodec_receive_frame(s->codec, s->frame);
    if (r == 0) return true;
    if (r != AVERROR(EAGAIN)) return false;
    if (s->drained) return false;
    r = av_read_frame(s->format, s->packet);
    if (r < 0) {
      s->drained = true;
      avcodec_send_packet(s->codec, nullptr);
      continue;
    }
    if (s->packet->stream_index == s->stream) r = avcodec_send_packet(s->codec, s->packet);
    av_packet_unref(s->packet);
    if (r < 0 && r != AVERROR(EAGAIN)) return false;
  }
}

bool decodeFrame(MovieSource* base, int32_t, uint8_t* picture, uint8_t (*palette)[3]) {
  auto* s = reinterpret_cast<FfmpegSource*>(base);
  if (!nextFrame(s)) return false;
  const MovieInfo& info = base->info;
  const AVFrame* f = s->frame;
  bool fits = f->format == AV_PIX_FMT_PAL8 && f->width == info.width && f->height == info.height &&
              f->data[0] && f->data[1] && f->linesize[0] >= f->width;
  if (fits) {
    for (int32_t y = 0; y < info.height; y++)
      std::memcpy(picture + size_t(y) * size_t(info.width),
                  f->data[0] + ptrdiff_t(y) * f->linesize[0], size_t(info.width));
    // The decoder's palette holds 0xAARRGGBB words of 8-bit components.
    const auto* words = reinterpret_cast<const uint32_t*>(f->data[1]);
    for (int i = 0; i < 256; i++) {
      palette[i][0] = uint8_t((words[i] >> 16 & 255) >> 2);
      palette[i][1] = uint8_t((words[i] >> 8 & 255) >> 2);
      palette[i][2] = uint8_t((words[i] & 255) >> 2);
    }
  }
  av_frame_unref(s->frame);
  return fits;
}

// Reads count bytes at offset through the source's own I/O.
bool readAt(FfmpegSource* s, int64_t offset, uint8_t* out, int count) {
  if (seekTo(s, offset, SEEK_SET) != offset) return false;
  while (count > 0) {
    const int n = readPacket(s, out, count);
    if (n <= 0) return false;
    out += n;
    count -= n;
  }
  return true;
}

uint32_t littleWord(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A Smacker file's header against its length, before the demuxer sizes
// anything by it: the header (104 bytes: the signature, width, height,
// frame count, frame time, flags, seven sound sizes, the trees' size, four
// table sizes, seven sound rates, one word more), then one size word and
// one type byte per frame (one frame more with a ring frame, flag 1), the
// trees and the frames. A frame count, trees or frames that the file
// cannot hold are refused, as is anything that is not a Smacker file.
bool smackerFits(FfmpegSource* s) {
  constexpr int64_t kHeader = 104;
  const int64_t length = seekTo(s, 0, AVSEEK_SIZE);
  uint8_t h[kHeader];
  if (length < kHeader || !readAt(s, 0, h, int(kHeader))) return false;
  if (!(h[0] == 'S' && h[1] == 'M' && h[2] == 'K' && (h[3] == '2' || h[3] == '4'))) return false;
  const int64_t frames = int64_t(littleWord(h + 12)) + (littleWord(h + 20) & 1);
  const int64_t trees = littleWord(h + 52);
  if (frames > (length - kHeader) / 5) return false;
  int64_t left = length - kHeader - 5 * frames - trees;
  // Each size word's low two bits are flags.
  uint8_t sizes[4096];
  for (int64_t f = 0; left >= 0 && f < frames; f += 1024) {
    const int n = int(frames - f < 1024 ? frames - f : 1024);
    if (!readAt(s, kHeader + 4 * f, sizes, 4 * n)) return false;
    for (int i = 0; i < n; i++) left -= littleWord(sizes + 4 * i) & ~3u;
  }
  return left >= 0 && seekTo(s, 0, SEEK_SET) == 0;
}

MovieSource* openSource(FfmpegSource* s) {
  static bool quiet = false;
  if (!quiet) {
    av_log_set_level(AV_LOG_QUIET);
    quiet = true;
  }
  s->base.decode = decodeFrame;
  s->base.close = closeSource;
  if (!smackerFits(s)) {
    closeSource(&s->base);
    return nullptr;
  }
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (buffer) s->io = avio_alloc_context(buffer, kIoBufferSize, 0, s, readPacket, nullptr, seekTo);
  if (!s->io) {
    av_free(buffer);
    closeSource(&s->base);
    return nullptr;
  }
  s->format = avformat_alloc_context();
  if (!s->format) {
    closeSource(&s->base);
    return nullptr;
  }
  s->format->pb = s->io;
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&s->format, nullptr, nullptr, nullptr) < 0) {
    s->format = nullptr;  // freed by the failed open
    closeSource(&s->base);
    return nullptr;
  }
  s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* decoder = nullptr;
  if (s->stream >= 0)
    decoder = avcodec_find_decoder(s->format->streams[s->stream]->codecpar->codec_id);
  if (decoder) s->codec = avcodec_alloc_context3(decoder);
  AVStream* st = s->stream >= 0 ? s->format->streams[s->stream] : nullptr;
  if (!s->codec || avcodec_parameters_to_context(s->codec, st->codecpar) < 0 ||
      avcodec_open2(s->codec, decoder, nullptr) < 0) {
    closeSource(&s->base);
    return nullptr;
  }
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->packet || !s->frame) {
    closeSource(&s->base);
    return nullptr;
  }
  MovieInfo& info = s->base.info;
  info.width = st->codecpar->width;
  info.height = st->codecpar->height;
  // The stream counts time in frames: each frame is one unit of its base.
  int64_t frames = st->nb_frames > 0 ? st->nb_frames : st->duration;
  info.frames = frames > 0 && frames <= 1000000 ? int32_t(frames) : 0;
  double seconds = av_q2d(st->time_base);
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
    seconds = 1.0 / av_q2d(st->avg_frame_rate);
  info.microsecondsPerFrame = seconds > 0 && seconds < 10 ? int32_t(seconds * 1e6) : 0;
  return &s->base;
}

MovieSource* ffmpegOpen(const char* name) {
  FILE* f = hostOpen(name, "rb", kHostRegularFile);
  if (!f) return nullptr;
  auto* s = new FfmpegSource;
  s->file = f;
  return openSource(s);
}

MovieSource* ffmpegOpenMemory(const uint8_t* bytes, size_t size) {
  auto* s = new FfmpegSource;
  s->bytes = bytes;
  s->size = int64_t(size);
  return openSource(s);
}

const MovieBackend ffmpegMovies = {"ffmpeg", ffmpegOpen, ffmpegOpenMemory};

}  // namespace

const MovieBackend* const kFfmpegMovies = &ffmpegMovies;

#else

const MovieBackend* const kFfmpegMovies = nullptr;

#endif
