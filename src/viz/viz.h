#pragma once
struct GVdata;
void gvJsonInit(GVdata* data);
void gvHttpInit(GVdata* data);    // binds the HTTP client library at run time
void gvGitvizInit(GVdata* data);
void gvGitvizStep(GVdata* data);  // per frame: advance a GitHub request
