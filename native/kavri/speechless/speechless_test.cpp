#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "stand_in_loading.hpp"

namespace {

TEST(Speechless, WebKitLoadsEverySpeechLibraryFromTheStandInWithEachOfItsFunctionsBound) {
  const std::string out = load_webkit_with_stand_ins();
  EXPECT_EQ(out.find("undefined symbol"), std::string::npos) << out;
  EXPECT_EQ(out.find("not found"), std::string::npos) << out;
  std::istringstream lines(out);
  int speech_libraries = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("libflite") == std::string::npos) continue;
    ++speech_libraries;
    EXPECT_NE(line.find(std::string("=> ") + KAVRI_STAND_INS_DIR + "/"), std::string::npos) << line;
  }
  // WebKit names thirteen (the synthesizer, three languages, three lexicons and six voices): the loader finds each in
  // the stand-in's folder and maps the one file once. A name missing there would come from the system's library.
  EXPECT_EQ(speech_libraries, 1) << out;
}

}  // namespace
