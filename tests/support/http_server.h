// A small HTTP/1.1 server on 127.0.0.1 for tests of web fetches: one request per connection,
// answered by the test's handler (or held open without an answer, as a stalled server does).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::string query;   // after '?', "" when none
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
  bool stall = false;  // never answer: the connection stays open until the server stops
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  explicit HttpServer(Handler handler) : handler_(std::move(handler)) {}
  ~HttpServer() { stop(); }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool start();                       // listens on 127.0.0.1, a port the system picks
  void stop();
  int port() const { return port_; }
  std::string base() const;           // "http://127.0.0.1:<port>"
  std::vector<std::string> targets(); // every request target so far, in arrival order

 private:
  void acceptLoop();
  void serve(int fd);
  Handler handler_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};            // written at stop: wakes the accept loop and stalled answers
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex lock_;
  std::vector<std::thread> workers_;
  std::vector<std::string> targets_;
};

// The value of name in a query string ("a=1&page=2"), "" when missing.
std::string queryValue(const std::string& query, const std::string& name);

}  // namespace vt
