// [SECTION] General node defaults
// [SECTION] Type records and per-type defaults
// [SECTION] Tag offset and topologies
// [SECTION] Colour palette
// [SECTION] Camera presets
#include "scene/node.h"

#include <cstdlib>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"

// [SECTION] General node defaults

void gvInitNode(GVnode* node) {
  if (!node) return;
  // Zeroing everything leaves data, tag and rare null, so a fresh node owns nothing and
  // gvNodeRareOf answers with the defaults. The id is zero too: the record initialisers copy
  // node->id, so the caller has to set it before calling them.
  memset(node, 0, sizeof *node);
  // The child array starts inside the node itself, which is why a node cannot be copied or moved
  // bytewise: the copy's child would still point into the source.
  node->child = node->childInline;
  node->childCapacity = kGVchildInline;
  node->samples = 1;
  node->scale[0] = node->scale[1] = node->scale[2] = 1.0f;
  node->line_width = 1.0f;
  node->ratio = 0.1f;
  node->color[0] = 50;
  node->color[1] = 101;
  node->color[2] = 101;
  node->color[3] = 255;
  node->trigger_lo[2] = 1;  // a new node cannot sink below z = 0
  node->segments[0] = 16;
  node->segments[1] = 16;
  node->size = kGVnodeSizeMarker;
}

// Value-initialisation zeroes every field; only the z part of the view direction differs, giving
// 0, 0, 1, 0.
static GVnodeRare gvNodeRareDefaults() {
  GVnodeRare r{};
  r.rotate_vec[2] = 1.0f;
  return r;
}

const GVnodeRare& gvNodeRareOf(const GVnode* node) {
  // One read-only record is shared by all nodes without their own. It is built on the first call,
  // and C++ makes that initialisation safe when several threads arrive together.
  static const GVnodeRare kNone = gvNodeRareDefaults();
  return node && node->rare ? *node->rare : kNone;
}

GVnodeRare* gvNodeRareFor(GVnode* node) {
  if (!node) return nullptr;
  if (!node->rare) {
    node->rare = static_cast<GVnodeRare*>(malloc(sizeof(GVnodeRare)));
    if (!node->rare) {
      gvTermPrintf("err 4496 - malloc failed, stored columns of id: %d not kept\n", node->id);
      return nullptr;
    }
    *node->rare = gvNodeRareOf(nullptr);
  }
  return node->rare;
}

void gvFreeNodeRare(GVnode* node) {
  if (!node) return;
  free(node->rare);
  // Back to null, the node reads the defaults again and a later gvNodeRareFor makes a new record.
  node->rare = nullptr;
}

// [SECTION] Type records and per-type defaults

int gvNodeDataType(const GVnode* node) {
  if (!node || !node->data) return -1;
  // Reads the second int without knowing the record's struct, so every type-specific record must
  // keep id and type as its first two ints.
  return static_cast<const int*>(node->data)[1];  // every record starts with id, type
}

void gvFreeNodeData(GVnode* node) {
  if (!node) return;
  if (!node->dataInStorage) free(node->data);  // a record in node storage goes with the storage
  // Clearing both pointer and flag lets the next record be a malloc'd one that is freed normally;
  // a flag left at 1 would leak it.
  node->data = nullptr;
  node->dataInStorage = 0;
}

// The record of the given type, reused when the node already has one of that type.
template <typename T>
static T* gvNodeRecord(GVnode* node, int type, const char* failure) {
  // A node without a record reports -1, which matches no type, so it takes the allocating path as
  // well. If malloc fails the old record is already gone and data stays null.
  if (gvNodeDataType(node) != type) {
    gvFreeNodeData(node);
    node->data = malloc(sizeof(T));
    if (!node->data) {
      gvTermWrite(failure);
      return nullptr;
    }
  }
  T* r = static_cast<T*>(node->data);
  // Runs for reused and new records alike, so callers fill in only the fields whose default is not
  // zero.
  memset(r, 0, sizeof *r);
  r->id = node->id;
  r->type = type;
  return r;
}

void gvInitNodeCamera(GVnode* node) {
  if (!node) return;
  // A camera's view direction, travel and orbit are rewritten every frame: its record is made here.
  if (GVnodeRare* x = gvNodeRareFor(node)) {
    const float* d = gvNodeRareOf(nullptr).rotate_vec;
    // Only the view direction is reset; other rare fields the node already had, such as proximity,
    // keep their values.
    for (int k = 0; k < 4; k++) x->rotate_vec[k] = d[k];
  }
  // Lifts the z = 0 floor that gvInitNode set, so a camera can go below the ground plane.
  node->trigger_lo[2] = 0;
  GVcamera* c = gvNodeRecord<GVcamera>(node, kGVnodeTypeCamera, "err 4490 - malloc failed, out of memory\n");
  if (!c) return;
  c->format = 3;
  c->aspect_ratio = 1.7777778f;
  c->fps = 59.94f;
  c->color_space = 1;
  c->width = 1280;
  c->height = 720;
  c->fov = 35.0f;
  c->clip_near = 0.2f;
  c->clip_far = 2000.0f;
  c->aperture = 1.0f;
  c->exposure = 0.01f;
  c->size = 196;
}

