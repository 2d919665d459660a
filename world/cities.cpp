// City graphs with their next-hop routes, the cells they cover, the
// route snapshot form, level paths and the tribes' humans.
#include "world/cities.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/random.h"
#include "shell/settings.h"
#include "world/grid.h"
#include "world/leveldesc.h"
#include "world/littleendian.h"
#include "world/objects.h"
#include "world/standins.h"
#include "world/terrain.h"

// Reads cities and paths from the level description, works out how to walk between a city's nodes,
// and puts the tribes' humans into the level. readCity fills the nodes, collects the cells that
// the links cross in a span table, runs computeCityRoutes over the finished nodes and then writes
// the city's number into the world cells. The index functions turn pointers into table positions,
// and the route snapshot rests on them. createTribes comes after the description is read; it fills
// the human pool in order and then draws at random among those humans.
City cities[kCityCount];
int32_t surplusHumans = 0;

namespace {

// readCity starts each span at {63, 0}, the minimum above the maximum, so a span that nothing
// widened makes its fill loop run zero times.
struct Span {
  uint16_t minimum, maximum;
};
// 64 row spans, then 64 column spans.
struct SpanTable {
  Span rows[kWorldSize];
  Span columns[kWorldSize];
};

// Two separate tests with no else, because the first value has to set both ends. From {63, 0},
// column 10 gives {10, 10}, and column 14 then gives {10, 14}.
void widen(Span& span, int32_t value) {
  if (value < span.minimum) span.minimum = uint16_t(value);
  if (value > span.maximum) span.maximum = uint16_t(value);
}

// Replaces just the city bits, since the same byte also holds the surface kind. Where two cities
// overlap, the one read later keeps the cell.
void markCity(WorldCell& cell, uint8_t number) {
  cell.flags = uint8_t((cell.flags & ~kCellCityMask) | number);
}

}  // namespace

int32_t cityIndex(const City* city) {
  if (!city) return -1;
  for (int32_t i = 0; i < kCityCount; i++)
    if (city == &cities[i]) return i;
  return -1;
}

int32_t cityNodeIndex(const City* city, const CityNode* node) {
  if (!city || !node) return -1;
  for (uint32_t i = 0; i < city->nodeCount && i < uint32_t(kCityNodes); i++)
    if (node == &city->nodes[i]) return int32_t(i);
  return -1;
}

// The masks wrap a line that runs over the world's edge back onto the grid: column 64 becomes 0
// and -1 becomes 63, so the indices stay inside the table.
int32_t markCitySpan(WorldCell*, int32_t column, int32_t row, void* spans) {
  auto* table = static_cast<SpanTable*>(spans);
  widen(table->rows[row & (kWorldSize - 1)], column & (kWorldSize - 1));
  widen(table->columns[column & (kWorldSize - 1)], row & (kWorldSize - 1));
  return 1;
}

// Repeats passes in which each node takes over its neighbours' routes at one hop more. In a chain
// 0-1-2 linked both ways, pass 1 sets the direct links and lets node 2 reach node 0 in 2 hops,
// because node 1 was done before it. Node 0 learns its way to node 2 in pass 2, and pass 3 changes
// nothing and ends the loop.
void computeCityRoutes(City* city) {
  const int32_t count = int32_t(city->nodeCount);
  for (int32_t i = 0; i < count; i++) {
    std::memset(city->nodes[i].nextHop, kHopUnreachable, sizeof city->nodes[i].nextHop);
    std::memset(city->nodes[i].hops, kHopsUnreachable, sizeof city->nodes[i].hops);
  }
  // Every pass lowers some hop count or changes nothing, so this ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t i = 0; i < count; i++) {
      CityNode& node = city->nodes[i];
      node.nextHop[i] = kHopIsSelf;
      node.hops[i] = 0;
      for (uint8_t j = 0; j < 4; j++) {
        const CityNode* p = node.neighbours[j];
        // A node linked to itself has to be skipped: its own hop count would go from 0 to 1 in
        // every pass, so changed would be set each time and the loop would not end.
        if (!p || p == &node) continue;
        const int32_t q = cityNodeIndex(city, p);
        if (q < 0) continue;
        // A neighbour found for the first time is a change too: otherwise a
        // city linked one way only would stop after its first pass.
        if (node.hops[q] != 1) changed = true;
        node.nextHop[q] = j;
        node.hops[q] = 1;
        for (int32_t d = 0; d < count; d++) {
          // The sum is made in int: an unreachable 127 becomes 128 and beats no entry, where
          // int8_t could not hold it. Only a strictly shorter way replaces an entry, so among
          // equal routes of two or more hops the first one found stays.
          if (d == i || int32_t(p->hops[d]) + 1 >= int32_t(node.hops[d])) continue;
          node.nextHop[d] = j;
          node.hops[d] = int8_t(p->hops[d] + 1);
          changed = true;
        }
      }
    }
  }
}

