// The camera: view direction from tilt and heading, the per-frame camera update with rates,
// floors, orbit and glide, the camera target and the mouse navigation modes. The math is in
// plain functions of numbers; the node functions apply it to a camera node.
#pragma once

struct GVdata;
struct GVnode;

constexpr float kGVorbitFactorMin = 0.1f;   // an orbit distance shrinks at most tenfold per step
constexpr double kGVglideDeltaMin = 0.001;  // frame times below 1 ms count as 1 ms for the glide
constexpr float kGVflyToReach = 0.1f;       // the glide ends this close to its goal

// Unit view direction: a = 90 - tilt; (cos a sin h, cos a cos h, -sin a).
void gvCameraDirection(float tiltDeg, float headingDeg, float out[3]);
float gvClampTilt(float tilt);       // 0..180
float gvWrapHeading(float heading);  // into 0..360 by whole turns, any number of them
float gvWrapRoll(float roll);        // into -180..180 by whole turns
// World velocity of the camera-relative rates (x sideways, y forward, z up at half rate).
void gvCameraVelocity(float headingDeg, const float rate[3], float out[3]);
// Orbit distance after a zoom by `factor`; the factor is floored so the distance never flips
// sign and the camera never jumps through its target.
float gvOrbitScale(float distance, float factor);
// The orbit goal: `distance` behind the target along the view direction.
void gvOrbitGoal(const float target[3], float distance, float tiltDeg, float headingDeg, float out[3]);
// Share of the way to the goal covered per frame: 0.05 at 60 frames per second.
float gvGlideRate(double deltaTime);

// Per frame, for every camera node that is not frozen (called by the node update).
void gvCameraUpdate(GVnode* cam, GVdata* data);
void gvCameraMouse(GVnode* cam, GVdata* data);  // the navigation mode, when cam is the active node
void gvCameraOrbit(GVnode* cam, GVdata* data);  // orbit and glide, for currentCam
// Makes the current pin (or the current grid in Grid pick mode) the target of currentCam.
void gvSetCameraTarget(GVdata* data);
// Once per frame before the node updates: the smoothing ring -> the mouse record's dx, dy.
void gvMouseSmooth(GVdata* data);
