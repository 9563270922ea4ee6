// Window, GL and drawing state of the global record (data only; the GL calls live in render/*.cpp).
#pragma once

#include <atomic>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/constants.h"
#include "core/forkjoin.h"
#include "render/axes.h"
#include "render/grid.h"
#include "render/lod.h"
#include "render/matrix.h"
#include "render/textbox_data.h"
#include "scene/walkstack.h"

struct GVdata;
struct GVnode;

constexpr int kGVgeometryListMax = 4096;   // names in the geometry list block (pins, models)
constexpr int kGVprimitiveListMax = 2000;  // names in the primitive list block (links, markers)
constexpr int kGVprimitiveCount = 20;      // geometry codes 0..19 compiled into both blocks
constexpr int kGVtorusCacheMax = 256;      // torus lists kept per (ratio, wire) pair
constexpr int kGVmouseRing = 10;           // frames averaged by the mouse smoothing
constexpr int kGVsubsampleMax = 4096;      // the subsample setting runs 1..4096
// Frames after the cursor last moved or a button came up in which the displayed passes record
// the bounds a pick may skip trees by: a click follows the cursor coming to rest, and frames
// with no pointer in use pay nothing for them.
constexpr int kGVpickArmFrames = 120;

// Compiled torus shapes for ratios other than the default 0.1: one list per ratio, so that a
// fat torus or a selection ring costs a list call and no allocation per frame.
struct GVtorusCache {                  // (run)
  float ratio[kGVtorusCacheMax] = {};
  unsigned char wire[kGVtorusCacheMax] = {};
  unsigned list[kGVtorusCacheMax] = {};  // 0: slot free
  int count = 0;                         // slots in use
  int evict = 0;                         // next slot reused once the cache is full
};

// Camera navigation state fed by the mouse callbacks (the mouse section's share of it; the
// smoothed deltas themselves are the mouse record's dx, dy).
// The framing of a scene's data: gone with the scene (gvSceneReset assigns a fresh one).
struct GVnavScene {
  int framing = 0;                     // 1 while the glide also turns and zooms to a framed view (fit.cpp)
  int frameHold = 0;                   // 1 while the camera orbits a framed box's centre, not the current pin
};

struct GVnav : GVnavScene {            // (run) but for GVnavScene
  float accumX = 0.0f, accumY = 0.0f;  // pixels moved since the last frame
  float histX[kGVmouseRing] = {};      // the last accumulator values
  float histY[kGVmouseRing] = {};
  int ringIndex = 0;                   // 0..kGVmouseRing-1
  float flySpeed = 0.0f;               // world units per frame in fly mode
  float target[3] = {};                // world point the camera orbits
  int flyTo = 0;                       // 1 while the camera glides to its orbit position
  float frameTilt = 0.0f, frameHeading = 0.0f;  // the framed view's angles, degrees
  float frameDistance = 0.0f;          // and its orbit distance
  int cursorMoved = 0;                 // passive motion seen: the frame refreshes the cursor shape
};

// Screen bounds of each root's tree from the last displayed scene pass, for the pick pass that
// draws only the trees under the cursor. An entry holds for its root only while the root has the
// same id and its tree the same hash (every field the drawing places a node with), and only with
// the view, projection, viewport and current pin the pass was drawn with.
struct GVpickRootBounds {
  int32_t id;                          // the root's id; -1: bounds unknown (a link, a model, no root)
  uint32_t hash;                       // the tree's fields as drawn
  int16_t x0, y0, x1, y1;              // window pixels, inclusive; x0 > x1: nothing on screen
};

struct GVpickBounds {                  // (run) entries are keyed by root id and hash: no scene can take another's
  std::vector<GVpickRootBounds> roots; // by root index
  int count = 0;                       // entries written by the last displayed pass
  int valid = 0;                       // 1: that pass finished with bounds the pick may use
  int step = 1;                        // its root step (subsample)
  int size[2] = {0, 0};                // its window size
  int viewport[4] = {};
  float view[16] = {};
  double projection[16] = {};
  const GVnode* grid = nullptr;        // the main grid and its scale, which place every root
  float gridScale[3] = {};
  const GVnode* currentPin = nullptr;  // the current pin and root, which wear markers
  int currentRoot = -1;
};

