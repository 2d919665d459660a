// The player vehicle: records, shared models and materials, the loader,
// the states and the drawing hooks.
#include "actors/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "actors/assets.h"
#include "actors/particles.h"
#include "actors/playerstate.h"
#include "actors/standins.h"
#include "shell/language.h"
#include "shell/screen.h"
#include "shell/settings.h"
#include "shell/sound.h"
#include "world/camerarig.h"
#include "world/grid.h"
#include "world/hits.h"
#include "world/levels.h"
#include "world/levelsounds.h"
#include "world/leveltable.h"
#include "world/netframe.h"
#include "world/playstandins.h"
#include "world/standins.h"
#include "world/vectors.h"
#include "world/weapons.h"

PlayerObject players[kPlayerRecords];
PlayerShared playerShared;
FamilyShare playerShare;

// The first four points are the corners and the last four the middles of the edges, all at height
// 0.05; the side offset 0.085 equals the radius that resetPlayerObject gives the vehicle.
const KvV3d kPlayerProbePoints[kProbePoints] = {
    {0.085f, 0.05f, 0.1f}, {-0.085f, 0.05f, 0.1f}, {0.085f, 0.05f, -0.1f}, {-0.085f, 0.05f, -0.1f},
    {0.0f, 0.05f, 0.1f},   {0.0f, 0.05f, -0.1f},   {0.085f, 0.05f, 0.0f},  {-0.085f, 0.05f, 0.0f},
};

