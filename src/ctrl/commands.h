// Command codes and the one dispatcher every input source ends in (keys, mouse tools, the
// console, OSC). gvCtrlCommand runs on the main thread; other threads post with
// gvCtrlCommandPost, which hands the command to the main-thread queue.
#pragma once

struct GVdata;
struct GVnode;

// [SECTION] Command codes
enum : int {
  // Application commands (gvCmdApp).
  kGVcmdFileOpenDialog = 1,
  kGVcmdFileLoadDialog = 2,
  kGVcmdFileSaveDialog = 3,
  kGVcmdSaveTimestamped = 4,
  kGVcmdSaveDialog = 5,
  kGVcmdChannelMap = 6,
  kGVcmdFileSaveDialog2 = 7,
  kGVcmdScreenshot = 8,
  kGVcmdSet1 = 9,
  kGVcmdSet2 = 10,
  kGVcmdSet3 = 11,
  kGVcmdSelectAllHint = 12,
  kGVcmdFileViz = 13,
  kGVcmdGitViz = 14,
  kGVcmdWebViz = 15,
  kGVcmdOpenRecord = 16,
  kGVcmdConsole = 20,  // a view command
  kGVcmdDatabase = 21,
  kGVcmdDatabaseUpdate = 22,

  // Scene and view commands.
  kGVcmdHudLevel = 4242,
  kGVcmdTagMode = 4243,
  kGVcmdNew = 4244,
  kGVcmdDelete = 4245,
  kGVcmdNext = 4246,
  kGVcmdNextUp = 4247,      // key releases: steer the camera in camera pick mode only
  kGVcmdPrev = 4248,
  kGVcmdPrevUp = 4249,
  kGVcmdChild = 4250,
  kGVcmdChildUp = 4251,
  kGVcmdParent = 4252,
  kGVcmdParentUp = 4253,
  kGVcmdCamera = 4254,
  kGVcmdGrid = 4255,
  kGVcmdGlyph = 4257,
  kGVcmdSelect = 4259,
  kGVcmdDeselect = 4260,
  kGVcmdSelectToggle = 4261,
  kGVcmdSelectAll = 4262,
  kGVcmdClearAll = 4263,
  kGVcmdHighlight = 4270,
  kGVcmdDemoGlyph = 4271,
  kGVcmdDemoLattice = 4272,
  kGVcmdDemoSpin = 4273,
  kGVcmdDemoPin = 4274,
  kGVcmdDemoCamera = 4275,  // 4275..4278: camera mode
  kGVcmdDemoLast = 4278,
  kGVcmdAxes = 4279,

  // Motion rates (gvCmdNavigate): a "set" code and its "stop" code.
  kGVcmdMoveXPos = 4280, kGVcmdMoveXPosStop = 4281,
  kGVcmdMoveXNeg = 4282, kGVcmdMoveXNegStop = 4283,
  kGVcmdMoveYPos = 4284, kGVcmdMoveYPosStop = 4285,
  kGVcmdMoveYNeg = 4286, kGVcmdMoveYNegStop = 4287,
  kGVcmdMoveZPos = 4288, kGVcmdMoveZPosStop = 4289,
  kGVcmdMoveZNeg = 4290, kGVcmdMoveZNegStop = 4291,
  kGVcmdTurnYNeg = 4292, kGVcmdTurnYNegStop = 4293,
  kGVcmdTurnYPos = 4294, kGVcmdTurnYPosStop = 4295,
  kGVcmdTurnXPos = 4296, kGVcmdTurnXPosStop = 4297,
  kGVcmdTurnXNeg = 4298, kGVcmdTurnXNegStop = 4299,
  kGVcmdTurnZNeg = 4300, kGVcmdTurnZNegStop = 4301,
  kGVcmdTurnZPos = 4302, kGVcmdTurnZPosStop = 4303,
  kGVcmdScaleRate = 4304, kGVcmdScaleRateStop = 4305,

  kGVcmdBackground = 4307,
  kGVcmdChannelPrev = 4309,
  kGVcmdChannelNext = 4310,
  kGVcmdChannelPause = 4311,
  kGVcmdNormalize = 4312,
  kGVcmdShadeModel = 4313,
  kGVcmdAlphaMode = 4314,
  kGVcmdColorNext = 4315,
  kGVcmdColorPrev = 4316,
  kGVcmdAlphaUp = 4320,
  kGVcmdAlphaDown = 4321,
  kGVcmdTextureNext = 4326,
  kGVcmdTexturePrev = 4327,
  kGVcmdFreeze = 4328,
  kGVcmdHide = 4329,
  kGVcmdClearLimits = 4330,
  kGVcmdPointSize = 4333,
  kGVcmdLineWidth = 4334,
  kGVcmdSegments = 4335,
  kGVcmdShader = 4336,
  kGVcmdGeometryNext = 4337,
  kGVcmdGeometryPrev = 4338,
  kGVcmdTopoNext = 4339,
  kGVcmdTopoPrev = 4340,
  kGVcmdLowerLimit = 4342,
  kGVcmdLowerLimitOff = 4343,
  kGVcmdUpperLimit = 4344,
  kGVcmdUpperLimitOff = 4345,
  kGVcmdFullscreen = 4346,
  kGVcmdRatio = 4347,
  kGVcmdToolNext = 4348,
  kGVcmdToolPrev = 4349,
  kGVcmdSubsample = 4350,
};

// Mouse tools the commands look at.
constexpr int kGVtoolSelect = 1;
constexpr int kGVtoolMove = 5;
constexpr int kGVtoolHide = 12;
constexpr int kGVtoolTextTag = 13;
constexpr int kGVtoolCount = 18;  // tools 1..18

// Pick modes.
constexpr int kGVpickCamera = 1;
constexpr int kGVpickGrid = 2;
constexpr int kGVpickPin = 3;

// [SECTION] Dispatch

// The one entry point, main thread only; a call from another thread is handed to the
// main-thread queue (without modifiers: such callers should use gvCtrlCommandPost).
// Refused with "err 6238" until start-up has finished its subsystem stage.
void gvCtrlCommand(int code, GVdata* data);
// The same with the modifiers (kGVmod... bits) given instead of those held on the keyboard.
void gvCtrlCommandMods(int code, int mods, GVdata* data);
// Any thread: queues the command for the start of the next frame. False when the queue is full.
bool gvCtrlCommandPost(GVdata* data, int code, int mods);

// A per-node command on one node (which is the active node).
void gvApplyToNode(int code, GVnode* node, GVdata* data);
// A per-node command over a subtree under the selection rule; an explicit walk, children first.
void gvApplyToTree(int code, GVnode* node, GVdata* data);

// Family handlers.
void gvCmdApp(int code, GVdata* data);
void gvCmdView(int code, GVdata* data);
void gvCmdNode(int code, GVdata* data);
void gvCmdProperty(int code, GVnode* node, GVdata* data);
void gvCmdNavigate(int code, GVnode* node, GVdata* data);
void gvCmdDemo(int code, GVdata* data);

// Modifiers of the command being run.
bool gvCmdShift(GVdata* data);
bool gvCmdAlt(GVdata* data);
bool gvCmdCtrl(GVdata* data);

// The axis flags as posted: "axes: XYZ" ... "axes: None".
void gvAxesText(const int axes[3], char* out, int outSize);
