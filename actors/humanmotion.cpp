// The humans' animation ranges, the walk along the city graphs, the beacon
// areas, the trail and the searches.
#include "actors/humanmotion.h"

#include <cmath>

#include "actors/collectable.h"
#include "actors/humanmessages.h"
#include "actors/standins.h"
#include "shell/clock.h"
#include "shell/random.h"
#include "world/grid.h"
#include "world/motion.h"
#include "world/play.h"
#include "world/standins.h"
#include "world/terrain.h"
#include "world/vectors.h"

namespace {

// Collectable kinds the searches look for or pass over.
enum : uint32_t {
  kKindBaseParts = kKindBombDetonator | kKindBombPower,
  // The kinds are bits, so one & tests an item against the whole set; findGatherItem passes over
  // an item with one of these bits.
  kNotGathered =
      kKindFreeze | kKindAtron | kKindRtron | kKindBeacon | kKindSerum | kKindTurret | kKindGlider,
};
constexpr uint32_t kBuildingStanding = 1;
constexpr double kFacingCone = 0.707;  // within 45 degrees
// Multiplied by the frame delta in humanWalkStep: a delta of 5 moves the human 0.05 up or down in
// that frame.
constexpr double kEaseRate = 0.01;     // per time unit, onto a small step
constexpr float kProbeRise = 0.05f;
constexpr double kHighestStep = 1.0;
constexpr float kRouteHeight = 4.0f;
constexpr double kTrailSpacing = 0.05;
constexpr int32_t kPartnerCandidates = 15;
constexpr int32_t kPartnerStride = 3;

// True on the host and in a game without a network. A client leaves routes, states and tribes to
// the host and only carries on the visible movement.
bool decides() { return !isNetworkClient(); }

// a - b in x and z, the shorter way round; y 0.
KvV3d flatDelta(const KvV3d& a, const KvV3d& b) {
  // Differences go through shorterWay because the world wraps round; a plain subtraction would
  // make two neighbours across the edge look a world apart.
  return KvV3d{shorterWay(float(double(a.x) - b.x)), 0.0f, shorterWay(float(double(a.z) - b.z))};
}

double flatDistance(const KvV3d& a, const KvV3d& b) { return std::sqrt(flatSquare(a, b)); }

// The cell under a position: integer parts of its x and z; null for one
// that cannot be put on the world.
WorldCell* cellUnder(KvV3d p) {
  if (!wrapPosition(&p)) return nullptr;
  return worldCellAt(int32_t(p.x), int32_t(p.z));
}

uint32_t surfaceUnder(const KvV3d& p) {
  const WorldCell* cell = cellUnder(p);
  // A position without a cell gives 0, which lies outside the 1 to 3 that block a walk, so it
  // counts as open ground.
  return cell ? cellSurfaceKind(cell) : 0;
}

KvV3d wrapped(KvV3d p) {
  wrapPosition(&p);
  return p;
}

bool isLyingFree(const GameObject* item) {
  const CollectableObject* c = collectablePart(item);
  return c && item->state == kCollectableLying && c->holder == kHolderNone;
}

// A beacon's radius, a squared distance; none for a record that is no
// collectable.
double beaconRadiusOf(const GameObject* beacon) {
  const CollectableObject* c = collectablePart(beacon);
  // The value is already squared, so callers compare it with flatSquare and take no root. With 0
  // the strict comparison fails at every distance, which leaves such a record without an area.
  return c ? double(c->beaconRadius) : 0.0;
}

// The human's destination node, none for an index that names no node of
// its city (the index also comes from messages and files).
CityNode* destinationOf(const HumanObject* h) {
  // The index is held against the city's own node count and against the array size, since either
  // could be the smaller one.
  const int32_t d = h->destinationNode;
  if (!h->city || d < 0 || uint32_t(d) >= h->city->nodeCount || d >= kCityNodes) return nullptr;
  return &h->city->nodes[d];
}

// The node index of the city nearest to the object, -1 for none.
int8_t nodeNearest(City* city, const GameObject* object) {
  if (!object || !object->frame) return -1;
  return int8_t(cityNodeIndex(city, nearestRouteNode(city, objectPosition(object))));
}

}  // namespace

