// Input state: keyboard, mouse and the control area's tools and navigation steps.
#pragma once

#include <atomic>
#include <vector>

#include "core/constants.h"
#include "scene/node_data.h"
#include "scene/walkstack.h"

struct GVdata;
struct GVdbItem;

// [SECTION] Codes
// Command codes, tools, pick modes and navigation modes: the control area owns these fields and
// names their values here once; every reader uses the names.

// Command codes: 1..22 application commands, 4242..4353 scene and view commands. The command
// table (ctrl/commands.cpp) gives each its family and its name; a code not in it is refused.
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
  kGVcmdSpare18 = 18,       // 18, 19: routed to the application family, do nothing
  kGVcmdSpare19 = 19,
  kGVcmdConsole = 20,       // a view command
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
  kGVcmdSpare4265 = 4265,   // 4265..4269: routed to the node family, do nothing
  kGVcmdSpare4266 = 4266,
  kGVcmdSpare4267 = 4267,
  kGVcmdSpare4268 = 4268,
  kGVcmdSpare4269 = 4269,
  kGVcmdHighlight = 4270,
  kGVcmdDemoGlyph = 4271,
  kGVcmdDemoLattice = 4272,
  kGVcmdDemoSpin = 4273,
  kGVcmdDemoPin = 4274,
  kGVcmdDemoCamera = 4275,  // 4275..4278: camera mode
  kGVcmdDemoCamera2 = 4276,
  kGVcmdDemoCamera3 = 4277,
  kGVcmdDemoCamera4 = 4278,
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

  kGVcmdSpare4306 = 4306,   // routed to the view family, does nothing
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
  kGVcmdSpare4331 = 4331,   // 4331, 4332, 4341: routed to the property family, do nothing
  kGVcmdSpare4332 = 4332,
  kGVcmdPointSize = 4333,
  kGVcmdLineWidth = 4334,
  kGVcmdSegments = 4335,
  kGVcmdShader = 4336,
  kGVcmdGeometryNext = 4337,
  kGVcmdGeometryPrev = 4338,
  kGVcmdTopoNext = 4339,
  kGVcmdTopoPrev = 4340,
  kGVcmdSpare4341 = 4341,
  kGVcmdLowerLimit = 4342,
  kGVcmdLowerLimitOff = 4343,
  kGVcmdUpperLimit = 4344,
  kGVcmdUpperLimitOff = 4345,
  kGVcmdFullscreen = 4346,
  kGVcmdRatio = 4347,
  kGVcmdToolNext = 4348,
  kGVcmdToolPrev = 4349,
  kGVcmdSubsample = 4350,
  kGVcmdFit = 4351,         // the camera glides to frame the whole scene (Home)
  kGVcmdFitSelection = 4352,  // the same for the selected trees
  kGVcmdDataAxes = 4353,    // the loaded table's axes and key on or off (')

  kGVcmdCodeMax = 4353,     // highest command code
};

// Mouse tools (the mouse record's tool), 0..18.
enum : int {
  kGVtoolNone = 0,
  kGVtoolSelect = 1,
  kGVtoolCreate = 2,
  kGVtoolLink = 3,
  kGVtoolCombo = 4,
  kGVtoolMove = 5,
  kGVtoolRotate = 6,
  kGVtoolSize = 7,
  kGVtoolTopo = 8,
  kGVtoolGeometry = 9,
  kGVtoolColor = 10,
  kGVtoolTexture = 11,
  kGVtoolHide = 12,
  kGVtoolTextTag = 13,
  kGVtoolAlpha = 14,
  kGVtoolChannel = 15,
  kGVtoolFreeze = 16,
  kGVtoolSetHigh = 17,
  kGVtoolSetLow = 18,
  kGVtoolCount = 18,        // tools 1..18 are chosen in turn
};

// Pick modes (the mouse record's pick_mode).
enum : int {
  kGVpickNone = 0,
  kGVpickCamera = 1,
  kGVpickGrid = 2,
  kGVpickPin = 3,
};

