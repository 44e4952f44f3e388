// The system stand-ins: message boxes never wait, the tick count, the entry-point lookup.

#include "platform/system.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/egl_surface.h"

namespace {

// With no hook, MessageBoxA returns IDOK at once and writes caption, a colon, a space and the text
// to standard error. It adds a line break only when the text does not already end in one.
TEST(MessageBoxTest, WithoutAHookTheMessageGoesToStandardError) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Failed To Create Cg Context", "Error: Failed To Create Cg Context\n"},
      {": Loading program: bad\n", "Error: : Loading program: bad\n"},  // no second line break
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, c.text, "Error", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

// A hook receives caption, text and type, and its result is returned as is; MB_OK arrives as type
// 0. After nullptr is installed, messages go to standard error again.
TEST(MessageBoxTest, AnInstalledHookShowsTheBox) {
  std::string seen;
  installMessageBoxHook([&](const char* text, const char* caption, uint32_t type) {
    seen = std::string(caption) + "|" + text + "|" + std::to_string(type);
    return 7;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "Invalid profile type", "Error", MB_OK), 7);
  EXPECT_EQ(seen, "Error|Invalid profile type|0");
  installMessageBoxHook(nullptr);
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "again", "Error", MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: again\n");
}

TEST(TickCountTest, CountsMillisecondsAcrossASleep) {
  // Sleep(3) must move the tick count on by at least 3 milliseconds.
  uint32_t before = GetTickCount();
  Sleep(3);
  // The unsigned difference is right across a wrap of the counter too.
  EXPECT_GE(static_cast<uint32_t>(GetTickCount() - before), 3u);
}

// The lookup needs a current context, here a compatibility-profile EGL surface; a null name gives
// null.
TEST(GlLookupTest, FindsBufferEntryPointsOfTheCurrentContext) {
  auto surface = EglOffscreenSurface::create(8, 8, GlProfile::Compatibility);
  ASSERT_TRUE(surface);
  for (const char* name : {"glGenBuffers", "glBindBuffer", "glBufferData", "glDeleteBuffers",
                           "glVertexAttribPointer", "glMapBuffer", "glUnmapBuffer"})
    EXPECT_NE(wglGetProcAddress(name), nullptr) << name;
  EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);

  // An installed lookup replaces the built-in one: it is asked once for one call, and its null is
  // passed through.
  int asked = 0;
  installGlProcLookup([&](const char*) {
    ++asked;
    return static_cast<GlProc>(nullptr);
  });
  EXPECT_EQ(wglGetProcAddress("glGenBuffers"), nullptr);
  EXPECT_EQ(asked, 1);
  installGlProcLookup(nullptr);
}

}  // namespace
