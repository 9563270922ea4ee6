// Small model files written by the tests: the same closed cube (edge 2, centred on the origin,
// faces wound outwards) as an indexed PLY of quads, an OBJ of quads and an ASCII STL of
// triangles, and a file that no importer accepts (write it as "*.3ds"); a glTF of several placed
// parts with its buffer beside it, a binary glTF wearing an image it holds itself, and Collada,
// FBX and OBJ boxes standing along their file's up axis.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vt {

// The index must be 0 to 7 and is not checked. Vertices 0 to 3 form the z = -1 square, and i + 4
// lies straight above i at z = 1.
inline const float (&cubeVertex(int i))[3] {
  static const float v[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  return v[i];
}
// Corners run counter-clockwise seen from outside, which the normals in writeCubeStl rely on. The
// index must be 0 to 5.
inline const int (&cubeQuad(int f))[4] {
  static const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
  return q[f];
}

inline void writeCubePly(const std::string& path) {
  std::ofstream o(path);
  o << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 6\nproperty list uchar int vertex_indices\nend_header\n";
  for (int i = 0; i < 8; i++) o << cubeVertex(i)[0] << " " << cubeVertex(i)[1] << " " << cubeVertex(i)[2] << "\n";
  // The leading 4 is the length of the index list, and PLY counts vertices from 0: face 0 is "4 0
  // 3 2 1".
  for (int f = 0; f < 6; f++)
    o << "4 " << cubeQuad(f)[0] << " " << cubeQuad(f)[1] << " " << cubeQuad(f)[2] << " " << cubeQuad(f)[3] << "\n";
}

inline void writeCubeObj(const std::string& path) {
  std::ofstream o(path);
  o << "# cube\n";
  for (int i = 0; i < 8; i++) o << "v " << cubeVertex(i)[0] << " " << cubeVertex(i)[1] << " " << cubeVertex(i)[2] << "\n";
  // OBJ counts vertices from 1, hence the + 1: face 0 becomes "f 1 4 3 2".
  for (int f = 0; f < 6; f++)
    o << "f " << cubeQuad(f)[0] + 1 << " " << cubeQuad(f)[1] + 1 << " " << cubeQuad(f)[2] + 1 << " "
      << cubeQuad(f)[3] + 1 << "\n";
}

inline void writeCubeStl(const std::string& path) {
  std::ofstream o(path);
  o << "solid cube\n";
  for (int f = 0; f < 6; f++) {
    const int* q = cubeQuad(f);
    // Both halves share the diagonal q[0]-q[2] and keep the quad's winding: face 0 gives {0, 3, 2}
    // and {0, 2, 1}, and the cube 12 facets.
    const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto& t : tris) {
      const float *a = cubeVertex(t[0]), *b = cubeVertex(t[1]), *c = cubeVertex(t[2]);
      float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      // The cross product of two edges from a points outwards. For the first triangle of face 0, u
      // = (0, 2, 0) and v = (2, 2, 0) give (0, 0, -4), written as 0 0 -1 after division by the
      // length 4.
      float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      o << " facet normal " << n[0] / len << " " << n[1] / len << " " << n[2] / len << "\n  outer loop\n";
      for (int k = 0; k < 3; k++)
        o << "   vertex " << cubeVertex(t[k])[0] << " " << cubeVertex(t[k])[1] << " " << cubeVertex(t[k])[2] << "\n";
      o << "  endloop\n endfacet\n";
    }
  }
  o << "endsolid cube\n";
}

inline void writeCorruptModel(const std::string& path) {
  std::ofstream o(path);
  o << "this is not a model at all\n";
}

// ---- glTF 2.0 ------------------------------------------------------------------------------

// The cube's buffer: 8 positions (float x, y, z), then 8 texture coordinates (float u, v) when
// asked for, then 36 indices (uint16) of its 12 triangles.
inline std::string cubeBuffer(bool texcoords) {
  std::string b;
  auto put = [&b](const void* p, size_t n) { b.append(static_cast<const char*>(p), n); };
  for (int i = 0; i < 8; i++) put(cubeVertex(i), 12);
  if (texcoords)
    for (int i = 0; i < 8; i++) {
      float uv[2] = {cubeVertex(i)[0] > 0 ? 1.0f : 0.0f, cubeVertex(i)[1] > 0 ? 1.0f : 0.0f};
      put(uv, 8);
    }
  for (int f = 0; f < 6; f++) {
    const int* q = cubeQuad(f);
    const uint16_t tri[6] = {(uint16_t)q[0], (uint16_t)q[1], (uint16_t)q[2], (uint16_t)q[0], (uint16_t)q[2], (uint16_t)q[3]};
    put(tri, sizeof tri);
  }
  return b;
}

