// Streams over a caller's file, a named file or memory, and the chunk
// primitives of the ".KVB" files on top of them. Chunk words are big-endian.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <cstring>

#include "engine/kv.h"
#include "platform/hostfile.h"

// Gives files and memory one interface for opening, reading, skipping and closing, and builds on
// it the walk over tagged chunks. Access is fixed at opening; reads and skips check it and then
// switch on the kind of stream. A memory stream keeps its own cursor, position, which never passes
// length, while a file stream leaves the cursor to stdio. A chunk is a tag word, a length word and
// a body, and KvFindChunk stops right behind the matching tag, so the length word is read next.
// The stream record is allocated here and freed by KvCloseStream.
KvStream* KvOpenStream(int32_t kind, int32_t access, const void* data) {
  auto* s = static_cast<KvStream*>(std::malloc(sizeof(KvStream)));
  if (!s) {
    KvSetError(kKvErrorNoMemory, sizeof(KvStream));
    return nullptr;
  }
  *s = KvStream{kind, access, nullptr, 0, 0, nullptr};
  switch (kind) {
    case kKvStreamFile:
      if (!data) {
        KvSetError(kKvErrorNullArgument);
        break;
      }
      s->file = static_cast<FILE*>(const_cast<void*>(data));
      return s;
    case kKvStreamNamedFile: {
      if (!data) {
        KvSetError(kKvErrorNullArgument);
        break;
      }
      // Indexed by access - 1: 1 reads, 2 starts the file anew and 3 appends. The range test below
      // keeps any other value from indexing past the table.
      static const char* const modes[] = {"rb", "wb", "ab"};
      if (access < 1 || access > 3) {
        KvSetError(kKvErrorStreamAccess);
        break;
      }
      s->file = hostOpen(static_cast<const char*>(data), modes[access - 1]);
      // A directory opens for reading but is no file to read.
      struct stat st;
      if (s->file && ::fstat(::fileno(s->file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(s->file);
        s->file = nullptr;
      }
      if (!s->file) {
        KvSetError(kKvErrorCannotOpen, data);
        break;
      }
      return s;
    }
    case kKvStreamMemory: {
      if (!data) {
        KvSetError(kKvErrorNullArgument);
        break;
      }
      const auto* block = static_cast<const KvMemoryBlock*>(data);
      if (access == kKvStreamRead) {
        // The stream borrows this memory and makes no copy, so it has to stay valid until the last
        // read.
        s->data = static_cast<const uint8_t*>(block->address);
        s->length = block->length;
        return s;
      }
      if (access == kKvStreamWrite) return s;
      if (access == kKvStreamAppend) {
        s->data = static_cast<const uint8_t*>(block->address);
        // KvCloseStream reports position as the length, so starting at the end counts the existing
        // bytes: a block of 100 bytes closed at once comes back with length 100.
        s->length = s->position = block->length;
        return s;
      }
      KvSetError(kKvErrorStreamAccess);
      break;
    }
    default:
      KvSetError(kKvErrorStreamKind);
      break;
  }
  // The failed cases break out of the switch to here; the successful ones have already returned
  // with the stream.
  std::free(s);
  return nullptr;
}

// Frees the stream even when the result is 0, so the pointer must not be used again. A FILE that
// the caller supplied is closed along with it.
int32_t KvCloseStream(KvStream* stream, KvMemoryBlock* out) {
  if (!stream) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  int32_t result = 1;
  switch (stream->kind) {
    case kKvStreamFile:
    case kKvStreamNamedFile:
      result = std::fclose(stream->file) == 0 ? 1 : 0;
      break;
    case kKvStreamMemory:
      if (stream->access != kKvStreamRead) {
        if (out) {
          out->address = stream->data;
          out->length = stream->position;
        } else {
          KvSetError(kKvErrorNullArgument);
          result = 0;
        }
      }
      break;
    default:
      KvSetError(kKvErrorStreamKind);
      result = 0;
      break;
  }
  std::free(stream);
  return result;
}

static bool readable(const KvStream* stream) {
  if (stream->access == kKvStreamRead) return true;
  KvSetError(kKvErrorStreamAccess);
  return false;
}

// Returns 1 only when all count bytes arrived. A memory stream that runs short copies nothing and
// keeps its position, whereas a short file read has already consumed what was there. A count of 0
// is an error here but succeeds in KvSkipStream.
int32_t KvReadStream(KvStream* stream, void* buffer, uint32_t count) {
  if (!stream || !buffer || count == 0) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (!readable(stream)) return 0;
  switch (stream->kind) {
    case kKvStreamFile:
    case kKvStreamNamedFile:
      if (std::fread(buffer, 1, count, stream->file) == count) return 1;
      KvSetError(std::feof(stream->file) ? kKvErrorEndOfData : kKvErrorReadFailed, count);
      return 0;
    case kKvStreamMemory:
      // Compares with what is left, so position + count need not be formed: at position 8 of 10, a
      // count of 3 exceeds the remaining 2 and fails.
      if (count > stream->length - stream->position) {
        KvSetError(kKvErrorEndOfData, count);
        return 0;
      }
      std::memcpy(buffer, stream->data + stream->position, count);
      stream->position += count;
      return 1;
    default:
      KvSetError(kKvErrorStreamKind);
      return 0;
  }
}

// Skips forward in a file. Seeking past the end would succeed silently, so a
// seekable file is measured first; anything else is read and discarded.
static int32_t skipFile(FILE* file, uint32_t count) {
  off_t here = ::ftello(file);
  // A pipe fails one of these calls and falls through to the reading loop.
  if (here >= 0 && ::fseeko(file, 0, SEEK_END) == 0) {
    off_t end = ::ftello(file);
    if (end >= here && off_t(count) <= end - here) {
      ::fseeko(file, here + off_t(count), SEEK_SET);
      return 1;
    }
    KvSetError(kKvErrorEndOfData, count);  // left at the end of the file
    return 0;
  }
  char scratch[4096];
  while (count > 0) {
    size_t n = count < sizeof scratch ? count : sizeof scratch;
    size_t got = std::fread(scratch, 1, n, file);
    if (got != n) {
      if (std::feof(file)) KvSetError(kKvErrorEndOfData, count);
      return 0;
    }
    count -= uint32_t(n);
  }
  return 1;
}

int32_t KvSkipStream(KvStream* stream, uint32_t count) {
  if (!stream) {
    KvSetError(kKvErrorNullArgument);
    return 0;
  }
  if (!readable(stream)) return 0;
  if (count == 0) return 1;
  switch (stream->kind) {
    case kKvStreamFile:
    case kKvStreamNamedFile:
      return skipFile(stream->file, count);
    case kKvStreamMemory:
      if (count > stream->length - stream->position) {
        // A skip that runs short ends at the end of the data, as it does for a seekable file, so
        // later reads fail too.
        stream->position = stream->length;
        KvSetError(kKvErrorEndOfData, count);
        return 0;
      }
      stream->position += count;
      return 1;
    default:
      KvSetError(kKvErrorStreamKind);
      return 0;
  }
}

// Assembling single bytes makes the result independent of host byte order and alignment: 00 00 01
// 02 gives 258.
static uint32_t bigEndian(const uint8_t* b) {
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Reads one big-endian word; false when the bytes are not there.
static bool readWord(KvStream* stream, uint32_t& word) {
  uint8_t b[4];
  if (!KvReadStream(stream, b, 4)) return false;
  word = bigEndian(b);
  return true;
}

int32_t KvSkipChunkBody(KvStream* stream) {
  uint32_t length;
  if (!readWord(stream, length)) return 0;
  return length == 0 ? 1 : KvSkipStream(stream, length);
}

// The stream must stand at the start of a chunk, because words are taken in turn as tag and
// length. Chunks passed over are not revisited.
int32_t KvFindChunk(KvStream* stream, uint32_t tag) {
  // Every pass consumes at least the eight bytes of a chunk header and skips
  // only forward, so the search ends on any input.
  for (;;) {
    uint32_t found;
    if (!readWord(stream, found)) return 0;
    if (found == tag) return 1;
    if (!KvSkipChunkBody(stream)) return 0;
  }
}

// A result of 0 can be a stored zero or a failed read.
uint32_t KvReadBigEndianInt(KvStream* stream) {
  uint32_t word = 0;
  return readWord(stream, word) ? word : 0;
}

int32_t KvReadBigEndianInts(KvStream* stream, void* buffer, uint32_t byteCount) {
  int32_t result = KvReadStream(stream, buffer, byteCount);
  if (!buffer) return result;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // Converts whole words in place; with byteCount 10, bytes 0 to 7 are converted and the last two
  // stay as read.
  for (uint32_t i = 0; i + 4 <= byteCount; i += 4) {
    uint32_t word = bigEndian(bytes + i);
    std::memcpy(bytes + i, &word, 4);
  }
  return result;
}

int32_t KvReadBigEndianReals(KvStream* stream, void* buffer, uint32_t byteCount) {
  // Floats are swapped as their bit patterns.
  return KvReadBigEndianInts(stream, buffer, byteCount);
}
