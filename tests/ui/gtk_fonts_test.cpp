// The faces the dialog asks for, resolved through the program's own fontconfig aliases on this
// system: each maps to the closest face Debian ships, and a heavy request stays heavy.
#include "platform/ui/gtk/gtk_fonts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "tests/skip.h"
#include "ui/app_resources.h"

// Under the sanitizers: fontconfig and pango keep their font caches for the life of the process
// (not leaks of ours), and pango matches fonts on a thread of its own that hands its result over
// through GLib, where the thread sanitizer cannot see the synchronisation.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\n";
}
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libpango\n";
}

namespace {

using vantor::platform::ui::FontDesc;
using vantor::platform::ui::gtk::ResolveFont;

struct FaceCase {
  std::string_view face;  // as the dialog names it
  int weight;             // as the dialog asks for it
  std::string_view expected;
  std::string_view package;  // the Debian package that ships `expected`
};

void PrintTo(const FaceCase& c, std::ostream* os) {
  *os << c.face << " weight " << c.weight;
}

class MappedFace : public testing::TestWithParam<FaceCase> {};

TEST_P(MappedFace, ResolvesToTheClosestShippedFaceAndKeepsTheWeight) {
  const FaceCase& c = GetParam();
  const std::string expected(c.expected);
  if (ResolveFont(FontDesc{expected, 20, 0, 400, false}).family != expected)
    VANTOR_TEST_SKIP() << expected << " is not installed (package " << c.package << ")";

  const auto r = ResolveFont(FontDesc{std::string(c.face), 20, 0, c.weight, c.weight >= 700});
  EXPECT_EQ(r.family, expected) << "for " << c.face;
  if (c.weight >= 700) {
    // A bold face of its own, or the regular face thickened by fontconfig.
    EXPECT_GE(r.weight, 700) << "for " << c.face;
  } else {
    EXPECT_LT(r.weight, 700) << "for " << c.face;
    EXPECT_FALSE(r.emboldened) << "for " << c.face;
  }
}

INSTANTIATE_TEST_SUITE_P(
    DialogFaces, MappedFace,
    testing::Values(
        // The instructions and the percentage are heavy; the title is not.
        FaceCase{vantor::ui::FONT_INFO_FACE, 900, "Liberation Mono", "fonts-liberation"},
        FaceCase{vantor::ui::FONT_STATUS_FACE, 900, "AR PL UMing CN", "fonts-arphic-uming"},
        FaceCase{vantor::ui::FONT_TITLE_FACE, 400, "WenQuanYi Zen Hei", "fonts-wqy-zenhei"},
        // The same faces under their Latin names.
        FaceCase{"SimSun", 900, "AR PL UMing CN", "fonts-arphic-uming"},
        FaceCase{"SimHei", 900, "WenQuanYi Zen Hei", "fonts-wqy-zenhei"},
        FaceCase{"Courier New", 400, "Liberation Mono", "fonts-liberation"}));

TEST(MappedFace, HeavyFaceWithoutABoldWeightIsThickened) {
  // AR PL UMing ships one light weight only, so a heavy request must be emboldened.
  if (ResolveFont(FontDesc{"AR PL UMing CN", 20, 0, 400, false}).family != "AR PL UMing CN")
    VANTOR_TEST_SKIP() << "AR PL UMing CN is not installed (package fonts-arphic-uming)";
  EXPECT_TRUE(ResolveFont(FontDesc{std::string(vantor::ui::FONT_STATUS_FACE), 20, 0, 900, true})
                  .emboldened);
}

}  // namespace
