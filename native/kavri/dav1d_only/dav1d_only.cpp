// Stands in for the AV1 encoders (rav1e, aom, SVT-AV1) and the second AV1 decoder (libgav1, with the sixteen
// Abseil libraries it pulls in) in the desktop program, its network process and the interface's web process. WebKit
// links each of its processes against the AVIF image library, which links all of them: they cost the three
// processes about 2 MB as they load. The AVIF library decodes with dav1d, the first decoder it tries, which stays
// the system's; nothing in these processes encodes AV1. The program's search path names this library's folder with
// the speech libraries' stand-in, and the shell puts that folder first in the library path of the processes it
// starts until the interface's run (desktop_shell/web_process_tuning). Each library's name there is a link to this
// one file, so the loader maps it once for all of them.
//
// The AVIF library binds every function it imports when it loads: each of those is here. Each does nothing and
// answers as the library does when it fails (no encoder, no decoder, an error), so an AVIF encode, or a decode that
// asked for one of these by name, fails as it would without them.

#include <cstddef>
#include <cstdint>

#define KAVRI_DAV1D_ONLY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int kRav1eFailed = -1;
constexpr int kAomError = 1;                       // AOM_CODEC_ERROR
constexpr int kSvtInsufficientResources = static_cast<int>(0x80001000u);  // EB_ErrorInsufficientResources
constexpr int kGav1UnknownError = -1;              // kLibgav1StatusUnknownError
constexpr char kNoVersion[] = "";
}  // namespace

// rav1e
KAVRI_DAV1D_ONLY_EXPORT void* rav1e_config_default() { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT int rav1e_config_parse(void*, const char*, const char*) { return kRav1eFailed; }
KAVRI_DAV1D_ONLY_EXPORT int rav1e_config_parse_int(void*, const char*, int) { return kRav1eFailed; }
KAVRI_DAV1D_ONLY_EXPORT int rav1e_config_set_color_description(void*, int, int, int) { return kRav1eFailed; }
KAVRI_DAV1D_ONLY_EXPORT int rav1e_config_set_pixel_format(void*, std::uint8_t, int, int, int) { return kRav1eFailed; }
KAVRI_DAV1D_ONLY_EXPORT void rav1e_config_unref(void*) {}
KAVRI_DAV1D_ONLY_EXPORT void* rav1e_context_new(const void*) { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT void rav1e_context_unref(void*) {}
KAVRI_DAV1D_ONLY_EXPORT void rav1e_frame_fill_plane(void*, int, const std::uint8_t*, std::size_t, std::ptrdiff_t, int) {}
KAVRI_DAV1D_ONLY_EXPORT void* rav1e_frame_new(const void*) { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT int rav1e_frame_set_type(void*, int) { return kRav1eFailed; }
KAVRI_DAV1D_ONLY_EXPORT void rav1e_frame_unref(void*) {}
KAVRI_DAV1D_ONLY_EXPORT void rav1e_packet_unref(void*) {}
KAVRI_DAV1D_ONLY_EXPORT int rav1e_receive_packet(void*, void**) { return kRav1eFailed; }
KAVRI_DAV1D_ONLY_EXPORT int rav1e_send_frame(void*, const void*) { return kRav1eFailed; }
KAVRI_DAV1D_ONLY_EXPORT const char* rav1e_version_full() { return kNoVersion; }
KAVRI_DAV1D_ONLY_EXPORT const char* rav1e_version_short() { return kNoVersion; }

// aom: no codec interface, every call an error
KAVRI_DAV1D_ONLY_EXPORT void* aom_codec_av1_cx() { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT void* aom_codec_av1_dx() { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_control(void*, int, ...) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_dec_init_ver(void*, void*, const void*, long, int) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_decode(void*, const std::uint8_t*, std::size_t, void*) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_destroy(void*) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_enc_config_default(void*, void*, unsigned) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_enc_config_set(void*, const void*) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_enc_init_ver(void*, void*, const void*, long, int) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_encode(void*, const void*, std::int64_t, unsigned long, long) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT const char* aom_codec_err_to_string(int) { return kNoVersion; }
KAVRI_DAV1D_ONLY_EXPORT const char* aom_codec_error(const void*) { return kNoVersion; }
KAVRI_DAV1D_ONLY_EXPORT const char* aom_codec_error_detail(const void*) { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT const void* aom_codec_get_cx_data(void*, void*) { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT void* aom_codec_get_frame(void*, void*) { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_set_option(void*, const char*, const char*) { return kAomError; }
KAVRI_DAV1D_ONLY_EXPORT int aom_codec_version() { return 0; }
KAVRI_DAV1D_ONLY_EXPORT const char* aom_codec_version_str() { return kNoVersion; }
KAVRI_DAV1D_ONLY_EXPORT void* aom_img_alloc(void*, int, unsigned, unsigned, unsigned) { return nullptr; }
KAVRI_DAV1D_ONLY_EXPORT void aom_img_free(void*) {}

// SVT-AV1
KAVRI_DAV1D_ONLY_EXPORT int svt_av1_enc_deinit(void*) { return kSvtInsufficientResources; }
KAVRI_DAV1D_ONLY_EXPORT int svt_av1_enc_deinit_handle(void*) { return kSvtInsufficientResources; }
KAVRI_DAV1D_ONLY_EXPORT int svt_av1_enc_get_packet(void*, void**, std::uint8_t) { return kSvtInsufficientResources; }
KAVRI_DAV1D_ONLY_EXPORT int svt_av1_enc_init(void*) { return kSvtInsufficientResources; }
KAVRI_DAV1D_ONLY_EXPORT int svt_av1_enc_init_handle(void**, void*, void*) { return kSvtInsufficientResources; }
KAVRI_DAV1D_ONLY_EXPORT void svt_av1_enc_release_out_buffer(void**) {}
KAVRI_DAV1D_ONLY_EXPORT int svt_av1_enc_send_picture(void*, void*) { return kSvtInsufficientResources; }
KAVRI_DAV1D_ONLY_EXPORT int svt_av1_enc_set_parameter(void*, void*) { return kSvtInsufficientResources; }
KAVRI_DAV1D_ONLY_EXPORT const char* svt_av1_get_version() { return kNoVersion; }

// libgav1
KAVRI_DAV1D_ONLY_EXPORT int Libgav1DecoderCreate(const void*, void** decoder) {
  if (decoder) *decoder = nullptr;
  return kGav1UnknownError;
}
KAVRI_DAV1D_ONLY_EXPORT int Libgav1DecoderDequeueFrame(void*, const void** buffer) {
  if (buffer) *buffer = nullptr;
  return kGav1UnknownError;
}
KAVRI_DAV1D_ONLY_EXPORT void Libgav1DecoderDestroy(void*) {}
KAVRI_DAV1D_ONLY_EXPORT int Libgav1DecoderEnqueueFrame(void*, const std::uint8_t*, std::size_t, std::int64_t, void*) {
  return kGav1UnknownError;
}
KAVRI_DAV1D_ONLY_EXPORT void Libgav1DecoderSettingsInitDefault(void*) {}
KAVRI_DAV1D_ONLY_EXPORT const char* Libgav1GetVersionString() { return kNoVersion; }