void gvInitNodeVideo(GVnode* node) {
  if (!node) return;
  GVvideo* v = gvNodeRecord<GVvideo>(node, kGVnodeTypeVideo, "\n 4214 error malloc failed cannot write file \n");
  if (!v) return;
  v->format = 3;
  v->aspect_ratio = 1.77778f;
  v->rate = 59.97f;
  v->color_space = 1;
  v->width = 1280;
  v->height = 720;
  static const float kValues[13] = {1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
  memcpy(v->values, kValues, sizeof kValues);
  v->size = 96;
}

void gvInitNodeType3(GVnode* node) {
  if (!node) return;
  GVnodeType3Data* r = gvNodeRecord<GVnodeType3Data>(node, kGVnodeType3, "\n 4215 error malloc failed cannot write file \n");
  if (r) r->size = 36;
}

void gvInitNodeType4(GVnode* node) {
  if (!node) return;
  GVnodeType4Data* r = gvNodeRecord<GVnodeType4Data>(node, kGVnodeType4, "\n 4317 error malloc failed cannot write file \n");
  if (r) r->size = 28;
}

// Shared by both pin initialisers, so a pin has the same defaults whether its record is malloc'd
// or lies in caller storage. It expects a zeroed record and sets the node's topo and geometry too.
static void gvPinDefaults(GVnode* node, GVpin* p) {
  p->inner_radius = 0.1f;
  p->outer_radius = 1.0f;
  p->radius_ratio = 40;
  p->screen_size = 8;
  p->slices = 7;
  p->stacks = 16;
  p->scale_tex[0] = p->scale_tex[1] = p->scale_tex[2] = 1.0f;
  p->size = 76;
  node->topo = kGVtopoPin;
  node->geometry = 16;
}

int gvInitNodePin(GVnode* node) {
  if (!node) {
    gvTermWrite("err 4217 - InitNodePin has null node\n");
    return 4217;
  }
  GVpin* p = gvNodeRecord<GVpin>(node, kGVnodeTypePin, "err 4218 - malloc failed InitNodePin \n");
  if (!p) return 4218;
  gvPinDefaults(node, p);
  return 0;
}

void gvInitNodePinIn(GVnode* node, GVpin* record) {
  // The old record has to go first: this call also clears dataInStorage, which is set again below
  // for the new one. Neither pointer may be null here.
  gvFreeNodeData(node);
  memset(record, 0, sizeof *record);
  record->id = node->id;
  record->type = kGVnodeTypePin;
  node->data = record;
  node->dataInStorage = 1;
  gvPinDefaults(node, record);
}

void gvInitNodeGrid(GVnode* node) {
  if (!node) return;
  node->trigger_lo[2] = 0;
  node->color_index = 3;
  node->color[0] = 0;
  node->color[1] = 0;
  node->color[2] = 255;
  node->color[3] = 150;
  node->aux_a[0] = node->aux_a[1] = node->aux_a[2] = 30.0f;
  node->segments[0] = 12;
  node->segments[1] = 6;
  node->segments[2] = 0;
  GVgrid* g = gvNodeRecord<GVgrid>(node, kGVnodeTypeGrid, "\n 4219 error malloc failed cannot write file \n");
  if (g) g->size = 28;  // the record's segments stay zero: drawing uses the node's own
}

void gvInitNodeHud(GVnode* node) {
  if (!node) return;
  // A HUD item gets no type record: only fields of the node itself change, and data is left as it
  // was.
  node->trigger_lo[2] = 0;
  node->color_index = 15;
  node->color[0] = node->color[1] = node->color[2] = node->color[3] = 127;
  node->tag_mode = 1;
}

void gvInitNodeLink(GVnode* node) {
  if (!node) return;
  node->topo = kGVtopoDefault;
  node->geometry = 19;
}

// [SECTION] Tag offset and topologies

void gvSetTagOffset(GVnode* node) {
  if (!node) return;
  float* t = node->tag_offset;
  t[0] = t[1] = t[2] = 0.0f;
  if (node->type != kGVnodeTypePin) return;
  // Rod is tested by topology because its geometry, 19, is shared with the cylinder and would
  // otherwise fall through to the 1.0 offset.
  if (node->topo == kGVtopoRod) t[2] = 10.0f;
  else if (node->geometry == 6 || node->geometry == 7) t[1] = 1.5f;
  else if (node->geometry == 16 || node->geometry == 17) t[2] = 5.5f;
  else t[2] = 1.0f;
}

struct GVtopoInfo {
  const char* name;
  int geometry;  // -1: unchanged; topology 0 is decided by the node's place
};

// Indexed by topology code, so the rows must stay in the order of the kGVtopo values. Code 13
// keeps its place with an empty name and -1.
static const GVtopoInfo kGVtopos[kGVtopoCount] = {
    {"default", -1}, {"cube", 1},      {"sphere", 3},     {"torus", 7},     {"cylinder", 19},
    {"pin", 16},     {"rod", 19},      {"point", 10},     {"grid", 24},     {"zcube", 0},
    {"zsphere", 2},  {"ztorus", 6},    {"zcylinder", 18}, {"", -1},         {"cone", 5},
    {"plot", 21},    {"surface", 22},  {"mesh", 23},
};

const char* gvTopoName(int topo) {
  if (topo < 0 || topo >= kGVtopoCount) return "";
  return kGVtopos[topo].name;
}

int gvTopoGeometry(int topo, bool isRoot) {
  // A root with the default topology gets geometry 16, a child gets 7.
  if (topo == kGVtopoDefault) return isRoot ? 16 : 7;
  if (topo < 0 || topo >= kGVtopoCount) return -1;  // codes from files are not trusted
  return kGVtopos[topo].geometry;
}

void gvSetTopo(GVnode* node, GVdata* data) {
  if (!node) return;
  // The parent link must be in place before this call. For a pin with topology 0, a root ends with
  // geometry 16 and a tag offset of z 5.5, a child with geometry 7 and y 1.5.
  int g = gvTopoGeometry(node->topo, node->parent == nullptr);
  if (g >= 0) node->geometry = g;
  // The offset depends on geometry, so it is computed after the new geometry is stored.
  gvSetTagOffset(node);
  const char* name = gvTopoName(node->topo);
  if (*name) gvPostMsgf(data, kGVmsgLevelStatus, "topo: %d %s", node->topo, name);
  else gvPostMsgf(data, kGVmsgLevelStatus, "topo: %d", node->topo);
}

// [SECTION] Colour palette

static const unsigned char kGVpalette[kGVpaletteSize][3] = {
    {50, 101, 101}, {0, 255, 0},     {255, 0, 0},     {0, 0, 255},     {255, 255, 0},
    {152, 0, 255},  {255, 168, 0},   {0, 255, 255},   {255, 0, 255},   {0, 153, 0},
    {185, 153, 102}, {255, 180, 255}, {0, 152, 255},  {185, 255, 0},   {152, 0, 0},
    {127, 127, 127}, {127, 127, 255}, {197, 82, 0},   {0, 0, 0},       {255, 255, 255},
};

const unsigned char* gvPaletteColor(int index) {
  int i = index % kGVpaletteSize;
  // The C++ remainder takes the sign of the dividend: -1 gives -1 and becomes 19, -20 gives 0 and
  // stays, 23 gives 3.
  if (i < 0) i += kGVpaletteSize;
  return kGVpalette[i];
}

void gvSetIndexColor(int* index, unsigned char* color) {
  if (!index) return;
  // The remainder form gives 19 - ((-i - 1) mod 20) for negative i without negating INT_MIN.
  int i = *index % kGVpaletteSize;
  if (i < 0) i += kGVpaletteSize;
  *index = i;
  // The reduced index is already stored at this point, so a null color simply normalises the
  // index.
  if (!color) return;
  color[0] = kGVpalette[i][0];
  color[1] = kGVpalette[i][1];
  color[2] = kGVpalette[i][2];
}

// [SECTION] Camera presets

void gvSetCameraPreset(GVnode* node, int preset) {
  if (!node) return;
  struct Pose { float t[3]; float r[3]; };
  static const Pose kPoses[5] = {
      {{-27.0f, -25.0f, 9.0f}, {75.0f, 30.0f, 0.0f}},
      {{-0.5f, 0.0f, 571.75f}, {0.0f, 0.0f, 0.0f}},    // top view
      {{0.0f, -90.0f, 7.0f}, {90.0f, 0.0f, 0.0f}},     // front view
      {{85.0f, 0.0f, 7.0f}, {90.0f, -90.0f, 0.0f}},    // side view
      {{-27.0f, -25.0f, 9.0f}, {75.0f, 15.0f, 0.0f}},  // any other
  };
  // Presets 0 to 3 pick their own row and anything else, negatives included, picks row 4, which
  // differs from row 0 only in its heading of 15 instead of 30 degrees.
  const Pose& p = kPoses[(preset >= 0 && preset <= 3) ? preset : 4];
  gvInitNodeCamera(node);
  // The pose lives in the node, not in the camera record, so it is placed even when the record
  // could not be allocated.
  memcpy(node->translate, p.t, sizeof p.t);
  memcpy(node->rotate, p.r, sizeof p.r);
}
