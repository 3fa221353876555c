// The stand-ins' tests (cmake/KavriStandIn.cmake): what the loader makes of WebKit with the stand-ins' folder first in
// the library path, every relocation done as WebKit's processes do at load (WebKit and the libraries it links bind
// everything at once).
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

inline std::string load_webkit_with_stand_ins() {
  const std::string command =
      std::string("LD_LIBRARY_PATH='") + KAVRI_STAND_INS_DIR + "' ldd -r '" + KAVRI_WEBKIT_LIBRARY + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 4096> chunk{};
  while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get())) out += chunk.data();
  return out;
}
