// City graphs, routes and level paths. Humans and ground creatures walk
// between the nodes of the level's cities; every node knows, for every other
// node of its city, which neighbour to take next and in how many hops. A
// world cell knows which city covers it. Rafts, factory ships and spider
// packs follow level paths: lists of points with speeds.
//
// Both are read from the lines of the level description. The reader keeps
// to the tables' sizes: nodes, path points and cities beyond them are read
// and passed over, and a neighbour index that names no node of the city is
// no neighbour.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/kv.h"

struct GameObject;
struct Tribe;
struct WorldCell;

constexpr int32_t kCityCount = 20;
constexpr int32_t kCityNodes = 30;
constexpr int32_t kPathPoints = 30;

// nextHop entries besides a neighbour slot 0..3.
enum : uint8_t { kHopIsSelf = 254, kHopUnreachable = 255 };
constexpr int8_t kHopsUnreachable = 127;

struct CityNode {
  CityNode* neighbours[4];      // linked nodes of the same city; null for an empty slot
  KvV3d position;               // x and z from the file, y the ground height
  float radius;                 // the node's area radius
  uint8_t nextHop[kCityNodes];  // per destination: the neighbour slot to take
  int8_t hops[kCityNodes];      // per destination: hops, 0 for itself
};

struct City {
  uint32_t nodeCount;
  CityNode nodes[kCityNodes];
};

// City number n (1..20) is entry n - 1; a cell's city number names the city
// that covers it.
extern City cities[kCityCount];

// The route a creature keeps: its city, the node it walks from and the node
// it walks to, and three points of the family's own.
struct RouteState {
  City* city;
  CityNode* current;
  CityNode* next;
  KvV3d points[3];
};
constexpr size_t kRouteStateBytes = 48;

struct LevelPath {
  uint32_t count;              // points, at most 30
  KvV3d points[kPathPoints];   // x, terrain height, z
  float speeds[kPathPoints];   // speed at each point
  int32_t marks[kPathPoints];  // the integer given with each point
  uint8_t loop;                // 1 when the path loops
  uint8_t spare[3];
  float lengths[kPathPoints];  // from each point to the next; the last back to 0
};
static_assert(sizeof(LevelPath) == 728, "the families use the path block in place");

// One city block of the level description: the node count and the node
// lines, each node's neighbours, the routes and the city's cells. The city
// is an entry of cities; another record reads the lines and keeps nothing.
void readCity(City* city);
// Reads and passes over one city block.
void skipCity();
// The route relaxation over the city's nodes (readCity's last steps).
void computeCityRoutes(City* city);
// The cell walk's callback: widens the row span of row to take in column and
// the column span of column to take in row. spans: 64 row spans then 64
// column spans, each a (minimum, maximum) pair of u16. Returns 1.
int32_t markCitySpan(WorldCell* cell, int32_t column, int32_t row, void* spans);
// The node nearest to the point in x and z, differences taken the shorter way
// round; the first wins a tie; node 0 when the city has fewer than two.
// Null for a null city.
CityNode* findNearestCityNode(City* city, const KvV3d* point);
// The city's table index, -1 for null or a pointer outside the table.
int32_t cityIndex(const City* city);
// The node's index in its city, -1 when it is not one of the city's nodes.
int32_t cityNodeIndex(const City* city, const CityNode* node);

// The 48-byte snapshot form of a route, little-endian: the city's table
// index, the current and next node indices (-1 for none) and the three
// points. Reading turns the indices into pointers at once; an index that
// names no city or no node of the city gives none. Returns 0; -1 when the
// file fails or ends first (a route that was being read is then left as it
// was).
int32_t serializeRouteState(RouteState* route, FILE* file, int32_t writing);
// The same 48 bytes in memory.
void packRouteState(const RouteState& route, uint8_t out[kRouteStateBytes]);
void unpackRouteState(const uint8_t in[kRouteStateBytes], RouteState* route);

// One path block of the level description into path (null: the lines are
// read and passed over).
void readLevelPath(LevelPath* path);

// Every node of every city gets y 4.0 and is put on the ground below it, so
// that nodes on low buildings stand on them.
void dropCityNodesToGround();

// Humans the play screen adds to the level's own, made tougher at the start.
extern int32_t surplusHumans;
// The tribes' humans, after the level description: the workers and fighters
// of every tribe in pool order, the boosted surplus, the lab's keeper and
// the humans concealed in the alien base. A draw among the humans needs
// humans to draw from, and no more can be concealed than there are: the
// reader reports and leaves out what cannot be done.
void createTribes();
