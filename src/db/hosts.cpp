// [SECTION] Registry at start
// [SECTION] Loading and binding the client library
// [SECTION] Connecting
// [SECTION] The database thread: start-up connects, then pings
// [SECTION] Start-up and shutdown
// [SECTION] Checks
//
// The client library is loaded at run time (no link-time dependency): without it the program
// runs without a database. Connecting and pinging happen on one worker thread; the main thread
// learns the start-up result through the main-thread queue. Messages go to the terminal only,
// as the rest of the layer's do, except the thread's start line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "db/db.h"
#include "db/dbjob.h"
#include "db/dbscene.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Registry at start
// ------------------------------------------------------------------------------------------------

GVdbHost* gvdbAddHost(GVdbs* dbs) {
  if (!dbs) return nullptr;
  if (dbs->hostCount >= kGVdbHostMax) {
    gvTermWrite("err 5548 - can't add host, kGVdbHostMax hit \n");
    return nullptr;
  }
  if (dbs->hosts[dbs->hostCount]) {
    gvTermWrite("err 5549 - corrupted db->hosts list \n");
    return nullptr;
  }
  GVdbHost* host = new (std::nothrow) GVdbHost();
  if (!host) return nullptr;
  host->id = dbs->hostCount;
  dbs->hosts[dbs->hostCount++] = host;
  return host;
}

// The active item before any database is chosen: no name, a host record of its own.
static void gvdbMakeScratchItem(GVdbs* dbs) {
  if (dbs->hostCount != 1) {
    gvTermWrite("err 5494 - MySQL currently only supports 1 DB\n");
    return;
  }
  GVdbItem* item = new (std::nothrow) GVdbItem();
  GVdbHost* host = new (std::nothrow) GVdbHost();
  int32_t* idMap = static_cast<int32_t*>(malloc(sizeof(int32_t) * (size_t)kGVnodeMax));
  if (!item || !host || !idMap) {
    delete item;
    delete host;
    free(idMap);
    gvTermWrite("err 5495 - malloc failed start-up database item\n");
    return;
  }
  for (int i = 0; i < kGVnodeMax; i++) idMap[i] = -1;
  snprintf(host->ip, sizeof host->ip, "127.0.0.1");
  snprintf(host->user, sizeof host->user, "root");
  snprintf(host->dbInUse, sizeof host->dbInUse, "none");
  item->host = host;
  item->idMap = idMap;
  gvdbTrack(dbs, idMap);
  dbs->scratch = item;
  dbs->scratchHost = host;
  dbs->active = item;
  dbs->activeName[0] = '\0';
}