namespace {

constexpr int32_t kEngineImportance = 5;
enum : int32_t {
  kGroundEngineSample = 14,  // "engine2.sb"
  kAirEngineSample = 43,     // "ship3.sb"
  kExplosionSample = 20,     // "exp11.sb"
  kDeathLineSample = 70,
};
constexpr int32_t kExplosionImportance = 16;
constexpr int32_t kDeathText = 222;
constexpr float kDeathLineTime = 500000.0f;
constexpr int32_t kDeathCountStart = 32;
constexpr int32_t kDeathPieces = 20;
constexpr float kRespawnDelay = 56.0f;

// The session's in-play mask: a player leaving state 0 joins it, one
// entering state 0 leaves it.
void setInPlay(const GameObject* player, bool inPlay) {
  const int32_t index = playerIndexOf(player);
  if (index < 0) return;
  // One bit per record: with index 3 the bit is 8, so a mask of 5 becomes 13 when the player joins
  // and 5 again when it leaves.
  const auto bit = uint8_t(1u << uint32_t(index));
  joinedMask = inPlay ? uint8_t(joinedMask | bit) : uint8_t(joinedMask & ~bit);
}

// The voice-overs of the three voice bits, in the order the file holds them.
struct VoiceSample {
  // The content bit ties a sample to its group; loadVoices and unloadVoices both pick their rows
  // by it, so a sample is dropped from the slot it was loaded into.
  uint32_t bit;
  const char* name;
  int32_t slot;
};
constexpr VoiceSample kVoiceSamples[] = {
    {kPlayerContentVoiceA, "vo_59.sb", 124}, {kPlayerContentVoiceA, "vo_60.sb", 125},
    {kPlayerContentVoiceB, "vo_62.sb", 127}, {kPlayerContentVoiceB, "vo_63.sb", 128},
    {kPlayerContentVoiceC, "vo_61.sb", 126},
};
// The groups are read from one stream one after the other, so this order has to agree with that of
// kVoiceSamples.
constexpr uint32_t kVoiceBits[] = {kPlayerContentVoiceA, kPlayerContentVoiceB,
                                   kPlayerContentVoiceC};

// The morph's vertices 1..134, for KvSetVertexPositions.
struct MorphIndices {
  // Vertices are numbered from 1 in the library, hence entry 0 holds 1 and entry 133 holds 134;
  // the table is built at compile time.
  int32_t index[kMorphVertices];
  constexpr MorphIndices() : index() {
    for (int32_t i = 0; i < kMorphVertices; i++) index[i] = i + 1;
  }
};
constexpr MorphIndices kMorphIndices;

// The rate is one twelfth of the maximum here and in setAirHandling (0.00340625 * 12 = 0.040875),
// so a change to one of the two figures alters how many steps full throttle takes.
void setGroundHandling(PlayerObject* p) {
  p->topSpeed = 0.05f;
  p->throttleMax = 0.040875f;
  p->throttleRate = 0.00340625f;
}

void setAirHandling(PlayerObject* p) {
  p->topSpeed = 0.3f;
  p->throttleMax = 0.05109375f;
  p->throttleRate = 0.0042578125f;
}

// ---------------------------------------------------------------------------
// Shared data
// ---------------------------------------------------------------------------

KvMaterial* makePaint(float ambient, float diffuse, float specular) {
  KvMaterial* m = KvCreateMaterial();
  // With no texture the surface shows the plain material colour, which preRenderPlayer sets for
  // the team and own paints.
  KvSetMaterialTexture(m, nullptr);
  KvSetMaterialSurface(m, ambient, diffuse, specular);
  return m;
}

void buildShared() {
  PlayerShared& s = playerShared;
  s.teamPaint = makePaint(0.4f, 0.4f, 0.0f);
  s.ownPaint = makePaint(0.4f, 0.4f, 0.0f);
  s.darkPaint = makePaint(0.0f, 0.0f, 0.6f);
  KvSetMaterialColor(s.darkPaint, 0.0f, 0.0f, 0.0f);
  KvSetMaterialLightSampling(s.darkPaint, kKvVertexLit);
  // Thirty-two draws of the one generator, in this order.
  for (KvMatrix*& m : s.shake) {
    // Each of the sixteen matrices takes two draws, the x angle first and then the z angle.
    // Adding, dropping or swapping a draw would shift what every later user of the generator gets.
    m = KvCreateMatrix();
    KvRotateMatrix(m, 1.0f, 0.0f, 0.0f, randomUnit() * 4.0f, kKvCombinePost);
    KvRotateMatrix(m, 0.0f, 0.0f, 1.0f, randomUnit() * 8.0f, kKvCombinePost);
  }
  s.shakeIndex = 0;
  s.previousFrame = KvCreateMatrix();
}

void freeShared() {
  PlayerShared& s = playerShared;
  // Clearing each pointer matters as much as freeing it: the painting and drawing code tests these
  // pointers for null before using them.
  for (KvMaterial** m : {&s.teamPaint, &s.ownPaint, &s.darkPaint}) {
    if (*m) KvDestroyMaterial(*m);
    *m = nullptr;
  }
  for (KvMatrix*& m : s.shake) {
    if (m) KvDestroyMatrix(m);
    m = nullptr;
  }
  if (s.previousFrame) KvDestroyMatrix(s.previousFrame);
  s.previousFrame = nullptr;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void loadAirForms() {
  PlayerShared& s = playerShared;
  // The reading order is that of the stream: air model, morph model, then the key frames. The
  // lists are emptied before the walk because collectPlayerPartPolygon only fills null places, and
  // old pointers would otherwise stay in front.
  readModelSet(s.airModel, true);
  std::memset(s.parts, 0, sizeof s.parts);
  s.bodyMaterial = nullptr;
  if (KvClump* air = s.airModel[0]) {
    KvForAllPolygons(air, collectPlayerPartPolygon);
    // The material of the polygon tagged 100 is remembered before any repainting, so that
    // paintPlayerPolygon can put it back on polygons that a network game has painted.
    if (KvPolygon* body = KvFindPolygonWithTag(air, 100))
      s.bodyMaterial = KvGetPolygonMaterial(body);
  }
  readModelSet(s.morphModel, true);
  // The key frames must fit the morph model: a table that does not is
  // refused and the morph is drawn as it was read.
  s.morphShape = VertexAnimationShape{0, 0};
  // The limit is the smaller of the model's own vertex count and 134: a model of 120 vertices
  // allows 120, and no model allows 0. It keeps the later KvSetVertexPositions call within both
  // the clump and the index table.
  const uint32_t limit =
      s.morphModel[0] ? uint32_t(std::min(KvGetClumpNumVertices(s.morphModel[0]), kMorphVertices))
                      : 0;
  VertexAnimationShape shape{};
  if (readVertexAnimation(dataStream, s.morphTable, uint32_t(std::size(s.morphTable)), limit,
                          &shape) &&
      shape.frames > 0 && shape.vertices > 0)
    s.morphShape = shape;
}

void unloadAirForms() {
  PlayerShared& s = playerShared;
  dropModelSet(s.airModel);
  dropModelSet(s.morphModel);
  // The part lists and the body material point into the air model, so they are cleared together
  // with it. Zero frames makes preRenderPlayer leave the morph's vertices alone.
  std::memset(s.parts, 0, sizeof s.parts);
  s.bodyMaterial = nullptr;
  s.morphShape = VertexAnimationShape{0, 0};
}

void loadGroundForm() {
  PlayerShared& s = playerShared;
  readModelSet(s.groundModel, true);
  if (KvClump* ground = s.groundModel[0]) {
    // The tracks sit below and ahead of the hull.
    KvMatrix* shift = KvGetTopMatrix();
    // The matrix is replaced, not combined, so whatever it held before has no effect. A vertex at
    // (0, 0.05, 0.1) moves to (0, 0.02, 0.14).
    KvTranslateMatrix(shift, 0.0f, -0.03f, 0.04f, kKvCombineReplace);
    // The vertices are changed in place, so this has to run once per reading; a second run would
    // shift the model again. One pass is enough for all levels of detail, as they name the same
    // clump.
    for (int32_t i = 1; i <= KvGetClumpNumVertices(ground); i++)
      if (KvV3d* p = KvGetVertexPositionPointer(ground, i)) KvTransformPoint(p, shift);
  }
  s.trackTexture = KvReadTexture("traks");
}

void unloadGroundForm() {
  dropModelSet(playerShared.groundModel);
  playerShared.trackTexture = nullptr;  // the texture dictionary's own
}

// The voice-overs live in a chunk of the language's number; it is entered
// once, before the first of them.
struct VoiceReading {
  // Two flags are kept so that a failed entry is remembered too: the later groups then give up at
  // once and do not search the stream again.
  bool tried = false;
  bool entered = false;
};

void loadVoices(uint32_t bit, VoiceReading& reading) {
  // With sound off or no language number above 0 the function returns before it touches the stream
  // or the reading state.
  if (!soundEnabled || getLanguage() <= 0) return;
  if (!reading.tried) {
    reading.tried = true;
    uint32_t length;
    reading.entered = enterSubChunk(dataStream, uint32_t(getLanguage()), &length) != 0;
  }
  if (!reading.entered) return;
  // The sample loader is pointed at the geometry stream for the length of the loop only; the
  // former stream has to be put back on the way out.
  KvStream* previous = sampleDataStream;
  sampleDataStream = dataStream;
  for (const VoiceSample& v : kVoiceSamples) {
    if (v.bit != bit) continue;
    // A sample that is not there must not carry the stream past the
    // families after this one.
    int64_t at = 0;
    const bool canReturn = tellDataStream(dataStream, &at) != 0;
    // An error that was already waiting before the load is left for whoever looks for it; only one
    // raised by a missing sample is taken away.
    const bool pending = KvGetError() != 0;
    if (!loadSoundSample(v.name, v.slot, effectsVolume, kSampleRate, kSampleTypeEffect, kPanCentre,
                         1)) {
      if (canReturn) seekDataStream(dataStream, at);
      if (!pending) KvTakeError();
    }
  }
  sampleDataStream = previous;
}

void unloadVoices(uint32_t bit) {
  for (const VoiceSample& v : kVoiceSamples)
    if (v.bit == bit) unloadSample(v.slot);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// The vehicle's at row against the camera's look: negative when it faces
// the camera; 0 with no camera.
double facingCamera(const GameObject* player) {
  if (!viewportCamera || !player->frame) return 0.0;
  KvV3d look;
  // The result 0 counts as neither side: preRenderPlayer asks for less than 0 and postRenderPlayer
  // for more than 0, so without a camera the dust is drawn in the top view alone.
  if (!KvGetCameraLookAt(viewportCamera, &look)) return 0.0;
  return dotOf(frameRow(player->frame, 2), look);
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

void getPaintColour(int32_t colour, float rgb[3]) {
  // A number outside 0..7, such as -1, takes entry 0 and so cannot index past the table.
  const float* c = colour >= 0 && colour < 8 ? kPaintColours[colour] : kPaintColours[0];
  rgb[0] = c[0];
  rgb[1] = c[1];
  rgb[2] = c[2];
}

int32_t loadPlayerAssets(const uint32_t wanted[2], int32_t pass) {
  // In pass 1 the marker is stepped over whether or not the group is wanted, which keeps the
  // stream in step for the groups that follow.
  if (pass == 1) stepOverGeometryMarker();
  runContentGroup(wanted, pass, kPlayerContentAir, 1, loadAirForms, unloadAirForms);
  if (pass == 1) stepOverGeometryMarker();
  runContentGroup(wanted, pass, kPlayerContentGround, 1, loadGroundForm, unloadGroundForm);
  if (pass == 1) stepOverGeometryMarker();
  // One reading state serves the three voice groups, captured by reference, so the language's
  // chunk is entered by the first group that loads and merely used by the others.
  VoiceReading reading;
  for (uint32_t bit : kVoiceBits)
    runContentGroup(
        wanted, pass, bit, 1, [bit, &reading] { loadVoices(bit, reading); },
        [bit] { unloadVoices(bit); });
  return 1;
}

void collectPlayerPartPolygon(KvPolygon* polygon) {
  const int32_t tag = KvGetPolygonTag(polygon);
  // Tags 100 to 499 are kept and all others ignored; the list is the hundreds digit less one, so
  // tag 250 goes to list 1.
  if (tag < 100 || tag >= 100 * (kPartLists + 1)) return;
  KvPolygon** list = playerShared.parts[tag / 100 - 1];
  // Polygons keep the order of the walk, each taking the first null place. Once a list is full,
  // further polygons of that hundred are left out.
  for (int32_t i = 0; i < kPartListLength; i++)
    if (!list[i]) {
      list[i] = polygon;
      return;
    }
}

void paintPlayerPolygon(KvPolygon* polygon) {
  const PlayerShared& s = playerShared;
  const int32_t tag = KvGetPolygonTag(polygon);
  // Only the last two digits choose a network paint: 199 and 299 both take the team paint, 198 the
  // own paint.
  const int32_t ending = tag % 100;
  if (inNetworkGame()) {
    if (ending == 99 && s.teamPaint) KvSetPolygonMaterial(polygon, s.teamPaint);
    if (ending == 98 && s.ownPaint) KvSetPolygonMaterial(polygon, s.ownPaint);
    return;
  }
  // Outside a network game the whole 700 range is dark, including 798 and 799, because it is
  // tested first. Other polygons ending in 98 or 99 get the body material back, which undoes the
  // paint of an earlier network game on the shared models.
  if (tag >= 700 && tag <= 799) {
    if (s.darkPaint) KvSetPolygonMaterial(polygon, s.darkPaint);
  } else if ((ending == 98 || ending == 99) && s.bodyMaterial) {
    KvSetPolygonMaterial(polygon, s.bodyMaterial);
  }
}

void initPlayerObject(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  // The share is entered by each record, and only the first entry builds the common materials and
  // matrices; releasePlayerObject leaves it again, and the last to leave frees them.
  if (enterFamilyShare(&playerShare)) buildShared();
  player->setBehaviour = setPlayerBehaviour;
  player->setState = setPlayerState;
  player->think = standInThinkPlayer;
  player->reset = resetPlayerObject;
  player->release = releasePlayerObject;
  player->kill = killPlayer;
  player->preRender = preRenderPlayer;
  player->postRender = postRenderPlayer;
  player->typeCode = kTypePlayer;
  // The frame and the two blocks are made only where the pointer is null, so a record initialised
  // again keeps what it owns.
  if (!player->frame) player->frame = KvCreateMatrix();
  if (!p->status) p->status = new PlayerStatus{};
  if (!p->link) {
    p->link = new PlayerLinkBlock{};
    for (KvMatrix*& m : p->link->matrices) m = KvCreateMatrix();
  }
  // Minus one stands for no engine sound; 0 is a valid emitter number, which is why the tests
  // elsewhere are for 0 and above.
  p->engineSound = -1;
}

// The behaviour number is not used: a player is steered by its state alone.
void setPlayerBehaviour(GameObject* player, uint32_t, uint32_t state) {
  applyPlayerBehaviour(player, state);
}

void replaceEngineSound(PlayerObject* p, int32_t sample) {
  // The old emitter is stopped first, since its number is lost when the new one is stored. The new
  // number may be negative, so it is tested before the volume is changed.
  if (p->engineSound >= 0) stopEmitter(p->engineSound);
  p->engineSound = startObjectSound(sample, kEngineImportance, &p->object);
  if (p->engineSound >= 0 && inCockpitView())
    setEmitterParam(p->engineSound, kEmitterVolume, effectsVolume / 2);
}

void setPlayerState(GameObject* player, uint32_t state) {
  if (!player) return;
  PlayerObject* p = asPlayer(player);
  PlayerShared& s = playerShared;
  // The change runs in a fixed order: tell the network, undo what belongs to the old state, apply
  // the state to the object and its cell, set up the new state, and last choose the models.
  const uint32_t old = player->state;
  const bool local = player == localPlayer();

  // A machine reports its own player and the host reports any, but the destroyed state comes from
  // the host alone. The message goes out before the object changes, so it is sent while
  // player->state still holds the old state.
  if (inNetworkGame() && (local || isNetworkHost()) &&
      (state != kPlayerDestroyed || isNetworkHost())) {
    // Leaving state 0 adds its own bits to those of the new state: from 0 to the ground the mask
    // is 256 + 16 = 272, from 0 to arriving 256 + 8 = 264.
    const uint32_t common = old == kPlayerOut ? 16 : 0;
    uint32_t mask = old == kPlayerOut ? 256 : 0;
    if (state == kPlayerGround) mask |= 16;
    if (state == kPlayerArriving) mask |= 8;
    sendPlayerState(player, kPlayerNewState, state, 0, common, mask);
  }

  switch (old) {
    case kPlayerOut:
      if (inNetworkGame()) setInPlay(player, true);
      if (currentLevel == 4 || currentLevel == 5) p->drainStarted = 1;
      // The models are shared by all records and outlive a game, so they are repainted for the
      // present kind of game whenever a player comes into use.
      for (KvClump* model : {s.airModel[0], s.groundModel[0]})
        if (model) KvForAllPolygons(model, paintPlayerPolygon);
      // Samples received before the player left play or was destroyed must not count towards its
      // new movement.
      clearPlayerLinkBlock(player);
      break;
    case kPlayerGround:
      p->pickUpHumans = 0;
      break;
    case kPlayerDestroyed:
      clearPlayerLinkBlock(player);
      break;
    default:
      break;
  }

  // The state, and the cell: linked when coming into use, out of the world
  // at state 0.
  applyObjectState(player, state);

  switch (state) {
    case kPlayerOut:
      if (inNetworkGame()) setInPlay(player, false);
      if (p->engineSound >= 0) stopEmitter(p->engineSound);
      p->engineSound = -1;
      break;
    case kPlayerGround:
      replaceEngineSound(p, kGroundEngineSample);
      p->turnInput = 0.0f;
      p->verticalInput = 0.0f;
      setGroundHandling(p);
      break;
    // During a morph the vehicle keeps the handling of the form it is leaving: air values on the
    // way down, ground values on the way up. The new form's values come with state 1 or 4.
    case kPlayerMorphToGround:
      p->morphStep = 0;
      setAirHandling(p);
      break;
    case kPlayerMorphToAir:
      p->morphStep = 0;
      p->spin = KvV3d{0, 0, 0};
      p->onWater = 0;
      setGroundHandling(p);
      break;
    case kPlayerAir:
      replaceEngineSound(p, kAirEngineSample);
      setAirHandling(p);
      break;
    case kPlayerDestroyed:
      p->deathCount = kDeathCountStart;
      p->respawnTime = float(gameClock + kRespawnDelay);
      break;
    default:
      break;
  }
  // State 0 leaves the models as they were. For the destroyed state the pointer becomes null, so
  // code that reads clumps has to allow for that.
  if (state != kPlayerOut) player->clumps = playerModelsOfState(state);
}

KvClump** playerModelsOfState(uint32_t state) {
  PlayerShared& s = playerShared;
  switch (state) {
    case kPlayerMorphToGround:
    case kPlayerMorphToAir:
      return s.morphModel;
    case kPlayerAir:
      return s.airModel;
    case kPlayerDestroyed:
      return nullptr;
    case kPlayerArriving:
      return currentLevel < kLastLevel ? s.groundModel : s.airModel;
    default:
      return s.groundModel;
  }
}

void restartEngineSound(PlayerObject* p) {
  // In any other state the call does nothing; a sound already playing is not stopped.
  if (p->object.state == kPlayerGround)
    replaceEngineSound(p, kGroundEngineSample);
  else if (p->object.state == kPlayerAir)
    replaceEngineSound(p, kAirEngineSample);
}

void resetPlayerObject(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  KvTranslateMatrix(player->frame, 0.0f, 0.0f, 1.0f, kKvCombineReplace);
  unlinkObjectFromCell(player->cell, player);
  // The state is written directly and not through setPlayerState, so a reset sends no message and
  // runs none of the leaving steps.
  player->state = kPlayerOut;
  player->speed = 0.0f;
  player->typeCode = kTypePlayer;
  player->radius = 0.085f;
  player->clumps = playerShared.groundModel;
  player->centre = KvV3d{0.0f, 0.06f, 0.05f};
  player->parts = playerShared.parts;
  player->lod = 0;
  player->lodScale = 256;
  player->scoreValue = 1000;
  player->hitPoints = 25.0f;
  // The dust goes back to the pool before its mask is cleared with the rest.
  releaseParticles(p->particles);
  // Every field of the player part starts again, but the blocks it owns and
  // the session's team and colour.
  PlayerObject fresh{};
  // The object part is copied after the lines above have reset it, so those values survive the
  // assignment. A new field of the player part that must outlast a reset has to be copied here as
  // well; an owned pointer left out would be lost.
  fresh.object = p->object;
  fresh.status = p->status;
  fresh.link = p->link;
  fresh.team = p->team;
  fresh.colour = p->colour;
  fresh.pointerButtons = 2;
  fresh.health = 100.0f;
  fresh.engineSound = -1;
  *p = fresh;
  if (p->status) {
    *p->status = PlayerStatus{};
    p->status->energy = 1.0f;
    // Only a network game starts with ammunition in places 1 and 2, 40 each; otherwise they keep
    // the zero of the cleared block.
    if (inNetworkGame()) p->status->ammo[1] = p->status->ammo[2] = 40;
  }
  clearPlayerLinkBlock(player);
}

void releasePlayerObject(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  // The record leaves its cell before anything is freed, so the grid does not go on listing an
  // object without a frame.
  unlinkObjectFromCell(player->cell, player);
  releaseParticles(p->particles);
  delete p->status;
  p->status = nullptr;
  player->typeCode = 0;
  if (player->frame) KvDestroyMatrix(player->frame);
  player->frame = nullptr;
  // The three matrices belong to the link block and go before it. The pointers are set to null so
  // that a later initPlayerObject makes new ones.
  if (p->link) {
    for (KvMatrix* m : p->link->matrices)
      if (m) KvDestroyMatrix(m);
    delete p->link;
    p->link = nullptr;
  }
  if (leaveFamilyShare(&playerShare)) freeShared();
}

void killPlayer(GameObject* player) {
  if (!player) return;
  PlayerObject* p = asPlayer(player);
  if (isNetworkHost()) sendPlayerState(player, kPlayerKill, 0, 0, 0, 0);
  startObjectSound(kExplosionSample, kExplosionImportance, player);
  // The wreck is made from the air model whatever form the vehicle had. This has to come before
  // the change to the destroyed state, which sets clumps to null.
  player->clumps = playerShared.airModel;
  explodeObject(player, kDeathPieces);
  // A client shows the explosion but does not change the state itself; in a network game the host
  // sets it, and setPlayerState then sends it on.
  if (!isNetworkClient() && player->setState) player->setState(player, kPlayerDestroyed);
  // What follows concerns the view, the load and the text of this machine's own player, so the
  // death of another player ends here.
  if (player != localPlayer()) return;
  if (inCockpitView()) setViewMode(kViewChase);
  dropAllCarried(player);
  if (!inNetworkGame()) {
    if (soundEnabled) {
      clearEmitters();
      p->engineSound = -1;  // cleared with the rest
    }
    showTextLine(currentLocalPlayerIndex(), LanguageStrings[kDeathText], kDeathLineTime,
                 kDeathLineSample);
  }
}

int32_t preRenderPlayer(GameObject* player, int32_t) {
  PlayerObject* p = asPlayer(player);
  PlayerShared& s = playerShared;
  const uint32_t state = player->state;
  // The comparison with the morph set also rules out a null clumps pointer before it is indexed
  // below.
  if (player->lod < 2 && player->clumps == s.morphModel &&
      (state == kPlayerMorphToGround || state == kPlayerMorphToAir)) {
    // Each key frame lasts two drawn frames and the last one is held from step 10 on. At step 7
    // half is 3, so the way to the air shows key 3 and the way to the ground key 5 - 3 = 2.
    const int32_t half = int32_t(std::min<uint32_t>(p->morphStep / 2, 5));
    int32_t key = state == kPlayerMorphToGround ? std::max(0, 5 - half) : half;
    // The step is counted here, by drawing, and set back to 0 by setPlayerState when a morph
    // begins.
    p->morphStep++;
    KvClump* drawn = player->clumps[player->lod];
    if (drawn && s.morphShape.frames > 0) {
      // A table with fewer than six frames holds its last one. Keys lie one after the other, so
      // with 134 vertices key 2 starts at float 2 * 134 * 3 = 804.
      key = std::min(key, int32_t(s.morphShape.frames) - 1);
      KvSetVertexPositions(drawn, kMorphIndices.index,
                           s.morphTable + size_t(key) * s.morphShape.vertices * 3,
                           int32_t(s.morphShape.vertices));
    }
  } else if (inNetworkGame()) {
    // The two paints are shared by all players, so they are coloured anew just before each vehicle
    // is drawn; otherwise it would wear the colours of the one drawn before it.
    float rgb[3];
    getPaintColour(p->team, rgb);
    if (s.teamPaint) KvSetMaterialColorV(s.teamPaint, rgb);
    getPaintColour(p->colour, rgb);
    if (s.ownPaint) KvSetMaterialColorV(s.ownPaint, rgb);
  }
  // A phase that is not finite is skipped, because converting it to an integer would be undefined.
  if (state == kPlayerGround && s.trackTexture && std::isfinite(p->trackPhase)) {
    // Only the low two bits count, so the phase is folded first.
    const double phase = std::fmod(double(p->trackPhase) * 20.0, 4096.0);
    // Folding by 4096, a multiple of 4, leaves the low two bits as they were. A phase of 0.375
    // gives 7.5, cut to 7, and so frame 3.
    KvSetTextureFrame(s.trackTexture, int32_t(phase) & (kTrackFrames - 1));
  }
  // The dust rises at the rear: with the vehicle facing the camera it lies behind the hull and is
  // drawn first, and with the vehicle facing away postRenderPlayer draws it over the hull. The top
  // view always draws it first.
  if (viewMode == kViewTop || facingCamera(player) < 0.0) drawParticles(p->particles);
  return 1;
}

void postRenderPlayer(GameObject* player) {
  if (viewMode != kViewTop && facingCamera(player) > 0.0)
    drawParticles(asPlayer(player)->particles);
}

int32_t isPlayerFast(const GameObject* player) {
  const PlayerObject* p = asPlayer(player);
  const uint32_t state = player->state;
  // The limits lie above the normal top speeds, 0.3 in the air and 0.05 on the ground, so only a
  // raised speed passes. The morph to the ground shares the air limit because it still has air
  // handling.
  const float limit = state == kPlayerMorphToGround || state == kPlayerAir ? 0.375f : 0.1f;
  return p->topSpeed > limit ? 1 : 0;
}

void resetPlayerHandling(GameObject* player) {
  PlayerObject* p = asPlayer(player);
  player->speed = 0.07f;
  p->turn = 0.0f;
  p->pitch = 0.5f;
}

void clearPlayerLinkBlock(GameObject* player) {
  PlayerLinkBlock* link = asPlayer(player)->link;
  // A record that has no link block is passed over. The block's matrices keep their contents; only
  // the sample marks and times are cleared.
  if (!link) return;
  link->newSample = 0;
  link->sampleCount = 0;
  for (float& t : link->timeStamps) t = 0.0f;
}

void arrivePlayerAtStart(int32_t, GameObject* player) {
  // The level flag is not used here, as playerModelsOfState reads the current level itself when
  // the state is set.
  if (player && player->setState) player->setState(player, kPlayerArriving);
}