struct GVwindow {                      // (run)
  char appName[5] = {'V', 'e', 's', 'k', '\0'};  // window title
  int windowId = 0;                    // freeglut window id
  int window_size_xy[2] = {960, 540};  // windowed client size
  int position_xy[2] = {192, 64};      // window position on screen
  int fullscreen = 0;                  // 1 while full screen
  int stereo = 0;                      // 1 when a quad-buffer stereo mode was possible
  int width = 0, height = 0;           // current client size (reshape)
  int screen_wh[2] = {0, 0};           // the screen in pixels (0: not known before the window code runs)
  int maxViewport[2] = {0, 0};         // GL_MAX_VIEWPORT_DIMS (0: no GL context yet)
  int restore_xy[2] = {192, 64};       // windowed client position and size before full screen,
  int restore_wh[2] = {960, 540};      //   put back on leaving it
  int frameLeftTop[2] = {0, 0};        // window frame beyond the client area, measured before full screen
  int restoreFrames = 0;               // frames left to wait for the restored position to show
  int reshapeCount = 0;                // reshape calls so far; the first three are not posted
  int shading = 1;                     // 1 smooth, anything else flat
  int normalize = 2;                   // 0 off, 1 off for one frame then 2, 2 on
  int alpha_mode = 1;                  // blending mode 0..3 (others behave as 1)
  int subsample = 1;                   // the scene pass draws every n-th root pin, 1..4096
  int highlightSelection = 1;          // selection markers on pins
  int lod = 1;                         // VESK_LOD: tiny root pins as points, those out of view not sent (0: off)
  unsigned geometryListBase = 0;       // first name of the geometry list block (0: none)
  unsigned primitiveListBase = 0;      // first name of the primitive list block (0: none)
  int primitiveCount = 0;              // codes compiled into the blocks
  GVtorusCache torusCache;
  int picking = 0;                     // nonzero while the pick pass draws
  int pickNear = 0;                    // 1 while gvPickPass draws: only the trees under pickXY
  int pickXY[2] = {0, 0};              // the pixel that pass reads
  int pickFull = 0;                    // 1: the pick pass draws every tree (the reference of bench_pick)
  int pickTrees = 0;                   // data roots the last pick pass drew
  int pickArm = 0;                     // displayed frames left that record pick bounds (a resting cursor sets it)
  GVpickBounds pickBounds;
  int lastPickId = 0;
  int screenshotMode = 0;              // 0 none, 1 timestamped screenshot, 2 scene thumbnail
  long long screenshotAt = 0;          // VESK_SCREENSHOT_AT: request a screenshot at this frame
  int hudOff = 0;                      // set while a thumbnail is drawn: no HUD at all
  char screenshotPath[kGVmaxPath] = {};  // base name of the next scene thumbnail (no extension)
  char lastShot[kGVmaxPath] = {};      // file written by the last screenshot or thumbnail
  float background_rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  int backgroundWhite = 0;
  int axes[3] = {1, 1, 1};             // axis display flags
  int dataAxes = 1;                    // the loaded table's axes and colour/size key drawn (the ' key, "axes on|off")
  int glOff = 0;                       // positions are computed but no GL is issued (benchmarks, tests)
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // view matrix of this frame
  double projection[16] = {};          // projection matrix set on reshape (for screen positions)
  int viewport[4] = {};                // viewport set on reshape
  GVnav nav;
};

// Level of detail of the scene pass (render/lod.cpp). The coarse meshes of the shapes, in their
// own frames: vertices with normals, three indices per triangle.
struct GVlodMeshVertex {
  float p[3], n[3];
};
struct GVlodMesh {
  std::vector<GVlodMeshVertex> v;
  std::vector<unsigned> tri;           // three per triangle, counter-clockwise seen from outside
};
struct GVlodPointVertex {
  float xyz[3];
  unsigned char rgba[4];
};
// A batch is drawn when it reaches this many vertices, so that its memory stays small
// whatever the scene (4,002,200 coarse pins would otherwise want 1.5 GB).
constexpr size_t kGVlodBatchVertices = 1u << 18;

