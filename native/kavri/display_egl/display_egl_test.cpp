// The display-only driver as libglvnd loads it, through the real libEGL: the display opens on the platforms WebKit
// asks for, no GL driver comes into the process, and every request for GL fails as a driver without GL fails.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// libglvnd reads its list of drivers once, at the process's first EGL call: before any test.
class OnlyTheDisplayDriver : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", KAVRI_DISPLAY_EGL_JSON, 1); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OnlyTheDisplayDriver);

std::string own_mappings() {
  std::ifstream maps("/proc/self/maps");
  return {std::istreambuf_iterator<char>(maps), {}};
}

EGLDisplay opened() {
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EXPECT_NE(display, EGL_NO_DISPLAY);
  EXPECT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
  return display;
}

TEST(DisplayOnlyEgl, OpensADisplayOnEachPlatformWebKitAsksForAndLoadsNoGlDriver) {
  struct Case {
    const char* what;
    EGLenum platform;
  };
  for (const Case& c : {Case{"surfaceless", EGL_PLATFORM_SURFACELESS_MESA}, Case{"GBM", EGL_PLATFORM_GBM_KHR},
                        Case{"X11", EGL_PLATFORM_X11_KHR}}) {
    SCOPED_TRACE(c.what);
    EGLDisplay display = eglGetPlatformDisplay(c.platform, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    EGLint major = 0, minor = 0;
    ASSERT_EQ(eglInitialize(display, &major, &minor), EGL_TRUE);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 5);
    EXPECT_STREQ(eglQueryString(display, EGL_VENDOR), "KavriCode (display only)");
    EXPECT_STREQ(eglQueryString(display, EGL_EXTENSIONS), "");
  }
  EXPECT_NE(eglGetDisplay(EGL_DEFAULT_DISPLAY), EGL_NO_DISPLAY);
  // Nothing else answers: a platform it does not offer gets no display.
  EXPECT_EQ(eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, nullptr, nullptr), EGL_NO_DISPLAY);
  const std::string maps = own_mappings();
  EXPECT_NE(maps.find("libkavri-display-egl.so"), std::string::npos);
  EXPECT_EQ(maps.find("_dri.so"), std::string::npos);
  EXPECT_EQ(maps.find("libLLVM"), std::string::npos);
}

TEST(DisplayOnlyEgl, EveryRequestForGlFailsWithTheErrorADriverWithoutItGives) {
  EGLDisplay display = opened();
  ASSERT_EQ(eglBindAPI(EGL_OPENGL_ES_API), EGL_TRUE);
  EGLConfig config = nullptr;
  EGLint count = -1;
  const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  ASSERT_EQ(eglChooseConfig(display, wanted, &config, 1, &count), EGL_TRUE);
  EXPECT_EQ(count, 0);
  count = -1;
  ASSERT_EQ(eglGetConfigs(display, nullptr, 0, &count), EGL_TRUE);
  EXPECT_EQ(count, 0);

  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EXPECT_EQ(eglCreateContext(display, config, EGL_NO_CONTEXT, version), EGL_NO_CONTEXT);
  EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
  EXPECT_EQ(eglCreatePbufferSurface(display, config, nullptr), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
  EXPECT_EQ(eglCreateImage(display, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, nullptr), EGL_NO_IMAGE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  // Nothing can be made current, but letting go of everything succeeds, as callers do on the way out.
  EXPECT_EQ(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(eglReleaseThread(), EGL_TRUE);
  EXPECT_EQ(eglTerminate(display), EGL_TRUE);
}

}  // namespace
