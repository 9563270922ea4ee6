// The visualizers' start-up and per-frame entry points.
#pragma once
struct GVdata;
void gvJsonInit(GVdata* data);    // clears the JSON record
void gvHttpInit(GVdata* data);    // the HTTP settings, then libcurl bound at run time
void gvGitvizInit(GVdata* data);  // GitViz settings and state
void gvGitvizStep(GVdata* data);  // per frame: a raised GitViz request starts its fetch
bool gvVizShutdown(GVdata* data); // stops a running fetch; false when it would not stop
