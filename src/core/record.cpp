// The global data record: allocation and the release of what the floor owns in it.
#include "core/record.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"

GVdata* gvDataRef = nullptr;

GVdata* gvRecordNew() {
  GVdata* data = new (std::nothrow) GVdata();
  if (!data) return nullptr;
  // The record and its queue exist together or not at all: a failed queue takes the record down
  // with it.
  data->io.mainQueue = gvMainQueueNew();
  if (!data->io.mainQueue) {
    delete data;
    return nullptr;
  }
  return data;
}

void gvRecordDelete(GVdata* data) {
  if (!data) return;
  gvMainQueueFree(data->io.mainQueue);
  // The global pointer is cleared only if it names this record, so deleting a second record leaves
  // the current one reachable.
  if (gvDataRef == data) gvDataRef = nullptr;
  delete data;
}

void gvMsgQueueClear(GVdata* data) {
  GVmsgQueue& q = data->io.msg;
  std::lock_guard<std::mutex> hold(q.lock);
  q.index = 0;
  memset(q.slots, 0, sizeof q.slots);
}