void readCity(City* city) {
  if (!city) {
    // The block still has to be consumed, or the next reader would start among this city's node
    // lines.
    skipCity();
    return;
  }
  const int32_t number = cityIndex(city) + 1;  // 0: a city outside the table marks no cells
  SpanTable spans;
  for (Span& s : spans.rows) s = Span{63, 0};
  for (Span& s : spans.columns) s = Span{63, 0};

  char line[kLevelLineBytes];
  const int32_t count = readCount("nodes=%d\n");
  const int32_t kept = count < kCityNodes ? count : kCityNodes;
  if (count > kCityNodes)
    std::fprintf(stderr,
                 "level description: a city of %d nodes keeps %d; the rest are passed over\n",
                 count, kCityNodes);
  std::memset(city->nodes, 0, sizeof city->nodes);
  city->nodeCount = uint32_t(kept);
  for (int32_t k = 0; k < count && !descriptionEnded(); k++) {
    // Lines past kept are read all the same, to keep the reader in place. A line that fails leaves
    // its node with the zeros of the memset, so without neighbours.
    if (!readScrambledLine(line) || k >= kept) continue;
    double x = 0, z = 0, radius = 0;
    // Links that a short line lacks keep -1 and become empty slots.
    int32_t links[4] = {-1, -1, -1, -1};
    std::sscanf(line, "node=%lf %lf %lf %d %d %d %d\n", &x, &z, &radius, &links[0], &links[1],
                &links[2], &links[3]);
    CityNode& node = city->nodes[k];
    node.position = KvV3d{float(x), 0.0f, float(z)};
    snapToTerrain(&node.position);
    node.radius = float(radius);
    for (int32_t j = 0; j < 4; j++) {
      if (links[j] >= kept) {
        std::fprintf(stderr, "level description: city %d node %d names node %d of %d: none\n",
                     number, k, links[j], kept);
        links[j] = -1;
      }
      node.neighbours[j] = links[j] >= 0 ? &city->nodes[links[j]] : nullptr;
    }
    // Pointer order is node order here. A later node has no position yet, so the line to it is
    // walked at that node's turn, if it links back.
    for (const CityNode* neighbour : node.neighbours)
      if (neighbour && neighbour <= &node)
        forEachCellOnLine(&node.position, &neighbour->position, markCitySpan, &spans);
  }
  // Routes need the links of every node, so this waits for the end of the loop.
  computeCityRoutes(city);
  // Each row is filled between its outermost columns and each column between its outermost rows,
  // so cells enclosed by the links are marked along with those under them.
  if (number > 0) {
    for (int32_t r = 0; r < kWorldSize; r++)
      for (int32_t c = spans.rows[r].minimum; c <= spans.rows[r].maximum; c++)
        markCity(worldGrid[r][c], uint8_t(number));
    for (int32_t c = 0; c < kWorldSize; c++)
      for (int32_t r = spans.columns[c].minimum; r <= spans.columns[c].maximum; r++)
        markCity(worldGrid[r][c], uint8_t(number));
  }
}

void skipCity() {
  char line[kLevelLineBytes];
  const int32_t count = readCount("nodes=%d\n");
  for (int32_t k = 0; k < count && readScrambledLine(line); k++) {
  }
}

CityNode* findNearestCityNode(City* city, const KvV3d* point) {
  if (!city) return nullptr;
  // A null point gives node 0 as well, so a city that is not null always yields a node.
  if (city->nodeCount < 2 || !point) return &city->nodes[0];
  CityNode* nearest = &city->nodes[0];
  double best = 0;
  for (uint32_t i = 0; i < city->nodeCount && i < uint32_t(kCityNodes); i++) {
    CityNode& node = city->nodes[i];
    const double dx = shorterWay(float(double(node.position.x) - point->x));
    const double dz = shorterWay(float(double(node.position.z) - point->z));
    const double d = dx * dx + dz * dz;
    if (i == 0 || d < best) {
      best = d;
      nearest = &node;
    }
  }
  return nearest;
}

