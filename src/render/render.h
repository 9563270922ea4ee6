// The drawing subsystem's entry points used by the spine. Only render/ calls GL.
#pragma once

struct GVdata;

void gvRenderDefaults(GVdata* data);       // rendering flags at start
void gvBuildDisplayLists(GVdata* data);    // shapes of every geometry code, needs the GL context
void gvTexturesInit(GVdata* data);         // texture state, needs the GL context
void gvTexturesPending(GVdata* data);      // per frame: upload textures that loaders have read
void gvModelsReset(GVdata* data);          // empty model list and importer set-up
void gvModelsPending(GVdata* data);        // per frame: compile models that loaders have read
void gvDrawFrame(GVdata* data);            // one whole frame
void gvScreenshotFrame(GVdata* data);      // a frame drawn and saved by the screenshot routine
void gvGLResize(int width, int height);    // reshape callback
int gvLinkQueuesInit(GVdata* data);        // allocates the link queues; 0 or a message number
void gvHudInit(GVdata* data);              // HUD draw flags, text tags and the HUD tree
