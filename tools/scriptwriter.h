// Writes ".kvx" model scripts: statement by statement (ScriptWriter), or a
// whole clump tree from the descriptions of tools/modelwriter.h
// (writeScript), so that one model can be read both as a script and as a
// chunk file. Lines end in CR LF, as text files do on disk.
//
// What a script can say of a clump tree: vertices with their texture
// coordinates and explicit normals, polygons with their tags, materials
// (colour, surface, opacity, texture by name, texture and material modes,
// light sampling and the geometry classes point cloud, wireframe and solid),
// and of each clump its tag, render flags, axis alignment, and its modelling
// and joint matrices relative to its parent. Prelighting, clump states and
// lighting rates are the chunk file's alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/modelwriter.h"

// A number as the reader reads it back, to the bit.
inline std::string scriptNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(value));
  return text;
}

// A name in double quotes; quotes and backslashes in it are escaped.
inline std::string scriptQuoted(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

struct ScriptWriter {
  std::string text;

  ScriptWriter& line(const std::string& words) {
    text += words;
    text += "\r\n";
    return *this;
  }

  // A keyword and its arguments, each already written as a word.
  ScriptWriter& say(const std::string& keyword, const std::vector<std::string>& words = {}) {
    std::string l = keyword;
    for (const std::string& w : words) l += " " + w;
    return line(l);
  }

  // A keyword and numbers.
  ScriptWriter& numbers(const std::string& keyword, std::initializer_list<float> values) {
    std::vector<std::string> words;
    for (float v : values) words.push_back(scriptNumber(v));
    return say(keyword, words);
  }

  // "transform" or "transformjoint" with the sixteen elements, row by row.
  ScriptWriter& matrix(const std::string& keyword, const float* elements) {
    std::vector<std::string> words;
    for (int i = 0; i < 16; i++) words.push_back(scriptNumber(elements[i]));
    return say(keyword, words);
  }
};

inline bool scriptIsIdentity(const float* elements) {
  for (int i = 0; i < 16; i++)
    if (elements[i] != kModelIdentity[i]) return false;
  return true;
}

// The names of the bits set in value, from a table of {name, bit}; "null"
// when none is.
inline std::string scriptNames(uint32_t value,
                               std::initializer_list<std::pair<const char*, uint32_t>> names) {
  std::string list;
  for (const auto& [name, bit] : names)
    if (value & bit) list += list.empty() ? name : std::string(" ") + name;
  return list.empty() ? "null" : list;
}

// The statements that give the current material the look of a "MALT"
// record: its geometry class and light sampling from the render index, and
// its texture by the name of its texture-list entry.
inline void writeScriptMaterial(ScriptWriter& w, const MaterialModel& m, const ModelLists& lists) {
  const uint32_t index = m.renderIndex;
  const char* geometry = index < 4 ? "pointcloud" : index < 8 ? "wireframe" : "solid";
  w.say("geometrysampling", {geometry});
  w.say("lightsampling", {(index & 1) ? "vertex" : "facet"});
  w.numbers("color", {m.colour[0], m.colour[1], m.colour[2]});
  w.numbers("surface", {m.ambient, m.diffuse, m.specular});
  w.numbers("opacity", {m.opacity});
  if (m.texture >= 1 && m.texture <= lists.textures.size())
    w.say("texture", {scriptQuoted(lists.textures[m.texture - 1].name)});
  else
    w.say("texture", {"null"});
  w.say("texturemodes", {scriptNames(m.modes, {{"lit", 1}, {"foreshorten", 2}, {"filter", 4}})});
  w.say("materialmode", {scriptNames(m.modes, {{"double", 8}})});
}

// The body of one clump: its settings, vertices, polygons (each run of
// polygons of one material inside a material bracket) and children.
inline void writeScriptClumpBody(ScriptWriter& w, const AtomModel& a, const ModelLists& lists) {
  if (a.tag) w.say("tag", {std::to_string(int32_t(a.tag))});
  if (a.flags != 2)
    w.say("hints", {scriptNames(a.flags, {{"container", 1}, {"hs", 2}, {"editable", 4}})});
  static const char* const alignments[] = {"none", "zorientx", "zorienty", "xyz"};
  if (a.axisAlignment >= 2 && a.axisAlignment <= 4)
    w.say("axisalignment", {alignments[a.axisAlignment - 1]});
  for (const VertexModel& v : a.vertices) {
    std::vector<std::string> words = {scriptNumber(v.position[0]), scriptNumber(v.position[1]),
                                      scriptNumber(v.position[2])};
    if (a.vertexFlags & 2)
      words.insert(words.end(), {"uv", scriptNumber(v.uv[0]), scriptNumber(v.uv[1])});
    if (a.vertexFlags & 1)
      words.insert(words.end(), {"normal", scriptNumber(v.normal[0]), scriptNumber(v.normal[1]),
                                 scriptNumber(v.normal[2])});
    w.say("vertex", words);
  }
  uint32_t open = 0;  // the material whose bracket is open
  for (const PolygonModel& p : a.polygons) {
    if (p.material != open) {
      if (open) w.say("materialend");
      open = p.material;
      if (open) {
        w.say("materialbegin");
        if (open <= lists.materials.size())
          writeScriptMaterial(w, lists.materials[open - 1], lists);
      }
    }
    std::vector<std::string> words;
    const char* keyword = p.indices.size() == 3   ? "triangle"
                          : p.indices.size() == 4 ? "quad"
                                                  : "polygon";
    if (p.indices.size() != 3 && p.indices.size() != 4)
      words.push_back(std::to_string(p.indices.size()));
    for (int32_t i : p.indices) words.push_back(std::to_string(i));
    if (a.polygonFlags & 16) words.insert(words.end(), {"tag", std::to_string(int32_t(p.tag))});
    w.say(keyword, words);
  }
  if (open) w.say("materialend");
  for (const AtomModel& child : a.children) {
    const bool moved = !scriptIsIdentity(child.modelling);
    const bool jointed = !scriptIsIdentity(child.joint);
    if (moved) w.say("transformbegin").matrix("transform", child.modelling);
    if (jointed) w.say("jointtransformbegin").matrix("transformjoint", child.joint);
    w.say("clumpbegin");
    writeScriptClumpBody(w, child, lists);
    w.say("clumpend");
    if (jointed) w.say("jointtransformend");
    if (moved) w.say("transformend");
  }
}

struct ScriptOptions {
  // Inside "modelbegin" ... "modelend". A root whose own matrices are not
  // the identity is always written so, since only a clump inside a model
  // takes the matrices in force when it begins.
  bool model = false;
};

inline std::string writeScript(const ClumpModel& c, const ScriptOptions& options = {}) {
  ScriptWriter w;
  const bool model =
      options.model || !scriptIsIdentity(c.root.modelling) || !scriptIsIdentity(c.root.joint);
  if (model) {
    w.say("modelbegin");
    if (!scriptIsIdentity(c.root.modelling)) w.matrix("transform", c.root.modelling);
    if (!scriptIsIdentity(c.root.joint)) w.matrix("transformjoint", c.root.joint);
  }
  w.say("clumpbegin");
  writeScriptClumpBody(w, c.root, c.lists);
  w.say("clumpend");
  if (model) w.say("modelend");
  return w.text;
}