// The three indices fill bytes 0 to 11 and the points start at 12, 24 and 36, which makes 48. A
// null pointer is stored as -1, the word 0xFFFFFFFF, and unpackRouteState turns that back into
// null.
void packRouteState(const RouteState& route, uint8_t out[kRouteStateBytes]) {
  putLittle32(out, uint32_t(cityIndex(route.city)));
  putLittle32(out + 4, uint32_t(cityNodeIndex(route.city, route.current)));
  putLittle32(out + 8, uint32_t(cityNodeIndex(route.city, route.next)));
  for (int32_t p = 0; p < 3; p++) {
    putLittleFloat(out + 12 + 12 * p, route.points[p].x);
    putLittleFloat(out + 16 + 12 * p, route.points[p].y);
    putLittleFloat(out + 20 + 12 * p, route.points[p].z);
  }
}

void unpackRouteState(const uint8_t in[kRouteStateBytes], RouteState* route) {
  const int32_t c = int32_t(getLittle32(in));
  City* city = c >= 0 && c < kCityCount ? &cities[c] : nullptr;
  // A node index has meaning only within the city just looked up: without a city both nodes come
  // back null. The test against nodeCount means the cities must be read before a route is
  // restored.
  auto node = [city](uint32_t word) -> CityNode* {
    const int32_t n = int32_t(word);
    if (!city || n < 0 || n >= int32_t(city->nodeCount) || n >= kCityNodes) return nullptr;
    return &city->nodes[n];
  };
  route->city = city;
  route->current = node(getLittle32(in + 4));
  route->next = node(getLittle32(in + 8));
  for (int32_t p = 0; p < 3; p++)
    route->points[p] = KvV3d{getLittleFloat(in + 12 + 12 * p), getLittleFloat(in + 16 + 12 * p),
                             getLittleFloat(in + 20 + 12 * p)};
}

int32_t serializeRouteState(RouteState* route, FILE* file, int32_t writing) {
  if (!route || !file) return -1;
  uint8_t bytes[kRouteStateBytes];
  if (writing) {
    packRouteState(*route, bytes);
    return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes ? 0 : -1;
  }
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return -1;
  unpackRouteState(bytes, route);
  return 0;
}

void readLevelPath(LevelPath* path) {
  static LevelPath scratch;
  if (!path) path = &scratch;
  char line[kLevelLineBytes];
  const int32_t count = readCount("path=%d\n");
  const int32_t kept = count < kPathPoints ? count : kPathPoints;
  if (count > kPathPoints && path != &scratch)
    std::fprintf(stderr,
                 "level description: a path of %d points keeps %d; the rest are passed over\n",
                 count, kPathPoints);
  path->count = uint32_t(kept);
  char word[kLevelLineBytes] = "";
  if (readScrambledLine(line)) std::sscanf(line, "loop=%127s\n", word);
  path->loop = namesMatch(word, "yes", 3) ? 1 : 0;
  for (int32_t k = 0; k < count && !descriptionEnded(); k++) {
    if (!readScrambledLine(line) || k >= kept) continue;
    double x = 0, z = 0, speed = 0;
    int32_t mark = 0;
    std::sscanf(line, "%lf %lf %lf %d\n", &x, &z, &speed, &mark);
    KvV3d point{float(x), 0.0f, float(z)};
    snapToTerrain(&point);
    path->points[k] = point;
    // A NaN fails this comparison too, so it becomes 0 just as a negative speed does.
    path->speeds[k] = speed >= 0.0 ? float(speed) : 0.0f;
    path->marks[k] = mark;
    // The length from a point is known only once the following point is read, so it goes into the
    // slot before. Lengths leave out y: points (0, 0), (3, 0) and (3, 4) give 3 and 4, and the
    // closing step after the loop gives 5.
    if (k >= 1) {
      const KvV3d& a = path->points[k - 1];
      const double dx = double(point.x) - a.x, dz = double(point.z) - a.z;
      path->lengths[k - 1] = float(std::sqrt(dx * dx + dz * dz));
    }
  }
  // The closing length is stored whether or not the path loops; for a single point it is 0.
  if (kept > 0) {
    const KvV3d& last = path->points[kept - 1];
    const double dx = double(path->points[0].x) - last.x, dz = double(path->points[0].z) - last.z;
    path->lengths[kept - 1] = float(std::sqrt(dx * dx + dz * dz));
  }
}

void dropCityNodesToGround() {
  for (City& city : cities)
    for (uint32_t i = 0; i < city.nodeCount && i < uint32_t(kCityNodes); i++) {
      city.nodes[i].position.y = 4.0f;
      collideWithGroundBelow(&city.nodes[i].position);
    }
}

