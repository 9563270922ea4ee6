/*
 * An accept thread gives each connection a worker thread, which reads the request head, records
 * the target, calls the handler and then writes the answer or holds the connection open. The lists
 * of workers and targets are shared and guarded by lock_. The handler runs outside that lock, so
 * several workers can be inside it at once. Stopping writes one byte to the wake pipe; it is not
 * read back, so the pipe stays readable and wakes the accept loop and the waiting workers alike.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vt {

bool HttpServer::start() {
  if (pipe(wake_) != 0) return false;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 64) != 0) return false;
  socklen_t len = sizeof a;
  if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  port_ = ntohs(a.sin_port);
  // The thread starts last, so listenFd_ and port_ are set before acceptLoop can run.
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void HttpServer::stop() {
  // A second call, such as the destructor's after an explicit stop, returns here. The flag is not
  // reset, so a stopped server cannot serve again.
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    char c = 1;
    if (write(wake_[1], &c, 1) < 0) {}
  }
  // Once the accept thread has ended, nothing adds to workers_, so the swap below takes the full
  // list.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    workers.swap(workers_);
  }
  // Joined without the lock, because a worker still in serve may need lock_ to record its target.
  for (auto& t : workers)
    if (t.joinable()) t.join();
  if (listenFd_ >= 0) close(listenFd_);
  for (int& fd : wake_)
    if (fd >= 0) close(fd), fd = -1;
  listenFd_ = -1;
}

std::string HttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> HttpServer::targets() {
  std::lock_guard<std::mutex> hold(lock_);
  return targets_;
}

void HttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, 200) <= 0) continue;
    if (p[1].revents) break;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

static const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    default: return status >= 500 ? "Server Error" : "Status";
  }
}

void HttpServer::serve(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stopping_) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, 5000) <= 0 || p[1].revents) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, (size_t)n);
  }
  HttpRequest req;
  // "GET /a?x=1 HTTP/1.1" gives sp1 = 3 and sp2 = 10, hence target "/a?x=1", path "/a" and query
  // "x=1".
  size_t sp1 = head.find(' '), sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) {
    close(fd);
    return;
  }
  req.method = head.substr(0, sp1);
  req.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  {
    std::lock_guard<std::mutex> hold(lock_);
    targets_.push_back(req.target);
  }
  HttpResponse res = handler_(req);
  if (res.stall) {
    pollfd p = {wake_[0], POLLIN, 0};
    while (!stopping_ && poll(&p, 1, 100) == 0) {}
    close(fd);
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  out += "Content-Type: " + res.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += res.body;
  size_t done = 0;
  while (done < out.size()) {
    // send may take only part of the text, hence the loop; MSG_NOSIGNAL turns a departed client
    // into an error instead of a SIGPIPE.
    ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += (size_t)n;
  }
  shutdown(fd, SHUT_WR);
  close(fd);
}

std::string queryValue(const std::string& query, const std::string& name) {
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string part = query.substr(at, end - at);
    // Including the '=' keeps "page" from matching "pages=2". The first match wins, and its value
    // is returned as sent, without percent-decoding.
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

}  // namespace vt
