// Linked only into a build made to find the desktop program's code order (scripts/order-desktop-code): every
// function of the program is compiled to call __cyg_profile_func_enter on entry, and this notes each function once,
// in a bit per 16 bytes of the program's code (functions start on 16-byte boundaries). Every two seconds and at exit
// it writes the offsets of the functions that ran, from the program's first byte, to KAVRI_RECORD_CALLS_FILE.
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define KAVRI_NOT_RECORDED __attribute__((no_instrument_function))

extern "C" char __executable_start[];
extern "C" char etext[];

namespace {

constexpr std::uintptr_t kGrain = 16;
std::uint64_t* g_bits = nullptr;
std::uintptr_t g_words = 0;

KAVRI_NOT_RECORDED void write_ran() {
  const char* path = std::getenv("KAVRI_RECORD_CALLS_FILE");
  if (!path || !g_bits) return;
  char tmp[4096];
  std::snprintf(tmp, sizeof tmp, "%s.part", path);
  FILE* out = std::fopen(tmp, "w");
  if (!out) return;
  for (std::uintptr_t w = 0; w < g_words; ++w) {
    std::uint64_t word = __atomic_load_n(&g_bits[w], __ATOMIC_RELAXED);
    while (word) {
      const int bit = __builtin_ctzll(word);
      word &= word - 1;
      std::fprintf(out, "%lx\n", static_cast<unsigned long>((w * 64 + bit) * kGrain));
    }
  }
  std::fclose(out);
  std::rename(tmp, path);
}

KAVRI_NOT_RECORDED void* write_every_two_seconds(void*) {
  for (;;) {
    ::sleep(2);
    write_ran();
  }
}

struct Recorder {
  KAVRI_NOT_RECORDED Recorder() {
    g_words = (static_cast<std::uintptr_t>(etext - __executable_start) / kGrain + 63) / 64;
    g_bits = static_cast<std::uint64_t*>(std::calloc(g_words, sizeof(std::uint64_t)));
    std::atexit(write_ran);
    pthread_t writer;
    if (pthread_create(&writer, nullptr, write_every_two_seconds, nullptr) == 0) pthread_detach(writer);
  }
};

}  // namespace

extern "C" KAVRI_NOT_RECORDED void __cyg_profile_func_enter(void* function, void*) {
  if (!g_bits) return;
  const auto at = reinterpret_cast<std::uintptr_t>(function) - reinterpret_cast<std::uintptr_t>(__executable_start);
  const std::uintptr_t slot = at / kGrain;
  if (slot / 64 >= g_words) return;
  __atomic_fetch_or(&g_bits[slot / 64], std::uint64_t{1} << (slot % 64), __ATOMIC_RELAXED);
}

extern "C" KAVRI_NOT_RECORDED void __cyg_profile_func_exit(void*, void*) {}

// Made before the program's own static objects run where it is listed first, and in any case before main.
__attribute__((init_priority(101))) Recorder g_recorder;