// The square of the distance on the ground, height ignored. The searches give their bounds in the
// same squared form: 4096 stands for 64 units, 256 for 16, 16 for 4.
double flatSquare(const KvV3d& a, const KvV3d& b) {
  const KvV3d d = flatDelta(a, b);
  return double(d.x) * d.x + double(d.z) * d.z;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void sendHumanState(HumanObject* human, int32_t subKind, uint32_t commonMask, uint32_t humanMask,
                    int32_t first, int32_t second) {
  // The host tells of everything; a client only asks for its own call.
  if (isNetworkHost() || (isNetworkClient() && subKind == kHumanCall))
    queueHumanState(&human->object, subKind, commonMask, humanMask, first, second);
}

// Sub-kind 0 has no tail, and as it is not the call, sendHumanState lets it out on the host only.
// Callers can therefore use this without asking who decides.
void sendHumanFields(HumanObject* human, uint32_t humanMask) {
  sendHumanState(human, 0, 0, humanMask);
}

// ---------------------------------------------------------------------------
// Animation
// ---------------------------------------------------------------------------

int32_t setHumanAnimation(HumanObject* h, uint32_t first, uint32_t last, int32_t direction,
                          float speed) {
  // A frame already inside the range counts as success and restarts nothing, so callers may ask
  // again every frame; the speed then stays as it was too.
  if (h->animFrame >= first && h->animFrame <= last) return 1;
  const uint32_t end = h->animDirection == 1    ? h->animLast
                       : h->animDirection == -1 ? h->animFirst
                                                : h->animFrame;
  // A running range is played out before another replaces it. With 61 to 84 running forward, a
  // request for 10 to 20 returns 0 until frame 84 shows; backward, it waits for 61. Without a
  // direction, any frame counts as the end.
  if (h->animFrame != end) return 0;
  h->animFrame = first;
  h->animDirection = direction;
  h->animFirst = first;
  h->animLast = last;
  h->object.speed = speed;
  h->animStart = float(gameClock);
  return 1;
}

// The frame comes from the time since animStart, not from counting calls, so the pace does not
// depend on the frame rate. Forward over 61 to 84 the span is 24: after 25 time units k is 1 and
// the frame is 62.
void stepHumanAnimation(HumanObject* h) {
  if (h->animDirection != 1 && h->animDirection != -1) return;
  const double elapsed = gameClock - double(h->animStart);
  // A clock that went back or an unreadable start shows the range's start.
  const int64_t t = std::isfinite(elapsed) && std::fabs(elapsed) < 1e15 ? int64_t(elapsed) : 0;
  const uint32_t span = h->animLast - h->animFirst + 1;
  // A single frame needs no division, and a last frame just before the first makes the span 0,
  // which must not reach the modulo.
  const uint32_t k = h->animFirst == h->animLast || span == 0 ? 0 : uint32_t(t) % span;
  if (h->animDirection == 1) {
    const uint32_t f = h->animFirst + k;
    // When the count has wrapped past the end unseen, the last frame is shown once before the
    // range starts over: at frame 80 with f at 62, the result is 84. Otherwise a long frame could
    // skip the very frame setHumanAnimation waits for.
    h->animFrame = h->animFrame > f && h->animFrame != h->animLast ? h->animLast : f;
  } else {
    const uint32_t f = h->animLast - k;
    // The mirror case for backward play, where the range's first frame is the end that must not be
    // skipped.
    h->animFrame = h->animFrame < f && h->animFrame != h->animFirst ? h->animFirst : f;
  }
}

// Chains ranges: a caller can make the requests for steps 0, 1, 2 on every frame, and only the one
// equal to animStep is considered. It returns 1 once, when its range is accepted, and animStep
// moves on, so the next request then waits for this range to end.
int32_t requestHumanRange(HumanObject* h, uint32_t step, uint32_t first, uint32_t last,
                          int32_t direction, float speed) {
  if (h->animStep != step || !setHumanAnimation(h, first, last, direction, speed)) return 0;
  h->animStep = step + 1;
  return 1;
}

// Jumps to the end of the running range so that the next request is accepted without waiting.
void endHumanRange(HumanObject* h) {
  if (h->animDirection == 1)
    h->animFrame = h->animLast;
  else if (h->animDirection == -1)
    h->animFrame = h->animFirst;
}

// ---------------------------------------------------------------------------
// Walking and routes
// ---------------------------------------------------------------------------

void advanceHuman(HumanObject* h) {
  // Row 2 of the frame is the facing direction. The height is left alone here; humanWalkStep sets
  // it on the ground afterwards.
  GameObject* o = &h->object;
  KvV3d p =
      alongOf(objectPosition(o), frameRow(o->frame, 2), double(o->speed) * currentFrameDelta());
  wrapPosition(&p);
  setObjectPosition(o, p);
}

// Only asks for the height and does not move the human. The probe starts slightly above the feet
// so that ground level with them is still below it.
float groundHeightUnder(const HumanObject* h) {
  KvV3d probe = objectPosition(&h->object);
  probe.y = float(double(probe.y) + kProbeRise);
  collideWithGroundBelow(&probe);
  return probe.y;
}

KvV3d humanGoalPoint(const HumanObject* h) {
  // Without a usable target the present target point is handed back, so storing the result in
  // targetPoint is harmless. A human returning home aims beside its target by its formation
  // offset, and the sum may cross the world's edge, hence the wrap.
  if (!h->target || !h->target->frame) return h->targetPoint;
  KvV3d p = objectPosition(h->target);
  if (h->object.behaviour == kHumanReturnHome) {
    p = KvV3d{float(double(p.x) + h->formationOffset.x), float(double(p.y) + h->formationOffset.y),
              float(double(p.z) + h->formationOffset.z)};
    wrapPosition(&p);
  }
  return p;
}

CityNode* randomCityNode(City* city) {
  if (!city || city->nodeCount == 0) return nullptr;
  // The node count is capped at the array size, so the draw cannot pick a node beyond the table.
  const uint32_t count = city->nodeCount < uint32_t(kCityNodes) ? city->nodeCount : kCityNodes;
  return &city->nodes[uint32_t(bsdRandom()) % count];
}

CityNode* nearestRouteNode(City* city, const KvV3d& point) {
  if (!city || city->nodeCount == 0) return nullptr;
  return findNearestCityNode(city, &point);
}

CityNode* randomNeighbour(CityNode* node) {
  if (!node) return nullptr;
  bool any = false;
  for (CityNode* n : node->neighbours) any |= n != nullptr;
  // A lone node has no next node: the draw is not made.
  if (!any) return nullptr;
  // Four slots are tried from a random one, and the first filled slot wins, so the odds are
  // uneven: with only slots 0 and 1 filled, starts 0, 2 and 3 all give slot 0.
  const uint32_t start = uint32_t(bsdRandom()) % 4;
  for (uint32_t k = 0; k < 4; k++)
    if (CityNode* n = node->neighbours[(start + k) % 4]) return n;
  return nullptr;
}

// Shifts the current node to previous before storing the new one. A null node ends the route but
// leaves targetPoint and the position alone, so callers set the point themselves when it has to
// change.
void setRouteNode(HumanObject* h, CityNode* node) {
  if (!decides()) return;
  GameObject* o = &h->object;
  h->previousNode = h->currentNode;
  h->currentNode = node;
  if (!node) return;
  h->targetPoint = node->position;
  // A target standing within the node's radius is walked to directly instead of a point around the
  // node.
  if (h->target && h->target->frame &&
      flatDistance(objectPosition(h->target), node->position) < double(node->radius))
    h->targetPoint = objectPosition(h->target);
  else
    jitterGroundPosition(&h->targetPoint, node->radius);
  KvV3d p = objectPosition(o);
  // The ground is looked for from this fixed height rather than from the feet, and the human is
  // put on what is found.
  p.y = kRouteHeight;
  collideWithGroundBelow(&p);
  setObjectPosition(o, p);
}

// Visitor for forEachCellOnLine: returns 1 while the way is free and 0 once it is blocked. The
// answer itself is left in the WalkLine passed as context.
int32_t checkCellBlocksWalk(WorldCell* cell, int32_t, int32_t, void* context) {
  WalkLine* line = static_cast<WalkLine*>(context);
  if (line->blocked) return 0;
  const uint32_t surface = cellSurfaceKind(cell);
  if (surface >= 1 && surface <= 3) {
    line->blocked = true;
    return 0;
  }
  const double length = dotOf(line->segment, line->segment);
  for (GameObject* o = cell->objects; o; o = o->cellNext) {
    if (!(o->typeCode & kTypeBuildings) || o->state != kBuildingStanding || !o->frame) continue;
    const KvV3d offset = flatDelta(objectPosition(o), line->start);
    // A building blocks when it is nearer to the start than the goal is and lies forward of it.
    // For a line from (0,0) to (10,0), one at (6,3) blocks, since 45 is below 100 and the product
    // is 60; one at (-2,0) does not. A target building does not block its own line, as its
    // distance equals the length.
    if (dotOf(offset, offset) < length && dotOf(offset, line->segment) > 0.0) {
      line->blocked = true;
      return 0;
    }
  }
  return 1;
}

// Chooses the next leg: a random neighbour without a target, otherwise the next hop towards the
// destination node, and a straight walk when there is no further hop.
void onRouteNodeReached(HumanObject* h) {
  if (!decides()) {
    setHumanAnimation(h, 61, 84, 1, 0.0f);
    return;
  }
  GameObject* o = &h->object;
  if (!h->target) {
    if (h->city && h->currentNode) {
      setRouteNode(h, randomNeighbour(h->currentNode));
      // 176 is 0x80, 0x20 and 0x10: the target point and the current and previous nodes, which are
      // what setRouteNode changes.
      sendHumanFields(h, 176);
      setHumanState(o, kHumanWalk);
    }
    return;
  }
  // Without a city or a node there is no graph to follow, so the walk ends here.
  if (!h->city || !h->currentNode) {
    setHumanState(o, kHumanArrived);
    return;
  }
  // nextHop holds a slot of the neighbours array for each destination; a value of 4 or more names
  // no slot and leads to the straight walk below.
  const uint8_t hop =
      destinationOf(h) ? h->currentNode->nextHop[h->destinationNode] : uint8_t(kHopUnreachable);
  CityNode* next = hop < 4 ? h->currentNode->neighbours[hop] : nullptr;
  if (next) {
    setRouteNode(h, next);
  } else {
    // At the destination, or no way there: straight for the target.
    setRouteNode(h, nullptr);
    h->targetPoint = humanGoalPoint(h);
    h->destinationNode = -1;
  }
  sendHumanFields(h, 176);
  setHumanState(o, kHumanWalk);
}

// One frame of walking; returns 1 inside the tribe's beacon area, else 0. The order matters: the
// start position is kept so that the water and height steps can undo the move, and the route is
// settled before the turn that uses targetPoint. Arrival is the margin left to the edge of a node
// or target. A state change does not end the step; the later parts still run.
int32_t humanWalkStep(HumanObject* h, float arrival) {
  GameObject* o = &h->object;
  const KvV3d start = objectPosition(o);
  // 1. Forward only when facing the target point within 45 degrees.
  {
    const KvV3d d = unitOf(flatDelta(h->targetPoint, start));
    KvV3d f = frameRow(o->frame, 2);
    // The facing is flattened like the direction to the target, so a human tilted by a slope is
    // still measured by its heading alone.
    f.y = 0.0f;
    f = unitOf(f);
    if (dotOf(d, f) > kFacingCone) advanceHuman(h);
  }
  // 2. The ground: eased onto small steps, onto others at once.
  {
    KvV3d p = objectPosition(o);
    KvV3d probe{p.x, float(double(p.y) + kProbeRise), p.z};
    // Kept for the water step: a human standing on an object is not checked for water beneath it.
    o->groundObject = collideWithGroundBelow(&probe);
    const double g = double(probe.y) - p.y;
    const double ease = kEaseRate * currentFrameDelta();
    // Gaps between 0.1 and 0.5 are closed gradually, smaller and larger ones at once. With an ease
    // of 0.05, a gap of 0.3 takes about four frames to come down to 0.1 and then closes.
    if (g > 0.1 && g < 0.5)
      p.y = float(p.y + ease);
    else if (g < -0.1 && g > -0.5)
      p.y = float(p.y - ease);
    else
      p.y = probe.y;
    setObjectPosition(o, p);
  }
  // 3.
  dragTrail(h);
  // 4. The city under the human.
  if (decides()) {
    const WorldCell* cell = cellUnder(objectPosition(o));
    // The cell stores the city's number counted from 1; 0 or a number beyond the table means no
    // city.
    const uint32_t number = cell ? (cell->flags & kCellCityMask) : 0;
    City* city = number >= 1 && number <= uint32_t(kCityCount) ? &cities[number - 1] : nullptr;
    if (city != h->city) {
      h->city = city;
      // Two calls in a row clear both nodes of the old city: this one moves the current node to
      // previous, and the next one replaces that with null. A leftover node would be measured with
      // hop counts of another graph.
      setRouteNode(h, nullptr);
      if (city) {
        setRouteNode(h, nearestRouteNode(city, objectPosition(o)));
        if (h->target) h->destinationNode = nodeNearest(city, h->target);
        // 248 names the city, both nodes, the destination node and the target point. The city has
        // to travel with the node indices, because they are read as indices into it. The 184 below
        // is the same without the destination.
        sendHumanFields(h, 248);
      } else {
        sendHumanFields(h, 184);
      }
    }
  }
  // 5. The route, with a target.
  if (h->target && h->target->frame) {
    const KvV3d at = objectPosition(o);
    const KvV3d goal = objectPosition(h->target);
    WalkLine line{at, flatDelta(goal, at), false};
    forEachCellOnLine(&at, &goal, checkCellBlocksWalk, &line);
    // In open country or with a clear line the graph is dropped, previous node included, so a line
    // blocked later starts afresh from the nearest node.
    if (!h->city || !line.blocked) {
      h->previousNode = h->currentNode = nullptr;
      h->targetPoint = humanGoalPoint(h);
    } else {
      h->destinationNode = nodeNearest(h->city, h->target);
      CityNode* destination = destinationOf(h);
      const int32_t d = h->destinationNode;
      if (!h->currentNode) {
        // No current node while the previous one is the destination means the last leg has begun:
        // go on straight, or the human would be sent back to the node it has just left.
        if (h->previousNode && h->previousNode == destination) {
          h->targetPoint = humanGoalPoint(h);
        } else if (decides()) {
          if (!h->previousNode) {
            // Picks up an interrupted route: the nearest node without a previous one, the
            // destination itself when it is one hop from the previous node and the human is
            // already nearer to it than that node, otherwise the previous node again.
            setRouteNode(h, nearestRouteNode(h->city, at));
          } else if (destination &&
                     flatSquare(at, destination->position) <
                         flatSquare(h->previousNode->position, destination->position) &&
                     h->previousNode->hops[d] == 1) {
            setRouteNode(h, destination);
          } else {
            setRouteNode(h, h->previousNode);
          }
          sendHumanFields(h, 176);
        }
      } else if (decides() && h->previousNode && h->currentNode != destination && d >= 0 &&
                 h->previousNode->hops[d] < h->currentNode->hops[d]) {
        // The target has moved so that the node behind is fewer hops away, so the human turns
        // round. setRouteNode swaps the two: with 2 hops behind and 3 ahead it becomes 3 behind
        // and 2 ahead, and the test does not fire again at once.
        setRouteNode(h, h->previousNode);
        sendHumanFields(h, 176);
      }
    }
  }
  // 6. Turn.
  double dist = turnObjectTowards(o->frame, &h->targetPoint, o->turnRate, 1);
  // 7. The route node reached.
  if (decides() && h->currentNode) {
    // Measured to the node's edge: 3 units from the centre with a radius of 2 leaves 1, which is
    // reached for an arrival of 1.5.
    dist = flatDistance(objectPosition(o), h->currentNode->position) - h->currentNode->radius;
    if (dist < arrival) onRouteNodeReached(h);
  }
  // 8. The target reached, or its node: the rest of the way is straight.
  if (decides() && h->target && h->target->frame) {
    const double td =
        flatDistance(objectPosition(h->target), objectPosition(o)) - h->target->radius;
    if (td < arrival) {
      // On the final node's leg, a target nearer than the node makes the detour pointless, so the
      // node is dropped.
      setHumanState(o, kHumanArrived);
    } else if (h->city && h->currentNode && td < dist && h->currentNode == destinationOf(h)) {
      setRouteNode(h, nullptr);
      h->targetPoint = humanGoalPoint(h);
      sendHumanFields(h, 176);
    }
  }
  // 9. Water: back to the shore to wait.
  if (decides() && !o->groundObject) {
    const uint32_t surface = surfaceUnder(objectPosition(o));
    if (surface == 1 || surface == 2) {
      // The position from before this frame's move is restored and set on the ground again, so the
      // human waits on the last spot it stood on.
      KvV3d p{start.x, float(double(start.y) + kProbeRise), start.z};
      collideWithGroundBelow(&p);
      setObjectPosition(o, p);
      setHumanState(o, kHumanWaitAtWater);
    }
  }
  // 10. No climbing or dropping more than a unit in one frame.
  if (std::fabs(double(objectPosition(o).y) - start.y) > kHighestStep) setObjectPosition(o, start);
  // 11. The beacon areas.
  const KvV3d here = objectPosition(o);
  int32_t in = isInTribeBeaconArea(h, here);
  // A client reports the area but leaves changing tribes to the host.
  if (!decides()) return in;
  // A tribeless human is outside every area: it joins none.
  if (h->tribe && !in) {
    if (Tribe* other = findTribeAtBeacon(here, 0)) {
      joinTribe(h, other);
      in = 1;
    }
  }
  // A carried beacon wins over members of tribes whose own beacon is not being carried. The tribe
  // is read again here, so a human that has just joined above is judged by its new tribe.
  if (h->tribe && beaconState(h->tribe) != kCollectableCarried) {
    if (Tribe* carried = findTribeAtBeacon(here, 1)) {
      joinTribe(h, carried);
      in = 1;
    }
  }
  // 12. Queueing: the farther of two humans going for one goal waits.
  if (o->behaviour == kHumanReturnHome) {
    GameObject* other = moveObject(o, kTypeHuman);
    if (other && !isHumanUnavailable(other->activity)) {
      HumanObject* them = asHuman(other);
      GameObject* goal = h->target;
      // Both humans must measure against one goal, whichever of them is stepped first. When both
      // have targets, the one of the lower record address is used, so the two cannot each find
      // themselves the farther and both wait. At equal distances neither waits.
      if (!goal || (them->target && other < o)) goal = them->target;
      if (goal && goal->frame) {
        const KvV3d g = objectPosition(goal);
        if (flatSquare(objectPosition(other), g) < flatSquare(here, g)) {
          h->timer = float(gameClock + 60.0);
          setHumanState(o, kHumanIdle);
        }
      }
    }
  }
  return in;
}

// ---------------------------------------------------------------------------
// Beacon areas
// ---------------------------------------------------------------------------

uint32_t beaconState(const Tribe* tribe) {
  // No tribe, no beacon and an unlit beacon all give 0, so callers need no null checks of their
  // own.
  return tribe && tribe->beacon ? getObjectState(tribe->beacon) : 0;
}

GameObject* litBeacon(const Tribe* tribe) {
  // A state other than 0 proves that tribe and beacon are both there, which is why they are
  // followed unchecked.
  return beaconState(tribe) != 0 && tribe->beacon->frame ? tribe->beacon : nullptr;
}

int32_t isInTribeBeaconArea(const HumanObject* h, const KvV3d& point) {
  const GameObject* beacon = litBeacon(h->tribe);
  if (!beacon) return 0;
  return flatSquare(point, objectPosition(beacon)) < beaconRadiusOf(beacon) ? 1 : 0;
}

Tribe* findTribeAtBeacon(const KvV3d& point, int32_t onlyCarried) {
  // Tribes are tried in table order and the first match is returned, so where areas overlap the
  // lower row wins, not the nearer beacon.
  for (int32_t t = 0; t < tribeCount && t < kTribeCount; t++) {
    const GameObject* beacon = litBeacon(&tribes[t]);
    if (!beacon) continue;
    const uint32_t state = getObjectState(beacon);
    if (state == kCollectableHidden || (onlyCarried && state != kCollectableCarried)) continue;
    if (flatSquare(point, objectPosition(beacon)) < beaconRadiusOf(beacon)) return &tribes[t];
  }
  return nullptr;
}

void joinTribe(HumanObject* h, Tribe* tribe) {
  h->tribe = tribe;
  // A human on its way home must head for the new tribe's beacon. The tribe must not be null here.
  if (h->object.behaviour == kHumanReturnHome) h->target = tribe->beacon;
  // 4352 is 0x1000 and 0x100: the tribe's row and the target.
  sendHumanFields(h, 4352);
}

void lightBeaconWhenUnlit(HumanObject* h) {
  if (!decides() || !h->tribe) return;
  GameObject* beacon = h->tribe->beacon;
  // Only a beacon in state 0 is touched, so repeated calls do not restart one that is already
  // landing or lit.
  if (beacon && getObjectState(beacon) == 0 && beacon->setState)
    beacon->setState(beacon, kCollectableLanding);
}

// ---------------------------------------------------------------------------
// The trail
// ---------------------------------------------------------------------------

void dragTrail(HumanObject* h) {
  GameObject* o = &h->object;
  const KvV3d at = objectPosition(o);
  const KvV3d facing = frameRow(o->frame, 2);
  // The count is capped at the array length before it is used as an index.
  const int32_t count = h->trailCount < kHumanTrailLength ? h->trailCount : kHumanTrailLength;
  double s = 0.0;
  for (int32_t i = 0; i < count; i++) {
    GameObject* item = h->trail[i];
    if (!item || !item->frame || getObjectState(item) != kCollectableLying) {
      // Taken from the trail: it and every later item leave it.
      for (int32_t j = i + 1; j < count; j++) letGoCollectable(h->trail[j]);
      // Item i has already gone elsewhere and is not let go again; only those behind it are. The
      // slots keep their old pointers, so trailCount alone says which ones are valid.
      h->trailCount = i;
      return;
    }
    s += kTrailSpacing;
    // Items line up behind the human against its facing: 0.05 for the first, 0.1 for the second,
    // 0.15 for the third. The cell is updated after the move, since it follows from the position.
    setObjectPosition(item, wrapped(alongOf(at, facing, -s)));
    updateObjectCell(item);
    alignObjectToGround(item);
  }
}

void letGoOfWeapon(HumanObject* h) {
  if (h->weapon) letGoCollectable(h->weapon);
  h->weapon = nullptr;
}

// Lets go of the trail and the weapon together, and clears nearestHuman when it points at this
// human.
void releaseHumanTrail(HumanObject* h) {
  const int32_t count = h->trailCount < kHumanTrailLength ? h->trailCount : kHumanTrailLength;
  for (int32_t i = 0; i < count; i++) letGoCollectable(h->trail[i]);
  h->trailCount = 0;
  letGoOfWeapon(h);
  if (nearestHuman == &h->object) nearestHuman = nullptr;
}

// ---------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------

namespace {

// State of one search. The bound is a squared distance from the point searched around, which need
// not be the human's own, and it shrinks with each candidate kept.
struct Search {
  HumanObject* human;
  int32_t inArea;
  KvV3d from;
  double bound;
  GameObject* best = nullptr;
  bool done = false;  // the search ends with what it has
};

// Offers a candidate: kept when strictly nearer than the best so far (and
// in the tribe's area when asked).
bool offer(Search& s, GameObject* candidate) {
  if (!candidate->frame) return false;
  const KvV3d p = objectPosition(candidate);
  const double d = flatSquare(p, s.from);
  // Written as a negated comparison so that a distance that is not a number is refused as well.
  if (!(d < s.bound)) return false;
  if (s.inArea && !isInTribeBeaconArea(s.human, p)) return false;
  s.bound = d;
  s.best = candidate;
  return true;
}

// The records of a row in order from a random start (record 0 when
// fromFirst), each given to visit until the search is done. A row with no
// records is passed over without a draw.
template <typename Visit>
void searchRow(uint32_t row, bool fromFirst, Search& s, Visit visit) {
  const ObjectPool& pool = objectPools[row];
  if (!pool.records || pool.count == 0 || s.done) return;
  const uint32_t start = fromFirst ? 0 : uint32_t(bsdRandom()) % pool.count;
  // Each record is visited once, wrapping at the end: 5 records from start 3 go 3, 4, 0, 1, 2. As
  // offer wants strictly nearer, the first visited wins a tie.
  for (uint32_t i = 0; i < pool.count && !s.done; i++)
    visit(poolRecord(pool, (start + i) % pool.count));
}

GameObject* finish(Search& s) {
  // An empty search returns null but leaves the human's old target in place.
  aimHumanAt(s.human, s.best);
  return s.best;
}

template <typename Accept>
GameObject* searchCollectables(HumanObject* h, int32_t inArea, const KvV3d& from, double bound,
                               Accept accept) {
  Search s{h, inArea, from, bound};
  searchRow(kPoolCollectable, false, s, [&](GameObject* item) {
    if (isLyingFree(item) && accept(item)) offer(s, item);
  });
  return finish(s);
}

bool isSomeonesTarget(const GameObject* object) {
  const ObjectPool& pool = objectPools[kPoolHuman];
  if (!pool.records) return false;
  for (uint32_t i = 0; i < pool.count; i++) {
    const GameObject* o = poolRecord(pool, i);
    // Every human in use counts, including the one that is searching, so its own present target is
    // also someone's.
    if (o->activity != kHumanNone && asHuman(o)->target == object) return true;
  }
  return false;
}

}  // namespace

void aimHumanAt(HumanObject* h, GameObject* found) {
  // Finding the same target again changes nothing and sends nothing, so searches may be repeated
  // freely.
  if (!found || found == h->target) return;
  h->target = found;
  if (h->city)
    h->destinationNode = nodeNearest(h->city, found);
  else if (found->frame)
    h->targetPoint = objectPosition(found);
  sendHumanFields(h, 256);
}

GameObject* findGatherItem(HumanObject* h, int32_t inArea) {
  return searchCollectables(h, inArea, objectPosition(&h->object), 4096.0, [](GameObject* item) {
    if (item->kind & kNotGathered) return false;
    // Items on surfaces 1 to 3 are left, the same surfaces that block a walking line.
    const uint32_t surface = surfaceUnder(objectPosition(item));
    return surface < 1 || surface > 3;
  });
}

GameObject* findWeaponNearTarget(HumanObject* h, int32_t inArea) {
  if (!h->target || !h->target->frame) return nullptr;
  // Looks within 16 units of the target, not of the human. A turret found becomes the new target,
  // so a caller that still needs the old one must keep it beforehand.
  return searchCollectables(h, inArea, objectPosition(h->target), 256.0,
                            [](GameObject* item) { return item->kind == kKindTurret; });
}

GameObject* findFightTarget(HumanObject* h, int32_t inArea) {
  GameObject* o = &h->object;
  // An armed human looks 16 units around itself, an unarmed one 64.
  Search s{h, inArea, objectPosition(o), h->weapon ? 256.0 : 4096.0};
  const uint32_t rows[] = {kPoolYeti,        kPoolMammoth,   kPoolScorpion,
                           kPoolTriceratops, kPoolBuildings, kPoolLizard,
                           kPoolSpider,      kPoolSoldier,   kPoolBirds};
  for (uint32_t row : rows)
    searchRow(row, true, s, [&](GameObject* candidate) {
      if (row == kPoolBuildings) {
        const bool turret = candidate->typeCode == kTypeTurret && candidate->kind == 0;
        const bool plain = candidate->typeCode == kTypeBuilding && candidate->kind == 80;
        if (!(turret || plain) || candidate->state != kBuildingStanding) return;
      } else if (candidate->activity == 0) {
        return;
      }
      if (candidate == o->lastAttacker && candidate->frame) {
        // Whoever hurt the human is its enemy first.
        o->lastAttacker = nullptr;
        s.best = candidate;
        // Ends the later rows too. The attacker is taken at any distance and even outside the
        // tribe's area, as it does not pass through offer, and it is forgotten once chosen.
        s.done = true;
        return;
      }
      // An unarmed human skips a candidate that is already targeted about half the time. The
      // random draw is made only when the first two conditions hold.
      if (!h->weapon && isSomeonesTarget(candidate) && (bsdRandom() & 4)) return;
      offer(s, candidate);
    });
  return finish(s);
}

GameObject* findHumanPartner(HumanObject* h, int32_t inArea, int32_t sameTribe, int32_t onlySeekers,
                             int32_t keepSearching) {
  const ObjectPool& pool = objectPools[kPoolHuman];
  if (!pool.records || pool.count == 0) return nullptr;
  Search s{h, inArea, objectPosition(&h->object), 4096.0};
  const uint32_t start = uint32_t(bsdRandom()) % pool.count;
  // Looks at a sample, not the whole pool: 15 records, 3 apart. In a pool of 45 from start 0 these
  // are 0, 3 and so on to 42, without a repeat.
  for (int32_t k = 0; k < kPartnerCandidates; k++) {
    GameObject* other = poolRecord(pool, (start + uint32_t(kPartnerStride * k)) % pool.count);
    if (other == &h->object || other->activity == kHumanNone || isHumanUnavailable(other->activity))
      continue;
    const HumanObject* them = asHuman(other);
    if (them->humanKind == kHumanInfected) continue;
    if (sameTribe && them->tribe != h->tribe) continue;
    if (onlySeekers && other->behaviour != kHumanSeek) continue;
    // Without keepSearching the first acceptable human is taken; with it, the nearest of the
    // sample.
    if (offer(s, other) && !keepSearching) break;
  }
  return finish(s);
}

GameObject* findTransport(HumanObject* h, int32_t inArea) {
  // Both rows share this search, so the bound left by the vehicles, at first 4 units, also applies
  // to the gliders.
  Search s{h, inArea, objectPosition(&h->object), 16.0};
  searchRow(kPoolVehicle, false, s, [&](GameObject* vehicle) {
    if (vehicle->activity != 0) offer(s, vehicle);
  });
  // A glider is taken only when nearer than the best vehicle.
  searchRow(kPoolCollectable, false, s, [&](GameObject* item) {
    if (item->kind == kKindGlider && isLyingFree(item)) offer(s, item);
  });
  return finish(s);
}

GameObject* findSerum(HumanObject* h, int32_t inArea) {
  return searchCollectables(h, inArea, objectPosition(&h->object), 1.0, [](GameObject* item) {
    // The collectable part is there, because searchCollectables calls this only after isLyingFree
    // has found it.
    return item->kind == kKindSerum && collectablePart(item)->silent == 0;
  });
}

GameObject* findBasePart(HumanObject* h, int32_t inArea) {
  // Either of the two part kinds will do, within 16 units.
  return searchCollectables(h, inArea, objectPosition(&h->object), 256.0,
                            [](GameObject* item) { return (item->kind & kKindBaseParts) != 0; });
}