// Navigation modes (the mouse record's cam_mode).
enum : int {
  kGVcamModeNone = 0,
  kGVcamModeLook = 1,       // tilt and heading, slow
  kGVcamModeFly = 2,        // right-drag on the background
  kGVcamModeOrbitZoom = 4,  // both buttons on the background
  kGVcamModeExamine = 5,    // left-drag on the background
  kGVcamModeRightEdit = 6,  // right-drag on a picked node
  kGVcamModeLeftEdit = 7,   // left-drag on a picked node
};

// [SECTION] Records

constexpr int kGVkeyNumberMax = 256;     // entries of each key table
constexpr int kGVkeyNumberEsc = 53;      // Esc's key number
constexpr int kGVkeyNumberLeft = 123;    // the arrows' key numbers
constexpr int kGVkeyNumberRight = 124;
constexpr int kGVkeyNumberDown = 125;
constexpr int kGVkeyNumberUp = 126;
constexpr double kGVhoverSeconds = 0.4;  // a cursor resting this long on a node shows its title

// Modifier bits carried with a command (keys, mouse, console and network all use them).
constexpr int kGVmodShift = 1;
constexpr int kGVmodCtrl = 2;
constexpr int kGVmodAlt = 4;

struct GVkeyboard {                    // (run) key state and key tables
  unsigned char shiftL = 0, shiftR = 0;  // held state of each modifier key
  unsigned char ctrlL = 0, ctrlR = 0;
  unsigned char altL = 0, altR = 0;
  unsigned char shift = 0;             // either Shift held
  unsigned char ctrl = 0;              // either Ctrl held
  unsigned char alt = 0;               // either Alt held
  int stepRepeat = 0;                  // consecutive Shift-accelerated next/previous steps
  int layout = 0;                      // 0 QWERTY, 1 AZERTY; the HUD label only
  int press[kGVkeyNumberMax] = {};     // key number -> command issued on press (0: none)
  int release[kGVkeyNumberMax] = {};   // key number -> command issued on release (0: none)

  // Held keys, by key number, as the key map saw them. A release is applied at the start of
  // the next frame unless the same key is pressed again first: freeglut on X11 reports an
  // auto-repeat as a release immediately followed by a press, which must not stop a motion.
  unsigned char held[kGVkeyNumberMax] = {};
  unsigned char heldAlt[kGVkeyNumberMax] = {};  // bit 0 pressed without Alt, bit 1 with Alt
  unsigned releaseSeq[kGVkeyNumberMax] = {};    // nonzero: a release is waiting (its ticket)
  unsigned releaseTicket = 0;                   // last ticket handed out
};

// The mouse section: button and pointer state, the tool and pick mode, the link tool's first end
// and the selection region. Run fields but for its scene part (GVmouseScene, which gvSceneReset
// assigns fresh: its fields name nodes of the scene) and the region node (which it sets back to
// the node defaults). The smoothing ring, fly speed and cursor flag are the camera's share (GVnav
// in render/render_data.h).
struct GVmouseScene {
  bool createRequest = false;          // a Create click waits for its release
  int pickedId = 0;                    // id read by the last pick (0: background or none)
  bool pickWasActive = false;          // the picked node was the active node before the pick
  int linkAId = 0;                     // first end chosen with the Link tool, by id (0: none)
};

