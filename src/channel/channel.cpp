// Channels: recorded tracks streamed into node properties.
#include "channel/channel.h"

#include "core/data.h"

void gvChannelsDefaults(GVdata* data) {
  data->io.channels.readIndex = 0;
  data->io.channels.writeIndex = 0;
  data->io.channels.playing = 0;
}
void gvChannelsInit(GVdata* data) { (void)data; }  // track loader start
void gvChannelStep(GVdata* data) { (void)data; }   // playback advance
