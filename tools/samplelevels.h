// The sample world's level descriptions and briefings, for every level of
// the level table at every difficulty.
//
// A level's description holds what its content words call for: villages
// with their road graphs and tribes, the buildings of its world set and its
// special buildings (hoops, oil rigs, the volcano, turrets, bridges, the
// alien base, the last world's ship), the factory ships, rafts, spider packs,
// creatures and vehicles its families need, collectables, waterfalls, secret
// areas and at least eight start positions. Lines of families that are not
// built yet are written all the same: the reader reads past them until the
// family makes them live. Every description is checked against the
// reader's room (levelTextFault) before it is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/levelwriter.h"

// A level description at a difficulty (0 easy .. 2 hard).
LevelText sampleLevelText(int32_t level, int32_t difficulty);
// What keeps that description from being written: a place its layout found
// no room for, or a count over the reader's room (levelTextFault); "" when
// there is nothing.
std::string sampleLevelFault(int32_t level, int32_t difficulty);
// The level's 15 briefing lines, none longer than a briefing line holds.
std::vector<std::string> sampleBriefing(int32_t level);

// The start of play faces along (sin a, 0, cos a) for a start angle a in
// degrees: the angle that faces from one point towards another.
double headingTowards(double fromX, double fromZ, double toX, double toZ);
