// The hoop course (behaviour 7): a human gliding near one of the level's
// hoops flies through them in the order of the hoop list and is saved at
// the last one, without any player.
#pragma once

#include "actors/human.h"
#include "actors/humansteps.h"

// The hoop when the human passed through it this frame, else none: only a
// standing or opened hoop (state 1 or 5) within 1.0 of the human in x and
// z (the plain differences, no wrap) counts, when the human's travel of
// this frame (from its position less facing x speed to its position)
// crosses one of the hoop's shapes in the hoop's own frame.
GameObject* passedThroughHoop(GameObject* human, GameObject* hoop);

// Walking: home when outside the area while the beacon is away.
bool hoopCourseWalk(HumanObject* human);
// Gliding: the glide step, then on to the next hoop of the list when the
// target was passed; past the last, the host ends the course (activity 21).
bool hoopCourseGlide(HumanObject* human);
// The end of the course, on the host: the human is saved (activity 0,
// humansSaved + 1) with a line for every player.
bool hoopCourseArrive(HumanObject* human);

inline constexpr HumanBehaviourRules kHoopCourseRules{
    .walk = hoopCourseWalk, .arrive = hoopCourseArrive, .glide = hoopCourseGlide};
