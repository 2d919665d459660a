// The sample world's models: each family's clumps built with the engine's
// modelling interface, turned into chunk descriptions and written as the
// geometry file, family by family in the loaders' order, each part opened by
// the family's markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The names of the textures the models take from the texture file (the
// loaders look them up there); the models' other textures travel inside
// their clumps.
extern const std::vector<std::string> kSampleSharedTextures;

// The whole geometry file. The engine must be open (any device); nothing
// the build makes is left behind. Empty, with a message in error, when a
// model cannot be built as the loaders need it.
std::vector<uint8_t> sampleGeometryFile(std::string& error);

// Per family (in loader order): which of its groups the file gives models
// for; a group without models has only its marker.
std::vector<std::vector<bool>> sampleGeometryGroups();

// Where each marker of a geometry file begins, in file order, walking its
// chunks from the start. Markers are empty chunks: a family's group begins
// 8 bytes after its marker.
std::vector<size_t> geometryMarkerOffsets(const std::vector<uint8_t>& file);
// How many markers come before the family's part of the file.
int32_t geometryMarkersBefore(int32_t family);

// Where coordinate axis (0 x, 1 y, 2 z) of vertex record `record` (0..7 the
// corner slots, then the vertices) of the list-th vertex list ("VLST",
// counted from 0) of the family's part of a geometry file lies; 0 when the
// part has no such record. Tests and seeds damage files through it.
size_t geometryVertexOffset(const std::vector<uint8_t>& file, int32_t family, int32_t list,
                            uint32_t record, int32_t axis);
// The top-level chunk of the file that holds the byte at offset, header
// included: {its first byte, one past its last}; {0, 0} when none does.
std::pair<size_t, size_t> geometryChunkAround(const std::vector<uint8_t>& file, size_t offset);
