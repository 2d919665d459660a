// Vectors and matrices: the matrix record and its operations, the two
// engine-wide matrix stacks, vector normalisation and the saved-matrix slot.
//
// Arithmetic is done in double precision and every stored element is rounded
// once to a float; the build forbids fused multiply-adds, so the results are
// the same on every machine.
#include "engine/matrix.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/arguments.h"

// Builds, combines and inverts affine matrices that hold the right, up and at axes in rows 0 to 2
// and the position in row 3; points are row vectors multiplied from the left. Entry points that
// test their pointers with kvPresent pass on to operations that take them as given. Those keep two
// flags in each record: identity, which lets products and inverses be skipped, and changed, which
// is raised on a write. Matrix records and stacks come from two pools, so KvOpenMatrices has to
// run before a matrix or stack is created and KvCloseMatrices ends their use.
static KvFreeList* matrixPool = nullptr;
static KvFreeList* matrixStackPool = nullptr;
static KvMatrixStack* modellingStack = nullptr;
static KvMatrixStack* applicationStack = nullptr;
static KvMatrix savedMatrix;

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

float KvComputeDotProduct(const KvV3d* a, const KvV3d* b) {
  // The product of two floats fits a double exactly, so rounding enters only through the sums and
  // the final conversion.
  return float(double(a->x) * b->x + double(a->y) * b->y + double(a->z) * b->z);
}

// out must be neither a nor b: out->x is stored before a->x and b->x are read for the other two
// components. Callers here go through a separate cross variable for that reason.
KvV3d* KvComputeCrossProduct(const KvV3d* a, const KvV3d* b, KvV3d* out) {
  out->x = float(double(a->y) * b->z - double(b->y) * a->z);
  out->y = float(double(a->z) * b->x - double(a->x) * b->z);
  out->z = float(double(a->x) * b->y - double(a->y) * b->x);
  return out;
}

// Each component depends only on the same component of the operands, so out may be a or b; the
// same holds for the subtraction and the two scaling functions below.
KvV3d* KvAddVector(const KvV3d* a, const KvV3d* b, KvV3d* out) {
  out->x = float(double(a->x) + b->x);
  out->y = float(double(a->y) + b->y);
  out->z = float(double(a->z) + b->z);
  return out;
}

KvV3d* KvSubtractVector(const KvV3d* a, const KvV3d* b, KvV3d* out) {
  out->x = float(double(a->x) - b->x);
  out->y = float(double(a->y) - b->y);
  out->z = float(double(a->z) - b->z);
  return out;
}

KvV3d* KvScaleVector(const KvV3d* v, float s, KvV3d* out) {
  out->x = float(double(v->x) * s);
  out->y = float(double(v->y) * s);
  out->z = float(double(v->z) * s);
  return out;
}

KvV3d* KvAddScaledVector(const KvV3d* a, const KvV3d* b, float s, KvV3d* out) {
  out->x = float(double(a->x) + double(b->x) * s);
  out->y = float(double(a->y) + double(b->y) * s);
  out->z = float(double(a->z) + double(b->z) * s);
  return out;
}

static uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }
static float floatOf(uint32_t b) { return std::bit_cast<float>(b); }

// Rescales the exponents so that the largest magnitude lies in [0.125, 0.25)
// before squaring, then scales the length back: no square can overflow or
// underflow.
float KvNormalize(KvV3d* out, const KvV3d* in) {
  // The components are taken as bit patterns before anything is stored, so out may be the same
  // vector as in, as KvNormalizeInPlace needs.
  uint32_t b[3] = {bitsOf(in->x), bitsOf(in->y), bitsOf(in->z)};
  // With the sign bit masked off, float bit patterns order like their magnitudes, so an integer
  // maximum finds the largest component.
  uint32_t m = 0;
  for (uint32_t v : b)
    if ((v & 0x7FFFFFFFu) > m) m = v & 0x7FFFFFFFu;
  // A zero vector has no direction: it is copied through and the length 0 tells the caller.
  // Negative zeros count as zero because of the mask.
  if (m == 0) {
    *out = *in;
    return 0.0f;
  }
  const int32_t exponent = int32_t(m >> 23);       // the sign bit is clear
  // k is the exponent shift in place within the float's bits. For (3, 0, 4) the largest exponent
  // is 129, so the shift is 5 and everything is divided by 32: the 4 becomes 0.125 and the 3
  // becomes 0.09375.
  const int32_t k = (exponent - 124) * (1 << 23);  // 124: the exponent of 0.125
  for (uint32_t& v : b) {
    const uint32_t magnitude = v & 0x7FFFFFFFu;
    if (exponent <= 124) {
      // k is zero or negative here, so subtracting it raises the exponent. A zero must stay out of
      // this, since adding exponent bits to it would turn it into a nonzero number.
      if (magnitude != 0) v = v - uint32_t(k);
    } else if (magnitude > uint32_t(k)) {
      v = v - uint32_t(k);
    } else {
      // This component is so much smaller than the largest that subtracting k would run below zero
      // and wrap into the sign bit; it is flushed to zero instead.
      v = 0;
    }
  }
  KvV3d scaled = {floatOf(b[0]), floatOf(b[1]), floatOf(b[2])};
  const float square = KvComputeDotProduct(&scaled, &scaled);
  const float length = KvSqrt(&square);
  const double inverse = 1.0 / double(length);
  out->x = float(double(scaled.x) * inverse);
  out->y = float(double(scaled.y) * inverse);
  out->z = float(double(scaled.z) * inverse);
  // Adding k to the exponent undoes the scaling. For (3, 0, 4) the scaled length is 0.15625, and
  // times 32 that gives 5; out, being a ratio, needs no such correction and holds (0.6, 0, 0.8).
  return floatOf(bitsOf(length) + uint32_t(k));
}

