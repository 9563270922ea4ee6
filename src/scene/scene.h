// Scene entry points used by the spine.
#pragma once
struct GVdata;
void gvDefaultScene(GVdata* data);  // null root, root camera and its child cameras, main grid
void gvUpdateNodes(GVdata* data);   // per frame: rates, limits and wraps of every tree
