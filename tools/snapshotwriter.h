// Writes snapshot files (saved games and demos) as the game writes them,
// little-endian, for the fuzz seeds and the tests: the header with its name
// and a picture, the globals, the cells with the players linked into theirs,
// the eight player records as reset players (each in its state at its
// place), the free bolts, the free humans, the buildings (the first as the
// seed says, the others free), the collectables (free, or the first few lying;
// the first one's part begins with the family's counter), the free ground
// creatures (lizards, then mammoths, yetis, scorpions and triceratops), and
// the trailer. A numbered slot is padded to 192,000 bytes; a demo's recorded
// input may follow.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "actors/creature.h"

struct SnapshotPlayerSeed {
  uint32_t state = 0;  // 0: out of play, in no cell
  float x = 0, y = 0, z = 0;
};

// A building record among the first of the pool, in no cell; the others
// are free. Its boxes lie about its place, its shapes are boxes of its
// model, and a turret may hold its arms' frame (the barrel).
struct SnapshotBuildingSeed {
  uint32_t typeCode = 0x80;  // a plain building
  uint32_t state = 1;
  uint32_t kind = 12;
  uint32_t shapes = 0;  // at most 6
  bool barrel = false;
  float x = 0, y = 0, z = 0;
};

struct SnapshotSeed {
  int32_t level = 0;
  std::string name = "SEED";
  double clock = 100.0;
  float delta = 0.25f;
  int32_t difficulty = 1;
  SnapshotPlayerSeed players[8];
  uint16_t picturePixel = 0;  // every pixel of the picture
  int32_t bolts = 124;        // free bolt records after the players
  int32_t humans = 45;        // human records after the bolts
  // Of them, the first walking in tribe row 0 through nodes 0 and 1 of the
  // first city, for collectable 1, gatherers and returners in turn, each
  // with collectable 2 in its trail; the rest free.
  int32_t walkingHumans = 0;
  bool pad = false;                             // a numbered slot's 192,000 bytes
  std::vector<SnapshotBuildingSeed> buildings;  // the first records
  int32_t buildingRecords = 110;
  int32_t collectables = 40;  // free collectable records after the buildings
  uint32_t sequence = 0;      // the collectables' sequence counter
  // Collectable records 0..3 lying (in no cell), of these kinds where not 0.
  uint32_t lyingKinds[4] = {0, 0, 0, 0};
};

namespace snapshotwriter {

struct Bytes {
  std::vector<uint8_t> b;
  void byte(uint32_t v) { b.push_back(uint8_t(v)); }
  void half(uint32_t v) {
    byte(v);
    byte(v >> 8);
  }
  void word(uint32_t v) {
    half(v);
    half(v >> 16);
  }
  void real(float v) { word(std::bit_cast<uint32_t>(v)); }
  void identity(float x = 0, float y = 0, float z = 0) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    for (float v : m) real(v);
  }
  // The common part of a free record in no cell, of the radius and type.
  void freeCommon(float radius, uint32_t typeCode, float x = 0.0f, float y = 0.0f, float z = 1.0f,
                  float speed = 0.0f, float turnRate = 0.0f) {
    for (int32_t i = 0; i < 3; i++) word(0xFFFFFFFF);
    identity(x, y, z);
    real(speed);
    real(turnRate);
    for (int32_t i = 0; i < 3; i++) real(0.0f);  // centre
    real(radius);
    real(0.0f);        // hit points
    word(0xFFFFFFFF);  // last attacker
    word(0);
    word(256);
    word(0);
    word(typeCode);
  }
};

}  // namespace snapshotwriter

