// What the font draws for text from outside: composed letters, Greek and Cyrillic, and one
// replacement glyph per letter of a script the font lacks.
#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "ui/harness.hpp"
#include "ui/runtime_internal.hpp"

namespace tavek::ui {
namespace {

std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::int32_t i = 0, n = static_cast<std::int32_t>(text.size()); i < n;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, n, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

TEST(TextGlyphs, TextIsComposedAndEveryLetterIsDrawnOnceByItsGlyphOrTheReplacementGlyph) {
  auto fonts = buildFonts(RuntimeOptions{});
  ASSERT_FALSE(fonts->faces.empty());
  ImFont* font = fonts->faces[0].font;
  ASSERT_TRUE(font->FindGlyphNoFallback(0x017D)) << "DejaVu Sans (fonts-dejavu-core, which scripts/bootstrap installs) was not loaded";
  EXPECT_EQ(font->FallbackChar, 0xFFFD) << "a missing glyph is drawn as the replacement glyph, not '?'";

  struct Case {
    const char* name;
    std::string in;
    std::vector<char32_t> drawn;
    bool fontHasAll;
  };
  const Case cases[] = {
      {"decomposed Slovak", "Z\u030Cilina a\u0301 c\u030Ciernik",
       {U'Ž', 'i', 'l', 'i', 'n', 'a', ' ', U'á', ' ', U'č', 'i', 'e', 'r', 'n', 'i', 'k'}, true},
      {"Cyrillic", "Москва", {U'М', U'о', U'с', U'к', U'в', U'а'}, true},
      {"Greek", "Ωμέγα", {U'Ω', U'μ', U'έ', U'γ', U'α'}, true},
      // Devanagari: four letters, two of them with a sign the font lacks as well.
      {"a script the font lacks", "\u0928\u092E\u0938\u094D\u0924\u0947", {0x0928, 0x092E, 0x0938, 0x0924}, false},
      {"a mark no letter composes with", "q\u030C", {'q'}, true},
      {"an emoji sequence", "\U0001F469\u200D\U0001F4BB!", {0x1F469, 0x1F4BB, '!'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string storage;
    const auto drawn = codePoints(drawableText(c.in, font, storage));
    EXPECT_EQ(drawn, c.drawn);
    if (!c.fontHasAll) continue;
    for (char32_t point : drawn) {
      EXPECT_TRUE(font->FindGlyphNoFallback(static_cast<ImWchar>(point))) << std::hex << static_cast<unsigned>(point);
    }
  }

  const std::string plain = "Dlouhá noc";
  std::string storage;
  EXPECT_EQ(drawableText(plain, font, storage).data(), plain.data()) << "Latin text is drawn as it is, no copy";
}

// The glyphs are rasterised for the display's pixels (two a point on a 4K television) and the
// text keeps its size and line breaks in points: the layout does not move when the atlas changes.
TEST(TextGlyphs, TheAtlasFollowsTheDisplaysScaleAndTextKeepsItsSizeInPoints) {
  Harness h;
  const std::string title = "Žluťoučký kůň úpěl ďábelské ódy, a long title that wraps";
  h.show([&] {
    text(title, TextOptions(TextStyle::title2).wrapped(500));
    text("Dlouhá noc", TextOptions(TextStyle::caption));
  });
  const auto before = h.find(Role::text, title);
  const auto smallBefore = h.find(Role::text, "Dlouhá noc");
  ASSERT_TRUE(before && smallBefore);
  EXPECT_FALSE(h.runtime().setFontScale(1)) << "the same scale builds nothing";
  for (const float scale : {2.0f, 2.0f / 3}) {
    ASSERT_TRUE(h.runtime().setFontScale(scale));
    EXPECT_FLOAT_EQ(h.runtime().fontScale(), scale);
    h.frame();
    for (const FontFace& face : h.runtime().impl().faces) {
      EXPECT_NEAR(face.font->FontSize, face.size * scale, 0.5f);
      EXPECT_NEAR(face.font->FontSize * face.font->Scale, face.size, 0.01f) << "ImGui's own text stays in points";
    }
    const auto after = h.find(Role::text, title);
    const auto smallAfter = h.find(Role::text, "Dlouhá noc");
    ASSERT_TRUE(after && smallAfter);
    EXPECT_NEAR(after->rect.w, before->rect.w, before->rect.w * 0.02f) << scale;
    EXPECT_EQ(after->rect.h, before->rect.h) << scale << ": the same number of lines";
    EXPECT_NEAR(smallAfter->rect.w, smallBefore->rect.w, smallBefore->rect.w * 0.03f) << scale;
  }
}

}  // namespace
}  // namespace tavek::ui