KvV3d* KvNormalizeInPlace(KvV3d* v) {
  KvNormalize(v, v);
  return v;
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

static KvV3d rowOf(const KvMatrix* m, int r) { return {m->m[r][0], m->m[r][1], m->m[r][2]}; }

static void setRow(KvMatrix* m, int r, const KvV3d& v) {
  m->m[r][0] = v.x;
  m->m[r][1] = v.y;
  m->m[r][2] = v.z;
}

// To be called after element writes. A stale identity flag would make KvMatrixMultiply and the
// inverse ignore the new values. Clearing it makes no claim about the elements: a matrix that
// happens to equal identity just takes the full path.
static void markWritten(KvMatrix* m) {
  m->identity = 0;
  m->changed = 1;
}

// Only the three position elements change; the axes and column 3 stay as they are.
KvMatrix* KvMatrixSetPosition(KvMatrix* matrix, float x, float y, float z) {
  setRow(matrix, 3, {x, y, z});
  markWritten(matrix);
  return matrix;
}

KvV3d* KvMatrixGetPosition(const KvMatrix* matrix, KvV3d* out) {
  *out = rowOf(matrix, 3);
  return out;
}
KvV3d* KvMatrixGetRight(const KvMatrix* matrix, KvV3d* out) {
  *out = rowOf(matrix, 0);
  return out;
}
KvV3d* KvMatrixGetUp(const KvMatrix* matrix, KvV3d* out) {
  *out = rowOf(matrix, 1);
  return out;
}
KvV3d* KvMatrixGetAt(const KvMatrix* matrix, KvV3d* out) {
  *out = rowOf(matrix, 2);
  return out;
}

// ---------------------------------------------------------------------------
// Copies and products
// ---------------------------------------------------------------------------

KvMatrix* KvCopyMatrixRecord(const KvMatrix* source, KvMatrix* destination) {
  // All four columns are copied, column 3 included, unlike a computed product, which leaves column
  // 3 of its output alone.
  std::memcpy(destination->m, source->m, sizeof destination->m);
  destination->identity = source->identity;
  // changed is raised rather than copied, because the destination's contents are new whatever
  // state the source was in.
  destination->changed = 1;
  return destination;
}

KvMatrix* KvMatrixSetIdentity(KvMatrix* matrix) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) matrix->m[r][c] = r == c ? 1.0f : 0.0f;
  matrix->identity = 1;
  matrix->changed = 1;
  return matrix;
}

// Straight-line: one row of a is read whole before that row of out is
// written, which is what lets out be a.
void KvMultiplyAffine(const KvMatrix* a, const KvMatrix* b, KvMatrix* out) {
  const float(*B)[4] = b->m;
  for (int r = 0; r < 4; r++) {
    const double x = a->m[r][0], y = a->m[r][1], z = a->m[r][2];
    // Column 3 of a is not read: rows 0 to 2 count as directions with w 0 and row 3 as a point
    // with w 1, so only the position row picks up b's translation.
    const double w = r == 3 ? 1.0 : 0.0;
    for (int c = 0; c < 3; c++) {
      double sum = x * B[0][c] + y * B[1][c] + z * B[2][c];
      if (w != 0.0) sum += B[3][c];
      out->m[r][c] = float(sum);
    }
  }
}

// out may be a but not b, because row 0 of out would overwrite the row of b that the later rows
// still need. When either operand is flagged identity the other is copied whole.
KvMatrix* KvMatrixMultiply(const KvMatrix* a, const KvMatrix* b, KvMatrix* out) {
  if (a->identity) return KvCopyMatrixRecord(b, out);
  if (b->identity) return KvCopyMatrixRecord(a, out);
  KvMultiplyAffine(a, b, out);
  markWritten(out);
  return out;
}

