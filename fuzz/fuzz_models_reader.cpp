// The models-file reader on arbitrary text: every row it takes fits its fields, names a bare
// file, maps an external id in range, and the list never passes its capacity.
#include "fuzz_support.h"
#include "render/models.h"
#include "render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  GVdata* d = gvFuzzRecord();
  gvModelsReset(d);
  std::vector<char> text = gvFuzzText(bytes, size);
  gvLoadModelCSV(text.data(), (int)size, d);
  const GVmodels& m = d->io.models;
  if (m.geoLen < 0 || m.geoLen >= kGVmodelMax || m.lastId > kGVmodelIdLast) abort();
  for (int i = 1; i <= m.geoLen; i++) {
    const GVmodelEntry& e = m.geolist[i];
    if (strnlen(e.modelFile, sizeof e.modelFile) >= sizeof e.modelFile) abort();
    if (strnlen(e.objectName, sizeof e.objectName) >= sizeof e.objectName) abort();
    if (e.geometryId && (strchr(e.modelFile, '/') || strcmp(e.modelFile, "..") == 0)) abort();
  }
  for (const GVmodelEntry* e : m.extGeoMap)
    if (e && (e < &m.geolist[1] || e > &m.geolist[kGVmodelMax - 1])) abort();
  return 0;
}
