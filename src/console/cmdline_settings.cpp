// The settings pass over the command line: "-n", "-p" and "-o" applied before the subsystems that
// read them start. Parameters of the other options are stepped over the way the first-frame pass
// consumes them, so that a file name is never read as an option.
#include "console/cmdline_settings.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/data.h"
#include "core/msg.h"
#include "io/io.h"
#include "io/mapdesc.h"
#include "net/osc.h"

bool gvIsMapItemCsv(const char* arg) {
  int commas = 0;
  for (const char* c = arg; c && *c; c++) commas += *c == ',';
  return commas >= 4;
}

static bool gvPortText(const char* s, int* out) {
  if (!s || !*s || strlen(s) > 5) return false;
  for (const char* c = s; *c; c++)
    if (*c < '0' || *c > '9') return false;
  int v = atoi(s);
  if (v > 65535) return false;
  *out = v;
  return true;
}

// "0" (any, or learnt from the sender), "localhost" or a dotted IPv4 address.
static bool gvAddressText(const char* s) {
  if (!s || !*s) return false;
  if (strcmp(s, "0") == 0 || strcmp(s, "localhost") == 0) return true;
  in_addr a;
  return inet_pton(AF_INET, s, &a) == 1;
}

// The connection the next "-p" or "-o" sets: the first one, then a new one each time.
static GVoscConnection* gvNextConnection(GVdata* data, int* used) {
  GVosc& o = data->io.osc;
  if (*used == 0) {
    (*used)++;
    return gvOscConnection(data, 0);
  }
  if (o.connectionCount >= kGVoscConnectionMax) {
    gvTermPrintf("err 3254 - kGVoscConnectionMax hit: %d connections\n", kGVoscConnectionMax);
    return nullptr;
  }
  o.more[o.connectionCount - 1] = GVoscConnection();
  o.connectionCount++;
  (*used)++;
  return gvOscConnection(data, o.connectionCount - 1);
}

// Arguments after position i up to and including the first that begins with '-', as the
// first-frame pass counts them.
static int gvParamsUntilOption(int argc, char** argv, int i) {
  int n = 0;
  for (int k = i + 1; k < argc && argv[k]; k++) {
    n++;
    if (argv[k][0] == '-') break;
  }
  return n;
}

static std::string gvUnquoted(std::string s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  return s;
}

static void gvSetItem(GVdata* data, const std::string& element, const std::string& tag, const std::string& value) {
  if (element == "password") {
    gvTermWrite("warn 3251 - flag '-n' does not take the database password: it would show in the process list "
                "(use VESK_DB_PASSWORD)\n");
    return;
  }
  int r = gvMapSetFromText(data, element.c_str(), tag.c_str(), value.c_str());
  if (r == 1) {
    gvTermPrintf("err 3252 - flag '-n': no setting named %.40s\n", element.c_str());
  } else if (r == 2) {
    GVmapItem* item = gvMapElementToItem(element.c_str(), data);
    gvTermPrintf("err 3253 - flag '-n': %.40s takes type \"%s\", not \"%.10s\"\n", element.c_str(),
                 item && item->typeTag ? item->typeTag : "", tag.c_str());
  } else if (r == 3) {
    gvTermPrintf("err 3253 - flag '-n': %.40s cannot be set from the command line\n", element.c_str());
  }
}

void gvCommandLineSettings(GVdata* data, int argc, char** argv) {
  data = gvData(data);
  if (!data || !argv) return;
  int used = 0;
  for (int i = 1; i < argc && argv[i]; i++) {
    const char* a = argv[i];
    int left = argc - i - 1;  // arguments after this one
    char opt = a[0] == '-' ? a[1] : 0;
    if (opt == 'p') {
      int tx = 0, rx = 0;
      if (left < 2 || !gvPortText(argv[i + 1], &tx) || !gvPortText(argv[i + 2], &rx)) {
        gvTermPrintf("err 3250 - flag '-p' expects two port numbers: Tx Rx\n");
      } else if (GVoscConnection* c = gvNextConnection(data, &used)) {
        c->txPort = tx;
        c->rxPort = rx;
      }
      i += left < 2 ? left : 2;
    } else if (opt == 'o') {
      int tx = 0, rx = 0;
      if (left < 4 || !gvAddressText(argv[i + 1]) || !gvPortText(argv[i + 2], &tx) || !gvAddressText(argv[i + 3]) ||
          !gvPortText(argv[i + 4], &rx)) {
        gvTermPrintf("err 3250 - flag '-o' expects TxIP TxPort RxIP RxPort (an IP of 0 listens on every address)\n");
      } else if (GVoscConnection* c = gvNextConnection(data, &used)) {
        snprintf(c->txAddress, sizeof c->txAddress, "%s", argv[i + 1]);
        c->txPort = tx;
        snprintf(c->rxAddress, sizeof c->rxAddress, "%s", argv[i + 3]);
        c->rxPort = rx;
      }
      i += left < 4 ? left : 4;
    } else if (opt == 'n') {
      if (left >= 1 && gvIsMapItemCsv(argv[i + 1])) {
        // mapPath,item,element,type,value: the value is the rest of the text.
        std::string row = argv[i + 1];
        std::string field[5];
        size_t at = 0;
        for (int k = 0; k < 4; k++) {
          size_t comma = row.find(',', at);
          field[k] = gvUnquoted(row.substr(at, comma - at));
          at = comma + 1;
        }
        field[4] = gvUnquoted(row.substr(at));
        gvSetItem(data, field[2], field[3], field[4]);
        i += 1;
      } else if (left >= 1 && argv[i + 1][0] != '-' && gvParamsUntilOption(argc, argv, i) >= 5) {
        gvSetItem(data, gvUnquoted(argv[i + 3]), gvUnquoted(argv[i + 4]), gvUnquoted(argv[i + 5]));
        i += 5;
      }  // the first-frame pass reports the missing parameters
    } else if (opt == 'f' || opt == 'u') {
      i += left >= 1 ? 1 : 0;
    } else if (opt == 'c') {
      i += left >= 2 ? 2 : left;
    }
  }
}
