#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>

#include "stand_in_loading.hpp"

namespace {

bool names_one_of(const std::string& line, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

TEST(Dav1dOnly, WebKitLoadsTheEncodersAndTheSecondDecoderFromTheStandInAndDecodesWithTheSystemsDav1d) {
  const std::string out = load_webkit_with_stand_ins();
  EXPECT_EQ(out.find("undefined symbol"), std::string::npos) << out;
  EXPECT_EQ(out.find("not found"), std::string::npos) << out;
  const std::string folder = std::string("=> ") + KAVRI_STAND_INS_DIR + "/";
  std::istringstream lines(out);
  int stood_in = 0;
  int dav1d = 0;
  for (std::string line; std::getline(lines, line);) {
    // what only the second decoder needs does not load at all
    EXPECT_EQ(line.find("libabsl_"), std::string::npos) << line;
    if (names_one_of(line, {"librav1e.so", "libaom.so", "libSvtAv1Enc.so", "libgav1.so"})) {
      ++stood_in;
      EXPECT_NE(line.find(folder), std::string::npos) << line;
    }
    if (line.find("libdav1d.so") != std::string::npos) {
      ++dav1d;
      EXPECT_EQ(line.find(folder), std::string::npos) << line;
    }
  }
  // The four names lead to one file, mapped once (the loader lists an object once, under the first name it met). A
  // name missing from the folder would come from the system's library, on a line of its own.
  EXPECT_EQ(stood_in, 1) << out;
  EXPECT_EQ(dav1d, 1) << out;
}

}  // namespace
