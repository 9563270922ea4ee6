// An OSC 1.0 encoder and a UDP sender written for the tests from the encoding itself (not the
// program's code nor oscpack's encoder): strings NUL-terminated and padded to four bytes, the
// type tag string begins with ',', numbers are big-endian 32-bit. Sends to 127.0.0.1 only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vt {

struct OscArg {
  char tag = 0;
  float f = 0.0f;
  int32_t i = 0;
  std::string s;
  static OscArg F(float v) { OscArg a; a.tag = 'f'; a.f = v; return a; }
  static OscArg I(int32_t v) { OscArg a; a.tag = 'i'; a.i = v; return a; }
  static OscArg S(const std::string& v) { OscArg a; a.tag = 's'; a.s = v; return a; }
};

inline void oscPutString(std::string& out, const std::string& s) {
  out += s;
  out.push_back('\0');
  while (out.size() % 4) out.push_back('\0');
}

inline void oscPut32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((char)((v >> shift) & 0xff));
}

inline std::string oscMessage(const std::string& address, const std::vector<OscArg>& args) {
  std::string out;
  oscPutString(out, address);
  std::string tags = ",";
  for (const OscArg& a : args) tags.push_back(a.tag);
  oscPutString(out, tags);
  for (const OscArg& a : args) {
    if (a.tag == 'f') {
      uint32_t bits;
      memcpy(&bits, &a.f, 4);
      oscPut32(out, bits);
    } else if (a.tag == 'i') {
      oscPut32(out, (uint32_t)a.i);
    } else if (a.tag == 's') {
      oscPutString(out, a.s);
    }
  }
  return out;
}

// "#bundle", a time tag of 1 (immediately), then each element with its size.
inline std::string oscBundle(const std::vector<std::string>& elements) {
  std::string out;
  oscPutString(out, "#bundle");
  oscPut32(out, 0);
  oscPut32(out, 1);
  for (const std::string& e : elements) {
    oscPut32(out, (uint32_t)e.size());
    out += e;
  }
  return out;
}

// A UDP socket that sends to 127.0.0.1:port, optionally from another loopback address.
class OscSender {
 public:
  explicit OscSender(const char* from = nullptr) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ >= 0 && from) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      inet_pton(AF_INET, from, &a.sin_addr);
      if (bind(fd_, (sockaddr*)&a, sizeof a) != 0) {
        close(fd_);
        fd_ = -1;
      }
    }
  }
  ~OscSender() {
    if (fd_ >= 0) close(fd_);
  }
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool send(int port, const std::string& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sendto(fd_, bytes.data(), bytes.size(), 0, (sockaddr*)&to, sizeof to) == (ssize_t)bytes.size();
  }
 private:
  int fd_ = -1;
};

// A UDP port on 127.0.0.1 that was free a moment ago (the kernel picks it).
inline int freeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Random and damaged datagrams, none of which may change anything: noise, sound messages cut
// short, given a type tag that does not fit, wrapped in a bundle whose element size lies, or with
// a character of the address changed. Each is malformed, refused or addressed to nothing.
inline std::string oscDamagedDatagram(std::mt19937& rng) {
  static const std::vector<std::string> sound = {
      oscMessage("/1/fader1", {OscArg::F(0.9f)}), oscMessage("/2/push13", {OscArg::F(1.0f)}),
      oscMessage("/3/xy", {OscArg::F(0.5f), OscArg::F(0.5f)}),
      oscMessage("/gv/io/browser_url", {OscArg::S("http://x/")}),
      oscBundle({oscMessage("/2/push16", {OscArg::F(1.0f)})})};
  static const char kBadTags[] = "SbhdTFNIq[]";
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  std::string b;
  switch (pick(5)) {
    case 0:  // noise
      b.resize(1 + pick(64));
      for (char& c : b) c = (char)rng();
      if (pick(2)) b[0] = '/';
      break;
    case 1: {  // cut short
      const std::string& s = sound[pick((int)sound.size())];
      b = s.substr(0, 1 + pick((int)s.size() - 1));
      break;
    }
    case 2: {  // a first type tag that does not fit
      b = sound[pick(4)];
      b[b.find(',') + 1] = kBadTags[pick((int)sizeof kBadTags - 1)];
      break;
    }
    case 3: {  // a bundle whose element size lies
      b = oscBundle({sound[pick(4)]});
      uint32_t n = pick(2) ? 0xfffffffcu : (uint32_t)(pick(64) * 4 + 4);
      for (int i = 0; i < 4; i++) b[16 + i] = (char)(n >> (24 - 8 * i));
      if (n == b.size() - 20) b.pop_back();
      break;
    }
    default: {  // a character of the address changed (not a pad byte)
      b = sound[pick(4)];
      b[1 + pick((int)strlen(b.c_str()) - 1)] = (char)(0x80 | rng());
      break;
    }
  }
  return b;
}

}  // namespace vt
