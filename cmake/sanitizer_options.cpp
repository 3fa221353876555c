// Linked into every program of the sanitized build (KAVRI_SANITIZE): UndefinedBehaviorSanitizer's options, read at
// start before the environment's UBSAN_OPTIONS (which can override them). The vptr check is compiled recoverable,
// so that the suppressions file can drop the reports it explains; halt_on_error keeps every other report fatal.
extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" KAVRI_UBSAN_SUPPRESSIONS;
}
