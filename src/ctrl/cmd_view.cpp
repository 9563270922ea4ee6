// View and GL-state commands: console, HUD level, background, channel pause, normals, shading,
// transparency, full screen and subsampling. They set flags; render/ reads them each frame.
#include "channel/channel.h"
#include "core/data.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "render/fit.h"
#include "render/render.h"

// Runs one view command per call: a switch on the code changes a window or console field, or hands
// the work to a hook, the channel code or the fit code. Cycling settings are stepped first and
// then wrapped, so a stored value outside the range comes back into it. No state is kept here
// between calls; it lives in GVdata, and Shift is read from the modifiers of the command being
// run.
static const char* const kGValphaNames[4] = {"OFF", "Subtractive", "Additive", "Dark"};

void gvCmdView(int code, GVdata* data) {
  data = gvData(data);
  GVwindow& w = data->io.window;
  switch (code) {
    case kGVcmdConsole:
      if (data->ctrl.hooks.consoleOpen) data->ctrl.hooks.consoleOpen(data);
      break;
    case kGVcmdHudLevel: {
      int level = data->io.console.level + 1;
      // Levels run 0 to 5: 5 steps to 6, which wraps to 0.
      data->io.console.level = (level >= 6 || level < 0) ? 0 : level;
      gvLayoutConsole(data);
      break;
    }
    case kGVcmdBackground: {
      w.backgroundWhite = !w.backgroundWhite;
      float v = w.backgroundWhite ? 1.0f : 0.0f;
      for (float& c : w.background_rgba) c = v;
      gvPostMsg(data, w.backgroundWhite ? "Background White" : "Background Black", kGVmsgLevelStatus);
      break;
    }
    case kGVcmdChannelPause: {
      int paused = gvChPause(data);
      gvPostMsgf(data, kGVmsgLevelStatus, "pause: %d\n", paused);
      break;
    }
    case kGVcmdNormalize:
      w.normalize++;
      // Steps 0, 1, 2 and back to 0; 1 and 2 both report as enabled.
      if (w.normalize >= 3 || w.normalize < 0) {
        w.normalize = 0;
        gvPostMsg(data, "Disable Normalize: no rescaling", kGVmsgLevelStatus);
      } else {
        gvPostMsg(data, "Enable Normalize: rescale normals", kGVmsgLevelStatus);
      }
      break;
    case kGVcmdShadeModel:
      w.shading++;
      // Only 1 and 2 result: 2 steps to 3 and returns to 1.
      if (w.shading >= 3 || w.shading < 1) w.shading = 1;
      gvPostMsgf(data, kGVmsgLevelStatus, "shader mode: %d", w.shading);
      break;
    case kGVcmdAlphaMode:
      w.alpha_mode++;
      // Must end within 0 to 3, since it indexes the four names in the message below.
      if (w.alpha_mode >= 4 || w.alpha_mode < 0) w.alpha_mode = 0;
      gvPostMsgf(data, kGVmsgLevelStatus, "alpha mode: %d Transparency %s", w.alpha_mode, kGValphaNames[w.alpha_mode]);
      break;
    case kGVcmdFullscreen:
      if (data->ctrl.hooks.toggleFullscreen) data->ctrl.hooks.toggleFullscreen(data);
      else gvPostMsg(data, "warn 4336 - no window to make full screen", kGVmsgLevelWarning);
      break;
    case kGVcmdSubsample: {
      int s = w.subsample;
      if (s < 1) s = 1;
      if (s > kGVsubsampleMax) s = kGVsubsampleMax;
      s = gvCmdShift(data) ? s / 2 : s * 2;
      // Clamped again because the step can leave the range: with Shift, 1 / 2 gives 0.
      if (s < 1) s = 1;
      if (s > kGVsubsampleMax) s = kGVsubsampleMax;
      w.subsample = s;
      gvPostMsgf(data, kGVmsgLevelStatus, "subsample nodes: %d", s);
      break;
    }
    case kGVcmdFit:
      gvFitView(data, false);
      break;
    case kGVcmdFitSelection:
      gvFitView(data, true);
      break;
    case kGVcmdDataAxes:
      w.dataAxes = !w.dataAxes;
      gvPostMsg(data, w.dataAxes ? "axes and key: on" : "axes and key: off", kGVmsgLevelStatus);
      break;
    default:  // kGVcmdSpare4306 is routed here and does nothing
      break;
  }
}
