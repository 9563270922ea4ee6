// CPU matrix operations for the drawing: products, the GL-style transforms, inverses, look-at
// and projection. Pure functions, no GL.
#include "render/matrix.h"

#include <cmath>

// Builds, combines and applies 4x4 float matrices stored by column, so row r of column c is m[4 *
// c + r]. The translate, scale and rotate functions change their argument in place as m = m * op,
// so the operation applied last reaches a point first. gvLookAt and gvPerspective make a view and
// a projection that gvProject can carry a point through. Nothing is kept between calls.
// gvMatRotate, gvLookAt and gvPerspective meet degenerate input with a no-op or a default, while
// gvMatInverse and gvProject report it by returning false.
GVmat4 gvMatIdentity() {
  GVmat4 r = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  return r;
}

// Column c of the product is a applied to column c of b. The result is built in a local, so a
// caller may assign it over an operand, as gvMatRotate does.
GVmat4 gvMatMul(const GVmat4& a, const GVmat4& b) {
  GVmat4 r;
  for (int c = 0; c < 4; c++) {
    const float* bc = b.m + 4 * c;
    for (int row = 0; row < 4; row++)
      r.m[4 * c + row] = a.m[row] * bc[0] + a.m[4 + row] * bc[1] + a.m[8 + row] * bc[2] + a.m[12 + row] * bc[3];
  }
  return r;
}

// Only the last column changes, and the offset is measured along m's own axes: after a scale by 2,
// a translation of 3 along x moves by 6.
void gvMatTranslate(GVmat4& m, float x, float y, float z) {
  for (int row = 0; row < 4; row++) m.m[12 + row] += m.m[row] * x + m.m[4 + row] * y + m.m[8 + row] * z;
}

void gvMatScale(GVmat4& m, float x, float y, float z) {
  for (int row = 0; row < 4; row++) {
    m.m[row] *= x;
    m.m[4 + row] *= y;
    m.m[8 + row] *= z;
  }
}

// m = m * R where R's columns i and j (the plane of the rotation) are (c, s) and (-s, c).
static void gvMatRotatePlane(GVmat4& m, int i, int j, float degrees) {
  if (degrees == 0.0f) return;  // most nodes are not turned: no trigonometry for them
  double a = degrees / (double)kGVdegPerRad;
  float c = (float)cos(a), s = (float)sin(a);
  for (int row = 0; row < 4; row++) {
    // Both old values are read before either is written, since each new column mixes the two. At
    // 90 degrees (c = 0, s = 1) column i becomes the old j, and column j the old i negated.
    float ci = m.m[4 * i + row], cj = m.m[4 * j + row];
    m.m[4 * i + row] = ci * c + cj * s;
    m.m[4 * j + row] = cj * c - ci * s;
  }
}

void gvMatRotateX(GVmat4& m, float degrees) { gvMatRotatePlane(m, 1, 2, degrees); }
// The pair is 2, 0 because a positive turn about y takes z towards x; the other order would
// reverse the sign.
void gvMatRotateY(GVmat4& m, float degrees) { gvMatRotatePlane(m, 2, 0, degrees); }
void gvMatRotateZ(GVmat4& m, float degrees) { gvMatRotatePlane(m, 0, 1, degrees); }

void gvMatRotate(GVmat4& m, float degrees, float ax, float ay, float az) {
  double len = sqrt((double)ax * ax + (double)ay * ay + (double)az * az);
  if (len <= 0.0) return;  // GL leaves the matrix unchanged for a zero axis too
  double x = ax / len, y = ay / len, z = az / len;
  double a = degrees / (double)kGVdegPerRad;
  double c = cos(a), s = sin(a), t = 1.0 - c;
  // Only the 3x3 part is filled below; the rest stays identity. For 90 degrees about z, c = 0 and
  // s = t = 1 give r.m[1] = 1 and r.m[4] = -1.
  GVmat4 r = gvMatIdentity();
  r.m[0] = (float)(x * x * t + c);
  r.m[1] = (float)(y * x * t + z * s);
  r.m[2] = (float)(x * z * t - y * s);
  r.m[4] = (float)(x * y * t - z * s);
  r.m[5] = (float)(y * y * t + c);
  r.m[6] = (float)(y * z * t + x * s);
  r.m[8] = (float)(x * z * t + y * s);
  r.m[9] = (float)(y * z * t - x * s);
  r.m[10] = (float)(z * z * t + c);
  m = gvMatMul(m, r);
}

void gvMatPoint(const GVmat4& m, const float p[3], float out[3]) {
  float x = p[0], y = p[1], z = p[2];
  for (int row = 0; row < 3; row++) out[row] = m.m[row] * x + m.m[4 + row] * y + m.m[8 + row] * z + m.m[12 + row];
}

GVmat4 gvMatInverseRigid(const GVmat4& m) {
  GVmat4 r = gvMatIdentity();
  // The transpose inverts a rotation only while its columns have unit length and stand at right
  // angles; a scaled matrix needs gvMatInverse.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r.m[4 * i + j] = m.m[4 * j + i];
  for (int row = 0; row < 3; row++)
    r.m[12 + row] = -(r.m[row] * m.m[12] + r.m[4 + row] * m.m[13] + r.m[8 + row] * m.m[14]);
  return r;
}