// The combine step shared by every operation with a combine argument: the
// product goes through a temporary, so the matrix may be either operand.
static KvMatrix* combineInto(KvMatrix* matrix, const KvMatrix* transform, int32_t combine) {
  KvMatrix product = *matrix;  // the product leaves column 3 as it was
  switch (combine) {
    case kKvCombineReplace:
      // The transform's identity flag comes along with its elements, so replacing with an identity
      // keeps the shortcut usable.
      return KvCopyMatrixRecord(transform, matrix);
    case kKvCombinePre:
      // With row vectors the left operand acts first, so Pre applies the transform in the matrix's
      // own space, before what the matrix already does; Post applies it afterwards, in the outer
      // space.
      KvMatrixMultiply(transform, matrix, &product);
      return KvCopyMatrixRecord(&product, matrix);
    case kKvCombinePost:
      KvMatrixMultiply(matrix, transform, &product);
      return KvCopyMatrixRecord(&product, matrix);
    default:
      // An unknown mode returns before the matrix is touched; only the local copy has been made.
      KvSetError(kKvErrorBadMode);
      return nullptr;
  }
}

KvMatrix* KvMatrixTransform(KvMatrix* matrix, const KvMatrix* transform, int32_t combine) {
  return combineInto(matrix, transform, combine);
}

// Lets an operation reject a bad mode before it writes anything. Since the accepted values run
// from Replace to Post, the default branches of the switches below handle Post alone.
static bool validCombine(int32_t combine) {
  if (combine >= kKvCombineReplace && combine <= kKvCombinePost) return true;
  KvSetError(kKvErrorBadMode);
  return false;
}

// ---------------------------------------------------------------------------
// Translation, scale, rotation
// ---------------------------------------------------------------------------

KvMatrix* KvMatrixTranslate(KvMatrix* matrix, float x, float y, float z, int32_t combine) {
  if (!validCombine(combine)) return nullptr;
  float(*M)[4] = matrix->m;
  switch (combine) {
    case kKvCombineReplace:
      // Resets every element, column 3 included, before the translation goes in. It also sets the
      // identity flag, which markWritten clears again at the end.
      KvMatrixSetIdentity(matrix);
      setRow(matrix, 3, {x, y, z});
      break;
    case kKvCombinePre:
      // The offset is carried through the axis rows before it is added. If the matrix scales x by
      // 2, moving by 5 along x shifts the position by 10; with Post the shift is 5.
      for (int c = 0; c < 3; c++)
        M[3][c] = float(double(M[3][c]) +
                        (double(x) * M[0][c] + double(y) * M[1][c] + double(z) * M[2][c]));
      break;
    default:
      M[3][0] = float(double(M[3][0]) + x);
      M[3][1] = float(double(M[3][1]) + y);
      M[3][2] = float(double(M[3][2]) + z);
      break;
  }
  markWritten(matrix);
  return matrix;
}

KvMatrix* KvMatrixScale(KvMatrix* matrix, float x, float y, float z, int32_t combine) {
  if (!validCombine(combine)) return nullptr;
  float(*M)[4] = matrix->m;
  const double s[3] = {x, y, z};
  switch (combine) {
    case kKvCombineReplace:
      KvMatrixSetIdentity(matrix);
      M[0][0] = x;
      M[1][1] = y;
      M[2][2] = z;
      break;
    case kKvCombinePre:  // each axis row
      // The position row is left out, so the object grows around its own origin: a position of x =
      // 10 stays 10 under a scale of 2, while Post moves it to 20.
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) M[r][c] = float(M[r][c] * s[r]);
      break;
    default:  // each column, the position row included
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++) M[r][c] = float(M[r][c] * s[c]);
      break;
  }
  markWritten(matrix);
  return matrix;
}

// The axis must have unit length, as the terms are not divided by it. The angle arrives as 1 -
// cosine and sine, so callers can supply these without a degree value.
KvMatrix* KvMatrixRotateAxis(KvMatrix* matrix, const KvV3d* axis, double oneMinusCosine,
                             double sine, int32_t combine) {
  if (!validCombine(combine)) return nullptr;
  const double x = axis->x, y = axis->y, z = axis->z;
  const double t = oneMinusCosine, s = sine;
  KvMatrix r;
  // This equals cosine + x * x * (1 - cosine). For a quarter turn about z, t and s are both 1 and
  // the first row becomes (0, 1, 0): the x axis turns to y.
  r.m[0][0] = float(1.0 - (1.0 - x * x) * t);
  r.m[0][1] = float(x * y * t + z * s);
  r.m[0][2] = float(x * z * t - y * s);
  r.m[1][0] = float(x * y * t - z * s);
  r.m[1][1] = float(1.0 - (1.0 - y * y) * t);
  r.m[1][2] = float(y * z * t + x * s);
  r.m[2][0] = float(x * z * t + y * s);
  r.m[2][1] = float(y * z * t - x * s);
  r.m[2][2] = float(1.0 - (1.0 - z * z) * t);
  r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
  r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
  r.m[3][3] = 1.0f;
  r.identity = 0;
  r.changed = 1;
  // The result needs no test, because the mode was checked on entry and that is the only way
  // combineInto fails.
  combineInto(matrix, &r, combine);
  markWritten(matrix);
  return matrix;
}

