// The scene node record and the node types with their type-specific records: data only (the
// functions that initialise them are in scene/node.h). No GL.
//
// A GVnode is never copied by value: its child array starts as storage inside the node itself.
#pragma once

#include <cstdint>

struct GVdata;
struct GVtextBox;  // a node's text tag, defined by the tag drawing code (malloc'd, freed with free())

// Fields at their defaults in all but a few nodes: the node-table columns nothing in the scene
// reads (kept only so that a table and a database save give them back) and the ones only
// cameras and HUD items use. They live in a record of their own, made for a node that sets one
// of them (scene/node.h: gvNodeRareOf, gvNodeRareFor); a node without it reads the defaults.
struct GVnodeRare {
  float aux_b[3];
  int auto_zoom[3];
  int proximity_mode[3];
  int ch_output_id;
  int ch_last_updated;
  int color_fade;
  float rotate_vec[4];        // cameras: unit view direction and a copy of the roll; 0, 0, 1, 0
  float translate_vec[3];     // cameras: world travel per frame; HUD region: its extent
  float proximity[3];         // cameras: x is the orbit distance
  int hudType;                // HUD items: which item
  int savedColorIndex;        // kept while a 3D model geometry is shown
  int savedTextureId;
};

// Node types.
enum : int {
  kGVnodeTypeNull = 0,    // root 0: placeholder parent of rows still waiting while a table loads
  kGVnodeTypeCamera = 1,
  kGVnodeTypeVideo = 2,
  kGVnodeType3 = 3,
  kGVnodeType4 = 4,
  kGVnodeTypePin = 5,
  kGVnodeTypeGrid = 6,
  kGVnodeTypeLink = 7,
  kGVnodeTypeHud = 8,
  kGVnodeTypeCount = 9
};

// Topologies: the shape a node's children are placed on.
enum : int {
  kGVtopoDefault = 0,
  kGVtopoCube = 1,
  kGVtopoSphere = 2,
  kGVtopoTorus = 3,
  kGVtopoCylinder = 4,
  kGVtopoPin = 5,
  kGVtopoRod = 6,
  kGVtopoPoint = 7,
  kGVtopoGrid = 8,
  kGVtopoZCube = 9,
  kGVtopoZSphere = 10,
  kGVtopoZTorus = 11,
  kGVtopoZCylinder = 12,
  kGVtopo13 = 13,         // no name, no geometry of its own
  kGVtopoCone = 14,
  kGVtopoPlot = 15,
  kGVtopoSurface = 16,
  kGVtopoMesh = 17,
  kGVtopoCount = 18
};

// Fixed places in the root list.
enum : int {
  kGVrootNull = 0,
  kGVrootCamera = 1,
  kGVrootGrid = 2,
  kGVrootHud = 3,
  kGVrootFirstData = 4
};

constexpr int kGVnodeSizeMarker = 420;  // the node record's stored size marker (not sizeof)
constexpr int kGVchildInline = 4;       // child slots of a new node
constexpr int kGVpaletteSize = 20;
constexpr int kGVgeometryModelFirst = 1000;  // geometry numbers from here on name loaded models
constexpr int kGVgeometryModelLast = 1999;   // and the last one

// One scene node. The per-frame update is bound by memory traffic, so the fields it reads
// come first, grouped by how often it needs them (an animated node's packed update reads and
// writes line 0 only, see update.cpp); the stored (persistent) fields keep the
// names of the node-table columns, the others are camel case.
struct GVnode {
  // --- line 0: what every node's update reads (a frozen node reads nothing else)
  GVnode** child;             // children in order; a link's element 0 is its far end (child_id)
  int child_count;            // children in use
  int type;                   // node type, 0..8
  int selected;               // 1: commands apply to it
  float color_shift;          // nonzero: colour reset from color_index every frame
  unsigned char freeze;       // 1: not animated, colour not shifted; children still are
  unsigned char hide;         // 1: not drawn
  unsigned char linkQueued;   // met-once mark of the link queues (drawing)
  unsigned char pad0;
  float translate[3];         // root: scene coordinates; child: place on the parent's topology
  float rotate[3];            // degrees: x tilt 0..180, y heading 0..360, z roll -180..180
  float scale[3];             // what an animated node's update writes is all on this line

  // --- line 1: rates and the limit switches (a still node reads lines 0 and 1 only)
  float translate_rate[3];    // added to translate every frame
  float rotate_rate[3];       // degrees added to rotate every frame
  float scale_rate[3];        // relative growth per frame (cameras: added)
  int trigger_lo[3];          // nonzero: translate floored at set_lo on that axis
  int trigger_hi[3];          // nonzero: translate capped at set_hi on that axis
  int color_index;            // palette index, 0..19 once reduced

