// 4x4 matrices on the CPU, column-major as OpenGL stores them. The drawing keeps its own matrix
// stack with these and hands the result to GL with glLoadMatrixf, so that nesting depth is not
// bounded by the GL matrix stack. No GL here: everything is testable without a window.
#pragma once

struct GVmat4 {
  float m[16];  // column-major: m[12], m[13], m[14] are the translation
};

constexpr float kGVdegPerRad = 57.29578f;  // degrees convert to radians by dividing by this

GVmat4 gvMatIdentity();
GVmat4 gvMatMul(const GVmat4& a, const GVmat4& b);  // a * b
// Each post-multiplies m like the matching GL call: m = m * op.
void gvMatTranslate(GVmat4& m, float x, float y, float z);
void gvMatScale(GVmat4& m, float x, float y, float z);
void gvMatRotate(GVmat4& m, float degrees, float ax, float ay, float az);  // any axis, normalised
// Rotations about a principal axis, sign included: R(a, (0,0,-1)) is gvMatRotateZ(m, -a).
void gvMatRotateX(GVmat4& m, float degrees);
void gvMatRotateY(GVmat4& m, float degrees);
void gvMatRotateZ(GVmat4& m, float degrees);

void gvMatPoint(const GVmat4& m, const float p[3], float out[3]);  // m * (p, 1), w ignored
// Inverse of a rigid transform (rotation and translation only), as the view matrix is.
GVmat4 gvMatInverseRigid(const GVmat4& m);
// General inverse; false (and identity) when m is singular.
bool gvMatInverse(const GVmat4& m, GVmat4& out);

// The view matrix of an eye at `eye` looking along `dir` with +z up. Computed in double; when the
// view is (nearly) straight down or up, where +z gives no direction, the up vector comes from the
// heading instead, so that every tilt from 0 to 180 gives a valid view.
GVmat4 gvLookAt(const float eye[3], const float dir[3], float headingDeg);

// The projection gluPerspective makes (vertical field of view in degrees), column-major.
void gvPerspective(double fovDeg, double aspect, double zNear, double zFar, double out[16]);

// Window coordinates of p (x, y in pixels from the bottom left, z depth 0..1) through modelview
// mv, the projection and the viewport, as gluProject computes them. False when w is 0.
bool gvProject(const GVmat4& mv, const double proj[16], const int viewport[4], const float p[3],
               float out[3]);