// A fixed store filled from the front: written straight over, never cleared or zeroed.
template <typename T>
struct GVlodStore {
  std::unique_ptr<T[]> at;
  size_t count = 0, capacity = 0;
  bool fits(size_t more) {
    if (!at) {
      at.reset(new T[kGVlodStoreSize]);
      capacity = kGVlodStoreSize;
    }
    return count + more <= capacity;
  }
  // Up to six indices a vertex (the pin's eight vertices have 36).
  static constexpr size_t kGVlodStoreSize = kGVlodBatchVertices * (sizeof(T) > 4 ? 1 : 6);
};

// The impostors of a pass that wear one picture at one scale: drawn in one call.
struct GVlodSpriteGroup {
  uint64_t picture = 0;                // which picture (its size class and the slant it was made for)
  uint64_t shown = 0;                  // the picture drawn this frame: its own, or the nearest made while it waits
  float scale = 1.0f;                  // the pins' uniform scale
  float centre[3] = {};                // a member's bounds' centre: where the picture is made from
  std::vector<GVlodPointVertex> v;     // the sprites' centres and colours; capacity kept for the run
};

// One root's tree as a pass widens it (gvLodTreeBegin .. gvLodTreeEnd).
struct GVlodTreeAcc {
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  bool known = true;
};

// What one pass (gvLodBegin .. gvLodFlush) gathers; gvLodBegin starts it afresh. The batches'
// storage is kept for the run, their contents are the pass's.
struct GVlodFrame {                    // (frame)
  std::vector<GVlodPointVertex> points;  // (frame) points not yet drawn; capacity kept for the run
  GVlodStore<GVlodVertex> coarse;      // (frame) coarse vertices not yet drawn; storage kept for the run
  GVlodStore<unsigned> coarseIndex;    // (frame) and their indices
  int coarseShapes = 0;                // (frame) coarse shapes of the pass, drawn or not
  int pointsDrawn = 0;                 // (frame) points of the pass already drawn
  int levels[kGVlodLevels] = {};       // (frame) shapes of known bounds by level
  std::vector<GVlodSpriteGroup> sprites;  // (frame) the first spriteGroups are the pass's; kept for the run
  std::unordered_map<uint64_t, int> spriteGroupOf;  // (frame) group by picture and scale
  std::vector<int> pictureOrder;       // (frame) groups whose picture is not made yet, most sprites first; capacity run
  int spriteGroups = 0;                // (frame) groups in use
  int spriteCount = 0;                 // (frame) sprites of the pass
  GVdata* passData = nullptr;          // (frame) the record the pass draws for (batches drawn mid-pass)
  bool active = false;                 // (frame) between gvLodBegin and gvLodFlush
  bool passWrites = false;             // (frame) the pass writes the roots' bounds (not the pick pass)
  GVlodTreeAcc tree;                   // (frame) the root's tree being widened
};

// What the level of detail keeps from pass to pass.
struct GVlodCache {                    // (run)
  GVlodMesh meshes[kGVprimitiveCount]; // (run) coarse mesh by geometry code, made on first use
  bool meshesMade = false;             // (run) meshes made
  uint32_t serial = 0;                 // (run) counts gvLodBegin calls (pick passes too)
  std::vector<GVrootScreenBounds> bounds;  // (run) by root index; valid for the pass they name
  GVlodPassInfo pass = {0, {0, 0, 0, 0}};  // (run) the last pass that wrote bounds
  GVlodMesh middlePin;                 // (run) the pin's middle mesh, made with the coarse ones
  // Impostor pictures: textures by picture key, valid for the view's turn and shading they were
  // made under (a camera that only moves keeps them).
  // The pictures' texels stay here: one texture takes each group's picture in turn, so that the
  // impostors use one texture name in all (texture names are also image ids kept in files).
  std::unordered_map<uint64_t, std::vector<uint8_t>> pictures;  // (run) RGBA texels by picture key
  unsigned pictureTexture = 0;         // (run) the one texture sprites wear
  unsigned pictureColour = 0;          // (run) the renderbuffer pictures are drawn into
  float pictureTurn[9] = {};           // (run) the view's 3x3 the pictures were made under
  int pictureShading = -1;             // (run) and the shading setting
  unsigned pictureFbo = 0, pictureDepth = 0;  // (run) the framebuffer pictures are drawn into
  int spritesUsable = 0;               // (run) 0 not yet tried, 1 pictures can be made, -1 they cannot
  float spriteBase = 64.0f;            // (run) the point size sprites are drawn at before attenuation
  float spriteRadiusMax = 0.0f;        // (run) the largest bounds' radius in pixels a sprite is drawn for
  size_t pictureBytes = 0;             // (run) texel bytes the pictures hold
  int picturesWaiting = 0;             // (frame) groups of the last pass drawn with a stand-in picture
};

