// The release key and feed the program is built with. They live in release_pin.cpp, the one unit compiled with
// them, so that the test copy pinned to the fixtures' key shares main.cpp's object with `kavri`.
#pragma once

namespace kavri::app {

struct ReleasePin {
  const char* public_key_der_base64;
  const char* key_id;
  const char* feed_base_url;
};

ReleasePin release_pin();

}  // namespace kavri::app