// ---------------------------------------------------------------------------
// Tribes
// ---------------------------------------------------------------------------

namespace {

GameObject* humanRecord(int32_t index) { return poolRecordAt(objectPools[kPoolHuman], index); }

int32_t humanRecordCount() {
  return objectPools[kPoolHuman].records ? int32_t(objectPools[kPoolHuman].count) : 0;
}

// The humans a draw chooses among: the level's own, as far as the pool
// holds them.
int32_t drawableHumans() {
  return humansTotal < humanRecordCount() ? humansTotal : humanRecordCount();
}

// Both ways out of createTribes end here, so a versus game without tribe humans still gets its
// camera aimed and its sending switched on.
void finishTribes() {
  if (levelHooks.aimChaseCamera) levelHooks.aimChaseCamera(playerRecord(currentLocalPlayerIndex()));
  setSendingEnabled(1);
}

}  // namespace

void createTribes() {
  if (inNetworkGame() && versusGame) {
    finishTribes();
    return;
  }
  const int32_t records = humanRecordCount();
  int32_t next = 0;  // the next human record
  for (int32_t t = 0; t < tribeCount && t < kTribeCount; t++) {
    Tribe& tribe = tribes[t];
    if (tribe.beacon && tribe.beacon->frame) {
      KvV3d p = objectPosition(tribe.beacon);
      p.y = 4.0f;
      collideWithGroundBelow(&p);
      setObjectPosition(tribe.beacon, p);
    }
    // next runs on across kinds and tribes. With 12 records and two tribes of 5 and 5, the first
    // tribe takes records 0 to 9; the second gets two humans of kind 0 in records 10 and 11 and
    // none of kind 1.
    for (uint32_t kind = 0; kind < 2; kind++) {
      const int32_t humans = kind == 0 ? tribe.ratioA : tribe.ratioB;
      // Humans beyond the pool's records are not made.
      for (int32_t i = 0; i < humans && next < records; i++, next++) {
        GameObject* human = humanRecord(next);
        if (levelHooks.prepareTribeHuman) levelHooks.prepareTribeHuman(human, kind, &tribe);
        startMadeObject(human, kind, 2);
      }
    }
  }

  const int32_t drawable = drawableHumans();
  if (surplusHumans > 0 && drawable == 0)
    std::fprintf(stderr, "level: %d surplus humans but no humans to boost\n", surplusHumans);
  // The same human can be drawn, and boosted, more than once. The test of drawable also keeps the
  // modulo below from dividing by zero.
  for (int32_t i = 0; i < surplusHumans && drawable > 0; i++) {
    GameObject* human = humanRecord(bsdRandom() % drawable);
    if (human && levelHooks.boostHuman) levelHooks.boostHuman(human);
  }

  if (levelLab) {
    if (GameObject* keeper = humanRecord(next)) {
      if (levelHooks.prepareLabKeeper) levelHooks.prepareLabKeeper(keeper, levelLab);
      startMadeObject(keeper, 8, 10);
    }
  }

  // Each concealed human is drawn until one not yet concealed comes up; the
  // draws stop when every human that can be drawn is concealed already.
  int32_t concealed = 0;
  for (; concealed < concealedHumanCount && concealed < drawable; concealed++) {
    // Humans may have activity 10 before the first draw, so the bound of the for loop is not
    // enough: without this count the do loop could spin for ever.
    int32_t candidates = 0;
    for (int32_t h = 0; h < drawable; h++)
      if (humanRecord(h)->activity != 10) candidates++;
    if (candidates == 0) break;
    GameObject* human;
    do {
      human = humanRecord(bsdRandom() % drawable);
    } while (human->activity == 10);
    // The middle of the base's rectangle, with a quarter of its x extent as the spread: x0 = 10
    // and x1 = 18 give a centre of 14 and a spread of 2.
    KvV3d p{float(0.5 * (double(alienBase.x0) + alienBase.x1)), 0.0f,
            float(0.5 * (double(alienBase.z0) + alienBase.z1))};
    jitterGroundPosition(&p, float(double(alienBase.x1 - alienBase.x0) * 0.25));
    collideWithGroundBelow(&p);
    if (human->frame) KvTranslateMatrix(human->frame, p.x, p.y, p.z, kKvCombineReplace);
    if (human->setState)
      human->setState(human, 10);
    else
      human->activity = 10;
  }
  if (concealed < concealedHumanCount)
    std::fprintf(stderr, "level: %d humans to conceal, %d could be\n", concealedHumanCount,
                 concealed);
  finishTribes();
}
