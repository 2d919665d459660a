// What the collectables do: a player who touches one takes it (or leaves
// it lying) by the row of its kind, with its line and voice, the notice to
// that player in a network game and the pick-up flash, and an item with a
// respawn delay leaves a hidden copy that comes back; a lying tron draws
// (atron) or scares (rtron) the creatures within 15 units, and a tribe's
// beacon waiting hidden is woken by a creature that comes within its
// radius.
//
// Each creature family tells how it answers a tron through its row of
// tronReactions, filled when the family registers.
#pragma once

#include <cstdint>

#include "world/objects.h"

// The pick-up test of a collectable that falls, lands or lies (the end of
// its think): only the machine that decides takes items.
void pickUpTest(GameObject* collectable);

// A creature family's answer to a tron: the behaviours in which it already
// follows one (and then changes only for a strictly nearer tron), the
// behaviour an atron and an rtron give with the state, the family's target
// field, and an action on the old target first (or null).
struct TronReaction {
  uint32_t engaged[2];
  uint32_t attract;
  uint32_t repel;
  uint32_t state;
  GameObject** (*target)(GameObject* creature);
  void (*extra)(GameObject* creature, GameObject* target);
};
// By objectPools row; a row without a target field answers no tron.
extern TronReaction tronReactions[kObjectPoolCount];

// The extras of the families whose prey a tron frees: a bird in behaviour
// 2 lets go of the human it carries (its carrier cleared, activity 12); a
// lizard in behaviour 0 and activity 3 lets go of the seized human it holds
// (activity 9 to 12). A target that is not a human is left alone.
void birdLetsGoOfPrey(GameObject* bird, GameObject* target);
void lizardLetsGoOfPrey(GameObject* lizard, GameObject* target);

// The tron's pull or push on one creature (attract 1 an atron, 0 an rtron).
void creatureTronReaction(GameObject* tron, GameObject* creature, int32_t attract);
// forEachObject callbacks with the tron as context; each returns 1.
int32_t attractCreatures(GameObject* creature, void* tron);
int32_t repelCreatures(GameObject* creature, void* tron);
// On the machine that decides: the callback over the birds, soldiers,
// spiders, lizards, mammoths, yetis, scorpions and triceratops.
constexpr uint32_t kTronCreatures = 0xB84062;
void applyTronToCreatures(GameObject* tron, ObjectCallback callback);

// A beacon in state 4 lands (state 2) once a creature comes within its
// radius (x and z, not wrapped); a forEachObject callback with the beacon
// as context, returning 1.
constexpr uint32_t kBeaconWakers = 0xB94462;
int32_t wakeBeacon(GameObject* creature, void* beacon);
// On the machine that decides: every creature that can wake it is asked.
void lookForBeaconWakers(GameObject* beacon);
