// The sample world's models: each family's clumps built with the engine's
// modelling interface, turned into chunk descriptions and written as the
// geometry file, family by family in the loaders' order, each part opened by
// the family's markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