struct GVlod {
  GVlodFrame frame;                    // (frame)
  GVlodCache cache;                    // (run)
};

// What the link queues hold: scene (gvSceneReset assigns a fresh one).
struct GVlinkQueuesScene {
  int linkQueCount = 0;                // entries of linkQue in use
  int linkPreQueCount = 0;             // entries of linkPreQue in use
  std::unordered_set<int> missingEndReported;  // links already reported without an end
};

struct GVlinkQueues : GVlinkQueuesScene {  // (run) arrays; their entries are GVlinkQueuesScene's
  GVnode** linkQue = nullptr;          // (run array, scene entries) kGVlinkQueMax entries, allocated at start
  GVnode** linkPreQue = nullptr;       // (run array, scene entries)
};

// HUD item types (a HUD node's hudType, equal to its slot under the HUD root). Items 0..4 hold
// ids only; 5..26 are the panel column, top to bottom.
enum : int {
  kGVhudItemHeading = 5,     // heading readout, numeric or compass
  kGVhudItemTilt = 6,        // tilt or roll readout, or the ratio readout
  kGVhudItemX = 7,           // 7, 8, 9: x, y and z readouts
  kGVhudItemY = 8,
  kGVhudItemZ = 9,
  kGVhudItemMode = 10,       // pick mode
  kGVhudItemTool = 11,       // tool text
  kGVhudItemSave = 12,       // save selected
  kGVhudItemRegion = 13,     // the Select Region button: tool buttons run 13..25 for tools 1..13
  kGVhudItemToolFirst = 14,  // the Create button
  kGVhudItemToolLast = 25,   // the Text Tag button
  kGVhudItemLayout = 26,     // keyboard layout
  kGVhudItemCount = 27,      // items of the HUD root
  kGVhudPanelFirst = kGVhudItemHeading,
};
constexpr int kGVhudFontCount = 3;        // bitmap fonts compiled into character lists

// Ink box of each glyph inside its atlas cell (x0 == x1: no ink). Quads cover only the ink: the
// software renderer's cost is the pixels drawn.
struct GVglyphInk {
  short x0, y0, x1, y1;                // cell pixels, x1 and y1 past the end
};

// The record card of the last pick (render/card.h): drawn beside its node until closed, gone with
// the scene (gvSceneReset assigns a fresh one).
struct GVhudScene {
  int cardNode = 0;                    // the node it stands for; 0 no card, a gone node none
  std::vector<std::string> cardLines;  // display lines (Latin-1), the heading first
  int cardChars = 0;                   // characters of the longest line
};

