// Database registry: the client library's function sets, the hosts, the database list with its
// tables, the active database and the ping thread's state. The client library is loaded at run
// time; its handles are opaque here and reached only through a function set.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/constants.h"

constexpr int kGVdbHostMax = 512;
constexpr int kGVdbFuncSet = 64;
constexpr int kGVdbMax = 4096;            // databases in the list, slot 0 included
constexpr int kGVdbAllocMax = 100;
constexpr int kGVdbTableMax = 128;        // tables recorded per database
constexpr int kGVdbFieldMax = 101;        // columns recorded per table
// A server name is at most 64 characters; in utf8mb4 that is up to 256 bytes.
constexpr int kGVdbNameMax = 257;
constexpr int kGVdbClientVersion = 50527;  // the client version the layer was written against
constexpr int kGVdbPingMs = 10000;
constexpr int kGVdbConnectTimeoutS = 5;
constexpr int kGVdbReadTimeoutS = 60;
constexpr int kGVdbWriteTimeoutS = 60;
constexpr int kGVdbLockWaitMs = 2000;     // the main thread waits this long for a host the pinger holds
constexpr int kGVdbDefaultPort = 3306;

// The client library's own handles, never looked into.
struct GVmysql;     // MYSQL
struct GVmysqlRes;  // MYSQL_RES
using GVmysqlRow = char**;

// A host's lock: one thread at a time, re-entered by the thread that holds it, and waited for
// with a time limit. (Plain mutex and condition variable, which every checker understands.)
struct GVdbLock {
  bool lockFor(int ms);          // false when another thread kept it that long
  void lock();
  void unlock();
  std::mutex m;
  std::condition_variable freed;
  std::thread::id owner;         // guarded by m
  int depth = 0;                 // guarded by m
};

struct GVdbs;
struct GVdbHost;
struct GVdbItem;
struct GVdbTable;
struct GVdata;

// One loaded client library: its functions, then the layer's operations that use them.
struct GVdbFuncSet {
  int id = 0;                          // slot in GVdbs::funcSets
  char name[64] = {};                  // "mysql": hosts whose type equals it use this set
  void* library = nullptr;             // from the OS layer's library loader
  // Option numbers differ between client families (MariaDB and MySQL 5 share one numbering,
  // MySQL 8 dropped five options); the loader fills them for the library it found.
  int optConnectTimeout = 0, optCharsetName = 7, optReadTimeout = 11, optWriteTimeout = 12;
  int optReconnect = 20;
  int optLocalInfile = 8;              // the same number in every family

  GVmysql* (*mysql_init)(GVmysql*) = nullptr;
  GVmysql* (*mysql_real_connect)(GVmysql*, const char* host, const char* user, const char* passwd,
                                 const char* db, unsigned int port, const char* unixSocket,
                                 unsigned long clientFlag) = nullptr;
  int (*mysql_options)(GVmysql*, int option, const void* arg) = nullptr;
  int (*mysql_ping)(GVmysql*) = nullptr;
  void (*mysql_close)(GVmysql*) = nullptr;
  int (*mysql_query)(GVmysql*, const char* statement) = nullptr;
  GVmysqlRes* (*mysql_store_result)(GVmysql*) = nullptr;
  void (*mysql_free_result)(GVmysqlRes*) = nullptr;
  int (*use)(GVdbItem* item, GVdata* data) = nullptr;            // gvdbUse
  GVmysqlRow (*mysql_fetch_row)(GVmysqlRes*) = nullptr;
  unsigned long* (*mysql_fetch_lengths)(GVmysqlRes*) = nullptr;
  unsigned int (*mysql_num_fields)(GVmysqlRes*) = nullptr;
  unsigned long long (*mysql_num_rows)(GVmysqlRes*) = nullptr;
  const char* (*mysql_error)(GVmysql*) = nullptr;
  unsigned int (*mysql_errno)(GVmysql*) = nullptr;
  unsigned long (*mysql_thread_id)(GVmysql*) = nullptr;
  unsigned long (*mysql_escape_string)(char* to, const char* from, unsigned long length) = nullptr;
  // Escaping by the connection's character set; the one the layer uses when it has a connection.
  unsigned long (*mysql_real_escape_string)(GVmysql*, char* to, const char* from,
                                            unsigned long length) = nullptr;
  void (*mysql_thread_end)() = nullptr;  // optional: a thread's client state, released as it ends
  // Optional: LOAD DATA LOCAL INFILE fed by callbacks of our own instead of a file. Without it no
  // connection offers local infile at all (the library's own handler opens any path a server names).
  void (*mysql_set_local_infile_handler)(GVmysql*, int (*init)(void**, const char*, void*),
                                         int (*read)(void*, char*, unsigned int), void (*end)(void*),
                                         int (*error)(void*, char*, unsigned int), void* userdata) = nullptr;
  unsigned int (*mysql_warning_count)(GVmysql*) = nullptr;  // optional
  int (*mysql_get_socket)(GVmysql*) = nullptr;               // optional (MariaDB's library)
  void (*tlsThreadStop)() = nullptr;     // optional: the TLS library's state of a thread (OPENSSL_thread_stop)

