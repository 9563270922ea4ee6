// The database tests' server: where the test command's loopback MariaDB server listens, as it
// exports it (VESK_TEST_DB_*), and whether anything answers there.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vt {

struct DbEnv {
  std::string host = "127.0.0.1", user, password;
  int port = 0;
};

inline std::string envOr(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

inline bool tcpAnswers(const std::string& host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
  close(fd);
  return ok;
}

inline DbEnv testEnv() {
  DbEnv e;
  e.host = envOr("VESK_TEST_DB_HOST", "127.0.0.1");
  e.user = envOr("VESK_TEST_DB_USER", "");
  e.password = envOr("VESK_TEST_DB_PASSWORD", "");
  e.port = atoi(envOr("VESK_TEST_DB_PORT", "0").c_str());
  return e;
}

}  // namespace vt
