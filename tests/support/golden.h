// Golden pictures: a frame is compared by a checksum of its palette and its
// pixels with the checksum stored in the test, whose picture was looked at
// once. On every mismatch the frame is written as a bitmap named after the
// test (and the expected frame beside it, where the test knows it), so that
// the failure can be looked at. With KV_GOLDEN_DIR set every frame compared
// is written there, to be looked at again after a deliberate change, and so
// are the failures; without it they go to the build's "golden-failures".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "tools/imagewriter.h"

// The checksum (64-bit FNV-1a) of an 8-bit frame's palette, red, green and
// blue of each entry, then of its pixels, top row first; of a true-colour
// frame's pixels, red, green and blue each.
uint64_t goldenChecksum(const Picture& frame);

// An 8-bit screen as a frame, with its palette of 256 entries.
Picture goldenScreenFrame(const Screen& screen);
// A true-colour frame of 0x00RRGGBB words, top row first.
Picture goldenRgbFrame(int32_t width, int32_t height, const std::vector<uint32_t>& rgb);

// Whether the frame has the expected checksum. name tells a test's frames
// apart in the bitmaps' names ("Suite.Test-name.bmp"); expectedFrame, when
// given, is written beside a failing frame as "...-expected.bmp".
::testing::AssertionResult matchesGolden(const Picture& frame, uint64_t expected,
                                         const std::string& name = "",
                                         const Picture* expectedFrame = nullptr);