// Once, on a new registry: its counts start at their initialisers (GVdbs in db/db_data.h), and a
// new host has the client type and port already; the first host's address and login are these.
void gvDbDefaults(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVdbs* dbs = &data->io.db;
  dbs->data = data;
  gvdbMakeScratchItem(dbs);
  GVdbHost* host = gvdbAddHost(dbs);
  if (host) {
    snprintf(host->ip, sizeof host->ip, "127.0.0.1");
    snprintf(host->user, sizeof host->user, "root");
  }
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Loading and binding the client library
// ------------------------------------------------------------------------------------------------

GVdbFuncSet* gvdbNewFuncSet(GVdbs* dbs) {
  if (!dbs) return nullptr;
  if (dbs->funcSetCount >= kGVdbFuncSet) {
    gvTermWrite("err 5523 - kGVdbFuncSet max hit\n");
    return nullptr;
  }
  GVdbFuncSet* set = new (std::nothrow) GVdbFuncSet();
  if (!set) {
    gvTermWrite("err 5524 - malloc failed GVdbFuncSet\n");
    return nullptr;
  }
  set->id = dbs->funcSetCount;
  return set;
}

static int gvdbShowDatabasesOp(GVdbHost* host) { return gvdbShowDatabases(host); }

template <typename F>
static void gvdbBind(F*& slot, void* library, const char* name) {
  slot = reinterpret_cast<F*>(gvosGetSymbol(library, name));
}

int gvMysqlHook(GVdbFuncSet* set, void* library) {
  if (!set || !library) {
    gvTermWrite("err 5410 - gvMysqlHook called with NULL pointer \n");
    return 5410;
  }
  set->library = library;
  gvdbBind(set->mysql_init, library, "mysql_init");
  gvdbBind(set->mysql_real_connect, library, "mysql_real_connect");
  gvdbBind(set->mysql_options, library, "mysql_options");
  gvdbBind(set->mysql_ping, library, "mysql_ping");
  gvdbBind(set->mysql_close, library, "mysql_close");
  gvdbBind(set->mysql_query, library, "mysql_query");
  gvdbBind(set->mysql_store_result, library, "mysql_store_result");
  gvdbBind(set->mysql_free_result, library, "mysql_free_result");
  gvdbBind(set->mysql_fetch_row, library, "mysql_fetch_row");
  gvdbBind(set->mysql_fetch_lengths, library, "mysql_fetch_lengths");
  gvdbBind(set->mysql_num_fields, library, "mysql_num_fields");
  gvdbBind(set->mysql_num_rows, library, "mysql_num_rows");
  gvdbBind(set->mysql_error, library, "mysql_error");
  gvdbBind(set->mysql_errno, library, "mysql_errno");
  gvdbBind(set->mysql_thread_id, library, "mysql_thread_id");
  gvdbBind(set->mysql_escape_string, library, "mysql_escape_string");
  gvdbBind(set->mysql_real_escape_string, library, "mysql_real_escape_string");
  gvdbBind(set->mysql_thread_end, library, "mysql_thread_end");
  gvdbBind(set->mysql_set_local_infile_handler, library, "mysql_set_local_infile_handler");
  gvdbBind(set->mysql_warning_count, library, "mysql_warning_count");
  gvdbBind(set->mysql_get_socket, library, "mysql_get_socket");
  gvdbBind(set->tlsThreadStop, library, "OPENSSL_thread_stop");  // found among the client's own libraries

  // MySQL 8 numbers its options without the five it dropped; MariaDB's client and MySQL 5 keep
  // the old numbering.
  unsigned long (*clientVersion)() = nullptr;
  gvdbBind(clientVersion, library, "mysql_get_client_version");
  bool mariadb = gvosGetSymbol(library, "mariadb_get_infov") != nullptr;
  if (!mariadb && clientVersion && clientVersion() >= 80000) set->optReconnect = 15;

  set->use = gvdbUse;
  set->initConnOptions = gvMysqlInitConnOptions;
  set->insert = gvMysqlStatementInsert;
  set->createDatabase = gvMysqlStatementCreateDatabase;
  set->createTable = gvMysqlStatementCreateTable;
  set->useStatement = gvMysqlStatementUse;
  set->show = gvMysqlStatementShow;
  set->drop = gvMysqlStatementDrop;
  set->select = gvMysqlStatementSelect;
  set->truncate = gvMysqlStatementTruncate;
  set->update = gvMysqlStatementUpdate;
  set->listDatabases = gvdbShowDatabasesOp;
  set->fieldsDesc = gvdbGetFieldsDesc;
  return 0;
}

void gvdbAttachFuncSets(GVdbs* dbs) {
  if (!dbs) return;
  for (int i = 0; i < dbs->hostCount; i++) {
    GVdbHost* host = dbs->hosts[i];
    if (!host) continue;
    host->connect = gvdbConnect;
    for (int k = 0; k < dbs->funcSetCount; k++) {
      GVdbFuncSet* set = dbs->funcSets[k];
      if (set && !strcmp(set->name, host->type)) host->funcSet = set;  // the last match wins
    }
  }
}

// The libraries tried in order; a setting (VESK_DB_CLIENT_LIB) names one to use instead.
static const char* const kGVdbClientLibs[] = {"libmariadb.so.3", "libmysqlclient.so.21",
                                              "libmysqlclient.so.18"};

void gvMysqlLoad(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVdbs* dbs = &data->io.db;
  GVos* os = data->io.os;
  void* (*load)(const char*) = os && os->loadLibrary ? os->loadLibrary : gvosLoadLibrary;
  gvTermPrintf("MySQL Client ver: %d\n", kGVdbClientVersion);

  void* library = nullptr;
  const char* loaded = nullptr;
  if (dbs->clientLib[0]) {
    library = load(dbs->clientLib);
    if (library) loaded = dbs->clientLib;
    else gvTermPrintf("Failed loading %.200s\n", dbs->clientLib);
  } else {
    int n = (int)(sizeof kGVdbClientLibs / sizeof kGVdbClientLibs[0]);
    for (int i = 0; i < n && !library; i++) {
      library = load(kGVdbClientLibs[i]);
      if (library) loaded = kGVdbClientLibs[i];
      else if (i + 1 < n) gvTermPrintf("Failed loading %s, trying %s\n", kGVdbClientLibs[i], kGVdbClientLibs[i + 1]);
    }
  }
  if (!library) {
    gvTermWrite("All dynamic linking failed\n");
    return;
  }
  snprintf(dbs->loadedLib, sizeof dbs->loadedLib, "%.63s", loaded);

  GVdbFuncSet* set = gvdbNewFuncSet(dbs);
  if (!set) return;
  snprintf(set->name, sizeof set->name, "mysql");
  if (gvMysqlHook(set, library) != 0) {
    delete set;
    return;
  }
  dbs->funcSets[dbs->funcSetCount++] = set;
  gvdbAttachFuncSets(dbs);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Connecting
// ------------------------------------------------------------------------------------------------

bool GVdbLock::lockFor(int ms) {
  std::unique_lock<std::mutex> lk(m);
  std::thread::id self = std::this_thread::get_id();
  if (depth > 0 && owner == self) {
    depth++;
    return true;
  }
  if (ms < 0) freed.wait(lk, [&] { return depth == 0; });
  else if (!freed.wait_for(lk, std::chrono::milliseconds(ms), [&] { return depth == 0; })) return false;
  owner = self;
  depth = 1;
  return true;
}

void GVdbLock::lock() { lockFor(-1); }

void GVdbLock::unlock() {
  std::lock_guard<std::mutex> lk(m);
  if (depth > 0 && --depth == 0) {
    owner = std::thread::id();
    freed.notify_all();
  }
}

GVdbHold::GVdbHold(GVdbHost* h) : host(h), ok(false) {
  if (!h) return;
  if (gvIsMainThread()) {
    // The pinger may be waiting out a connect timeout on this host: the window does not wait
    // with it.
    ok = h->lock.lockFor(kGVdbLockWaitMs);
    if (!ok) gvTermPrintf("err 5533 - host %.64s busy reconnecting, try again\n", h->ip);
  } else {
    h->lock.lock();
    ok = true;
  }
}

GVdbHold::~GVdbHold() {
  if (ok) host->lock.unlock();
}

int gvMysqlInitConnOptions(GVdbFuncSet* set, GVmysql* conn) {
  if (!set || !conn || !set->mysql_options) {
    gvTermWrite("err 5590 - gvMysqlInitConnOptions called with null element\n");
    return 5590;
  }
  // Reconnection is what the pinger relies on; the timeouts keep a dead or stalled server from
  // holding a thread (and the host's lock) for long; utf8mb4 holds every name and text.
  unsigned char reconnect = 1;
  unsigned int connectTimeout = kGVdbConnectTimeoutS, readTimeout = kGVdbReadTimeoutS,
               writeTimeout = kGVdbWriteTimeoutS;
  // No local infile: a server could otherwise name any file of this machine in its answer to any
  // statement and be sent it. A save's own connection turns it on with its handler (loaddata.cpp).
  unsigned int localInfile = 0;
  struct {
    int option;
    const void* value;
  } opts[] = {
      {set->optReconnect, &reconnect},
      {set->optConnectTimeout, &connectTimeout},
      {set->optReadTimeout, &readTimeout},
      {set->optWriteTimeout, &writeTimeout},
      {set->optCharsetName, "utf8mb4"},
      {set->optLocalInfile, &localInfile},
  };
  for (auto& o : opts) {
    if (set->mysql_options(conn, o.option, o.value) != 0) {
      gvTermPrintf("%s err: %u - %s\n", set->name, gvdbErrnoOf(set, conn), gvdbErrorOf(set, conn));
      return 5591;
    }
  }
  return 0;
}

bool gvdbSplitAddress(const char* member, int defaultPort, char* addr, size_t addrSize, int* port) {
  if (!member || !addr || addrSize == 0 || !port) return false;
  while (*member == ' ') member++;
  size_t len = strlen(member);
  while (len && member[len - 1] == ' ') len--;
  if (!len) return false;
  const char* end = member + len;
  const char* colon = nullptr;
  const char* hostStart = member;
  const char* hostEnd = end;
  if (*member == '[') {  // [v6] or [v6]:port
    const char* close = static_cast<const char*>(memchr(member, ']', len));
    if (!close) return false;
    hostStart = member + 1;
    hostEnd = close;
    if (close + 1 < end) {
      if (close[1] != ':') return false;
      colon = close + 1;
    }
  } else {
    const char* first = static_cast<const char*>(memchr(member, ':', len));
    // A bare v6 address has several colons and no port.
    if (first && !memchr(first + 1, ':', (size_t)(end - first - 1))) {
      colon = first;
      hostEnd = first;
    }
  }
  *port = defaultPort;
  if (colon) {
    long p = 0;
    const char* c = colon + 1;
    if (c == end) return false;
    for (; c < end; c++) {
      if (*c < '0' || *c > '9') return false;
      p = p * 10 + (*c - '0');
      if (p > 65535) return false;
    }
    if (p < 1) return false;
    *port = (int)p;
  }
  size_t n = (size_t)(hostEnd - hostStart);
  if (!n || n >= addrSize) return false;
  memcpy(addr, hostStart, n);
  addr[n] = '\0';
  return true;
}

int gvdbReadOnlyOf(GVdbFuncSet* f, GVmysql* conn) {
  if (!f || !conn || !f->mysql_query || !f->mysql_store_result || !f->mysql_fetch_row || !f->mysql_free_result)
    return -1;
  auto one = [&](const char* q) {
    if (f->mysql_query(conn, q) != 0) return -1;  // super_read_only exists on MySQL only
    GVmysqlRes* res = f->mysql_store_result(conn);
    if (!res) return -1;
    GVmysqlRow row = f->mysql_fetch_row(res);
    int v = row && row[0] ? atoi(row[0]) : -1;
    f->mysql_free_result(res);
    return v;
  };
  int ro = one("SELECT @@GLOBAL.read_only");
  if (ro < 0) return -1;
  if (ro == 0) return 0;  // super_read_only on forces read_only on
  return one("SELECT @@GLOBAL.super_read_only") == 1 ? 2 : 1;
}

static const char* gvdbReadOnlyName(int ro) { return ro == 2 ? "super_read_only" : "read_only"; }

bool gvdbRefuseReadOnly(GVdata* data, GVdbHost* host, const char* what) {
  if (!host) return false;
  int ro = host->readOnly.load();
  if (ro <= 0) return false;
  char member[kGVmaxPath];
  {
    GVdbHold hold(host);  // the pinger may be moving the connection to another member
    snprintf(member, sizeof member, "%s", hold.ok && host->connectedTo[0] ? host->connectedTo : host->ip);
  }
  gvPostMsgf(data, kGVmsgLevelConsole, "err 5474 - DB server %.64s is read-only (%s=1, a replica): %s refused", member,
             gvdbReadOnlyName(ro), what);
  return true;
}

namespace {
// The members of a host's address list, in order, each split into address and port.
struct GVdbMember {
  char text[kGVmaxPath];
  char addr[kGVmaxPath];
  int port;
};

std::vector<GVdbMember> gvdbMembers(GVdbHost* host, bool report) {
  std::vector<GVdbMember> out;
  const char* list = host->ip;
  while (*list) {
    const char* comma = strchr(list, ',');
    size_t len = comma ? (size_t)(comma - list) : strlen(list);
    const char* from = list;
    list = comma ? comma + 1 : list + len;
    while (len && *from == ' ') from++, len--;
    while (len && from[len - 1] == ' ') len--;
    GVdbMember m;
    snprintf(m.text, sizeof m.text, "%.*s", (int)len, from);
    m.port = host->port;
    if (!gvdbSplitAddress(m.text, host->port, m.addr, sizeof m.addr, &m.port)) {
      if (m.text[0] && report) gvTermPrintf("err 5471 - not a host address: %.64s\n", m.text);
      continue;
    }
    out.push_back(m);
  }
  return out;
}

// A new connection to one member, or null: *err and errText then say why (*rc is set when the
// client itself failed).
GVmysql* gvdbOpen(GVdbHost* host, const GVdbMember& m, unsigned* err, char* errText, size_t errSize, int* rc) {
  GVdbFuncSet* f = host->funcSet;
  *err = 0;
  *rc = 0;
  errText[0] = '\0';
  GVmysql* conn = f->mysql_init(nullptr);
  if (!conn) {
    gvTermWrite("err 5467 - host func->init failed, likely out of memory \n");
    *rc = 5467;
    return nullptr;
  }
  int o = gvMysqlInitConnOptions(f, conn);
  if (o != 0) {
    f->mysql_close(conn);
    *rc = o;
    return nullptr;
  }
  if (f->mysql_real_connect(conn, m.addr, host->user, host->password, nullptr, (unsigned)m.port, nullptr, 0))
    return conn;
  *err = gvdbErrnoOf(f, conn);
  snprintf(errText, errSize, "%s", gvdbErrorOf(f, conn));
  f->mysql_close(conn);
  return nullptr;
}

void gvdbAdopt(GVdbHost* host, GVmysql* conn, const char* member, int ro) {
  GVdbFuncSet* f = host->funcSet;
  host->conn = conn;
  host->threadId = f->mysql_thread_id ? (uint32_t)f->mysql_thread_id(conn) : 0;
  snprintf(host->connectedTo, sizeof host->connectedTo, "%s", member);
  host->dbInUse[0] = '\0';
  host->readOnly = ro > 0 ? ro : 0;
  host->connected = true;
}
}  // namespace

int gvdbConnect(GVdbHost* host) {
  if (!host) {
    gvTermWrite("err 5465 - gvdbConnect host is NULL \n");
    return 5465;
  }
  GVdbFuncSet* f = host->funcSet;
  if (!f) {
    gvTermWrite("err 5466 - gvdbConnect host->funcSet is NULL \n");
    return 5466;
  }
  if (!f->mysql_init || !f->mysql_real_connect || !f->mysql_close) {
    gvTermWrite("err 5467 - host func->init failed, likely out of memory \n");
    return 5467;
  }
  GVdbHold hold(host);
  if (!hold.ok) return 5533;
  std::vector<GVdbMember> members = gvdbMembers(host, true);
  // Nothing configured: the built-in address with nothing listening there is no failure of the
  // client, only a program without a database.
  bool builtIn = !strcmp(host->ip, "127.0.0.1") && host->port == kGVdbDefaultPort;
  // Each member in turn until one answers; of a list, the first that accepts writes, so that a
  // save never lands on a replica (a read-only one serves only when no member accepts writes).
  GVmysql* fallback = nullptr;
  char fallbackMember[kGVmaxPath] = {};
  int fallbackRo = 0;
  for (const GVdbMember& m : members) {
    unsigned err = 0;
    int rc = 0;
    char why[512];
    GVmysql* conn = gvdbOpen(host, m, &err, why, sizeof why, &rc);
    if (!conn) {
      if (rc != 0) {
        if (fallback) f->mysql_close(fallback);
        return rc;
      }
      if (builtIn && (err == 2002 || err == 2003)) {
        host->conn = nullptr;
        host->connected = false;
        return 5473;
      }
      gvTermPrintf("%s err: %u - %s\n", host->type, err, why);
      continue;
    }
    int ro = gvdbReadOnlyOf(f, conn);
    if (ro <= 0 || members.size() == 1) {
      if (fallback) f->mysql_close(fallback);
      gvdbAdopt(host, conn, m.text, ro);
      if (ro > 0)
        gvTermPrintf("warn 5475 - DB server %.64s is read-only (%s=1): saves, updates and drops are refused\n",
                     m.text, gvdbReadOnlyName(ro));
      return 0;
    }
    gvTermPrintf("DB member %.64s is read-only (%s=1), trying the next one\n", m.text, gvdbReadOnlyName(ro));
    if (fallback) {
      f->mysql_close(conn);
    } else {
      fallback = conn;
      fallbackRo = ro;
      snprintf(fallbackMember, sizeof fallbackMember, "%s", m.text);
    }
  }
  if (fallback) {
    gvdbAdopt(host, fallback, fallbackMember, fallbackRo);
    gvTermPrintf("warn 5475 - no member of %.64s accepts writes: saves, updates and drops are refused\n", host->ip);
    return 0;
  }
  if (members.empty()) gvTermWrite("err 5472 - no host address to connect to\n");
  host->conn = nullptr;
  host->connected = false;
  return 5468;
}

// Pinger: a cluster connection on a read-only member moves to a member that accepts writes, once
// one does (a failover promoted it). Quiet: members that do not answer are tried again later.
static bool gvdbMoveToWritable(GVdbHost* host) {
  GVdbFuncSet* f = host->funcSet;
  for (const GVdbMember& m : gvdbMembers(host, false)) {
    if (!strcmp(m.text, host->connectedTo)) continue;
    unsigned err = 0;
    int rc = 0;
    char why[512];
    GVmysql* conn = gvdbOpen(host, m, &err, why, sizeof why, &rc);
    if (!conn) continue;
    if (gvdbReadOnlyOf(f, conn) == 0) {
      GVmysql* old = host->conn;
      if (old) f->mysql_close(old);
      char db[kGVdbNameMax];
      snprintf(db, sizeof db, "%s", host->dbInUse);
      gvdbAdopt(host, conn, m.text, 0);
      snprintf(host->dbInUse, sizeof host->dbInUse, "%s", db);
      gvTermPrintf("connected %s host: %s (accepts writes)\n", host->type, host->connectedTo);
      return true;
    }
    f->mysql_close(conn);
  }
  return false;
}

void gvdbConnectHosts(GVdbs* dbs, GVdata* data) {
  (void)data;
  if (!dbs) {
    gvTermWrite("err 5577 - gvdbConnectHosts has null dbs \n");
    return;
  }
  for (int i = 1; i < dbs->hostCount; i++) {
    GVdbHost* host = dbs->hosts[i];
    if (!host) {
      gvTermPrintf("err 5578 - null host in db->hosts item: %d \n", i);
      continue;
    }
    int rc = gvdbConnect(host);
    if (rc == 5473) {
      host->connected = false;
      gvTermWrite("no database server at 127.0.0.1:3306 (none set): running without a database; set host_ip in "
                  "the gv_db rows of usr/csv/veskglobals.csv, or start with -n gv_db 1 host_ip s ADDRESS:PORT\n");
    } else if (rc != 0) {
      host->connected = false;
      gvTermPrintf("err %d - failed to connect DB server\n", rc);
    } else {
      host->connected = true;
      gvTermPrintf("connected %s host: %s\n", host->type, host->connectedTo);
    }
  }
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The database thread: start-up connects, then pings
// ------------------------------------------------------------------------------------------------

// A reconnect starts a new session: the database it had selected is selected again.
static void gvdbReselect(GVdbHost* host) {
  GVdbFuncSet* f = host->funcSet;
  GVmysql* conn = host->conn;
  if (!conn || !host->dbInUse[0] || !strcmp(host->dbInUse, "none")) return;
  char* use = gvMysqlStatementUse(host->dbInUse);
  if (!use || f->mysql_query(conn, use) != 0) host->dbInUse[0] = '\0';
  free(use);
}

// Roles change at a failover: the member's read-only state is read again after every ping, and a
// cluster connection held on a read-only member moves to one that accepts writes.
static void gvdbRecheckReadOnly(GVdbHost* host) {
  GVmysql* conn = host->conn;
  if (!conn) return;
  int ro = gvdbReadOnlyOf(host->funcSet, conn);
  if (ro < 0) return;
  int was = host->readOnly.exchange(ro);
  if (ro > 0 && strchr(host->ip, ',') && gvdbMoveToWritable(host)) {
    gvdbReselect(host);
    return;
  }
  if (ro != was) {
    if (ro > 0) gvTermPrintf("warn 5475 - DB server %.64s is read-only now (%s=1): saves, updates and drops are refused\n",
                             host->connectedTo, gvdbReadOnlyName(ro));
    else gvTermPrintf("DB server %.64s accepts writes now\n", host->connectedTo);
  }
}

void gvdbPingHost(GVdbHost* host) {
  if (!host || !host->funcSet) return;
  GVdbFuncSet* f = host->funcSet;
  if (!f->mysql_ping || !f->mysql_thread_id) return;
  GVdbHold hold(host);
  GVmysql* conn = host->conn;
  if (!conn) {
    if ((host->connected || host->rejoin) && host->connect) {
      if (host->connect(host) == 0) {
        host->rejoin = false;
        gvTermWrite("Connection Lost, Reconnect successful\n");
        gvdbReselect(host);
      }
    }
    return;
  }
  uint32_t before = (uint32_t)f->mysql_thread_id(conn);
  host->threadId = before;
  int rc = f->mysql_ping(conn);
  uint32_t after = (uint32_t)f->mysql_thread_id(conn);
  host->threadId = after;
  // With automatic reconnection a ping that reconnected returns 0: only a new server thread
  // tells, so the ids are compared after every ping.
  if (rc != 0) {
    gvTermPrintf("err 5528 - ping failed host: %s\n", host->ip);
    gvTermPrintf("%s err: %u - %s\n", host->type, gvdbErrnoOf(f, conn), gvdbErrorOf(f, conn));
    if (after != before) {
      gvTermWrite("Connection Lost, Reconnect successful\n");
      host->connected = true;
      gvdbReselect(host);
      return;
    }
    if (strchr(host->ip, ',')) {
      // A cluster: another member may answer while this one is down.
      f->mysql_close(conn);
      host->conn = nullptr;
      if (gvdbConnect(host) == 0) {
        gvTermPrintf("connected %s host: %s\n", host->type, host->connectedTo);
        gvTermWrite("Connection Lost, Reconnect successful\n");
        gvdbReselect(host);
        return;
      }
      host->rejoin = true;
    }
    gvTermWrite("Connection Lost, Reconnect failed\n");
    host->connected = false;
  } else if (after != before) {
    gvTermWrite("Connection Lost, Reconnect successful\n");
    host->connected = true;
    gvdbReselect(host);
  } else if (!host->connected) {
    host->connected = true;
  }
  gvdbRecheckReadOnly(host);
}

void gvdbPingThread(void* arg) {
  GVdbs* dbs = static_cast<GVdbs*>(arg);
  std::unique_lock<std::mutex> lk(dbs->threadLock);
  dbs->threadWake.wait(lk, [&] { return dbs->running.load() != 0 || dbs->stop; });
  while (!dbs->stop && dbs->running.load() != 0) {
    if (dbs->threadWake.wait_for(lk, std::chrono::milliseconds(dbs->pingMs), [&] { return dbs->stop; })) break;
    lk.unlock();
    for (int i = 1; i < dbs->hostCount; i++) {
      GVdbHost* host = dbs->hosts[i];
      if (!host) gvTermPrintf("err 5411 - null host id: %i \n", i);
      else if (!host->funcSet) gvTermPrintf("err 5412 - null host function set id: %i \n", i);
      else gvdbPingHost(host);
    }
    lk.lock();
  }
}

static bool gvdbAnyConnected(GVdbs* dbs) {
  for (int i = 0; i < dbs->hostCount; i++)
    if (dbs->hosts[i] && dbs->hosts[i]->connected) return true;
  return false;
}

// Main thread, once the start-up connects are done.
void gvdbStartupConnected(GVdata* data) {
  GVdbs* dbs = &data->io.db;
  if (!gvdbAnyConnected(dbs)) {
    std::lock_guard<std::mutex> lk(dbs->threadLock);
    dbs->stop = true;
    dbs->threadWake.notify_all();
    return;
  }
  if (dbs->active) {
    for (int i = dbs->hostCount - 1; i >= 1; i--) {
      if (dbs->hosts[i] && dbs->hosts[i]->conn) {
        dbs->active->host = dbs->hosts[i];
        break;
      }
    }
  }
  gvPostMsg(data, "DB host pinging thread started", kGVmsgLevelStatus);
  gvdbRefreshDatabaseList(dbs);
  {
    std::lock_guard<std::mutex> lk(dbs->threadLock);
    dbs->running = 1;
    dbs->threadWake.notify_all();
  }
}

static void gvdbThreadMain(void* arg) {
  GVdbs* dbs = static_cast<GVdbs*>(arg);
  dbs->connectHosts(dbs, dbs->data);
  GVdbResultEvent ev;
  ev.kind = kGVdbResultConnected;
  if (!gvPostDbResult(dbs->data, std::move(ev))) {
    std::lock_guard<std::mutex> lk(dbs->threadLock);
    dbs->stop = true;
  }
  gvdbPingThread(dbs);
  // The thread's state in the client and its TLS library goes now, not in a thread-exit
  // destructor that may run after the process has been reported on.
  for (int i = 0; i < dbs->funcSetCount; i++) {
    GVdbFuncSet* f = dbs->funcSets[i];
    if (f && f->mysql_thread_end) f->mysql_thread_end();
    if (f && f->tlsThreadStop) f->tlsThreadStop();
  }
  std::lock_guard<std::mutex> lk(dbs->threadLock);
  dbs->threadDone = true;
  dbs->threadWake.notify_all();  // the last thing this thread touches
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Start-up and shutdown
// ------------------------------------------------------------------------------------------------

void gvdbInit(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVdbs* dbs = &data->io.db;
  dbs->data = data;
  GVdbHost* host = dbs->hostCount > 1 ? dbs->hosts[1] : nullptr;
  if (host) {
    // The settings of the globals file (and the password from the environment) reach host 1.
    const GVdbSettings& s = data->io.files.db;
    snprintf(host->ip, sizeof host->ip, "%s", s.host_ip);
    snprintf(host->user, sizeof host->user, "%s", s.user);
    snprintf(host->password, sizeof host->password, "%s", s.password);
    snprintf(host->type, sizeof host->type, "%s", s.db_type);
  }
  const char* lib = getenv("VESK_DB_CLIENT_LIB");
  if (lib && *lib) snprintf(dbs->clientLib, sizeof dbs->clientLib, "%s", lib);

  gvMysqlLoad(data);
  dbs->connectHosts = gvdbConnectHosts;
  if (dbs->funcSetCount == 0) {
    // Nothing can connect and nothing would wait on the network: no thread.
    dbs->connectHosts(dbs, data);
    return;
  }
  GVos* os = data->io.os;
  unsigned long (*begin)(GVthreadFn, void*) = os && os->beginThread ? os->beginThread : gvosBeginThread;
  {
    std::lock_guard<std::mutex> lk(dbs->threadLock);
    dbs->stop = false;
    dbs->threadDone = false;
    dbs->threadStarted = true;
  }
  if (begin(gvdbThreadMain, dbs) == 0) {
    std::lock_guard<std::mutex> lk(dbs->threadLock);
    dbs->threadStarted = false;
    gvTermWrite("err 5530 - database thread not started, running without a database\n");
  }
}

static void gvdbFreeHost(GVdbHost* host) {
  if (!host) return;
  GVmysql* conn = host->conn;
  if (conn && host->funcSet && host->funcSet->mysql_close) host->funcSet->mysql_close(conn);
  host->conn = nullptr;
  memset(host->password, 0, sizeof host->password);
  delete host;
}

// Stops the database thread, then releases hosts, items, function sets and buffers. False when
// the thread did not stop: then nothing is released, since it may still use the hosts.
static bool gvdbReleaseAll(GVdbs* dbs) {
  gvdbJobStop(dbs);  // a save or load still running ends first: it posts to the record
  {
    std::unique_lock<std::mutex> lk(dbs->threadLock);
    dbs->running = 0;
    dbs->stop = true;
    dbs->threadWake.notify_all();
    if (dbs->threadStarted) {
      // A connect under way ends within its timeout, once per cluster member.
      auto limit = std::chrono::seconds(kGVdbConnectTimeoutS * 4 + 10);
      if (!dbs->threadWake.wait_for(lk, limit, [&] { return dbs->threadDone; })) {
        gvTermWrite("warn 5529 - database thread did not stop, hosts kept\n");
        return false;
      }
      dbs->threadStarted = false;
    }
  }
  gvdbClearDatabaseList(dbs);
  gvdbFreeMenu(dbs);
  dbs->active = nullptr;
  dbs->activeName[0] = '\0';
  for (int i = 0; i < kGVdbHostMax; i++) {
    gvdbFreeHost(dbs->hosts[i]);
    dbs->hosts[i] = nullptr;
  }
  dbs->hostCount = 1;
  if (dbs->scratch) {
    dbs->scratch->idMap = nullptr;  // on the allocs list, freed below
    gvdbFreeItem(dbs->scratch);
    dbs->scratch = nullptr;
  }
  gvdbFreeHost(dbs->scratchHost);
  dbs->scratchHost = nullptr;
  for (int i = 0; i < kGVdbFuncSet; i++) {
    delete dbs->funcSets[i];  // the library stays loaded: its own threads' state may outlive us
    dbs->funcSets[i] = nullptr;
  }
  dbs->funcSetCount = 0;
  for (int i = 0; i < kGVdbAllocMax; i++) {
    free(dbs->allocs[i]);
    dbs->allocs[i] = nullptr;
  }
  dbs->allocCount = 0;
  return true;
}

bool gvdbShutdown(GVdata* data) {
  data = gvData(data);
  if (!data) return true;
  return gvdbReleaseAll(&data->io.db);
}

// A record freed without a shutdown (a failed start, a test) still stops the thread first.
GVdbs::~GVdbs() { gvdbReleaseAll(this); }

void gvDbInit(GVdata* data) { gvdbInit(data); }
void gvDbPendingUpdate(GVdata* data) { gvdbServiceUpdate(data); }
bool gvDbShutdown(GVdata* data) { return gvdbShutdown(data); }

// ------------------------------------------------------------------------------------------------
// [SECTION] Checks
// ------------------------------------------------------------------------------------------------

int gvdbCheckHost(GVdbHost* host) {
  if (!host) {
    gvTermWrite("err 5502 - null host \n");
    return 5502;
  }
  if (!host->funcSet) {
    gvTermWrite("err 5503 - null host function set \n");
    return 5503;
  }
  if (!host->conn) {
    gvTermWrite("err 5504 - null host connection \n");
    return 5504;
  }
  return 0;
}

int gvdbCheckItem(GVdbItem* item) {
  if (!item) {
    gvTermWrite("err 5581 - null dbItem \n");
    return 5581;
  }
  if (!item->host) {
    gvTermPrintf("err 5582 - database: %s has null host \n", item->name);
    return 5582;
  }
  if (!item->host->conn) {
    gvTermPrintf("err 5583 - not connected to host: %s\n", item->host->ip);
    return 5583;
  }
  if (!item->host->funcSet) {
    gvTermPrintf("err 5584 - missing funcSet host: %s\n", item->host->ip);
    return 5584;
  }
  return 0;
}

GVdbHost* gvdbGetConnectedHost(GVdbs* dbs) {
  if (!dbs) return nullptr;
  if (dbs->active && dbs->active->host && dbs->active->host->conn) return dbs->active->host;
  for (int i = 1; i < dbs->hostCount; i++)
    if (dbs->hosts[i] && dbs->hosts[i]->conn) return dbs->hosts[i];
  return nullptr;
}
