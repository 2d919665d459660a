/*
 * Checks the engine's matrix calls by building small matrices from literal rows, applying an
 * operation, and comparing points, elements, flags and error codes with values worked out by hand.
 * Points are rows multiplied from the left, so rows 0 to 2 hold the axes and row 3 the position.
 * The helpers at the top build and compare matrices, and many tests then run a table of cases
 * through one loop. A refused call is expected to return null or 0 and, where the matrix is
 * compared afterwards, to leave it untouched. The later tests cover the matrix stacks and the
 * saved slot, where the order of pushes, pops, saves and restores matters.
 */
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/matrix.h"
#include "tests/engine/geometry_fixture.h"

namespace {

using MatrixTest = GeometryTest;

KvMatrix identity() {
  KvMatrix m;
  KvMatrixSetIdentity(&m);
  return m;
}

// Starting from the identity lets three-value rows keep a fourth column of 0, 0, 0, 1, and lets
// missing rows keep their identity values. Nothing checks the indices, so pass at most four rows
// of at most four values.
KvMatrix fromRows(std::initializer_list<std::initializer_list<float>> rows) {
  KvMatrix m = identity();
  int r = 0;
  for (const auto& row : rows) {
    int c = 0;
    for (float v : row) m.m[r][c++] = v;
    r++;
  }
  // The flag is cleared even when the rows spell out an identity, so that products do the
  // arithmetic instead of taking the copying short cut.
  m.identity = 0;
  return m;
}

// The point is taken by value and transformed in place, so the caller's point is unchanged.
KvV3d transformed(KvV3d p, const KvMatrix& m) {
  KvTransformPoint(&p, &m);
  return p;
}

void expectNear(const KvV3d& a, const KvV3d& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Equal elements (so +0 equals -0) and the same identity flag.
bool sameBytes(const KvMatrix& a, const KvMatrix& b) {
  // A NaN makes two matrices differ, even a matrix and its own copy. The changed flag is not
  // compared, which is why tests check it separately.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      if (!(a.m[r][c] == b.m[r][c])) return false;
  return a.identity == b.identity;
}

// Covers column 3 as well as the axes and position. The tolerance is absolute and has no default,
// unlike the one for vectors.
void expectNear(const KvMatrix& a, const KvMatrix& b, float tolerance) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

// ---------------------------------------------------------------------------
// Combine modes
// ---------------------------------------------------------------------------

struct CombineCase {
  const char* name;
  // Must return the matrix it was given, since the loop compares the result with the address
  // passed in.
  std::function<KvMatrix*(KvMatrix*, int32_t)> apply;
  int32_t combine;
  KvV3d origin;  // where the point (0, 0, 0) lands
  KvV3d unitX;   // where the point (1, 0, 0) lands
};

// The start matrix sends p to 2p + (5, 0, 0). Translating by (1, 2, 3) first sends the origin to 2
// * (1, 2, 3) + (5, 0, 0) = (7, 4, 6); translating afterwards gives (5, 0, 0) + (1, 2, 3) = (6, 2,
// 3).
TEST_F(MatrixTest, CombineModesReplacePreAndPostConcatenate) {
  // Each case starts from a matrix that scales by 2 and then moves by (5, 0, 0).
  auto translate = [](KvMatrix* m, int32_t c) { return KvTranslateMatrix(m, 1, 2, 3, c); };
  auto scale = [](KvMatrix* m, int32_t c) { return KvScaleMatrix(m, 3, 3, 3, c); };
  // The axis has length 2 on purpose: the expected points are those of a pure quarter turn, with x
  // going to -z, so the axis length must not scale the result.
  auto rotate = [](KvMatrix* m, int32_t c) { return KvRotateMatrix(m, 0, 2, 0, 90, c); };
  const CombineCase cases[] = {
      {"translate replace", translate, 1, {1, 2, 3}, {2, 2, 3}},
      {"translate pre", translate, 2, {7, 4, 6}, {9, 4, 6}},  // in the scaled frame
      {"translate post", translate, 3, {6, 2, 3}, {8, 2, 3}},
      {"scale replace", scale, 1, {0, 0, 0}, {3, 0, 0}},
      {"scale pre", scale, 2, {5, 0, 0}, {11, 0, 0}},  // the position row stays
      {"scale post", scale, 3, {15, 0, 0}, {21, 0, 0}},
      {"rotate replace", rotate, 1, {0, 0, 0}, {0, 0, -1}},
      {"rotate pre", rotate, 2, {5, 0, 0}, {5, 0, -2}},
      {"rotate post", rotate, 3, {0, 0, -5}, {0, 0, -7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvMatrix m = identity();
    KvScaleMatrix(&m, 2, 2, 2, 1);
    // Mode 3 applies the move after the scale. With mode 2 the move would be doubled and the
    // origin would land at (10, 0, 0).
    KvTranslateMatrix(&m, 5, 0, 0, 3);
    // Cleared so that the check for 1 below proves the operation itself set it.
    m.changed = 0;
    ASSERT_EQ(c.apply(&m, c.combine), &m);
    // A flag left at 1 would make later products treat this matrix as the identity and ignore its
    // contents.
    EXPECT_EQ(m.identity, 0);
    EXPECT_EQ(m.changed, 1);
    expectNear(transformed({0, 0, 0}, m), c.origin);
    expectNear(transformed({1, 0, 0}, m), c.unitX);
    for (int r = 0; r < 4; r++) EXPECT_EQ(m.m[r][3], r == 3 ? 1.0f : 0.0f);
    EXPECT_EQ(KvGetError(), 0);
  }
}

TEST_F(MatrixTest, CombineModesOutsideOneToThreeAreErrorTwoAndChangeNothing) {
  // A quarter turn about z with a move is a proper right-handed frame, so the frame call has no
  // reason to refuse it other than the combine value.
  KvMatrix other = fromRows({{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {4, 5, 6}});
  const std::function<KvMatrix*(KvMatrix*, int32_t)> ops[] = {
      [](KvMatrix* m, int32_t c) { return KvTranslateMatrix(m, 1, 2, 3, c); },
      [](KvMatrix* m, int32_t c) { return KvScaleMatrix(m, 2, 2, 2, c); },
      [](KvMatrix* m, int32_t c) { return KvRotateMatrix(m, 1, 0, 0, 30, c); },
      [&](KvMatrix* m, int32_t c) { return KvTransformMatrix(m, &other, c); },
      [&](KvMatrix* m, int32_t c) { return KvMatrixTransformFrame(m, &other, c); },
  };
  for (int32_t combine : {0, 4, -1, 99}) {
    for (const auto& op : ops) {
      // Drops an error left by an earlier step, so that the code taken below belongs to this call.
      KvTakeError();
      KvMatrix m = fromRows({{2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {1, 1, 1}});
      m.changed = 0;
      // Copied after the flag is cleared and before the call, so any partly written element shows
      // up as a difference.
      const KvMatrix before = m;
      EXPECT_EQ(op(&m, combine), nullptr);
      EXPECT_EQ(KvTakeError(), 2) << combine;
      EXPECT_TRUE(sameBytes(m, before));
      EXPECT_EQ(m.changed, 0);
    }
  }
}

TEST_F(MatrixTest, RotationAboutAZeroAxisIsErrorThirtyTwoAndKeepsTheMatrix) {
  KvMatrix m = fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}});
  const KvMatrix before = m;
  EXPECT_EQ(KvRotateMatrix(&m, 0, 0, 0, 30, 1), nullptr);
  EXPECT_EQ(KvTakeError(), 32);
  EXPECT_TRUE(sameBytes(m, before));
  // Negative zeros compare equal to zero, so this axis must be refused just like the one above.
  EXPECT_EQ(KvRotateMatrix(&m, -0.0f, 0, -0.0f, 30, 2), nullptr);
  EXPECT_EQ(KvTakeError(), 32);
  // The axis is valid here, so the error comes from the null matrix.
  EXPECT_EQ(KvRotateMatrix(nullptr, 1, 0, 0, 30, 1), nullptr);
  EXPECT_EQ(KvTakeError(), 1);
}

TEST_F(MatrixTest, IdentityFlagShortCutsProductsToCopies) {
  KvMatrix a = fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {1, 2, 3}});
  KvMatrix id = identity(), out = identity();
  // The identity flag has to travel with the elements: out starts with it set, and the comparison
  // fails unless the copy clears it.
  KvMultiplyMatrix(&id, &a, &out);
  EXPECT_TRUE(sameBytes(out, a));
  KvMultiplyMatrix(&a, &id, &out);
  EXPECT_TRUE(sameBytes(out, a));
  KvMultiplyMatrix(&id, &id, &out);
  EXPECT_EQ(out.identity, 1);
  // An identity flag is trusted, whatever the contents.
  KvMatrix flagged = a;
  // A real product of a with itself would give 1*1 + 2*4 + 3*7 = 30 in the first element, while
  // the short cut leaves 1.
  flagged.identity = 1;
  KvMultiplyMatrix(&flagged, &a, &out);
  EXPECT_TRUE(sameBytes(out, a));
}

// Each stored element is one rounding of the exact sum: accumulating in
// floats, or rounding the products first, gives other bits.
TEST_F(MatrixTest, ProductsRoundEachElementOnce) {
  // The powers sit at the edge of float precision. Rounded alone, (1 + 2^-12)^2 is a tie that goes
  // to 1 + 2^-11, and adding 2^-24 ties back to the same value, so float accumulation loses the
  // final 2^-23.
  const float e12 = std::ldexp(1.0f, -12), e24 = std::ldexp(1.0f, -24);
  const KvMatrix a = fromRows({{1 + e12, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1 + e12, 1, 0}});
  const KvMatrix b = fromRows({{1 + e12, 0, 0}, {e24, 1, 0}, {0, 0, 1}, {e24, 0, 0}});
  KvMatrix out = identity();  // the product leaves column 3 as it was
  KvMultiplyMatrix(&a, &b, &out);
  // (1 + 2^-12)^2 + 2^-24 = 1 + 2^-11 + 2^-23 exactly: representable.
  const float expected = 1 + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -23);
  // Comparing bits demands the exact float, with no tolerance to hide a difference in the last
  // place.
  EXPECT_EQ(std::bit_cast<uint32_t>(out.m[0][0]), std::bit_cast<uint32_t>(expected));
  // Row 3 adds b's position too: 1 + 2^-11 + 2^-24 + 2^-24 + 2^-24 rounds to
  // 1 + 2^-11 + 2^-22.
  const float expected3 = 1 + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -22);
  EXPECT_EQ(std::bit_cast<uint32_t>(out.m[3][0]), std::bit_cast<uint32_t>(expected3));
  EXPECT_EQ(out.m[0][3], 0.0f);
  EXPECT_EQ(out.m[3][3], 1.0f);
}

