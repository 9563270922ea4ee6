// The fixture of end-to-end tests that run a private copy of the program: a private X server
// and the copy in a fresh folder of its own (its usr/ tree is nobody else's), the folder removed
// when the test ends.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>

#include "test_support.h"

namespace vt {

class PrivateAppTest : public ::testing::Test {
 protected:
  // keys: the tests type into the window, so xdotool must be there too.
  PrivateAppTest(std::string binary, std::string tag, bool keys)
      : binary_(std::move(binary)), tag_(std::move(tag)), keys_(keys) {}
  void SetUp() override {
    if (keys_) VT_REQUIRE(!programPath("xdotool").empty(), "xdotool is not installed");
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
    app = privateCopy(binary_, tag_);
    ASSERT_FALSE(app.empty());
    dir = app.substr(0, app.rfind('/'));
  }
  void TearDown() override {
    if (dir.empty()) return;
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
  }
  // True when SetUp ran to its end (a fixture that adds steps of its own checks first).
  bool ready() const { return !dir.empty() && !IsSkipped() && !HasFatalFailure(); }

  XServer x;
  std::string app;  // the copy of the program
  std::string dir;  // its folder, without the last '/'

 private:
  std::string binary_, tag_;
  bool keys_;
};

}  // namespace vt
