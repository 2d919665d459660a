// The records of the modelling interface and the operations that the
// primitive generators and the model-script reader use.
//
// A parse context holds one model being built: one per script being read,
// plus the bottom one that direct calls use. Each open clump is a creation
// context whose pieces (the clump KvBeginClump made, then appended clumps:
// included scripts, prototype copies, primitives) are merged into one clump
// when it closes.
#pragma once

#include "engine/kv.h"

struct KvMatrixStack;

// Depths of the modelling, joint and material stacks; -1 where none is kept.
struct KvStackDepths {
  int32_t modelling, joint, material;
};

// A prototype of the model being built: its clump is 0 until "protoend".
struct KvPrototypeNode {
  char* name;  // heap copy
  KvClump* clump;
  KvPrototypeNode* next;
};

struct KvCreationContext {
  KvMatrix savedModelling;  // becomes the finished clump's modelling matrix
  KvMatrix savedJoint;      // and its joint matrix
  KvStackDepths depths;     // before KvBeginClump pushed
  KvClump** pieces;         // piece 0 is the clump KvBeginClump made
  int32_t capacity;
  int32_t last;                  // index of the last piece
  KvCreationContext* enclosing;  // the parent clump's, 0 at the outermost
};

// The trace flag and the texture-loading options, as a context saved them.
struct KvModelSettings {
  int32_t trace;
  int32_t textureOptions;
};

struct KvParseContext {
  uint32_t modelOpen;
  uint32_t prototypeOpen;
  KvStackDepths modelDepths;      // at KvBeginModel, -1 when none
  KvPrototypeNode* prototypes;    // newest first
  KvCreationContext* first;       // the outermost open clump
  KvCreationContext* current;     // the innermost open clump
  KvClump* result;                // a script's finished top-level clump
  KvModelSettings madeSettings;   // when the context was made
  KvModelSettings modelSettings;  // at KvBeginModel
  KvParseContext* outer;
  KvParseContext* inner;
  // A script's own: the stack depths before its read pushed the three
  // stacks (so that its statements outside clumps stay its own), and the
  // host path of its file (0 when it has none).
  KvStackDepths readDepths;
  char* scriptPath;
};

KvParseContext* kvCurrentParseContext();
int32_t kvCountParseContexts();
// Piece 0 of the innermost open clump; 0 with error 39 when none is open.
KvClump* kvCurrentModelClump();

// Merges the pieces of the innermost open clump into a new clump, which
// becomes the last child of the enclosing clump; 0 on failure (the clump
// and its pieces are gone either way).
KvClump* KvFinishClump();
// Appends a clump as a piece of the innermost open clump, taken through the
// modelling matrix.
int32_t KvAppendModelPiece(KvClump* clump);
// The same for a piece whose vertices already carry the modelling matrix.
int32_t kvAppendModelPieceAsIs(KvClump* clump);
// Every polygon of the clump takes the current material.
int32_t KvSetModelPieceMaterial(KvClump* clump);
// The same over the clump's whole tree.
int32_t kvSetModelTreeMaterial(KvClump* clump);

// "protobegin": a prototype of the name (a heap copy is kept) at the head of
// the model's list, with its clump begun. Error 37 without a model, 36 with a
// clump open.
int32_t kvBeginPrototype(const char* name);
// "protoend": the prototype's clump finished and kept in its node. Error 37
// without a model, 34 without an open prototype, 35 while a clump inside the
// prototype's own is still open.
int32_t kvEndPrototype();
// The newest prototype of exactly the name, or 0.
KvPrototypeNode* kvFindPrototype(const char* name);

// Unwinds everything open in the context: its clumps with their pieces, its
// prototypes, its model's stack pushes and its result.
void KvResetParseContext(KvParseContext* context);
// A new innermost context for a script read, with the settings and stack
// depths saved and the three stacks pushed; 0 with error 3.
KvParseContext* KvPushParseContext();
// Resets and frees the innermost context; the stacks and settings are as
// they were before it was pushed.
void kvPopParseContext(KvParseContext* context);

// The joint matrix stack.
KvMatrix* kvGetJointMatrix();
KvMatrix* kvPushJointMatrix();
KvMatrix* kvPopJointMatrix();
int32_t kvGetJointStackDepth();
// The depths of the modelling, joint and material stacks just above where
// the innermost open scope of the current context (a clump, else a model,
// else a script read) pushed them: a pop of that scope's own may not go
// below them.
void kvGetScopeDepths(int32_t* modelling, int32_t* joint, int32_t* material);