bool gvMatInverse(const GVmat4& src, GVmat4& out) {
  // Cofactor expansion in double (the layout of the classic GLU inverse).
  double a[16], inv[16];
  // Working from a copy lets src and out be the same matrix.
  for (int i = 0; i < 16; i++) a[i] = src.m[i];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // The first column of a times the first row of the still undivided inv, so four cofactors serve
  // twice.
  double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (det == 0.0 || !std::isfinite(det)) {
    out = gvMatIdentity();
    return false;
  }
  for (int i = 0; i < 16; i++) out.m[i] = (float)(inv[i] / det);
  return true;
}

GVmat4 gvLookAt(const float eye[3], const float dir[3], float headingDeg) {
  double f[3] = {dir[0], dir[1], dir[2]};
  double fl = sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  // The negated comparison sends a NaN length down this branch too.
  if (!(fl > 0.0) || !std::isfinite(fl)) {  // no direction at all: look straight down
    f[0] = f[1] = 0.0;
    f[2] = -1.0;
    fl = 1.0;
  }
  for (double& v : f) v /= fl;
  double up[3] = {0.0, 0.0, 1.0};
  // side = f x up; at the poles it vanishes and the heading names the top of the image: the
  // direction the view would turn to when tilted away from the pole (forward looking down,
  // backward looking up).
  double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
  // f and up have unit length, so sl is the sine of the angle between the view and the vertical.
  double sl = sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  if (sl < 1e-6) {
    double h = headingDeg / (double)kGVdegPerRad;
    // Looking down with heading 0 gives up = (0, 1, 0) and s = (1, 0, 0): +y at the top, +x to the
    // right. Heading 90 puts +x at the top.
    double sign = f[2] < 0.0 ? 1.0 : -1.0;
    up[0] = sign * sin(h);
    up[1] = sign * cos(h);
    up[2] = 0.0;
    s[0] = f[1] * up[2] - f[2] * up[1];
    s[1] = f[2] * up[0] - f[0] * up[2];
    s[2] = f[0] * up[1] - f[1] * up[0];
    sl = sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  }
  for (double& v : s) v /= sl;
  double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
  GVmat4 r = gvMatIdentity();
  // The axes go in as rows, which inverts the eye's own rotation; the third row is -f because a GL
  // eye looks along its -z.
  r.m[0] = (float)s[0];
  r.m[4] = (float)s[1];
  r.m[8] = (float)s[2];
  r.m[1] = (float)u[0];
  r.m[5] = (float)u[1];
  r.m[9] = (float)u[2];
  r.m[2] = (float)-f[0];
  r.m[6] = (float)-f[1];
  r.m[10] = (float)-f[2];
  double e[3] = {eye[0], eye[1], eye[2]};
  // Minus each row's dot product with the eye, so that the eye maps to the origin. The third term
  // is positive because its row is already negated.
  r.m[12] = (float)-(s[0] * e[0] + s[1] * e[1] + s[2] * e[2]);
  r.m[13] = (float)-(u[0] * e[0] + u[1] * e[1] + u[2] * e[2]);
  r.m[14] = (float)(f[0] * e[0] + f[1] * e[1] + f[2] * e[2]);
  return r;
}

bool gvProject(const GVmat4& mv, const double proj[16], const int viewport[4], const float p[3],
               float out[3]) {
  double in[4] = {p[0], p[1], p[2], 1.0}, eye[4], clip[4];
  for (int row = 0; row < 4; row++)
    eye[row] = mv.m[row] * in[0] + mv.m[4 + row] * in[1] + mv.m[8 + row] * in[2] + mv.m[12 + row] * in[3];
  for (int row = 0; row < 4; row++)
    clip[row] = proj[row] * eye[0] + proj[4 + row] * eye[1] + proj[8 + row] * eye[2] + proj[12 + row] * eye[3];
  // out is left untouched here. A negative w goes on and returns true.
  if (clip[3] == 0.0) return false;
  double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
  // With viewport {0, 0, 800, 600}, a point at nx = ny = nz = 0 gives 400, 300 and depth 0.5.
  out[0] = (float)(viewport[0] + (1.0 + nx) * viewport[2] / 2.0);
  out[1] = (float)(viewport[1] + (1.0 + ny) * viewport[3] / 2.0);
  out[2] = (float)((1.0 + nz) / 2.0);
  return true;
}

void gvPerspective(double fovDeg, double aspect, double zNear, double zFar, double out[16]) {
  for (int i = 0; i < 16; i++) out[i] = 0.0;
  double half = fovDeg / 2.0 * 3.14159265358979323846 / 180.0;  // exactly as GLU does
  double s = sin(half), depth = zFar - zNear;
  if (s == 0.0 || depth == 0.0 || aspect == 0.0 || !std::isfinite(aspect)) {  // as GLU: unchanged
    out[0] = out[5] = out[10] = out[15] = 1.0;
    return;
  }
  double f = cos(half) / s;
  out[0] = f / aspect;
  out[5] = f;
  out[10] = -(zFar + zNear) / depth;
  // Makes w the distance in front of the eye. With out[15] left at 0, the near plane then lands on
  // -1 and the far plane on 1.
  out[11] = -1.0;
  out[14] = -2.0 * zNear * zFar / depth;
}
