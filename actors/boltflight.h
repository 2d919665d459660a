// What a bolt does each frame and how it is drawn: shots fly straight or
// fall, leaving trails of sparks or smoke; missiles home on their targets;
// the boomerang returns to its owner; mines lie on the ground; every kind
// explodes through the frames of its blast variant; a thrown item lands as a
// collectable, or builds onto a rope bridge when it is a bridge kit. The
// records, their kinds and their changes of activity are actors/bolt.h.
#pragma once

#include <cstdint>

#include "engine/kv.h"

struct GameObject;

// The think of behaviour 0 (every shot, missile, mine, debris piece and
// explosion) and of behaviour 1 (a thrown item).
void thinkBolt(GameObject* bolt);
void thinkCarrier(GameObject* bolt);

// The drawing hooks of a bolt in flight: the vertex animation of kinds 10
// and 16, the turn of a spinning model, the debris drawer of a part piece,
// a chunk's borrowed texture and the trail's particles. preRenderBolt
// returns 0 when a part piece has no polygon to draw, else 1.
int32_t preRenderBolt(GameObject* bolt, int32_t flag);
void postRenderBolt(GameObject* bolt);
// The render callback of a part piece's clump: up to 30 polygons of the
// list in its user data (null-ended), each as an immediate triangle on the
// clump's own vertices.
void drawDebris(KvClump* clump);

// Whether the target of a homing bolt may still be chased: a live object of
// a family that can be locked on (a player in any state but 0 and 5).
bool isLiveHomingTarget(const GameObject* target);

// The frame of the explosion frames that a blast variant shows with the
// time left, held within the variant's own frames.
int32_t explosionFrame(int32_t blastVariant, float timer);
// Whether the owner catches a returning bolt this frame: its closest
// approach to the owner, both moving, within the radii. boltStep is the
// bolt's move of the frame, ownerStep the owner's, offset the way from the
// bolt's old position to the owner's last one (x and z the shorter way),
// reach the sum of the radii.
bool sweptSphereHit(const KvV3d& boltStep, const KvV3d& ownerStep, const KvV3d& offset,
                    double reach);
