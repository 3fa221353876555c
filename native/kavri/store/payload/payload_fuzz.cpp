// libFuzzer target of the stored event payload decoding (see fuzz_check.hpp for what it checks).
// Build with clang: -fsanitize=fuzzer,address,undefined and link kavri::store.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kavri/store/payload/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavri::store::fuzz::check_event_payload_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