// The axis is passed on without being normalised, so it must already be a unit vector;
// KvRotateMatrix is the variant that accepts any nonzero length.
KvMatrix* KvMatrixRotate(KvMatrix* matrix, float x, float y, float z, float degrees,
                         int32_t combine) {
  const KvV3d axis = {x, y, z};
  return KvMatrixRotateAxis(matrix, &axis, 1.0 - KvCosDegrees(degrees), KvSinDegrees(degrees),
                            combine);
}

// Turns about the matrix's own y axis. Orthonormalising afterwards keeps rounding errors from
// piling up over repeated turns, but it also sets the axis rows to unit length, so any scale in
// the matrix is lost.
KvMatrix* KvMatrixRotateLocalY(KvMatrix* matrix, float degrees) {
  KvMatrixRotate(matrix, 0.0f, 1.0f, 0.0f, degrees, kKvCombinePre);
  return KvMatrixOrthoNormalize(matrix, matrix);
}

KvMatrix* KvMatrixRotateLocalX(KvMatrix* matrix, float degrees) {
  KvMatrixRotate(matrix, 1.0f, 0.0f, 0.0f, degrees, kKvCombinePre);
  return KvMatrixOrthoNormalize(matrix, matrix);
}

// The distances are measured along the matrix's own axes and are stretched by any scale in them;
// KvMatrixTranslateWorld adds them to the position directly.
KvMatrix* KvMatrixTranslateLocal(KvMatrix* matrix, float x, float y, float z) {
  return KvMatrixTranslate(matrix, x, y, z, kKvCombinePre);
}

KvMatrix* KvMatrixTranslateWorld(KvMatrix* matrix, float x, float y, float z) {
  return KvMatrixTranslate(matrix, x, y, z, kKvCombinePost);
}

// ---------------------------------------------------------------------------
// Orthonormalisation and inversion
// ---------------------------------------------------------------------------

KvMatrix* KvMatrixOrthoNormalize(const KvMatrix* source, KvMatrix* destination) {
  if (source->identity) return KvCopyMatrixRecord(source, destination);
  KvV3d rows[3];
  bool zero[3];
  for (int r = 0; r < 3; r++) {
    const KvV3d in = rowOf(source, r);
    // The zero-length result is remembered because such a row cannot serve as P or Q and has to be
    // the one rebuilt from the other two.
    zero[r] = KvNormalize(&rows[r], &in) == 0.0f;
  }
  // Position and corner element are saved before the destination is written, so source and
  // destination may be the same matrix.
  const KvV3d position = rowOf(source, 3);
  const float positionW = source->m[3][3];

  // (P, Q, N) as indices into rows: P keeps its direction, Q is rebuilt in
  // the plane of P and Q, N is rebuilt from them.
  int p, q, n;
  // Each choice is a cyclic shift of 0, 1, 2, so that N = P x Q gives a right-handed set. A
  // mirrored source therefore comes out right-handed, with its N row turned around.
  auto order = [&](int a, int b, int c) { p = a, q = b, n = c; };
  if (zero[0]) {
    order(1, 2, 0);
  } else if (zero[1]) {
    order(2, 0, 1);
  } else if (zero[2]) {
    order(0, 1, 2);
  } else {
    // The rows are unit length by now, so these are the absolute cosines between them. The
    // smallest marks the pair closest to a right angle, which becomes P and Q; on a tie, rows 0
    // and 1 are preferred.
    const float d01 = std::abs(KvComputeDotProduct(&rows[0], &rows[1]));
    const float d20 = std::abs(KvComputeDotProduct(&rows[2], &rows[0]));
    const float d12 = std::abs(KvComputeDotProduct(&rows[1], &rows[2]));
    if (d01 <= d20 && d01 <= d12)
      order(0, 1, 2);
    else if (d20 <= d12)
      order(2, 0, 1);
    else
      order(1, 2, 0);
  }
  KvV3d cross;
  // If P and Q are parallel this product is zero, and the N and Q rows come out zero as well.
  // Nothing is reported here; KvMatrixTransformFrame tests for it afterwards.
  KvComputeCrossProduct(&rows[p], &rows[q], &cross);
  KvNormalize(&rows[n], &cross);
  KvComputeCrossProduct(&rows[n], &rows[p], &cross);
  KvNormalize(&rows[q], &cross);

  for (int r = 0; r < 3; r++) {
    setRow(destination, r, rows[r]);
    destination->m[r][3] = 0.0f;
  }
  setRow(destination, 3, position);
  destination->m[3][3] = positionW;
  markWritten(destination);
  return destination;
}