inline std::vector<uint8_t> snapshotBytes(const SnapshotSeed& s) {
  snapshotwriter::Bytes w;
  w.byte('V');
  w.word(2);
  for (size_t i = 0; i < 16; i++) w.byte(i < s.name.size() && i < 15 ? uint8_t(s.name[i]) : 0);
  for (int32_t i = 0; i < 64 * 64; i++) w.half(s.picturePixel);
  w.word(uint32_t(s.level));
  const uint64_t clock = std::bit_cast<uint64_t>(s.clock);
  w.word(uint32_t(clock));
  w.word(uint32_t(clock >> 32));
  w.real(s.delta);
  for (int32_t i = 0; i < 5; i++) w.real(0.0f);  // start, warning, end timer, fire, held rate
  w.word(uint32_t(s.difficulty));
  w.word(0);           // camera cell column
  w.word(0);           // and row
  w.word(0xFFFFFFFF);  // no nearest human
  w.word(0);           // hit flag
  w.real(0.0f);        // its end
  w.real(0.0f);        // attack music
  w.word(0);           // failure state

  // The cells' lists: each player in play at the head of its cell, the
  // others of the cell after it, in record order.
  int32_t cellOf[8], next[8], previous[8];
  for (int32_t k = 0; k < 8; k++) {
    const SnapshotPlayerSeed& p = s.players[k];
    cellOf[k] = p.state ? int32_t(p.z) * 65 + int32_t(p.x) : -1;
    next[k] = previous[k] = -1;
  }
  for (int32_t k = 0; k < 8; k++)
    for (int32_t j = k + 1; j < 8 && cellOf[k] >= 0; j++)
      if (cellOf[j] == cellOf[k] && next[k] < 0 && previous[j] < 0) {
        next[k] = j;
        previous[j] = k;
      }
  for (int32_t z = 0; z < 64; z++)
    for (int32_t x = 0; x < 64; x++) {
      int32_t head = -1;
      for (int32_t k = 0; k < 8 && head < 0; k++)
        if (cellOf[k] == z * 65 + x && previous[k] < 0) head = k;
      w.byte(0);
      w.word(uint32_t(head < 0 ? -1 : head * 32));
    }

  for (int32_t k = 0; k < 8; k++) {
    const SnapshotPlayerSeed& p = s.players[k];
    // The common part.
    w.word(uint32_t(next[k] < 0 ? -1 : next[k] * 32));
    w.word(uint32_t(previous[k] < 0 ? -1 : previous[k] * 32));
    w.word(uint32_t(cellOf[k]));
    w.identity(p.x, p.y, p.z);
    w.real(0.0f);  // speed
    w.real(0.0f);  // turn rate
    w.real(0.0f);
    w.real(0.06f);
    w.real(0.05f);  // centre
    w.real(0.085f);
    w.real(25.0f);
    w.word(0xFFFFFFFF);  // last attacker
    w.word(0);
    w.word(256);
    w.word(1000);
    w.word(1);  // the player's type code
    // The status: full energy, nothing carried.
    w.real(1.0f);
    for (int32_t i = 0; i < 20; i++) w.half(0);
    for (int32_t i = 0; i < 24; i++) w.word(0xFFFFFFFF);
    // The link block.
    w.word(0);
    w.word(0);
    for (int32_t m = 0; m < 3; m++) w.identity();
    for (int32_t i = 0; i < 3; i++) w.real(0.0f);
    // The state and the handling.
    w.word(p.state);
    w.word(2);  // pointer buttons
    w.word(0);
    for (int32_t i = 0; i < 9; i++) w.real(i == 8 ? 0.05f : 0.0f);
    w.word(0);  // weapon
    w.word(0);  // item slot
    w.word(0);  // thrust, pick-up, water, alternative control
    w.word(0);
    w.word(0);
    w.real(100.0f);  // health
    w.word(0);
    w.word(0);
    for (int32_t i = 0; i < 9; i++) w.real(0.0f);  // velocity, spin, the three times
    w.word(0xFFFFFFFF);                            // no lock target
    w.real(0.0f);
    w.half(0);           // next hoop, hoop step
    w.word(0xFFFFFFFF);  // engine sound
    w.word(0);
    w.word(0);  // drain, lock, deliveries
    w.word(0);  // attackers
  }
  for (int32_t k = 0; k < s.bolts; k++) {
    w.freeCommon(0.0f, 8);  // a bolt
    // The bolt's part: free, kind 0, no owner, target, item or link.
    for (int32_t i = 0; i < 4; i++) w.word(0);  // behaviour, activity, kind, blast variant
    w.real(0.0f);
    w.word(0xFFFFFFFF);                         // owner
    for (int32_t i = 0; i < 5; i++) w.word(0);  // hit mask, frames, damage, fall, spin
    w.byte(0);
    w.word(0xFFFFFFFF);  // target
    w.word(0);           // item
    w.word(0xFFFFFFFF);  // no carried record
    w.word(0);           // the item again
    w.real(0.0f);        // spin rate
    w.word(0xFFFFFFFF);  // link
  }
  for (int32_t k = 0; k < s.humans; k++) {
    const bool walks = k < s.walkingHumans;
    // Collectables 1 and 2 as references: the family's bit number (11) and
    // the index times 32.
    constexpr uint32_t kItemOne = 11 + 32, kItemTwo = 11 + 64;
    const float x = 20.5f + 0.5f * float(k), z = 30.5f;
    if (walks)
      w.freeCommon(0.04f, 4, x, 0.6f, z, 0.01f, 0.5f);
    else
      w.freeCommon(0.0f, 4);  // a human
    // The human's part: free, or walking (behaviour 0 or 3, the first walk
    // range) with its tribe, city, nodes, target and one item in its trail.
    w.word(walks ? uint32_t(k % 2) * 3 : 0);  // behaviour
    w.word(walks ? 2 : 0);                    // activity
    w.word(walks ? 96 : 0);                   // frame
    w.word(walks ? 1 : 0);                    // direction
    w.word(walks ? 96 : 0);                   // range
    w.word(walks ? 98 : 0);
    w.word(walks ? 1 : 0);                  // step
    w.real(0.0f);                           // animation start
    w.word(0xFFFFFFFF);                     // carrier
    w.word(walks ? kItemOne : 0xFFFFFFFF);  // target
    // The point walked towards: ahead, where the human faces.
    w.real(walks ? x : 0.0f);
    w.real(walks ? 0.6f : 0.0f);
    w.real(walks ? z + 3.0f : 0.0f);
    w.real(0.0f);                                                        // timer
    w.word(0);                                                           // idle variant
    w.word(1);                                                           // health
    w.half(0);                                                           // kind, saved kind
    for (uint32_t v : {0u, 0u, 0u, 1u}) w.word(walks ? v : 0xFFFFFFFF);  // tribe, city, nodes
    w.byte(walks ? 1 : 0xFF);                                            // destination node
    w.word(0xFFFFFFFF);                                                  // home
    w.word(0xFFFFFFFF);                                                  // raft
    for (int32_t i = 0; i < 3; i++) w.word(0);                           // reserved
    w.word(walks ? kItemTwo : 0xFFFFFFFF);                               // trail
    for (int32_t i = 1; i < 5; i++) w.word(0xFFFFFFFF);
    w.word(walks ? 1 : 0);  // trail count
    w.word(walks ? 2 : 1);  // trail capacity
    w.word(0xFFFFFFFF);     // weapon
    w.word(0);              // boosted
    w.real(0.0f);           // infection end
    w.word(0xFFFFFFFF);     // vehicle
    w.byte(0xFF);           // hoop index
    w.byte(0);
    w.word(0);                                     // parts delivered
    for (int32_t i = 0; i < 4; i++) w.real(0.0f);  // grudge end, formation offset
  }
  for (int32_t k = 0; k < s.buildingRecords; k++) {
    const bool used = size_t(k) < s.buildings.size();
    const SnapshotBuildingSeed b = used ? s.buildings[size_t(k)] : SnapshotBuildingSeed{0x80, 0, 0};
    // The common part, in no cell.
    w.word(0xFFFFFFFF);
    w.word(0xFFFFFFFF);
    w.word(0xFFFFFFFF);
    w.identity(b.x, b.y, b.z);
    for (int32_t i = 0; i < 7; i++) w.real(0.0f);  // speed, turn rate, centre, radius, hit points
    w.word(0xFFFFFFFF);                            // last attacker
    w.word(0);
    w.word(256);
    w.word(0);
    w.word(b.typeCode);
    // The building's part: state, kind, strength, the boxes and the skirt.
    w.word(b.state);
    w.word(b.kind);
    w.word(used ? 500 : 0);
    for (float v : {b.x - 0.1f, b.y - 1.0f, b.z - 0.1f, b.x + 0.1f, b.y + 0.2f, b.z + 0.1f})
      w.real(used ? v : 0.0f);
    for (int32_t i = 0; i < 24; i++) w.real(0.0f);
    w.word(0);             // collapse frames
    w.word(used ? 5 : 0);  // countdown
    w.word(b.shapes);
    for (uint32_t i = 0; i < b.shapes; i++) {
      w.word(0);  // a box of the model: its minimum and maximum
      for (float v : {-0.1f, 0.0f, -0.1f, 0.1f, 0.1f * float(i + 1), 0.1f}) w.real(v);
    }
    w.word(0);                     // touched shape
    w.identity(-b.x, -b.y, -b.z);  // world to model
    w.word(0);                     // hoop order
    w.real(0.0f);                  // fire time
    w.byte(0);                     // draw flags
    w.real(0.0f);                  // exhaust time
    w.real(0.0f);                  // barrel pitch
    w.word(b.barrel ? 1 : 0);
    if (b.barrel) w.identity(b.x, b.y + 0.1f, b.z);
    w.word(0);           // search countdown
    w.word(0xFFFFFFFF);  // no target
    w.real(0.0f);        // target time
    w.word(0xFFFFFFFF);  // no dependants
    w.word(0);
  }
  for (int32_t k = 0; k < s.collectables; k++) {
    w.freeCommon(0.1f, 0x800);       // a collectable
    if (k == 0) w.word(s.sequence);  // the first record's part begins with the counter
    // The collectable's part: free, kind 0, recyclable, no sound, owner or
    // respawn.
    const uint32_t lyingKind = k < 4 ? s.lyingKinds[k] : 0;
    w.word(lyingKind ? 3 : 0);                   // state
    w.word(lyingKind);                           // kind
    for (int32_t i = 0; i < 3; i++) w.word(0);   // spare, landing count, sequence
    w.real(lyingKind ? 25.0f : 0.0f);            // beacon radius
    w.real(lyingKind ? 820.0f : 0.0f);           // lying deadline
    w.real(0.0f);                                // pick-up time
    w.word(1);                                   // recyclable
    w.word(0);                                   // holder
    w.word(0);                                   // silent
    w.word(0xFFFFFFFF);                          // sound
    w.word(0xFFFFFFFF);                          // owner
    w.real(-1.0f);                               // respawn delay
    w.real(0.0f);                                // respawn time
    for (int32_t i = 0; i < 10; i++) w.half(0);  // bundle counts
  }
  // The ground creatures in the file's order, each free as its reset leaves
  // it, in no cell, with no lure and no route.
  for (int32_t kind : {kCreatureLizard, kCreatureMammoth, kCreatureYeti, kCreatureScorpion,
                       kCreatureTriceratops}) {
    const CreatureType& t = creatureTypes[kind];
    for (uint32_t k = 0; k < t.recordCount; k++) {
      w.word(0xFFFFFFFF);
      w.word(0xFFFFFFFF);
      w.word(0xFFFFFFFF);
      w.identity(0.0f, 0.0f, 1.0f);
      w.real(t.speed);
      w.real(t.turnRate);
      for (int32_t i = 0; i < 3; i++) w.real(0.0f);  // centre
      w.real(t.radius);
      w.real(t.hitPoints);
      w.word(0xFFFFFFFF);  // last attacker
      w.word(0);
      w.word(256);
      w.word(t.setsScore ? t.scoreValue : 0);
      w.word(t.typeCode);
      for (int32_t f = 0; f < t.fieldCount; f++) switch (t.fields[f]) {
          case CreatureField::goal:
          case CreatureField::fromPoint:
            for (int32_t i = 0; i < 3; i++) w.real(0.0f);
            break;
          case CreatureField::lure:
            w.word(0xFFFFFFFF);
            break;
          case CreatureField::health:
            w.word(uint32_t(t.health));
            break;
          case CreatureField::route:
            for (int32_t i = 0; i < 3; i++) w.word(0xFFFFFFFF);  // no city, no nodes
            for (int32_t i = 0; i < 9; i++) w.real(0.0f);
            break;
          case CreatureField::steering:
            for (size_t i = 0; i < kWaypointSteeringBytes / 4; i++) w.word(0);
            break;
          default:
            w.word(0);
        }
    }
  }
  for (int32_t i = 0; i < 8; i++) w.word(0);  // the trailer
  if (s.pad) w.b.resize(192000, 0);
  return w.b;
}
