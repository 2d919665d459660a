// Engine-internal matrix operations. They check nothing; the public
// operations in engine/kv_geometry.h check their arguments and call these.
#pragma once

#include "engine/kv.h"

struct KvMatrixStack {
  KvMatrix** items;  // capacity entries; entries above top stay for reuse
  int32_t capacity;
  int32_t top;  // entry 0 is an identity matrix and is never popped
};

KvMatrix* KvCopyMatrixRecord(const KvMatrix* source, KvMatrix* destination);
// out rows 0..2 = a's 3 by 3 part times b's; out row 3 = a's row 3 times b's
// 3 by 3 part plus b's row 3. Neither column 3 nor the flags are written.
// out may be a, never b.
void KvMultiplyAffine(const KvMatrix* a, const KvMatrix* b, KvMatrix* out);
KvMatrix* KvMatrixMultiply(const KvMatrix* a, const KvMatrix* b, KvMatrix* out);
KvMatrix* KvMatrixSetIdentity(KvMatrix* matrix);
// 0 with error 2 for a combine mode other than 1, 2, 3 (matrix unchanged).
KvMatrix* KvMatrixTransform(KvMatrix* matrix, const KvMatrix* transform, int32_t combine);
KvMatrix* KvMatrixTranslate(KvMatrix* matrix, float x, float y, float z, int32_t combine);
KvMatrix* KvMatrixScale(KvMatrix* matrix, float x, float y, float z, int32_t combine);
// The axis is taken as unit length.
KvMatrix* KvMatrixRotate(KvMatrix* matrix, float x, float y, float z, float degrees,
                         int32_t combine);
KvMatrix* KvMatrixRotateAxis(KvMatrix* matrix, const KvV3d* axis, double oneMinusCosine,
                             double sine, int32_t combine);
// destination may be source.
KvMatrix* KvMatrixOrthoNormalize(const KvMatrix* source, KvMatrix* destination);
// The affine inverse scaled by 1 / |determinant|: a mirroring matrix gives the
// negated inverse, which the lighting code relies on.
KvMatrix* KvMatrixInvert(const KvMatrix* source, KvMatrix* destination);
KvMatrix* KvMatrixSetPosition(KvMatrix* matrix, float x, float y, float z);
KvV3d* KvMatrixGetPosition(const KvMatrix* matrix, KvV3d* out);
KvV3d* KvMatrixGetRight(const KvMatrix* matrix, KvV3d* out);
KvV3d* KvMatrixGetUp(const KvMatrix* matrix, KvV3d* out);
KvV3d* KvMatrixGetAt(const KvMatrix* matrix, KvV3d* out);
// Turns the at row along the direction, keeping the frame orthonormal; 0
// (error 32 or 7) with the matrix unchanged when no frame can be made.
KvMatrix* KvMatrixLookAlong(KvMatrix* matrix, float x, float y, float z);
// Combines and orthonormalises; refused (error 7, matrix unchanged) unless the
// result is a right-handed frame.
KvMatrix* KvMatrixTransformFrame(KvMatrix* matrix, const KvMatrix* transform, int32_t combine);
KvMatrix* KvMatrixRotateLocalY(KvMatrix* matrix, float degrees);
KvMatrix* KvMatrixRotateLocalX(KvMatrix* matrix, float degrees);
KvMatrix* KvMatrixTranslateLocal(KvMatrix* matrix, float x, float y, float z);
KvMatrix* KvMatrixTranslateWorld(KvMatrix* matrix, float x, float y, float z);

KvMatrixStack* KvCreateMatrixStack(int32_t capacity);
void KvDestroyMatrixStack(KvMatrixStack* stack);
KvMatrix* KvPushMatrixStack(KvMatrixStack* stack);
KvMatrix* KvGetMatrixStackTop(KvMatrixStack* stack);
KvMatrix* KvPopMatrixStack(KvMatrixStack* stack);
int32_t KvGetMatrixStackDepth(const KvMatrixStack* stack);

// The single saved-matrix slot (a whole record, flags included).
void KvSaveMatrix(const KvMatrix* matrix);
void KvRestoreMatrix(KvMatrix* matrix);

// out := normalise(normal x the cofactor matrix of the 3 by 3 part); out,
// or 0 when the result has no length.
KvV3d* KvTransformNormal(KvV3d* out, const KvV3d* normal, const KvMatrix* matrix);

int32_t KvOpenMatrices();
int32_t KvCloseMatrices();
