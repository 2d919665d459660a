// A fixture for the camera and clipper tests: the engine open on the
// recording device, and helpers to make cameras and read what the device
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/kv.h"
#include "tests/engine/recorddevice.h"

inline bool operator==(const KvRect& a, const KvRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

inline void PrintTo(const KvRect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvTakeError();
    recordDevice = RecordDevice{};
    ASSERT_EQ(openRecordEngine(), 1);
    KvTakeError();
  }
  void TearDown() override {
    closeRecordEngine();
    KvTakeError();
  }

  // A camera with its own raster of width x height and the whole raster as
  // its viewport; the records of its making are forgotten.
  static KvCamera* cameraOf(int32_t width, int32_t height) {
    KvCamera* camera = KvCreateCamera(width, height, nullptr);
    if (camera) KvSetCameraViewport(camera, 0, 0, width, height);
    recordDevice.clearRecords();
    return camera;
  }

  static std::vector<KvRect> shownRects() {
    std::vector<KvRect> out;
    for (const RecordedShow& s : recordDevice.shows) out.push_back(s.rect);
    return out;
  }
};
