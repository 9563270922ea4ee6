// The bare baseline of the whole-program benchmark: a freeglut window of the program's size
// drawing N GL points (one vertex buffer of positions and colours, depth-tested) on the same
// field from the program's default camera, for F frames; prints the median, 95th-percentile and
// longest frame in the same form as VESK_STATS. bench_points N [F]
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Vertex {
  float x, y, z;
  unsigned char rgba[4];
};

long long gPoints = 0;
int gFrames = 100, gFrame = 0;
GLuint gBuffer = 0;
std::vector<float> gMs;
float gCamY = 0.0f;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void display() {
  double t0 = now();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The program's default camera: at (-27, -25, 9), 75 degrees down from straight up, heading 30.
  glRotatef(-75.0f, 1, 0, 0);
  glRotatef(30.0f, 0, 0, 1);
  glTranslatef(27.0f, 25.0f - gCamY, -9.0f);
  glBindBuffer(GL_ARRAY_BUFFER, gBuffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(Vertex), (const void*)0);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), (const void*)offsetof(Vertex, rgba));
  glDrawArrays(GL_POINTS, 0, (GLsizei)gPoints);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glutSwapBuffers();
  glFinish();
  gMs.push_back((float)((now() - t0) * 1000.0));
  gCamY += 0.5f;
  if (++gFrame >= gFrames) glutLeaveMainLoop();
  else glutPostRedisplay();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_points N [FRAMES]\n");
    return 2;
  }
  gPoints = atoll(argv[1]);
  if (argc > 2) gFrames = std::max(1, atoi(argv[2]));
  int fakeArgc = 1;
  char name[] = "bench_points";
  char* fakeArgv[] = {name, nullptr};
  glutInit(&fakeArgc, fakeArgv);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(960, 540);
  glutCreateWindow(name);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(35.0, 960.0 / 540.0, 0.2, 2000.0);
  std::vector<Vertex> v((size_t)gPoints);
  long long side = (long long)std::ceil(std::sqrt((double)std::max(1LL, gPoints)));
  float step = 360.0f / (float)side;
  for (long long i = 0; i < gPoints; i++) {
    v[(size_t)i] = {-180.0f + step * (0.5f + (float)(i % side)), -180.0f + step * (0.5f + (float)(i / side)), 0.0f,
                    {(unsigned char)(i * 7), 101, 101, 255}};
  }
  glGenBuffers(1, &gBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, gBuffer);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
  glutDisplayFunc(display);
  glutMainLoop();
  std::sort(gMs.begin(), gMs.end());
  size_t n = gMs.size();
  if (n == 0) return 1;
  printf("points %lld: frames %zu  median %.3f ms  p95 %.3f ms  longest %.3f ms\n", gPoints, n, gMs[n / 2],
         gMs[std::min(n - 1, (size_t)((double)(n - 1) * 0.95 + 0.5))], gMs[n - 1]);
  return 0;
}