// The parts of writeGltfParts, in glTF's own axes (y up): where each copy of the cube sits.
struct GltfPlacedCube {
  float center[3];
  float half;  // half its edge
};
inline std::vector<GltfPlacedCube> gltfPartsPlaced() {
  return {{{4, 0, 0}, 1}, {{0, 3, 0}, 1}, {{-4, 0, 0}, 0.5f}};
}

// "<base>.gltf" and its buffer "<base>.bin": one cube mesh worn by three nodes, the first moved
// along x, the second up (glTF's y), the third a parent moved along -x whose child halves it.
inline void writeGltfParts(const std::string& base) {
  std::string bin = cubeBuffer(false);
  std::string binName = base.substr(base.rfind('/') + 1) + ".bin";
  std::ofstream(base + ".bin", std::ios::binary) << bin;
  std::ofstream o(base + ".gltf");
  o << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0,1,2]}],"
       "\"nodes\":[{\"mesh\":0,\"translation\":[4,0,0]},{\"mesh\":0,\"translation\":[0,3,0]},"
       "{\"translation\":[-4,0,0],\"children\":[3]},{\"mesh\":0,\"scale\":[0.5,0.5,0.5]}],"
       "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
       "\"buffers\":[{\"uri\":\"" << binName << "\",\"byteLength\":" << bin.size() << "}],"
       "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":96,\"target\":34962},"
       "{\"buffer\":0,\"byteOffset\":96,\"byteLength\":72,\"target\":34963}],"
       "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":8,\"type\":\"VEC3\","
       "\"min\":[-1,-1,-1],\"max\":[1,1,1]},{\"bufferView\":1,\"componentType\":5123,\"count\":36,"
       "\"type\":\"SCALAR\"}]}";
}

// A binary glTF ("*.glb") of the cube wearing `image` (the bytes of a PNG file), which the file
// holds in its own buffer; the material names no file.
inline void writeGlbTextured(const std::string& path, const std::string& image) {
  std::string bin = cubeBuffer(true);
  const size_t imageAt = bin.size();
  bin += image;
  while (bin.size() % 4) bin += '\0';
  std::string json =
      "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
      "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,"
      "\"material\":0}]}],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
      "\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":3,\"mimeType\":\"image/png\"}],"
      "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}],"
      "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":96},"
      "{\"buffer\":0,\"byteOffset\":96,\"byteLength\":64},{\"buffer\":0,\"byteOffset\":160,\"byteLength\":72},"
      "{\"buffer\":0,\"byteOffset\":" + std::to_string(imageAt) + ",\"byteLength\":" + std::to_string(image.size()) + "}],"
      "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":8,\"type\":\"VEC3\","
      "\"min\":[-1,-1,-1],\"max\":[1,1,1]},{\"bufferView\":1,\"componentType\":5126,\"count\":8,"
      "\"type\":\"VEC2\"},{\"bufferView\":2,\"componentType\":5123,\"count\":36,\"type\":\"SCALAR\"}]}";
  while (json.size() % 4) json += ' ';
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::string glb = "glTF" + u32(2) + u32((uint32_t)(12 + 8 + json.size() + 8 + bin.size()));
  glb += u32((uint32_t)json.size()) + "JSON" + json;
  glb += u32((uint32_t)bin.size()) + std::string("BIN\0", 4) + bin;
  std::ofstream(path, std::ios::binary) << glb;
}

// ---- Boxes standing along their file's up axis ------------------------------------------------