// The affine inverse; byMagnitude scales by 1 / |d| instead of 1 / d.
static KvMatrix* invert(const KvMatrix* source, KvMatrix* destination, bool byMagnitude) {
  if (source->identity) return KvCopyMatrixRecord(source, destination);
  const float(*a)[4] = source->m;
  // The adjugate: the transposed cofactors of the 3 by 3 part.
  double adj[3][3];
  adj[0][0] = double(a[1][1]) * a[2][2] - double(a[1][2]) * a[2][1];
  adj[0][1] = double(a[0][2]) * a[2][1] - double(a[0][1]) * a[2][2];
  adj[0][2] = double(a[0][1]) * a[1][2] - double(a[0][2]) * a[1][1];
  adj[1][0] = double(a[1][2]) * a[2][0] - double(a[1][0]) * a[2][2];
  adj[1][1] = double(a[0][0]) * a[2][2] - double(a[0][2]) * a[2][0];
  adj[1][2] = double(a[0][2]) * a[1][0] - double(a[0][0]) * a[1][2];
  adj[2][0] = double(a[1][0]) * a[2][1] - double(a[1][1]) * a[2][0];
  adj[2][1] = double(a[0][1]) * a[2][0] - double(a[0][0]) * a[2][1];
  adj[2][2] = double(a[0][0]) * a[1][1] - double(a[0][1]) * a[1][0];
  // The first row times the first column of the adjugate gives the determinant, so no further
  // cofactors are needed.
  const double d = a[0][0] * adj[0][0] + a[0][1] * adj[1][0] + a[0][2] * adj[2][0];
  double scale = 1.0;
  // The two modes differ only for a mirroring matrix. For axes scaled by (-2, 1, 1) d is -2:
  // dividing by d gives (-0.5, 1, 1), dividing by its magnitude gives (0.5, -1, -1). With d at 0
  // the adjugate is stored unscaled and no error is raised.
  if (d != 0.0) scale = 1.0 / (byMagnitude && d < 0.0 ? -d : d);

  // Built apart from the destination because row 3 still needs the source position after rows 0 to
  // 2 are done; this lets source and destination be the same.
  KvMatrix result;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) result.m[r][c] = float(d != 0.0 ? adj[r][c] * scale : adj[r][c]);
    result.m[r][3] = 0.0f;
  }
  // Row 3 := -(source position x the new 3 by 3 part).
  const double px = a[3][0], py = a[3][1], pz = a[3][2];
  // Undoes the translation in the inverted space: for a scale of 2 with position 10, the new part
  // is 0.5 and the new position is -5.
  for (int c = 0; c < 3; c++)
    result.m[3][c] = float(-(px * result.m[0][c] + py * result.m[1][c] + pz * result.m[2][c]));
  result.m[3][3] = 1.0f;
  std::memcpy(destination->m, result.m, sizeof result.m);
  markWritten(destination);
  return destination;
}