struct GVhud : GVhudScene {            // (run) but for GVhudScene and the tag list (frame)
  int drawFlags[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  GVtextBox fps = {};                  // the frame-rate panel
  GVnode* tagList[kGVtagNodeMax] = {}; // (frame) nodes whose tags this frame draws, in drawing order
  int tagCount = 0;                    // (frame)
  float columnHeight = 0.0f;           // panel column of this frame, pixels (0 when not drawn)
  float consoleX = 0.0f, consoleY = 0.0f;  // console panel's lower-left corner, HUD pixels from the centre
  unsigned glyphTexture = 0;           // the fonts' glyphs in one alpha texture (hud_glyphs.cpp)
  int glyphState = 0;                  // 0 not made yet, 1 ready, -1 unavailable: glBitmap per character
  int glyphsBound = 0;                 // 1 inside a HUD pass drawing text from the texture
  GVglyphInk glyphInk[kGVhudFontCount][256] = {};  // (run) the atlas's ink boxes by font slot, made with glyphTexture
  int hoverNode = 0;                   // (frame) the node under the resting cursor, 0 none
  long long selectedCount = 0;         // (frame) selected nodes, counted by the HUD pass
};

// Texture list. Entry 0 is never filled; registered rows (textures files) and loaded images
// share one count of used entries, so that each entry describes exactly one image.
constexpr int kGVtextureMax = 2000;        // list entries
constexpr int kGVextTextureMax = 100;      // external texture ids 0..99
constexpr int kGVtexturePathMax = 256;
constexpr int kGVtextureFileMax = 276;
constexpr int kGVtextureRetryMax = 3;      // folder searches for a registered image before giving up

struct GVtexEntry {
  int32_t loaded = 0;                  // 1 once a GL texture exists for the entry
  int32_t retries = 0;                 // failed loads of a registered image (the spare field)
  int32_t extId = 0;                   // texture id used in scene files
  int32_t name = 0;                    // GL texture name, 0 while not loaded
  char path[kGVtexturePathMax] = {};   // directory, with a trailing separator
  char file[kGVtextureFileMax] = {};   // file name without directory
};

// The nodes of the scene that wait for the textures file (gvSceneReset assigns a fresh one).
struct GVtexturesScene {
  int syncNeeded = 0;                  // nodes wait for their external texture ids
  std::vector<int> nodeSyncList;       // ids of nodes loaded with an external texture id
};

struct GVtextures : GVtexturesScene {  // (run) but for GVtexturesScene
  std::atomic<bool> pending{false};    // "textures loaded": a textures file was read, resolve it
  GVtexEntry list[kGVtextureMax];
  int textureCount = 0;                // textures created for the list; the texture command's bound
  int mappingCount = 0;                // rows registered from textures files (and images opened)
  int entryCount = 0;                  // entries in use, 1..entryCount
  GVtexEntry* extMapMe[kGVextTextureMax] = {};  // external id -> entry
  int maxTextureSize = 0;              // GL_MAX_TEXTURE_SIZE, read when textures are loaded
  int loadingNoted = 0;                // "file is loading" printed for the load in progress
};

// Model list. Entry 0 is never filled; entries 1..geoLen are registered in order and get the
// geometry ids 1000, 1001 ... (an entry whose import failed keeps its place with id 0).
constexpr int kGVmodelMax = 2000;            // list entries (and external geometry ids 0..1999)
constexpr int kGVmodelIdFirst = 1000;        // the first internal geometry id handed out
constexpr int kGVmodelIdLast = 1999;
constexpr int kGVmodelNameMax = 50;          // field sizes, terminator included: longer is refused
constexpr int kGVmodelFileMax = 75;
constexpr int kGVmodelPathMax = 300;

struct GVmodelEntry {
  int32_t loaded = 0;                  // 1 once imported and its display list compiled
  int32_t geometryId = 0;              // 1000..1999; 0: empty, or its import failed
  char objectName[kGVmodelNameMax] = {};
  char modelFile[kGVmodelFileMax] = {};  // a bare file name
  char modelPath[kGVmodelPathMax] = {};  // the model folder, relative to the application folder
  char textureFile[kGVmodelPathMax] = {};  // the first material's texture, file part
  char texturePath[kGVmodelPathMax] = {};  // the folder that texture was looked for in first
  float center[3] = {};                // model-space point moved to the origin
  float rotate[3] = {};                // degrees about -z, -x, -z
  float scale[3] = {};                 // any component 0: fitted to 2 units from the bounds
  int32_t textureId = 0;               // GL texture name of the model's texture, 0 none
  int32_t extTextureId = 0;            // texture id from the models file
};

// The nodes of the scene that wait for the models file (gvSceneReset assigns a fresh one).
struct GVmodelsScene {
  int geometrySync = 0;                // nodes wait for their external geometry ids
  std::vector<int> nodeSyncList;       // ids of nodes read with an external model geometry
};

// How far the model list is filled (gvModelsReset assigns a fresh one with the emptied list).
struct GVmodelCounts {
  int geoLen = 0;                      // entries in use, 1..geoLen
  int loadedCount = 0;                 // entries loaded (never below 0)
  int lastId = kGVmodelIdFirst - 1;    // the last geometry id handed out
};

struct GVmodels : GVmodelsScene, GVmodelCounts {  // (run) but for GVmodelsScene
  std::atomic<bool> pending{false};    // a models file was read: its entries wait to be compiled
  GVmodelEntry geolist[kGVmodelMax];
  GVmodelEntry* extGeoMap[kGVmodelMax] = {};  // external geometry id -> entry
  void* scenes[kGVmodelIdLast - kGVmodelIdFirst + 2] = {};  // imported scenes (aiScene*) by id - 999
  char texturePathBuf[1024] = {};      // the last material texture path read
  int assimpReady = 0;                 // the importer record is set up
  int loadingNoted = 0;                // "file is loading" printed for the load in progress

