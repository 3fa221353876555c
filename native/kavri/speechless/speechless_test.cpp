#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace {

// What the loader makes of WebKit with the stand-in's folder first in the library path, every relocation done as
// WebKit's processes do at load (the library is linked to bind everything at once).
std::string load_webkit_with_stand_in() {
  const std::string command =
      std::string("LD_LIBRARY_PATH='") + KAVRI_SPEECHLESS_DIR + "' ldd -r '" + KAVRI_WEBKIT_LIBRARY + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 4096> chunk{};
  while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get())) out += chunk.data();
  return out;
}

TEST(Speechless, WebKitLoadsEverySpeechLibraryFromTheStandInWithEachOfItsFunctionsBound) {
  const std::string out = load_webkit_with_stand_in();
  EXPECT_EQ(out.find("undefined symbol"), std::string::npos) << out;
  EXPECT_EQ(out.find("not found"), std::string::npos) << out;
  std::istringstream lines(out);
  int speech_libraries = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("libflite") == std::string::npos) continue;
    ++speech_libraries;
    EXPECT_NE(line.find(std::string("=> ") + KAVRI_SPEECHLESS_DIR + "/"), std::string::npos) << line;
  }
  // WebKit names thirteen (the synthesizer, three languages, three lexicons and six voices): the loader finds each in
  // the stand-in's folder and maps the one file once. A name missing there would come from the system's library.
  EXPECT_EQ(speech_libraries, 1) << out;
}

}  // namespace
