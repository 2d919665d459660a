// The frame every human think shares, the steps of the activities that
// behave alike in every behaviour (idle to the raft steps), and the
// tracking of the human that answers the local player's call.
//
// Each behaviour's think runs the frame with its own rules for walking
// (activity 2) and for arriving at its target (activity 21), and where it
// has them for gliding (3) and for the concealed activity (10). A behaviour
// without rules only walks its shared steps: its humans stand.
#pragma once

#include <cstdint>

#include "actors/human.h"
#include "engine/kv.h"

// A rule of a behaviour: false when it changed the activity, which ends the
// frame at once (without the cell update and the tracking).
using HumanRule = bool (*)(HumanObject* human);
struct HumanBehaviourRules {
  HumanRule walk;    // activity 2
  HumanRule arrive;  // activity 21
  // Run after the animation, before the activity's step, in every activity:
  // false ends the frame.
  HumanRule everyFrame = nullptr;
  // Activity 4 (carried aboard a player's vehicle); the frame ends after it.
  HumanRule carried = nullptr;
  // After the step: false ends the frame without the cell update and the
  // tracking.
  HumanRule afterStep = nullptr;
  // A behaviour's own step of the glide (activity 3) in place of the shared
  // one, and of the concealed activity (10), which the frame otherwise skips.
  HumanRule glide = nullptr;
  HumanRule concealed = nullptr;
  // After the step only the cell is updated: the human never answers the
  // local player's call.
  bool untracked = false;
};
extern HumanBehaviourRules humanRules[kHumanBehaviours];

// The human holds a grudge: something hurt it and its anger has not passed.
bool holdsGrudge(const HumanObject* human);

// The nine thinks, by behaviour number.
void gatherThink(GameObject* human);
void fightThink(GameObject* human);
void seekThink(GameObject* human);
void returnHomeThink(GameObject* human);
void infectedThink(GameObject* human);
void comeToPlayerThink(GameObject* human);
void seekSerumThink(GameObject* human);
void hoopCourseThink(GameObject* human);
void baseKeeperThink(GameObject* human);
extern const ObjectOperation kHumanThinks[kHumanBehaviours];

// The frame: the animation, the activity's step (or the rules), then the
// cell and the tracking.
void runHumanFrame(HumanObject* human, const HumanBehaviourRules& rules);
// The step of a shared activity; nothing for another.
void runSharedStep(HumanObject* human);

void humanIdleStep(HumanObject* human);
void humanGlideStep(HumanObject* human);
void humanSpinStep(HumanObject* human);
void humanShiverStep(HumanObject* human);
void humanSeizedStep(HumanObject* human);
void humanHeldByBirdStep(HumanObject* human);
void humanFallStep(HumanObject* human);
void humanDyingStep(HumanObject* human);
void humanBittenStep(HumanObject* human);
void humanWaitAtWaterStep(HumanObject* human);
void humanBoardRaftStep(HumanObject* human);
void humanOnRaftStep(HumanObject* human);
void humanLeaveRaftStep(HumanObject* human);

// The middle of the object's most detailed clump's box, in the world (the
// position for an object without a model): where the humans aim and glide.
KvV3d boxCentreOf(const GameObject* object);

// The nearest human within 4 units of the local player that can answer its
// call, kept in nearestHuman with its squared distance.
extern float nearestHumanDistance;
void trackNearestHuman(HumanObject* human);