  int (*initConnOptions)(GVdbFuncSet* set, GVmysql* conn) = nullptr;  // gvMysqlInitConnOptions
  char* (*insert)(const char* table, const char* values) = nullptr;
  char* (*createDatabase)(const char* name) = nullptr;
  char* (*createTable)(const char* table, const char* columns) = nullptr;
  char* (*useStatement)(const char* name) = nullptr;
  char* (*show)(const char* what) = nullptr;
  char* (*drop)(GVdbs* dbs, const char* kind, const char* name) = nullptr;
  char* (*select)(const char* table) = nullptr;
  char* (*truncate)(const char* table) = nullptr;
  char* (*update)(const char* table) = nullptr;
  int (*listDatabases)(GVdbHost* host) = nullptr;                // gvdbShowDatabases
  char* (*fieldsDesc)(int tableCode, GVdata* data) = nullptr;    // gvdbGetFieldsDesc
  int size = (int)sizeof(GVdbFuncSet);
};

// One database server. The ping thread and the main thread share it: every sequence of client
// calls on `conn` holds `lock` (the main thread waits at most kGVdbLockWaitMs for it).
struct GVdbHost {
  int id = 0;                                  // slot in GVdbs::hosts
  std::atomic<GVmysql*> conn{nullptr};         // none when not connected
  std::atomic<bool> connected{false};          // believed reachable; written by the pinger too
  std::atomic<uint32_t> threadId{0};           // server thread serving conn, as last read
  char type[64] = "mysql";                     // names the function set it uses
  int port = kGVdbDefaultPort;
  // Address; "addr:port" and "[v6]:port" name a port, and a comma-separated list names the
  // members of a cluster, tried in order until one answers.
  char ip[kGVmaxPath] = {};
  char user[256] = {};
  char password[256] = {};                     // never printed
  char dbInUse[kGVdbNameMax] = {};             // database selected on conn (guarded by lock)
  int dbCount = 0;                             // databases the server listed at the last refresh
  int (*connect)(GVdbHost* host) = nullptr;    // gvdbConnect
  GVdbFuncSet* funcSet = nullptr;
  char connectedTo[kGVmaxPath] = {};           // the member of ip that conn reached
  bool rejoin = false;                         // a cluster lost every member: the pinger retries
  // The member conn reached refuses writes (@@read_only; a replica): saves, updates and drops
  // are refused on it. 0 writable, 1 read_only, 2 super_read_only. Re-read on every ping.
  std::atomic<int> readOnly{0};
  GVdbLock lock;
};

struct GVdbField {
  char* name = nullptr;                        // column name
  char* type = nullptr;                        // column type as the server reports it
};

struct GVdbTable {
  int id = 0;                                  // slot in the item's tables
  char* name = nullptr;
  GVdbField* fields[kGVdbFieldMax] = {};
  int fieldCount = 0;
  char* columns = nullptr;                     // definitions it was created with (saves only)
  GVdbItem* db = nullptr;
};

struct GVdbItem {
  int id = 0;                                  // slot in GVdbs::dbList
  int32_t* idMap = nullptr;                    // stored id -> scene id (kGVnodeMax, -1 unmapped)
  char name[kGVdbNameMax] = {};
  GVdbTable* tables[kGVdbTableMax] = {};
  int tableCount = 0;
  int nodeCount = 0;                           // shown in the menu; nothing fills it yet
  int (*load)(GVdbItem* item, GVdata* data) = nullptr;
  GVdbHost* host = nullptr;
};

struct GVdbs {  // (run)
  void* allocs[kGVdbAllocMax] = {};            // layer buffers still live (scratch records, DROPs)
  int allocCount = 0;
  std::atomic<int> running{0};                 // 1 once start-up connected; the pinger stops at 0
  void (*connectHosts)(GVdbs* dbs, GVdata* data) = nullptr;
  GVdbHost* hosts[kGVdbHostMax] = {};          // slot 0: an empty host, never connected
  int hostCount = 1;
  GVdbFuncSet* funcSets[kGVdbFuncSet] = {};
  int funcSetCount = 0;
  GVdbItem* dbList[kGVdbMax] = {};             // slot 0: an empty item
  int dbCount = 1;
  GVdbItem* active = nullptr;                  // the active database, or the start-up scratch item
  char activeName[kGVdbNameMax] = {};
  std::atomic<int> loadUpdate{0};              // a load update of the active database is wanted
  GVdbItem* scratch = nullptr;                 // the start-up active item (not in dbList)
  GVdbHost* scratchHost = nullptr;             // and its host record

  // The database thread: connects at start-up, then pings. Main thread <-> it through these.
  std::mutex threadLock;
  std::condition_variable threadWake;
  bool threadStarted = false;                  // guarded by threadLock
  bool threadDone = false;                     // guarded by threadLock: it has left for good
  bool stop = false;                           // guarded by threadLock: shutdown asks it to leave
  int pingMs = kGVdbPingMs;                    // tests shorten it
  GVdata* data = nullptr;                      // the record the thread posts to
  char clientLib[kGVmaxPath] = {};             // the library a setting names (VESK_DB_CLIENT_LIB)
  char loadedLib[64] = {};                     // the name that loaded
  // The texts of the database menu, which the console's menu record points at.
  char* menuItems[kGVdbMax] = {};              // [1..menuCount]
  char* menuNameTitle = nullptr;
  char* menuInfoTitle = nullptr;
  int menuCount = 0;

  GVdbs() = default;
  GVdbs(const GVdbs&) = delete;
  GVdbs& operator=(const GVdbs&) = delete;
  ~GVdbs();                                    // stops the database thread, frees what it holds
};
using GVdbRegistry = GVdbs;