  GVmodels() = default;
  GVmodels(const GVmodels&) = delete;
  GVmodels& operator=(const GVmodels&) = delete;
  ~GVmodels();                         // releases the imported scenes
};

// What the roots of one scene pass share while their trees are drawn (render/glyph.cpp).
struct GVdrawCtx {
  GVdata* data;
  GVmat4 view;
  bool gl;          // false: positions only
  bool pick;
  bool markers;     // highlight selection on and Pin pick mode
  GVnode* active;
  GVnode* currentPin;
  bool lod;         // the level of detail may draw shapes cheaper (never in the pick pass)
  bool bounds;      // the roots' screen bounds are kept (every pass but the pick pass)
  GVlodView lv;
};

// A node met on a walk that places trees, with the frame it leaves for its children.
struct GVplacedNode {
  GVnode* node;
  GVmat4 m;
};

// The pick bounds of the scene pass in progress (render/pick.cpp).
enum GVboundsMode { kGVboundsOff, kGVboundsRecord, kGVboundsNear };
struct GVboundsPass {
  int mode = kGVboundsOff;
  float p0 = 0, p5 = 0, zNear = 0;      // x_ndc = p0 * x / d, y_ndc = p5 * y / d, d = -z >= zNear
  float vx = 0, vy = 0, vw = 0, vh = 0;  // viewport
  float width = 0, height = 0;
  // The root being drawn.
  bool unknown = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t hash = 0;
};

constexpr int kGVlabelsMax = 64;       // axis labels placed in one frame

// The render passes' own state and the scratch of their walks, so that no render file keeps
// state of its own. Main thread only, but for hashWalks. Scratch is emptied by its user on
// entry; only its capacity outlives the call.
struct GVrenderState {
  // The scene pass's glyphs (glyph.cpp).
  GVdrawCtx passCtx = {};              // (frame) the context the roots of the current pass share
  uint32_t passSerial = 0;             // (frame) the level-of-detail pass passCtx was made for
  GVwalkStack drawWalk;                // (run) the walk below each drawn root, grown to the deepest glyph
  std::vector<GVmat4> drawPath;        // (frame) frames of the inner nodes on that walk's path; capacity run
  int drawWalks = 0;                   // (frame) draw walks under way: one begun inside another takes its own stack
  std::vector<GVnode*> frameChain;     // (frame) a node's ancestors, to rebuild its frame; capacity run
  // Grids (grid.cpp).
  GVwalkStack gridWalk;                // (run) the walk over child grids
  std::vector<GVplacedNode> gridPath;  // (frame) drawn grids from the top grid to the one met; capacity run
  std::vector<const GVnode*> gridAbove;  // (frame) the grids above the top one; capacity run
  std::vector<GVgridLine> gridLines;   // (frame) one grid's lines; capacity run: a steady frame allocates nothing
  // Framing (fit.cpp).
  GVwalkStack fitWalk;                 // (run) the walks that box trees and look for selected nodes
  std::vector<GVplacedNode> fitPath;   // (frame) placed inner nodes from the root to the one met; capacity run
  // Each fork-join part's scratch of the roots' box: part k's thread only, while the main thread waits.
  std::vector<int> fitLeft[kGVforkJoinMax];           // (frame) the trees a part leaves to the main thread
  GVwalkStack fitWalks[kGVforkJoinMax];               // (run) a part's walk
  std::vector<GVplacedNode> fitPaths[kGVforkJoinMax]; // (frame) a part's placed path; capacity run
  // Picking (pick.cpp).
  GVboundsPass pickPass;               // (frame) the pick bounds of the scene pass in progress
  GVwalkStack hashWalks[kGVforkJoinMax];  // (run) each scan part's walk of a tree hash; part k's thread only
  std::vector<uint8_t> nearDraw;       // (frame) the near pass's choice by root index (1: drawn); capacity run
  bool colorDepthChecked = false;      // (run) the colour buffer's depth was checked for picking
  // Axis labels (axes.cpp).
  GVhudRect labels[kGVlabelsMax] = {}; // (frame) labels drawn so far: one that would overlap them is left out
  int labelCount = 0;                  // (frame)
};