// A box 1 x 1 wide and 4 tall along the file's up axis ("Y_UP" or "Z_UP"), its foot at the
// origin, placed 2 units along x by its node; lengths in units of `meter` metres.
inline void writeDaeBox(const std::string& path, const std::string& upAxis, double meter) {
  const bool zUp = upAxis == "Z_UP";
  std::string pos;
  for (int i = 0; i < 8; i++) {
    float a = cubeVertex(i)[0] * 0.5f, b = cubeVertex(i)[1] * 0.5f, up = cubeVertex(i)[2] > 0 ? 4.0f : 0.0f;
    float v[3] = {a, b, up};
    if (!zUp) v[1] = up, v[2] = -b;  // y up: the cube turned about x, so its faces stay outwards
    for (float c : v) pos += std::to_string(c) + " ";
  }
  std::string tris;
  for (int f = 0; f < 6; f++) {
    const int* q = cubeQuad(f);
    const int t[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
    for (int k : t) tris += std::to_string(k) + " ";
  }
  std::ofstream o(path);
  o << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
       " <asset><unit name=\"u\" meter=\"" << meter << "\"/><up_axis>" << upAxis << "</up_axis></asset>\n"
       " <library_geometries><geometry id=\"box\" name=\"box\"><mesh>\n"
       "  <source id=\"box-pos\"><float_array id=\"box-pos-array\" count=\"24\">" << pos << "</float_array>\n"
       "   <technique_common><accessor source=\"#box-pos-array\" count=\"8\" stride=\"3\">"
       "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
       "</accessor></technique_common></source>\n"
       "  <vertices id=\"box-vtx\"><input semantic=\"POSITION\" source=\"#box-pos\"/></vertices>\n"
       "  <triangles count=\"12\"><input semantic=\"VERTEX\" source=\"#box-vtx\" offset=\"0\"/><p>" << tris << "</p></triangles>\n"
       " </mesh></geometry></library_geometries>\n"
       " <library_visual_scenes><visual_scene id=\"scene\"><node id=\"n\" name=\"n\"><translate>2 0 0</translate>"
       "<instance_geometry url=\"#box\"/></node></visual_scene></library_visual_scenes>\n"
       " <scene><instance_visual_scene url=\"#scene\"/></scene>\n"
       "</COLLADA>\n";
}

// The same box as an ASCII FBX, 4 tall along the axis its settings call up (up 2 with front 1
// negative: z up; up 1 with front 2: y up), its node 2 units along x; `unitCm` centimetres a unit.
inline void writeFbxBox(const std::string& path, int up, int front, int frontSign, double unitCm) {
  std::string pos, idx;
  for (int i = 0; i < 8; i++) {
    float c[3] = {cubeVertex(i)[0] * 0.5f, cubeVertex(i)[1] * 0.5f, cubeVertex(i)[2] * 0.5f};
    c[up] = cubeVertex(i)[up] > 0 ? 4.0f : 0.0f;
    for (float v : c) pos += (pos.empty() ? "" : ",") + std::to_string(v);
  }
  for (int f = 0; f < 6; f++) {
    const int* q = cubeQuad(f);
    for (int k = 0; k < 4; k++) idx += (idx.empty() ? "" : ",") + std::to_string(k == 3 ? -(q[k] + 1) : q[k]);
  }
  auto p = [](const char* name, const char* type, const std::string& value) {
    return std::string("\t\tP: \"") + name + "\", \"" + type + "\", \"" + (std::string(type) == "int" ? "Integer" : "Number") +
           "\", \"\"," + value + "\n";
  };
  std::ofstream o(path);
  o << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
       "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
    << p("UpAxis", "int", std::to_string(up)) << p("UpAxisSign", "int", "1") << p("FrontAxis", "int", std::to_string(front))
    << p("FrontAxisSign", "int", std::to_string(frontSign)) << p("CoordAxis", "int", "0") << p("CoordAxisSign", "int", "1")
    << p("UnitScaleFactor", "double", std::to_string(unitCm))
    << "\t}\n}\nObjects:  {\n\tGeometry: 100, \"Geometry::box\", \"Mesh\" {\n\t\tVertices: *24 {\n\t\t\ta: " << pos
    << "\n\t\t}\n\t\tPolygonVertexIndex: *24 {\n\t\t\ta: " << idx
    << "\n\t\t}\n\t\tGeometryVersion: 124\n\t}\n\tModel: 200, \"Model::box\", \"Mesh\" {\n\t\tVersion: 232\n"
       "\t\tProperties70:  {\n\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",2,0,0\n\t\t}\n\t}\n}\n"
       "Connections:  {\n\tC: \"OO\",100,200\n\tC: \"OO\",200,0\n}\n";
}

// The same box as an OBJ, 4 tall along y: a format that states no up axis.
inline void writeObjBoxTallY(const std::string& path) {
  std::ofstream o(path);
  for (int i = 0; i < 8; i++)
    o << "v " << cubeVertex(i)[0] * 0.5f << " " << (cubeVertex(i)[1] > 0 ? 4 : 0) << " " << cubeVertex(i)[2] * 0.5f << "\n";
  for (int f = 0; f < 6; f++)
    o << "f " << cubeQuad(f)[0] + 1 << " " << cubeQuad(f)[1] + 1 << " " << cubeQuad(f)[2] + 1 << " " << cubeQuad(f)[3] + 1 << "\n";
}

}  // namespace vt