TEST_F(MatrixTest, ProductMayOverwriteEitherOperandThroughThePublicCall) {
  const KvMatrix a0 = fromRows({{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}});
  const KvMatrix b0 = fromRows({{2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {5, 6, 7}});
  KvMatrix expected = identity();
  // Writing to a separate matrix gives a reference that no overlap between operands and output can
  // affect.
  KvMatrixMultiply(&a0, &b0, &expected);
  KvMatrix a = a0, b = b0;
  KvMultiplyMatrix(&a, &b, &a);
  EXPECT_TRUE(sameBytes(a, expected));
  // The first call overwrote a, so it is reset before b takes its turn as the output.
  a = a0;
  KvMultiplyMatrix(&a, &b, &b);
  EXPECT_TRUE(sameBytes(b, expected));
}

// ---------------------------------------------------------------------------
// Inversion, orthonormalisation, frames
// ---------------------------------------------------------------------------

TEST_F(MatrixTest, InversionOfAffineMirroredAndSingularMatrices) {
  struct Case {
    const char* name;
    KvMatrix source;
    // Divides by the determinant with its sign. The mirror has determinant -1 and adjugate
    // diagonal (1, -1, -1), which gives back the mirror itself.
    KvMatrix signedInverse;     // KvInvertMatrix
    // Divides by the size of the determinant, so the mirror's adjugate comes out with its signs
    // unchanged, as (1, -1, -1).
    KvMatrix magnitudeInverse;  // KvMatrixInvert
  };
  const Case cases[] = {
      {"scale and move", fromRows({{2, 0, 0}, {0, 4, 0}, {0, 0, 8}, {2, 4, 8}}),
       fromRows({{0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 0.125f}, {-1, -1, -1}}),
       fromRows({{0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 0.125f}, {-1, -1, -1}})},
      {"mirror in x", fromRows({{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}),
       fromRows({{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}),
       fromRows({{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 0}})},
      // A zero row leaves the unscaled adjugate.
      {"zero row", fromRows({{0, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 0, 0}}),
       fromRows({{6, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-6, 0, 0}}),
       fromRows({{6, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-6, 0, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvMatrix out = identity();
    ASSERT_EQ(KvInvertMatrix(&c.source, &out), &out);
    // Exact comparison works because every expected element is representable in a float, and a
    // zero that comes out negative still counts as equal.
    EXPECT_TRUE(sameBytes(out, c.signedInverse));
    KvMatrixInvert(&c.source, &out);
    EXPECT_TRUE(sameBytes(out, c.magnitudeInverse));
  }
  // A rotation with a move: the product with its inverse is the identity.
  KvMatrix r = identity();
  KvRotateMatrix(&r, 1, 2, 3, 40, 1);
  KvTranslateMatrix(&r, 4, -5, 6, 3);
  // The loop below also compares column 3, so product starts with identity values there in case
  // the multiply does not write them.
  KvMatrix inverse, product = identity();
  KvInvertMatrix(&r, &inverse);
  KvMatrixMultiply(&r, &inverse, &product);
  const KvMatrix id = identity();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_NEAR(product.m[i][j], id.m[i][j], 1e-5f);
}

// The two rows closest to perpendicular lead, and the remaining row is rebuilt from them. In "row
// 2 leads", row 1 becomes row 2 x row 0 = (0, 0, 1) x (0.707, 0.707, 0) = (-0.707, 0.707, 0). The
// position row passes through, as 7, 8, 9 shows.
TEST_F(MatrixTest, OrthoNormalizeKeepsTheLeadingRowAndIsRightHanded) {
  struct Case {
    const char* name;
    KvMatrix source;
    KvMatrix expected;
  };
  const Case cases[] = {
      // Row 0 zero: rebuilt as row 1 x row 2.
      {"zero right row", fromRows({{0, 0, 0}, {0, 2, 0}, {0, 0, 3}, {7, 8, 9}}),
       fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 8, 9}})},
      // Mirrored: the leading pair keeps its directions, the third row flips.
      {"mirrored", fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}}),
       fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}})},
      // Rows 1 and 2, and rows 2 and 0, are perpendicular: the tie goes to
      // (2, 0), so row 2 keeps its direction and row 0 stays in its plane.
      {"row 2 leads", fromRows({{1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}),
       fromRows(
           {{0.70710678f, 0.70710678f, 0}, {-0.70710678f, 0.70710678f, 0}, {0, 0, 1}, {0, 0, 0}})},
      // Rows 0 and 1 are the most nearly perpendicular pair: they lead.
      {"row 0 leads", fromRows({{1, 0, 0}, {0, 1, 0}, {0.3f, 0.4f, 1}, {0, 0, 0}}),
       fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}})},
      // Rows 0 and 1 are as perpendicular as rows 2 and 0: the tie goes to (0, 1).
      {"tie", fromRows({{0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}),
       fromRows({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvMatrix m = c.source;
    // Source and output are the same matrix, so the rows must survive being overwritten while the
    // frame is worked out.
    ASSERT_EQ(KvOrthoNormalizeMatrix(&m, &m), &m);  // in place
    expectNear(m, c.expected, 2e-4f);
    EXPECT_EQ(m.identity, 0);
    EXPECT_EQ(m.changed, 1);
  }
}

TEST_F(MatrixTest, OrthoNormalizeAfterRepeatedRotationsStaysAFrame) {
  KvMatrix m = identity();
  for (int i = 0; i < 500; i++) {
    KvRotateMatrix(&m, 0.3f, 1, 0.2f, 7.3f, 2);
    // Restoring the frame on every round keeps the rounding errors of 500 products from adding up.
    KvOrthoNormalizeMatrix(&m, &m);
  }
  KvV3d r0 = {m.m[0][0], m.m[0][1], m.m[0][2]}, r1 = {m.m[1][0], m.m[1][1], m.m[1][2]};
  KvV3d r2 = {m.m[2][0], m.m[2][1], m.m[2][2]}, cross;
  KvComputeCrossProduct(&r0, &r1, &cross);
  // The triple product is 1 for a right-handed frame of unit, perpendicular rows and -1 for a
  // mirrored one, so one number covers both length and handedness.
  EXPECT_NEAR(KvComputeDotProduct(&cross, &r2), 1.0f, 1e-3f);
  EXPECT_NEAR(KvComputeDotProduct(&r0, &r1), 0.0f, 1e-3f);
}

// In "along up" the right row (1, 0, 0) stays and row 2 becomes (0, 1, 0), so the up row has to
// turn to (0, 0, -1) for the frame to remain right-handed.
TEST_F(MatrixTest, LookAlongRefusesFramesItCannotBuildAndKeepsTheMatrix) {
  struct Case {
    const char* name;
    KvMatrix start;
    KvV3d direction;
    int32_t error;  // 0: a frame is built
  };
  const Case cases[] = {
      {"zero direction", identity(), {0.0f, -0.0f, 0.0f}, 32},
      // Up and right both along the direction: no right row can be made.
      {"degenerate frame", fromRows({{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {3, 4, 5}}), {0, 0, 5}, 7},
      {"along x", identity(), {2, 0, 0}, 0},
      // Up along the direction: the old right row is kept.
      {"along up", identity(), {0, 3, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvTakeError();
    KvMatrix m = c.start;
    m.changed = 0;
    KvMatrix* result = KvMatrixLookAlong(&m, c.direction.x, c.direction.y, c.direction.z);
    EXPECT_EQ(KvTakeError(), c.error);
    if (c.error) {
      EXPECT_EQ(result, nullptr);
      EXPECT_TRUE(sameBytes(m, c.start));
      EXPECT_EQ(m.changed, 0);
      // A refused call builds no frame, so the checks below do not apply to it.
      continue;
    }
    ASSERT_EQ(result, &m);
    KvV3d at = {m.m[2][0], m.m[2][1], m.m[2][2]}, d = c.direction;
    KvNormalizeInPlace(&d);
    // Row 2 must hold the direction at unit length, whatever length was passed in.
    expectNear(at, d);
    KvV3d r0 = {m.m[0][0], m.m[0][1], m.m[0][2]}, r1 = {m.m[1][0], m.m[1][1], m.m[1][2]}, cross;
    KvComputeCrossProduct(&r0, &r1, &cross);
    expectNear(cross, at);
    EXPECT_EQ(m.m[3][0], c.start.m[3][0]);
  }
}

TEST_F(MatrixTest, FrameTransformAcceptsOnlyRightHandedResults) {
  KvMatrix frame = fromRows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}});
  const KvMatrix before = frame;
  // Three equal rows span a single line, so no frame can be made from them and the call must fail
  // with the frame unchanged.
  const KvMatrix parallel = fromRows({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(KvMatrixTransformFrame(&frame, &parallel, 1), nullptr);
  EXPECT_EQ(KvTakeError(), 7);
  EXPECT_TRUE(sameBytes(frame, before));
  // A mirror is accepted, turned right-handed.
  const KvMatrix mirror = fromRows({{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}});
  ASSERT_EQ(KvMatrixTransformFrame(&frame, &mirror, 3), &frame);
  EXPECT_EQ(KvGetError(), 0);
  KvV3d r0 = {frame.m[0][0], frame.m[0][1], frame.m[0][2]};
  KvV3d r1 = {frame.m[1][0], frame.m[1][1], frame.m[1][2]};
  KvV3d r2 = {frame.m[2][0], frame.m[2][1], frame.m[2][2]}, cross;
  KvComputeCrossProduct(&r0, &r1, &cross);
  // The value is near 1 for a right-handed frame and near -1 for a mirror, so a loose bound is
  // enough to tell them apart.
  EXPECT_GT(KvComputeDotProduct(&cross, &r2), 0.9f);
  // The mirror is applied after the frame, so the position's x goes from 1 to -1. Turning the axes
  // right-handed must not undo that.
  expectNear({frame.m[3][0], frame.m[3][1], frame.m[3][2]}, {-1, 2, 3});
}

// A surface with normal (1, 1, 0) contains the direction (1, -1, 0), which the scale turns into
// (2, -1, 0). The normal (0.5, 1, 0) is still perpendicular to it, while the plainly scaled (2, 1,
// 0) gives 3.
TEST_F(MatrixTest, NormalsFollowTheInverseTranspose) {
  KvMatrix m = identity();
  KvScaleMatrix(&m, 2, 1, 1, 1);
  KvV3d n = {1, 1, 0}, out;
  ASSERT_EQ(KvTransformNormal(&out, &n, &m), &out);
  KvV3d expected = {0.5f, 1, 0};
  KvNormalizeInPlace(&expected);
  expectNear(out, expected, 2e-3f);
  KvV3d zero = {0, 0, 0};
  // A zero normal has no direction to normalise, so the call returns null.
  EXPECT_EQ(KvTransformNormal(&out, &zero, &m), nullptr);
}

// ---------------------------------------------------------------------------
// Normalisation
// ---------------------------------------------------------------------------

TEST_F(MatrixTest, NormalizeRescalesExponentsInsteadOfOverflowing) {
  struct Case {
    KvV3d in;
    float length;
    KvV3d unit;
    float tolerance;  // relative, for the table square root
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, {0, 0, 0}, 0},
      {{3e37f, 4e37f, 0}, 5e37f, {0.6f, 0.8f, 0}, 2e-3f},
      {{1e-30f, 0, 0}, 1e-30f, {1, 0, 0}, 2e-3f},
      {{1e30f, 1e-30f, 0}, 1e30f, {1, 0, 0}, 2e-3f},
      {{0, -2, 0}, 2, {0, -1, 0}, 1e-6f},
      {{1, 1, 1}, std::sqrt(3.0f), {0.57735f, 0.57735f, 0.57735f}, 2e-3f},
  };
  for (const auto& c : cases) {
    KvV3d out;
    const float length = KvNormalize(&out, &c.in);
    // The tolerance scales with the expected length, so it suits both 5e37 and 1e-30. For the zero
    // vector it becomes 0 and demands an exact 0.
    EXPECT_NEAR(length, c.length, std::abs(c.length) * c.tolerance) << c.in.x;
    expectNear(out, c.unit, 2e-3f);
  }
  // The small component of (1e30, 1e-30, 0) is dropped, not kept as a denormal.
  KvV3d out;
  const KvV3d wide = {1e30f, 1e-30f, 0};
  KvNormalize(&out, &wide);
  // The true ratio, 1e-60, lies far below the smallest float denormal of about 1.4e-45.
  EXPECT_EQ(out.y, 0.0f);
}

// ---------------------------------------------------------------------------
// Stacks and the saved slot
// ---------------------------------------------------------------------------

TEST_F(MatrixTest, StackGrowsFromSixteenToTwentyFourAndKeepsItsBottom) {
  KvMatrixStack* stack = KvCreateMatrixStack(16);
  ASSERT_NE(stack, nullptr);
  // Popping returns the matrix that is on top afterwards, which at depth 0 is still the bottom
  // entry.
  EXPECT_EQ(KvPopMatrixStack(stack), stack->items[0]);  // depth 0: nothing popped
  EXPECT_EQ(KvGetMatrixStackDepth(stack), 0);
  EXPECT_EQ(stack->items[0]->identity, 1);
  for (int i = 1; i <= 15; i++) {
    KvMatrix* top = KvPushMatrixStack(stack);
    ASSERT_NE(top, nullptr);
    KvTranslateMatrix(top, float(i), 0, 0, 3);  // each level moves one more
  }
  // The bottom entry takes a place too, so fifteen pushes fill all sixteen and the next one has to
  // grow the stack.
  EXPECT_EQ(stack->capacity, 16);
  KvMatrix* sixteenth = KvPushMatrixStack(stack);
  EXPECT_EQ(stack->capacity, 24);
  EXPECT_EQ(KvGetMatrixStackDepth(stack), 16);
  EXPECT_EQ(sixteenth->m[3][0], 120.0f);  // 1 + 2 + ... + 15, copied from below
  KvPopMatrixStack(stack);
  KvMatrix* again = KvPushMatrixStack(stack);
  EXPECT_EQ(again, sixteenth);  // entries above the top are reused
  // Four more pops than there are levels: the surplus must leave the depth at 0 instead of taking
  // it negative.
  for (int i = 0; i < 20; i++) KvPopMatrixStack(stack);
  EXPECT_EQ(KvGetMatrixStackDepth(stack), 0);
  // The moves were applied to pushed copies, so the bottom must still be the identity it started
  // as.
  EXPECT_EQ(KvGetMatrixStackTop(stack)->identity, 1);
  KvDestroyMatrixStack(stack);
}

TEST_F(MatrixTest, ApplicationStackTopIsTheSameScratchUntilAPush) {
  KvMatrix* top = KvGetTopMatrix();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(KvGetTopMatrix(), top);
  KvMatrix* pushed = KvPushMatrix();
  EXPECT_NE(pushed, top);
  EXPECT_EQ(KvGetTopMatrix(), pushed);
  EXPECT_EQ(KvPopMatrix(), top);
  EXPECT_EQ(KvPopMatrix(), top);  // the bottom is never popped
  EXPECT_EQ(KvGetModellingStackDepth(), 0);
  KvPushModellingMatrix();
  EXPECT_EQ(KvGetModellingStackDepth(), 1);
  KvPopModellingMatrix();
  EXPECT_EQ(KvGetModellingStackDepth(), 0);
}

TEST_F(MatrixTest, SavedSlotHoldsTheWholeRecord) {
  KvMatrix m = fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}});
  // Cleared before saving, so a restore that marks its target as changed would fail the last
  // check.
  m.changed = 0;
  KvSaveMatrix(&m);
  KvMatrix other = identity();
  KvRestoreMatrix(&other);
  EXPECT_TRUE(sameBytes(other, m));
  EXPECT_EQ(other.changed, 0);
}

