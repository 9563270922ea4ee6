// LOAD DATA LOCAL INFILE from memory: the escaping of text fields, the statement, and the
// client library's local-infile callbacks bound to a reader of our own for one statement.
#include "db/loaddata.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <thread>

#include "db/db.h"

bool gvdbLoadDataRefused(unsigned err) { return err == 1148 || err == 3948 || err == 4166 || err == 2068; }

void gvdbLoadDataText(std::string* out, const char* text, size_t length) {
  out->reserve(out->size() + length + 8);
  size_t run = 0;  // bytes since the last escape, appended in one go
  for (size_t i = 0; i < length; i++) {
    char e = 0;
    switch (text[i]) {
      case '\\': e = '\\'; break;
      case ',': e = ','; break;
      case '\n': e = 'n'; break;
      case '\t': e = 't'; break;
      case '\r': e = 'r'; break;
      case '\0': e = '0'; break;
      case '\032': e = 'Z'; break;
      default: break;
    }
    if (!e) continue;
    out->append(text + run, i - run);
    out->push_back('\\');
    out->push_back(e);
    run = i + 1;
  }
  out->append(text + run, length - run);
}

std::string gvdbLoadDataStatement(const char* table, const std::string& columns, const std::string& assignments) {
  char quoted[2 * kGVdbNameMax + 3];
  if (!gvdbQuoteIdent(table, quoted, sizeof quoted)) return std::string();
  std::string s = "LOAD DATA LOCAL INFILE '";
  s += kGVdbInfileName;
  s += "' INTO TABLE ";
  s += quoted;
  s += ' ';
  s += kGVdbLoadDataForm;
  if (!columns.empty()) s += " (" + columns + ")";
  if (!assignments.empty()) s += " SET " + assignments;
  return s;
}

namespace {
// One statement's rows: the reader, whether the server asked for them under their own name.
struct GVdbInfileCall {
  const GVdbInfileRead* read = nullptr;
  bool refusedName = false;
};

// A server that ends the session mid-stream (KILL) closes its side and stops reading: the
// client's write would wait out the write timeout with the send buffer full. While a statement
// streams, this watches the connection's socket and shuts it when the server's side has gone,
// so that the library fails at once with the connection lost.
class GVdbInfileWatch {
 public:
  explicit GVdbInfileWatch(int socket) : socket_(socket) {
    if (socket_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~GVdbInfileWatch() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  GVdbInfileWatch(const GVdbInfileWatch&) = delete;
  GVdbInfileWatch& operator=(const GVdbInfileWatch&) = delete;

 private:
  void run() {
    while (!stop_.load()) {
      pollfd p{socket_, (short)POLLRDHUP, 0};
      int n = poll(&p, 1, 50);
      if (n < 0 && errno != EINTR) return;
      if (n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        shutdown(socket_, SHUT_RDWR);
        return;
      }
    }
  }
  int socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};


int gvdbInfileInit(void** ptr, const char* name, void* user) {
  auto* call = static_cast<GVdbInfileCall*>(user);
  *ptr = call;
  if (!call || !call->read) return 1;  // between statements: nothing is served
  if (!name || strcmp(name, kGVdbInfileName) != 0) {
    call->refusedName = true;
    return 1;
  }
  return 0;
}

int gvdbInfileRead(void* ptr, char* buf, unsigned int size) {
  auto* call = static_cast<GVdbInfileCall*>(ptr);
  if (!call || !call->read) return -1;
  size_t n = (*call->read)(buf, size);
  return n > size ? -1 : (int)n;
}

void gvdbInfileEnd(void*) {}

int gvdbInfileError(void* ptr, char* msg, unsigned int size) {
  auto* call = static_cast<GVdbInfileCall*>(ptr);
  snprintf(msg, size, "%s", call && call->refusedName ? "the server asked for a file this save did not name"
                                                      : "no rows to send");
  return 2000;
}
}  // namespace

bool gvdbLoadDataOffer(GVdbFuncSet* f, GVmysql* conn) {
  if (!f || !conn || !f->mysql_options || !f->mysql_set_local_infile_handler) return false;
  unsigned int on = 1;
  return f->mysql_options(conn, f->optLocalInfile, &on) == 0;
}

void gvdbLoadDataDisarm(GVdbFuncSet* f, GVmysql* conn) {
  if (f && conn && f->mysql_set_local_infile_handler)
    f->mysql_set_local_infile_handler(conn, gvdbInfileInit, gvdbInfileRead, gvdbInfileEnd, gvdbInfileError, nullptr);
}

unsigned gvdbLoadDataRun(GVdbFuncSet* f, GVmysql* conn, const std::string& statement, const GVdbInfileRead& read,
                         std::string* errorText) {
  if (!f || !conn || !f->mysql_set_local_infile_handler || statement.empty()) {
    if (errorText) *errorText = "no local infile handler";
    return 2068;
  }
  GVdbInfileCall call;
  call.read = &read;
  f->mysql_set_local_infile_handler(conn, gvdbInfileInit, gvdbInfileRead, gvdbInfileEnd, gvdbInfileError, &call);
  int rc;
  {
    GVdbInfileWatch watch(f->mysql_get_socket ? f->mysql_get_socket(conn) : -1);
    rc = f->mysql_query(conn, statement.c_str());
  }
  gvdbLoadDataDisarm(f, conn);  // the call record ends here
  if (rc == 0) return 0;
  unsigned err = gvdbErrnoOf(f, conn);
  if (errorText) *errorText = gvdbErrorOf(f, conn);
  return err ? err : 2000;
}
