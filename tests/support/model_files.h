// Small model files written by the tests: the same closed cube (edge 2, centred on the origin,
// faces wound outwards) as an indexed PLY of quads, an OBJ of quads and an ASCII STL of
// triangles, and a file that no importer accepts (write it as "*.3ds").
#pragma once

#include <cmath>
#include <fstream>
#include <string>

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

}  // namespace vt
