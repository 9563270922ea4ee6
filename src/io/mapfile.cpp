// [SECTION] Text sinks
// [SECTION] Table texts: globals, tags, models, textures
// [SECTION] Saving a map file
//
// Every table text is written through a sink: either a bounded buffer (gvMapTableText) or the
// safe writer, which flushes as it fills, so no table outgrows its buffer.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/data.h"
#include "core/msg.h"
#include "core/writer.h"
#include "io/io.h"
#include "scene/idmap.h"
#include "scene/node.h"

bool gvNodeTagTitle(GVdata* data, const GVnode* node, const char** title, const char** desc);

// ------------------------------------------------------------------------------------------------
// [SECTION] Text sinks
// ------------------------------------------------------------------------------------------------

namespace {
// Collects a table's text for one of two targets, and w decides: when set, buf and cap are
// ignored. With neither set, cap 0 makes the first put overflow, so the null buffer is not
// written.
struct GVsink {
  GVfileWriter* w = nullptr;  // the file, or
  char* buf = nullptr;        // a bounded buffer
  size_t cap = 0;
  size_t len = 0;
  bool overflow = false;
  long long chars = 0;

  void put(const char* s, size_t n) {
    chars += (long long)n;
    if (w) {
      gvWriterPut(w, s, n);
      return;
    }
    // The extra 1 is for the terminator: with cap 10 and len 6, three more characters fit and four
    // do not. Overflow is sticky, because a later short piece might still fit and would leave a
    // text with a hole in it.
    if (overflow || len + n + 1 > cap) {
      overflow = true;
      return;
    }
    memcpy(buf + len, s, n);
    len += n;
    buf[len] = '\0';
  }
  void put(const char* s) { put(s, strlen(s)); }
  void quoted(const char* s) {
    // Sized for every character doubled plus three more bytes, so a text of 3 characters gets 9. A
    // null text is sized as an empty one.
    std::string q(2 * strlen(s ? s : "") + 3, '\0');
    int n = gvQuoteText(&q[0], q.size(), s);
    put(q.data(), (size_t)n);
  }
  // The indexes are 2 and 3 because the hidden object pointer counts as argument 1.
  void fmt(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// For numbers and short text: a piece is cut at 1023 characters without setting overflow. Strings
// of unknown length go through put or quoted instead.
void GVsink::fmt(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the length it wanted, which may exceed what line holds, so it is clamped
  // before the copy.
  put(line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
}

constexpr const char* kGVlineEnd = "\r\n";
}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] Table texts: globals, tags, models, textures
// ------------------------------------------------------------------------------------------------

static void gvGlobalsText(GVdata* data, GVsink& out, bool withSecrets) {
  // Writes one row per setting, or just the header when the settings list has not been built.
  const GVmapRegistry& r = data->io.files.registry;
  out.put("gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value");
  out.put(kGVlineEnd);
  if (!r.globals) return;
  // Starts after the "null" row and includes index globalsCount, the trailing "item_count" row
  // that the name lookup leaves out. The list must therefore hold globalsCount + 1 rows.
  for (int i = 1; i <= r.globalsCount; i++) {
    const GVmapItem& it = r.globals[i];
    char value[kGVmaxPath + 1];
    // A string value longer than kGVmaxPath characters is cut here.
    gvMapItemValueText(&it, value, sizeof value);
    // Just the value is blanked; the row stays, so the numbering is the same with and without the
    // password.
    if (it.element == 159 && !withSecrets) value[0] = '\0';  // the password stays out of scene sets
    out.fmt("%d,", i);
    out.quoted(it.mapPath);
    out.fmt(",%d,", it.itemId);
    out.quoted(it.elementName);
    out.put(",");
    out.quoted(it.typeTag);
    out.fmt(",%d,", it.permissions);
    out.quoted(it.name);
    out.put(",");
    out.quoted(it.description);
    out.put(",");
    out.quoted(value);
    out.put(kGVlineEnd);
  }
}

static void gvTagText(GVdata* data, GVsink& out) {
  out.put("gv_tag_id,record_id,table_id,title,description");
  out.put(kGVlineEnd);
  GVmap& m = data->map;
  if (!m.nodeById) return;
  int row = 0;
  // The counter is itself a valid id, hence <=; the second test keeps the index inside the node
  // array.
  for (int id = 4; id <= m.nodeIdCounter && id < kGVnodeMax; id++) {
    const GVnode* n = m.nodeById[id];
    // Freed or unused slots and nodes with no record id have no tag row.
    if (!n || n->record_id == 0) continue;
    const char *title, *desc;
    if (!gvNodeTagTitle(data, n, &title, &desc)) continue;
    // The first column numbers the rows written, counting from 1, and is not the node id. Nodes
    // are tied to their tags by record_id and table_id.
    out.fmt("%d,%lld,%d,", ++row, (long long)n->record_id, n->table_id);
    out.quoted(title);
    out.put(",");
    out.quoted(desc);
    out.put(kGVlineEnd);
  }
}

static void gvModelsText(GVdata* data, GVsink& out) {
  out.put("gv_geo_id,gv_texture_id,type,center_x,center_y,center_z,rotate_x,rotate_y,rotate_z,scale_x,scale_y,"
          "scale_z,object_name,file_name,path");
  out.put(kGVlineEnd);
  GVioHooks& h = data->io.files.hooks;
  // Without the hook the table is a header with no rows, which still counts as a successful text.
  if (!h.modelSlot) return;
  for (int i = 0; i < 2000; i++) {
    GVmodelRow m;
    // The row is examined once the hook has reported success. An empty slot is skipped and does
    // not end the scan, so gaps among the 2000 slots are harmless.
    if (!h.modelSlot(data, i, &m) || m.geometryId == 0) continue;
    gvTermPrintf(" i : %d  tex id : %d\n", i, m.textureId);
    out.fmt("%d,%d,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,", m.geometryId, m.textureId, 0, (double)m.center[0],
               (double)m.center[1], (double)m.center[2], (double)m.rotate[0], (double)m.rotate[1],
               (double)m.rotate[2], (double)m.scale[0], (double)m.scale[1], (double)m.scale[2]);
    out.quoted(m.objectName);
    out.put(",");
    out.quoted(m.fileName);
    out.put(",");
    out.quoted("/usr/global/models");
    out.put(kGVlineEnd);
  }
}

static void gvTexturesText(GVdata* data, GVsink& out) {
  gvTermWrite("-------------Saving kGVmapTextures------------\n");
  out.put("gv_texture_id,type,file_name,path");
  out.put(kGVlineEnd);
  GVioHooks& h = data->io.files.hooks;
  if (!h.textureSlot) return;
  for (int i = 1;; i++) {
    GVtextureRow e;
    // Negative means past the last slot and is the loop's one way out; 0 means an empty slot. A
    // hook that never returned a negative value would keep this loop running.
    int got = h.textureSlot(data, i, &e);
    if (got < 0) break;
    if (got == 0 || !e.fileName[0]) continue;
    char* rel = gvPathRelative(e.folder, data);
    if (rel) {
      size_t n = strlen(rel);
      // A folder ending in two backslashes loses one of them. The relative path goes into the
      // trace line below and not into the row.
      if (n >= 2 && rel[n - 1] == '\\' && rel[n - 2] == '\\') rel[n - 1] = '\0';
    }
    gvTermPrintf("i %d texture rel path : %s\n", i, rel ? rel : "");
    gvTermPrintf("7G tex ext id : %d\n", e.extId);
    gvTermPrintf("7G tex int id : %d\n", e.name);
    // Freed before the id check, whose continue would otherwise leak it.
    free(rel);
    // The id node rows carry in their texture_id column: the texture's own name once loaded.
    int id = e.name > 0 ? e.name : e.extId;
    if (id < 0 || id >= kGVextTextureMax) {  // the reader would refuse the row
      gvPostMsgf(data, kGVmsgLevelError, "warn 4311 - texture %d (%.100s) has no id a textures file can hold", id,
                 e.fileName);
      continue;
    }
    out.fmt("%d,%d,", id, 0);
    out.quoted(e.fileName);
    out.put(",");
    out.quoted("usr/global/images");
    out.put(kGVlineEnd);
  }
}

// False means no table text exists for the type and nothing was put into the sink. Node is among
// those types: gvSaveMapFileTo hands it to its own writer before coming here.
static bool gvTableText(GVdata* data, GVsink& out, int mapType, bool withSecrets) {
  switch (mapType) {
    case kGVmapGlobals: gvGlobalsText(data, out, withSecrets); return true;
    case kGVmapTag: gvTagText(data, out); return true;
    case kGVmapModels: gvModelsText(data, out); return true;
    case kGVmapTextures: gvTexturesText(data, out); return true;
    default:
      gvPostMsg(data, "err 4545 - unknown mapType", kGVmsgLevelError);
      return false;
  }
}

int gvMapTableText(GVdata* data, char* buf, size_t bufSize, int mapType) {
  data = gvData(data);
  if (!buf || bufSize == 0) return 0;
  GVsink out;
  out.buf = buf;
  out.cap = bufSize;
  buf[0] = '\0';
  // Secrets are included, so the globals text in buf holds the password.
  if (!gvTableText(data, out, mapType, true)) return 0;
  // An incomplete table is dropped entirely. The length returned on success leaves out the
  // terminator.
  if (out.overflow) {
    gvPostMsg(data, "err 4546 - map table text does not fit its buffer", kGVmsgLevelError);
    buf[0] = '\0';
    return 0;
  }
  return (int)out.len;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Saving a map file
// ------------------------------------------------------------------------------------------------

long long gvSaveMapFileFiltered(const char* name, GVdata* data, int mapType, bool withSecrets) {
  return gvSaveMapFileTo(name, data, mapType, withSecrets, nullptr);
}

// Returns the bytes written, or 0 for every failure. With keep, the caller's writer is used and is
// sealed, not finished, so completing the file is left to the caller; without it a local writer
// does the whole job.
long long gvSaveMapFileTo(const char* name, GVdata* data, int mapType, bool withSecrets, GVfileWriter* keep) {
  data = gvData(data);
  // The type name is also part of the file name, so a type that has none is refused before any
  // file is touched.
  const char* typeName = gvMapTypeName(data, mapType);
  if (!typeName || !name) return 0;
  if (!gvNameIsPlain(name)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4547 - not a plain file name: %.60s", name);
    return 0;
  }
  if (!data->io.files.csvPath[0]) {  // no folder yet: the file would land wherever the process runs
    gvPostMsg(data, "err 4550 - no CSV folder set", kGVmsgLevelError);
    return 0;
  }
  char path[kGVmaxPath];
  // Nothing is put between folder and name, so csvPath must end with its separator: "csv/", "set1"
  // and the tag type give "csv/set1tag.csv". A cut path would name a different file, hence the
  // refusal below.
  int len = snprintf(path, sizeof path, "%s%s%s.csv", data->io.files.csvPath, name, typeName);
  if (len < 0 || len >= (int)sizeof path) {
    gvPostMsg(data, "err 2341 - kGVmaxPath exceeded", kGVmsgLevelError);
    return 0;
  }
  // The scene's own files wait for its loads to end; the settings do not depend on them.
  if (mapType != kGVmapGlobals && gvLoadsInProgress(data) > 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4552 - a file is still loading, not saved: %.240s", path);
    return 0;
  }
  gvPostMsgf(data, kGVmsgLevelStatus, "Save: %.240s", path);
  if (mapType == kGVmapNode) return gvWriteNodeFileTo(data, path, keep) ? data->io.files.csvBytesWritten : 0;

  // A settings file that holds the password is made readable by its owner only.
  bool secret = mapType == kGVmapGlobals && withSecrets && data->io.files.db.password[0];
  GVfileWriter own;
  GVfileWriter& w = keep ? *keep : own;
  GVwriteResult opened = gvWriterOpen(&w, data, path, kGVmapBufferSize, 0, secret);
  if (opened == kGVwriteNoMemory) {
    gvPostMsg(data, "err 1010 - malloc failed default", kGVmsgLevelError);
    gvTermPrintf("err 1010 - malloc failed at size: %d\n", (int)kGVmapBufferSize);
    return 0;
  }
  if (opened != kGVwriteOk) {
    gvTermWrite("err 4215 - file open failed, cannot write file\n");
    return 0;
  }
  gvTermWrite("Writing...\n");  // the table's own lines (textures, models) follow on lines of their own
  GVsink out;
  out.w = &w;
  if (!gvTableText(data, out, mapType, withSecrets)) {
    // Types such as csv or gl have a name but no table text, so they get this far with the file
    // already open and must abandon it.
    gvWriterAbort(&w);
    return 0;
  }
  GVwriteResult r = keep ? gvWriterSeal(&w) : gvWriterFinish(&w);
  switch (r) {
    case kGVwriteOk:
      gvTermPrintf("Bytes Written: %lld\n", w.total);
      return w.total;
    case kGVwriteEmpty:
      gvTermWrite("err 4326 - file write failure, zero bytes written\n");
      return 0;
    case kGVwriteCloseFailed:
      gvPostMsg(data, "err 4327 - file close failure", kGVmsgLevelError);
      return 0;
    default:
      gvPostMsgf(data, kGVmsgLevelError, "err 4328 - not saved: %.200s", path);
      return 0;
  }
}

long long gvSaveMapFile(const char* name, GVdata* data, int mapType) {
  // The full save: the password is written, and no writer is kept.
  return gvSaveMapFileFiltered(name, data, mapType, true);
}