// Uses the magnitude of the determinant, whereas KvInvertMatrix keeps its sign.
KvMatrix* KvMatrixInvert(const KvMatrix* source, KvMatrix* destination) {
  return invert(source, destination, true);
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

KvMatrix* KvMatrixLookAlong(KvMatrix* matrix, float x, float y, float z) {
  // The shift drops the sign bit of the combined patterns, so the result is zero exactly when all
  // three components are zeros of either sign.
  if ((bitsOf(x) | bitsOf(y) | bitsOf(z)) << 1 == 0) {  // every component +0 or -0
    KvSetError(kKvErrorZeroVector);
    return nullptr;
  }
  // Built in a copy: a direction that gives no frame leaves the matrix as it was.
  KvMatrix frame = *matrix;
  const KvV3d direction = {x, y, z};
  KvV3d at, up = rowOf(&frame, 1), right, cross;
  if (!(KvNormalize(&at, &direction) > 0.0f)) {
    KvSetError(kKvErrorZeroFrameVector);
    return nullptr;
  }
  setRow(&frame, 2, at);
  KvComputeCrossProduct(&up, &at, &cross);
  // right is up x at. When the old up is parallel to the new direction the product is zero and the
  // old right row is kept, so turning to look straight up still gives a frame.
  if (KvNormalize(&right, &cross) > 0.0f) setRow(&frame, 0, right);
  right = rowOf(&frame, 0);
  KvComputeCrossProduct(&at, &right, &cross);
  // at x right gives an up perpendicular to both. It fails when the retained right row is itself
  // zero or parallel to the direction, and the matrix is then still untouched.
  if (!(KvNormalize(&up, &cross) > 0.0f)) {
    KvSetError(kKvErrorZeroFrameVector);
    return nullptr;
  }
  setRow(&frame, 1, up);
  // Only the axis rows differ from the original, so the position and column 3 survive the copy.
  std::memcpy(matrix->m, frame.m, sizeof frame.m);
  markWritten(matrix);
  return matrix;
}

// Combines, then orthonormalises in a local frame, so the matrix receives either a proper rotation
// with a position or no change at all.
KvMatrix* KvMatrixTransformFrame(KvMatrix* matrix, const KvMatrix* transform, int32_t combine) {
  KvMatrix frame = *matrix;
  if (!combineInto(&frame, transform, combine)) return nullptr;
  KvMatrixOrthoNormalize(&frame, &frame);
  float triple = 1.0f;
  if (!frame.identity) {
    const KvV3d r0 = rowOf(&frame, 0), r1 = rowOf(&frame, 1), r2 = rowOf(&frame, 2);
    KvV3d cross;
    KvComputeCrossProduct(&r0, &r1, &cross);
    // The volume spanned by the three rows: about 1 for a right-handed orthonormal set and 0 if
    // rows collapsed. The 0.9 limit leaves ample room for rounding between the two.
    triple = KvComputeDotProduct(&cross, &r2);
  }
  if (!(triple > 0.9f)) {
    KvSetError(kKvErrorZeroFrameVector);
    return nullptr;
  }
  return KvCopyMatrixRecord(&frame, matrix);
}

// Uses the cofactors of the axis part instead of the matrix itself, so that a normal stays
// perpendicular to its surface under uneven scale. Returns null when the result has no length; out
// has been written even then.
KvV3d* KvTransformNormal(KvV3d* out, const KvV3d* normal, const KvMatrix* matrix) {
  if (matrix->identity) return KvNormalize(out, normal) > 0.0f ? out : nullptr;
  const KvV3d r0 = rowOf(matrix, 0), r1 = rowOf(matrix, 1), r2 = rowOf(matrix, 2);
  KvV3d c0, c1, c2;
  // With x scaled by 2, normal (1, 1, 0) gives (1, 2, 0) before normalising. The surface direction
  // (1, -1, 0) becomes (2, -1, 0), and the two are still perpendicular. The determinant need not
  // be divided out, because the length is normalised away.
  KvComputeCrossProduct(&r1, &r2, &c0);
  KvComputeCrossProduct(&r2, &r0, &c1);
  KvComputeCrossProduct(&r0, &r1, &c2);
  const double nx = normal->x, ny = normal->y, nz = normal->z;
  const KvV3d sum = {float(nx * c0.x + ny * c1.x + nz * c2.x),
                     float(nx * c0.y + ny * c1.y + nz * c2.y),
                     float(nx * c0.z + ny * c1.z + nz * c2.z)};
  return KvNormalize(out, &sum) > 0.0f ? out : nullptr;
}

// ---------------------------------------------------------------------------
// Matrix stacks
// ---------------------------------------------------------------------------

static KvMatrix* newIdentityMatrix() {
  auto* m = static_cast<KvMatrix*>(KvAllocRecord(matrixPool));
  if (!m) return nullptr;
  return KvMatrixSetIdentity(m);
}

KvMatrixStack* KvCreateMatrixStack(int32_t capacity) {
  // At least one slot is needed, for the bottom entry that each stack starts with.
  if (capacity < 1) capacity = 1;
  auto* stack = static_cast<KvMatrixStack*>(KvAllocRecord(matrixStackPool));
  if (!stack) {
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  // Zeroed slots matter: a null marks an entry not allocated yet. Push fills the slots in order,
  // so allocated entries form an unbroken run from the bottom.
  stack->items = static_cast<KvMatrix**>(std::calloc(size_t(capacity), sizeof(KvMatrix*)));
  KvMatrix* bottom = stack->items ? newIdentityMatrix() : nullptr;
  if (!bottom) {
    std::free(stack->items);
    KvFreeRecord(matrixStackPool, stack);
    KvSetError(kKvErrorNoMemory);
    return nullptr;
  }
  stack->capacity = capacity;
  // top is the index of the current entry, not a count, so a stack holding only its bottom entry
  // has top 0.
  stack->top = 0;
  stack->items[0] = bottom;
  return stack;
}

void KvDestroyMatrixStack(KvMatrixStack* stack) {
  // Runs past top up to the first null slot, because popped entries stay allocated and must be
  // freed too.
  for (int32_t i = 0; i < stack->capacity && stack->items[i]; i++)
    KvFreeRecord(matrixPool, stack->items[i]);
  std::free(stack->items);
  KvFreeRecord(matrixStackPool, stack);
}

// Copies the current entry one level up and returns the copy. The array holds pointers, so
// enlarging it does not move the matrices, and pointers to lower entries stay valid.
KvMatrix* KvPushMatrixStack(KvMatrixStack* stack) {
  stack->top++;
  if (stack->top >= stack->capacity) {
    const int64_t grown = int64_t(stack->capacity) + stack->capacity / 2;
    void* items = grown <= INT32_MAX ? std::realloc(stack->items, size_t(grown) * sizeof(KvMatrix*))
                                     : nullptr;
    if (!items) {
      // A failed realloc leaves the old array in place, so putting top back restores the stack as
      // it was. The other failures below do the same.
      stack->top--;
      KvSetError(kKvErrorNoMemory);
      return nullptr;
    }
    stack->items = static_cast<KvMatrix**>(items);
    // realloc does not clear the added slots; they must be null for the allocation test below and
    // for the loop in KvDestroyMatrixStack.
    for (int64_t i = stack->capacity; i < grown; i++) stack->items[i] = nullptr;
    stack->capacity = int32_t(grown);
  }
  KvMatrix* below = stack->items[stack->top - 1];
  KvMatrix* entry = stack->items[stack->top];
  // An entry left behind by an earlier pop is reused, so repeated pushes and pops at the same
  // depth allocate only once.
  if (!entry) {
    if (!below) {
      stack->top--;
      KvSetError(kKvErrorNullArgument);
      return nullptr;
    }
    entry = static_cast<KvMatrix*>(KvAllocRecord(matrixPool));
    if (!entry) {
      stack->top--;
      KvSetError(kKvErrorNoMemory);
      return nullptr;
    }
    stack->items[stack->top] = entry;
  }
  return KvCopyMatrixRecord(below, entry);
}

KvMatrix* KvGetMatrixStackTop(KvMatrixStack* stack) { return stack->items[stack->top]; }

// The bottom entry cannot be removed: popping at depth 0 returns it unchanged. The popped matrix
// is not freed, but the next push overwrites it.
KvMatrix* KvPopMatrixStack(KvMatrixStack* stack) {
  if (stack->top > 0) stack->top--;
  return stack->items[stack->top];
}

int32_t KvGetMatrixStackDepth(const KvMatrixStack* stack) { return stack->top; }

// There is a single slot, so a second save replaces the first and saves cannot be nested. Both
// directions copy the whole record, flags included.
void KvSaveMatrix(const KvMatrix* matrix) { savedMatrix = *matrix; }

void KvRestoreMatrix(KvMatrix* matrix) { *matrix = savedMatrix; }

// ---------------------------------------------------------------------------
// Engine open and close
// ---------------------------------------------------------------------------

int32_t KvOpenMatrices() {
  // The pools come first because creating a stack takes its record from one and its bottom matrix
  // from the other.
  matrixPool = KvCreateFreeList("matrixlist", int32_t(sizeof(KvMatrix)));
  if (!matrixPool) return 0;
  matrixStackPool = KvCreateFreeList("matrixstacklist", int32_t(sizeof(KvMatrixStack)));
  if (!matrixStackPool) return 0;
  modellingStack = KvCreateMatrixStack(16);
  if (!modellingStack) return 0;
  applicationStack = KvCreateMatrixStack(16);
  if (!applicationStack) {
    KvDestroyMatrixStack(modellingStack);
    modellingStack = nullptr;
    return 0;
  }
  return 1;
}

int32_t KvCloseMatrices() {
  // The stacks go before the pools, since destroying them returns records to those pools. Clearing
  // the pointers afterwards makes KvCreateMatrix and the stack calls report that the engine is not
  // open.
  if (modellingStack) KvDestroyMatrixStack(modellingStack);
  if (applicationStack) KvDestroyMatrixStack(applicationStack);
  modellingStack = applicationStack = nullptr;
  KvDestroyFreeList(matrixStackPool);
  KvDestroyFreeList(matrixPool);
  matrixPool = matrixStackPool = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------
// Public operations: argument checks, then the internal operations
// ---------------------------------------------------------------------------

KvMatrix* KvCreateMatrix() {
  if (!matrixPool) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  KvMatrix* m = newIdentityMatrix();
  if (!m) KvSetError(kKvErrorNoMemory);
  return m;
}

// Meant for matrices from KvCreateMatrix. Entries returned by the stack calls belong to their
// stack, which would free them a second time.
int32_t KvDestroyMatrix(KvMatrix* matrix) {
  if (!kvPresent(matrix)) return 0;
  KvFreeRecord(matrixPool, matrix);
  return 1;
}

// Takes sixteen floats row by row, column 3 included, and does not test whether they form an
// identity.
KvMatrix* KvSetMatrixElements(KvMatrix* matrix, const float* elements) {
  if (!kvPresent(matrix, elements)) return nullptr;
  std::memcpy(matrix->m, elements, sizeof matrix->m);
  markWritten(matrix);
  return matrix;
}

float* KvGetMatrixElements(const KvMatrix* matrix, float* elements) {
  if (!kvPresent(matrix, elements)) return nullptr;
  std::memcpy(elements, matrix->m, sizeof matrix->m);
  return elements;
}

KvMatrix* KvCopyMatrix(const KvMatrix* source, KvMatrix* destination) {
  if (!kvPresent(source, destination)) return nullptr;
  return KvCopyMatrixRecord(source, destination);
}

KvMatrix* KvTransformMatrix(KvMatrix* matrix, const KvMatrix* transform, int32_t combine) {
  if (!kvPresent(matrix, transform)) return nullptr;
  return KvMatrixTransform(matrix, transform, combine);
}

KvMatrix* KvMultiplyMatrix(const KvMatrix* a, const KvMatrix* b, KvMatrix* out) {
  if (!kvPresent(a, b, out)) return nullptr;
  if (out == b) {  // the product may overwrite its first operand only
    // Starting from a copy of out supplies column 3, which a computed product does not write.
    KvMatrix product = *out;
    KvMatrixMultiply(a, b, &product);
    return KvCopyMatrixRecord(&product, out);
  }
  return KvMatrixMultiply(a, b, out);
}

KvMatrix* KvOrthoNormalizeMatrix(const KvMatrix* source, KvMatrix* destination) {
  if (!kvPresent(source, destination)) return nullptr;
  return KvMatrixOrthoNormalize(source, destination);
}

KvMatrix* KvInvertMatrix(const KvMatrix* source, KvMatrix* destination) {
  if (!kvPresent(source, destination)) return nullptr;
  return invert(source, destination, false);
}

KvMatrix* KvSetMatrixIdentity(KvMatrix* matrix) {
  if (!kvPresent(matrix)) return nullptr;
  return KvMatrixSetIdentity(matrix);
}

KvMatrix* KvTranslateMatrix(KvMatrix* matrix, float x, float y, float z, int32_t combine) {
  if (!kvPresent(matrix)) return nullptr;
  return KvMatrixTranslate(matrix, x, y, z, combine);
}

KvMatrix* KvScaleMatrix(KvMatrix* matrix, float x, float y, float z, int32_t combine) {
  if (!kvPresent(matrix)) return nullptr;
  return KvMatrixScale(matrix, x, y, z, combine);
}

KvMatrix* KvRotateMatrix(KvMatrix* matrix, float x, float y, float z, float degrees,
                         int32_t combine) {
  if (!kvPresent(matrix)) return nullptr;
  KvV3d axis = {x, y, z};
  // KvMatrixRotateAxis needs a unit axis, so (0, 0, 5) is reduced to (0, 0, 1) here; a zero axis
  // is refused before the matrix is touched.
  if (KvNormalize(&axis, &axis) == 0.0f) {
    KvSetError(kKvErrorZeroVector);
    return nullptr;
  }
  return KvMatrixRotateAxis(matrix, &axis, 1.0 - KvCosDegrees(degrees), KvSinDegrees(degrees),
                            combine);
}

// Works in place, so the old coordinates are read before the first store. Both pointers must be
// non-null. Column 3 is ignored and no division by w takes place.
KvV3d* KvTransformPoint(KvV3d* point, const KvMatrix* matrix) {
  const float(*M)[4] = matrix->m;
  const double x = point->x, y = point->y, z = point->z;
  point->x = float(x * M[0][0] + y * M[1][0] + z * M[2][0] + M[3][0]);
  point->y = float(x * M[0][1] + y * M[1][1] + z * M[2][1] + M[3][1]);
  point->z = float(x * M[0][2] + y * M[1][2] + z * M[2][2] + M[3][2]);
  return point;
}

// Leaves out the position row, as a direction or offset does not move with the origin. The length
// is not restored; for surface normals under uneven scale KvTransformNormal is the one to use.
KvV3d* KvTransformVector(KvV3d* vector, const KvMatrix* matrix) {
  const float(*M)[4] = matrix->m;
  const double x = vector->x, y = vector->y, z = vector->z;
  vector->x = float(x * M[0][0] + y * M[1][0] + z * M[2][0]);
  vector->y = float(x * M[0][1] + y * M[1][1] + z * M[2][1]);
  vector->z = float(x * M[0][2] + y * M[1][2] + z * M[2][2]);
  return vector;
}

// The stacks exist only while the engine is open.
static KvMatrix* onStack(KvMatrixStack* stack, KvMatrix* (*operation)(KvMatrixStack*)) {
  if (!stack) {
    KvSetError(kKvErrorNotOpen);
    return nullptr;
  }
  return operation(stack);
}

// These six calls return the live top entry, not a copy, so edits through the pointer change the
// stack itself. The application and modelling stacks move independently of each other.
KvMatrix* KvPushMatrix() { return onStack(applicationStack, KvPushMatrixStack); }
KvMatrix* KvGetTopMatrix() { return onStack(applicationStack, KvGetMatrixStackTop); }
KvMatrix* KvPopMatrix() { return onStack(applicationStack, KvPopMatrixStack); }
KvMatrix* KvPushModellingMatrix() { return onStack(modellingStack, KvPushMatrixStack); }
KvMatrix* KvGetModellingMatrix() { return onStack(modellingStack, KvGetMatrixStackTop); }
KvMatrix* KvPopModellingMatrix() { return onStack(modellingStack, KvPopMatrixStack); }

// -1 marks a closed engine, since 0 is a valid depth: the bottom entry alone.
int32_t KvGetModellingStackDepth() {
  if (!modellingStack) {
    KvSetError(kKvErrorNotOpen);
    return -1;
  }
  return KvGetMatrixStackDepth(modellingStack);
}
