#pragma once
struct GVdata;
void gvChannelsDefaults(GVdata* data);  // the channel store at start
void gvChannelsInit(GVdata* data);      // track loader and channel maps
void gvChannelStep(GVdata* data);       // per frame: advance playback