  // --- line 2: read when a limit, a cube parent or a colour shift asks
  float set_lo[3];
  float set_hi[3];
  int topo;                   // topology children are placed on, 0..17
  int facet;                  // face of a cube parent the node sits on, 1..6
  GVnode* parent;             // null for a root (stored as parent_id)
  int branch_level;           // 0 for a root, parent's + 1 otherwise
  int id;                     // unique, never reused; index into the node-by-id table
  unsigned char color[4];     // r, g, b, a
  int childCapacity;          // allocated child slots
  int child_index;            // the current child; the newest when a child is added
  unsigned char dataInStorage;  // 1: data sits in the node storage (a loader's chunk), not freed by itself
  unsigned char pad1[3];

  // --- look, binding and bookkeeping (read by drawing, commands and files)
  void* data;                 // the type-specific record (owned), or null
  GVtextBox* tag;             // text tag (owned), or null while the node has no text of its own
  GVnodeRare* rare;           // the rare fields (owned), or null while they are all at their defaults
  GVnode* childInline[kGVchildInline];  // first child storage; child points here until it grows
  int64_t record_id;
  int ch_input_id;
  int average;
  int samples;
  float aux_a[3];             // grids: cell spacing
  float tag_offset[3];
  int shader;                 // 0..6
  int geometry;               // primitive shape 0..19, kGVgeometryModelFirst and up a loaded model
  float line_width;
  float point_size;
  float ratio;                // inner to outer proportion of ring shapes
  int texture_id;             // 0: none
  int segments[3];            // curved shapes: slices, stacks; grids: cell counts
  int tag_mode;               // 0..6
  int format_id;
  int table_id;
  int size;                   // always kGVnodeSizeMarker
  float screenPos[3];         // window x, y and depth after the last draw
  float worldPos[3];          // scene position after the last draw
  int extTextureId;           // ids read from a node table, resolved after loading
  int extGeometryId;
  int rootIndex;              // roots: index in the root list (a hint, checked before use)
  int fileId;                 // stored id of the table row this node was made for, 0 if none
};

// Nodes are carved from 64-byte aligned chunks: a whole number of lines keeps every node's
// hot lines aligned.
static_assert(sizeof(GVnode) % 64 == 0, "GVnode is a whole number of cache lines");
static_assert(sizeof(GVnode) <= 384, "GVnode is at most six cache lines");

// Type-specific records. Each starts with the node's id and type and ends with its size marker.
struct GVcamera {
  int id;
  int type;                   // 1
  int format;
  int interlaced;
  int stereo_3d;
  float aspect_ratio;         // overwritten with width / height on reshape
  float fps;
  int color_space;
  int width;
  int height;
  float fov;                  // vertical, degrees
  float clip_near;
  float clip_far;
  float aperture;
  float exposure;
  int sensor_type;
  float viewMatrix[16];       // column-major, read back after the view is placed
  float inverseViewMatrix[16];
  int size;                   // 196
};

struct GVvideo {
  int id;
  int type;                   // 2
  int format;
  int interlaced;
  int stereo;
  float aspect_ratio;
  float rate;
  int color_space;
  int width;
  int height;
  float values[13];           // read by nothing but the node table
  int size;                   // 96
};

struct GVnodeType3Data {
  int id;
  int type;                   // 3
  int values[6];
  int size;                   // 36
};

struct GVnodeType4Data {
  int id;
  int type;                   // 4
  int values[4];
  int size;                   // 28
};

struct GVpin {
  int id;
  int type;                   // 5
  float inner_radius;
  float outer_radius;
  int radius_ratio;
  int screen_size;
  int slices;
  int stacks;
  float translate_tex[3];
  float scale_tex[3];
  float rotate_tex[4];
  int size;                   // 76
};

struct GVgrid {
  int id;
  int type;                   // 6
  int segments[3];            // not used for drawing (the node's own segments are); zeroed
  bool overlay;
  int size;                   // 28
};

static_assert(sizeof(GVcamera) == 196, "camera record layout");
static_assert(sizeof(GVvideo) == 96, "video record layout");
static_assert(sizeof(GVnodeType3Data) == 36, "type 3 record layout");
static_assert(sizeof(GVnodeType4Data) == 28, "type 4 record layout");
static_assert(sizeof(GVpin) == 76, "pin record layout");
static_assert(sizeof(GVgrid) == 28, "grid record layout");