struct GVmouse : GVmouseScene {        // (run) but for GVmouseScene and the region node
  int tool = 4;                        // 0..18, 4 Combo (persistent key "tool")
  int cam_mode = 0;                    // navigation mode (persistent key "cam_mode")
  int pick_mode = 3;                   // 0 none, 1 camera, 2 grid, 3 pin (persistent key "pick_mode")
  int toolAnnounced = 4;               // tool whose help lines were posted last
  int toolAtPress = 4;                 // tool when the button went down (a press may change it)
  int passiveX = 0, passiveY = 0;      // last position reported without a button
  double hoverSince = 0.0;             // clock of the last passive move
  bool hoverAsked = true;              // the resting cursor's node was looked up (or need not be)
  int x = 0, y = 0;                    // position of the last button or motion event (y down)
  float dx = 0.0f, dy = 0.0f;          // smoothed deltas of this frame (gvMouseSmooth)
  bool leftDown = false, rightDown = false;
  bool click = false;                  // the last release was quick and the drag stayed short
  bool dragged = false;                // the drag length passed its limit since the last press
  int button = 0;                      // button of the last event: 0 left, 1 middle, 2 right
  double leftPressTime = 0.0, rightPressTime = 0.0;  // clock readings of the last presses, s
  float dragLength = 0.0f;             // sum of squared accumulators since the last reset
  int headingNumeric = 0;              // HUD item 5: 1 numeric heading, 0 compass
  int readoutRoll = 0;                 // HUD item 6: 1 roll, 0 tilt
  GVnode* region = nullptr;            // (run) the selection region (regionNode), once set up
  GVnode regionNode;                   // (scene) belongs to no tree and has no id; never copied
  // Seams for headless runs: the clock (null: the OS clock) and the pick pass that turns a window
  // pixel into an id (null: the identity image of render/pick.cpp).
  double (*clock)() = nullptr;
  int (*pickRead)(GVdata* data, int x, int y) = nullptr;
};

// Calls from the control area up into the window code, the console and the database. A null
// entry means that part is not there (headless runs, tests): the command changes nothing.
struct GVctrlHooks {  // (run) wired once by gvWireHooks
  void (*toggleFullscreen)(GVdata* data) = nullptr;  // full screen on or off (the command says when there is no window)
  void (*consoleOpen)(GVdata* data) = nullptr;       // open or re-enter the console (tag edit with the Text Tag tool)
  void (*consoleKey)(GVdata* data, int key, int type) = nullptr;  // a key while it is open: type 5 character, 7 arrow
  void (*consoleTagCommit)(GVdata* data) = nullptr;  // picking while a tag is edited: the line into the tag
  void (*consolePrompt)(GVdata* data) = nullptr;     // a fresh prompt (reloads the tag being edited)
  // The open (kinds 1, 2, 5) and save (3, 4, 6, 7) dialogs: they never wait for the answer.
  bool (*fileDialog)(GVdata* data, int kind) = nullptr;
  bool (*dialogBusy)(GVdata* data) = nullptr;        // a dialog is up: pressed keys wait
  void (*dbConsoleOpen)(GVdata* data) = nullptr;     // the database console ("err 5517 - null console->menu \n")
  void (*dbSaveNew)(GVdata* data) = nullptr;         // the scene into a new database
  int (*dbSaveUpdate)(GVdbItem* item, GVdata* data) = nullptr;  // the scene into the active database
  int (*dbRequestUpdate)(GVdata* data) = nullptr;    // the active database's nodes again
};

struct GVctrl {                        // (run) but for the walk stacks, scratch of one command
  void* tools[kGVtoolMax] = {};        // tool records; entry 0 the selection region
  float navSlow = 0.05f;               // navigation step
  float navFast = 0.5f;                // with Shift held
  std::atomic<bool> consoleOnly{true}; // true until the window is shown: messages go to the terminal only
  std::atomic<bool> ready{false};      // (run) commands are refused until the subsystems are up
  int cmdSink = 0;                     // globals item that receives OSC commands

  int cmdMods = 0;                     // modifiers of the command being run (kGVmod... bits)
  int cmdDepth = 0;                    // nesting of gvCtrlCommand (commands issuing commands)
  GVwalkStack walk;                    // stack of gvApplyToTree, grown to the deepest tree
  GVwalkStack branchWalk;              // (run) stack of the show and hide branch tool (a command may run below gvApplyToTree)
  GVctrlHooks hooks;
};
