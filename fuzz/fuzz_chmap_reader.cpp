// The channel-map reader on arbitrary text: a header that must have 7 fields, rows whose track
// column is range-checked and whose attribute is copied bounded; then the map's index through
// the next/previous channel look-ups and a save.
#include "channel/channel.h"
#include "channel/channel_data.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  GVdata* d = gvFuzzRecord();
  static GVchMapEntry* entries = static_cast<GVchMapEntry*>(calloc(kGVchMapMax, sizeof(GVchMapEntry)));
  static int* order = static_cast<int*>(calloc(kGVchMapMax, sizeof(int)));
  static int* ids = static_cast<int*>(calloc(kGVchMapMax, sizeof(int)));
  GVchMap map;
  map.entries = entries;
  map.byChannel = order;
  map.channelIds = ids;
  FILE* f = fmemopen(const_cast<uint8_t*>(size ? bytes : (const uint8_t*)""), size ? size : 1, "rb");
  if (!f) return 0;
  gvChReadMapStream(f, &map, d);
  fclose(f);
  if (map.count > kGVchMapMax) abort();
  for (int i = 0; i < map.count; i++) {
    const GVchMapEntry& e = map.entries[i];
    if (e.track < 0 || e.track >= kGVtrackHeaderMax) abort();
    if (strlen(e.attribute) > (size_t)kGVchAttributeMax) abort();
    if (e.attr != gvChAttributeIndex(e.attribute)) abort();
  }
  int id = 0;
  for (int i = 0; i <= map.count && i < 64; i++) {
    int next = gvChGetChannelAfter(&map, id);
    if (next != 0 && next <= id) abort();
    if (next == 0) break;
    id = next;
  }
  gvChGetChannelBefore(&map, 0);
  gvChMapClear(&map);
  return 0;
}