TEST_F(MatrixTest, PublicOperationsRefuseNullArguments) {
  KvMatrix m = identity();
  float elements[16];
  // The calls report refusal in different ways, 0 from the destroy and null from the others, so
  // each lambda reduces its own result to a bool.
  const std::function<bool()> calls[] = {
      [] { return KvDestroyMatrix(nullptr) == 0; },
      [&] { return KvSetMatrixElements(&m, nullptr) == nullptr; },
      [&] { return KvGetMatrixElements(nullptr, elements) == nullptr; },
      [&] { return KvCopyMatrix(&m, nullptr) == nullptr; },
      [&] { return KvTransformMatrix(&m, nullptr, 1) == nullptr; },
      [&] { return KvMultiplyMatrix(&m, &m, nullptr) == nullptr; },
      [&] { return KvInvertMatrix(nullptr, &m) == nullptr; },
      [] { return KvTranslateMatrix(nullptr, 1, 2, 3, 1) == nullptr; },
  };
  for (const auto& call : calls) {
    EXPECT_TRUE(call());
    // Taking the error after each call keeps it from being counted for the next one.
    EXPECT_EQ(KvTakeError(), 1);
  }
}

TEST_F(MatrixTest, CreatedMatricesAreIdentityAndElementsRoundTrip) {
  KvMatrix* m = KvCreateMatrix();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->identity, 1);
  EXPECT_EQ(m->changed, 1);
  float in[16], out[16];
  // Multiples of a half up to 7.5 are exact in a float, and column 3 gets values other than 0 and
  // 1, so the byte comparison shows that all sixteen are stored as given.
  for (int i = 0; i < 16; i++) in[i] = float(i) * 0.5f;
  KvSetMatrixElements(m, in);
  EXPECT_EQ(m->identity, 0);
  KvGetMatrixElements(m, out);
  EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
  EXPECT_EQ(KvDestroyMatrix(m), 1);
}

}  // namespace
