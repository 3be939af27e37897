/*
 * Tests the app's look. Dark and light styles and their translation to `ImGuiStyle`, the font
 * families and the glyph atlas (glyphs added lazily when text draws them, embedded font data read
 * in place, system fonts as a fallback, zoom bursts), the scope of the selection colour, and text
 * contrast of widgets in every state. Contrast is measured from the draw data of a real frame.
 * Tests run several frames through `ImGuiHarness`, so that new glyphs, hover and press states show
 * up in the draw data of the last frame.
 */
#include "app/style.hpp"

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/color_util.hpp"
#include "app/util.hpp"
#include "kit/input.hpp"
#include "kit/text_layout.hpp"
#include "kit/widgets.hpp"
#include "support/draw_probe.hpp"
#include "support/imgui_harness.hpp"

namespace trelvan::app::style {
namespace {

constexpr Color32 rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color32{r, g, b, 255};
}

// ImGui colours are 0..1 floats; they are scaled to 0..255 and compared within 0.01. Alpha is not
// checked.
void expect_color(const ImVec4& v, Color32 c, const char* what) {
    EXPECT_NEAR(v.x * 255.0f, c.r, 0.01f) << what;
    EXPECT_NEAR(v.y * 255.0f, c.g, 0.01f) << what;
    EXPECT_NEAR(v.z * 255.0f, c.b, 0.01f) << what;
}

TEST(Styles, CommonChangesHoldInBothThemes) {
    // Every check in the loop body must hold for both themes.
    for (const kit::Style& s : {dark_style(), light_style()}) {
        using kit::TextStyle;
        EXPECT_FLOAT_EQ(s.text_styles.at(TextStyle::Body).size, 12);
        EXPECT_FLOAT_EQ(s.text_styles.at(TextStyle::Button).size, 12);
        EXPECT_FLOAT_EQ(s.text_styles.at(TextStyle::Monospace).size, 13);
        EXPECT_EQ(s.text_styles.at(TextStyle::Monospace).family, kit::FontFamily::monospace());
        EXPECT_FLOAT_EQ(s.text_styles.at(TextStyle::Heading).size, 16);
        // Small text keeps the toolkit's default size rather than a value of its own.
        EXPECT_FLOAT_EQ(s.text_styles.at(TextStyle::Small).size,
                        kit::Style::default_text_styles()[TextStyle::Small].size);
        EXPECT_FALSE(s.interaction.selectable_labels);
        EXPECT_FLOAT_EQ(s.spacing.menu_margin.x, 5);
        const kit::Visuals& v = s.visuals;
        EXPECT_FLOAT_EQ(v.window_rounding, 4);
        EXPECT_FLOAT_EQ(v.menu_rounding, 4);
        EXPECT_FLOAT_EQ(v.window_shadow.offset.y, 2);
        EXPECT_FLOAT_EQ(v.window_shadow.blur, 10);
        EXPECT_FLOAT_EQ(v.popup_shadow.blur, 4);
        EXPECT_FLOAT_EQ(v.window_stroke.width, 0.5f);
        EXPECT_FLOAT_EQ(v.text_cursor_width, 1.5f);
        EXPECT_FLOAT_EQ(v.widgets.hovered.bg_stroke.width, 0);
        EXPECT_FLOAT_EQ(v.resize_corner_size, 0);
        EXPECT_TRUE(v.slider_trailing_fill);
        const kit::ScrollStyle& sc = s.spacing.scroll;
        EXPECT_FLOAT_EQ(sc.bar_width, 8);
        EXPECT_FLOAT_EQ(sc.handle_min_length, 20);
        EXPECT_FLOAT_EQ(sc.floating_width, 4);
        EXPECT_FLOAT_EQ(sc.floating_allocated_width, 12);
        EXPECT_FLOAT_EQ(sc.background_opacity_interact, 0);
        EXPECT_FLOAT_EQ(sc.handle_opacity_dormant, 0.3f);
        EXPECT_FLOAT_EQ(sc.handle_opacity_interact, 0.7f);

        const ImGuiStyle im = s.to_imgui();
        EXPECT_FLOAT_EQ(im.WindowRounding, 4);
        EXPECT_FLOAT_EQ(im.PopupRounding, 4);
        EXPECT_FLOAT_EQ(im.WindowBorderSize, 0.5f);
        // The toolkit's bars cannot float: they take the space a floating bar is given.
        EXPECT_FLOAT_EQ(im.ScrollbarSize, 12);
        EXPECT_FLOAT_EQ(im.GrabMinSize, 20);
        EXPECT_FLOAT_EQ(im.Colors[ImGuiCol_ResizeGrip].w, 0) << "no resize grip is drawn";
        EXPECT_FLOAT_EQ(im.Colors[ImGuiCol_ScrollbarGrab].w, 0.3f);
        EXPECT_FLOAT_EQ(im.Colors[ImGuiCol_ScrollbarGrabHovered].w, 0.7f);
    }
}

TEST(Styles, DarkOverrides) {
    const kit::Style s = dark_style();
    const kit::Visuals& v = s.visuals;
    EXPECT_TRUE(v.dark_mode);
    // All five widget states share one foreground colour.
    for (const kit::WidgetVisuals* w :
         {&v.widgets.noninteractive, &v.widgets.inactive, &v.widgets.hovered, &v.widgets.active, &v.widgets.open})
        EXPECT_EQ(w->fg_stroke.color, rgb(200, 200, 200));
    EXPECT_EQ(v.selection.stroke.color, rgb(255, 255, 255));
    EXPECT_EQ(v.widgets.inactive.weak_bg_fill, rgb(28, 27, 27));
    EXPECT_EQ(v.widgets.hovered.bg_fill, rgb(71, 71, 71));
    EXPECT_EQ(v.widgets.hovered.weak_bg_fill, rgb(71, 71, 71));
    EXPECT_EQ(v.widgets.hovered.bg_stroke, (kit::Stroke{0, rgb(90, 90, 90)}));
    EXPECT_EQ(v.widgets.active.bg_stroke, (kit::Stroke{1, rgb(90, 90, 90)}));
    EXPECT_EQ(v.widgets.active.weak_bg_fill, rgb(30, 30, 30));
    EXPECT_EQ(v.selection.bg_fill, rgb(80, 80, 80));
    EXPECT_EQ(v.hyperlink_color, rgb(70, 141, 198));
    EXPECT_EQ(v.window_fill, rgb(26, 26, 26));
    EXPECT_EQ(v.extreme_bg_color, rgb(28, 27, 27));
    EXPECT_EQ(v.panel_fill, rgb(22, 21, 21));
    EXPECT_EQ(v.text_cursor_color, rgb(255, 255, 255));
    EXPECT_TRUE(v.collapsing_header_frame);

    const ImGuiStyle im = s.to_imgui();
    expect_color(im.Colors[ImGuiCol_Text], rgb(200, 200, 200), "text");
    expect_color(im.Colors[ImGuiCol_Button], rgb(28, 27, 27), "button");
    expect_color(im.Colors[ImGuiCol_ButtonHovered], rgb(71, 71, 71), "hovered button");
    expect_color(im.Colors[ImGuiCol_ButtonActive], rgb(30, 30, 30), "pressed button");
    expect_color(im.Colors[ImGuiCol_FrameBg], rgb(28, 27, 27), "text edit");
    expect_color(im.Colors[ImGuiCol_WindowBg], rgb(26, 26, 26), "window");
    expect_color(im.Colors[ImGuiCol_Header], rgb(80, 80, 80), "selection");
}

TEST(Styles, LightOverrides) {
    const kit::Style s = light_style();
    const kit::Visuals& v = s.visuals;
    EXPECT_FALSE(v.dark_mode);
    for (const kit::WidgetVisuals* w :
         {&v.widgets.noninteractive, &v.widgets.inactive, &v.widgets.hovered, &v.widgets.active, &v.widgets.open})
        EXPECT_EQ(w->fg_stroke.color, rgb(41, 41, 41));
    EXPECT_EQ(v.selection.bg_fill, rgb(210, 210, 210));
    EXPECT_EQ(v.selection.stroke.color, rgb(41, 41, 41));
    EXPECT_EQ(v.hyperlink_color, rgb(0, 71, 128));
    EXPECT_EQ(v.widgets.hovered.bg_fill, rgb(210, 210, 210));
    EXPECT_EQ(v.widgets.hovered.weak_bg_fill, rgb(210, 210, 210));
    EXPECT_EQ(v.text_cursor_color, rgb(0, 0, 0));
    EXPECT_EQ(v.extreme_bg_color, rgb(239, 239, 239));
    EXPECT_EQ(v.window_fill, kit::Visuals::light().window_fill) << "unlisted values keep the light defaults";
    expect_color(s.to_imgui().Colors[ImGuiCol_FrameBg], rgb(239, 239, 239), "text edit");
}

TEST(Styles, TheStoredThemeDrawsTheFirstFrame) {
    for (kit::Theme theme : {kit::Theme::Light, kit::Theme::Dark}) {
        testing::ImGuiHarness h;
        // Styles are set before the first frame, so that first frame already uses the stored
        // theme.
        setup_styles(h.ctx, theme);
        h.frame();
        // The light fill is read from `light_style` because the light theme keeps the toolkit's
        // default window fill.
        const Color32 fill = theme == kit::Theme::Dark ? rgb(26, 26, 26) : light_style().visuals.window_fill;
        expect_color(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], fill, "window fill");
    }
}

TEST(Fonts, FamiliesAreArrangedAroundTheEmbeddedFonts) {
    const kit::FontDefinitions d = font_definitions();
    using V = std::vector<std::string>;
    // The proportional family ends with the icon font, so icons render inside ordinary text. The
    // monospace family's list has no icon font.
    EXPECT_EQ(d.families.at(kit::FontFamily::proportional()), (V{"RegularFont", "default", "SymbolFont", "phosphor"}));
    EXPECT_EQ(d.families.at(kit::FontFamily::monospace()), (V{"MonoFont", "default", "SymbolFont"}));
    EXPECT_EQ(d.families.at(kit::FontFamily::named("phosphor")), (V{"phosphor", "RegularFont"}));
    EXPECT_EQ(d.families.at(kit::FontFamily::named("phosphor-fill")), (V{"phosphor-fill", "RegularFont"}));
    // Byte sizes pin which embedded font files are built in; replacing a file fails here.
    EXPECT_EQ(d.font_data.at("RegularFont").bytes.size(), 269692u);
    EXPECT_EQ(d.font_data.at("phosphor").bytes.size(), 488636u);
    EXPECT_EQ(d.font_data.at("phosphor-fill").bytes.size(), 449252u);
}

TEST(Fonts, IconGlyphsRenderInIconAndOrdinaryText) {
    testing::ImGuiHarness h;
    setup_fonts(h.ctx);
    setup_styles(h.ctx, kit::Theme::Dark);
    h.frame([](kit::Context& ctx) {
        // Requesting these fonts in a frame makes the atlas build them for the next frame.
        ctx.font(util::icon(0xE270).font.value());
        ctx.font(kit::FontId{14, kit::FontFamily::named("phosphor-fill")});
        ImGui::Begin("icons");
        ImGui::TextUnformatted("\uE270");  // the atlas holds the glyphs that text drew
        ImGui::End();
    });
    // The second frame is the one whose atlas holds the fonts and glyphs the first frame asked
    // for.
    h.frame();
    const ImWchar gear = 0xE270;
    ImFont* body = h.ctx.text_style_font(kit::TextStyle::Body);
    ImFont* icons = h.ctx.font(util::icon(gear).font.value());
    ImFont* fill = h.ctx.font(kit::FontId{14, kit::FontFamily::named("phosphor-fill")});
    ImFont* mono = h.ctx.text_style_font(kit::TextStyle::Monospace);
    ASSERT_TRUE(body && icons && fill && mono);
    EXPECT_NE(body, icons);
    EXPECT_TRUE(body->FindGlyphNoFallback(gear)) << "the proportional family's last fallback draws icons";
    EXPECT_TRUE(icons->FindGlyphNoFallback(gear));
    EXPECT_TRUE(fill->FindGlyphNoFallback(gear));
    EXPECT_TRUE(icons->FindGlyphNoFallback('A')) << "icon text falls back to the regular font";
    EXPECT_FALSE(mono->FindGlyphNoFallback(gear)) << "the fill and icon fonts stay out of the monospace family";
    // `FontSize` times `Scale` is the size the font is drawn at.
    EXPECT_FLOAT_EQ(body->FontSize * body->Scale, 12.0f);
    EXPECT_FLOAT_EQ(mono->FontSize * mono->Scale, 13.0f);
}

// The body and monospace fonts of a first frame.
class TextFonts : public ::testing::Test {
protected:
    // After one frame the body and monospace fonts exist. Later checks look at glyphs already in
    // them or added by `draw`.
    void SetUp() override {
        setup_fonts(h.ctx);
        setup_styles(h.ctx, kit::Theme::Dark);
        h.frame();
        body = h.ctx.text_style_font(kit::TextStyle::Body);
        mono = h.ctx.text_style_font(kit::TextStyle::Monospace);
        ASSERT_TRUE(body && mono);
    }
    // The atlas holds the glyphs that text drew: `text` in both fonts, then the frame that builds them.
    void draw(const std::string& text) {
        h.frame([&](kit::Context& ctx) {
            ImGui::Begin("text");
            ImGui::TextUnformatted(text.c_str());
            ImGui::PushFont(ctx.text_style_font(kit::TextStyle::Monospace));
            ImGui::TextUnformatted(text.c_str());
            ImGui::PopFont();
            ImGui::End();
        });
        h.frame();
        // The font pointers are fetched again after the building frame rather than reused from
        // `SetUp`.
        body = h.ctx.text_style_font(kit::TextStyle::Body);
        mono = h.ctx.text_style_font(kit::TextStyle::Monospace);
    }
    static void append_utf8(std::string& s, unsigned c) {
        // Five bytes hold the longest UTF-8 sequence plus a terminator. Zero-filling keeps the
        // string terminated.
        char buf[5] = {};
        ImTextCharToUtf8(buf, c);
        s += buf;
    }
    testing::ImGuiHarness h;
    ImFont* body = nullptr;
    ImFont* mono = nullptr;
};

TEST_F(TextFonts, SymbolsTheTextFontsLackDrawInBothTextFamilies) {
    // Record mark (search icon, pod states), check mark, trigram and gear (pod tab hover text); arrows, box
    // drawing and currency signs of log text.
    const ImWchar symbols[] = {0x23FA, 0x2714, 0x2630, 0x26ED, 0x2192, 0x21D2, 0x2502, 0x253C, 0x2591, 0x20BF};
    std::string text;
    for (ImWchar c : symbols) append_utf8(text, c);
    draw(text);
    for (ImWchar c : symbols) {
        EXPECT_TRUE(body->FindGlyphNoFallback(c)) << std::hex << int(c);
        EXPECT_TRUE(mono->FindGlyphNoFallback(c)) << std::hex << int(c);
    }
}

TEST_F(TextFonts, EveryLetterOfTheTextFontsIsDrawnFromThem) {
    const kit::FontDefinitions defs = font_definitions();
    std::string every;
    for (const char* name : {"RegularFont", "MonoFont"})
        for (const ImWchar* r = kit::font_glyph_ranges(defs.font_data.at(name).bytes); r[0]; r += 2)
            for (unsigned c = r[0]; c <= r[1]; ++c)
                if (c >= 0x20) append_utf8(every, c);
    draw(every);
    // Romanian comma-below letters, Vietnamese stacked marks, a Greek letter with two marks.
    for (ImWchar c : {ImWchar(0x0219), ImWchar(0x021B), ImWchar(0x1EBF), ImWchar(0x1EC7), ImWchar(0x1EDF)}) {
        EXPECT_TRUE(body->FindGlyphNoFallback(c)) << std::hex << int(c);
        EXPECT_TRUE(mono->FindGlyphNoFallback(c)) << std::hex << int(c);
    }
    const std::pair<ImFont*, const char*> fonts[] = {{body, "RegularFont"}, {mono, "MonoFont"}};
    for (const auto& [font, name] : fonts) {
        size_t missing = 0, listed = 0;
        for (const ImWchar* r = kit::font_glyph_ranges(defs.font_data.at(name).bytes); r[0]; r += 2)
            for (unsigned c = r[0]; c <= r[1]; ++c, ++listed)
                if (c >= 0x20 && !font->FindGlyphNoFallback(ImWchar(c))) ++missing;  // controls are never drawn
        // `listed` counts every code point in the ranges, controls included. The lower bound
        // catches empty or truncated ranges.
        EXPECT_GT(listed, 800u) << name;
        EXPECT_EQ(missing, 0u) << name;
    }
}

// The atlas holds the glyphs that text asked for: it starts small, and a frame that draws new code points gets
// them in the next frame, from the embedded fonts, else from the system's, with one build.
TEST_F(TextFonts, TheAtlasStartsWithLatinAndGetsOtherLettersWhenTextDrawsThem) {
    auto in_both = [&](ImWchar c) { return body->FindGlyphNoFallback(c) && mono->FindGlyphNoFallback(c); };
    // These four code points are present before any text draws them.
    for (ImWchar c : {ImWchar('A'), ImWchar(0xE9), ImWchar(0x2026), ImWchar(0xFFFD)})
        EXPECT_TRUE(in_both(c)) << std::hex << int(c);
    // Cyrillic, Greek and Vietnamese letters the embedded text fonts have, not drawn yet.
    const ImWchar later[] = {0x0416, 0x03A9, 0x1EC7};
    for (ImWchar c : later) EXPECT_FALSE(body->FindGlyphNoFallback(c)) << std::hex << int(c);
    EXPECT_LT(body->Glyphs.Size, 400) << "only the glyphs in use are rasterised";

    // The build count is taken after `SetUp`'s frames, so only builds caused by `draw` are
    // counted.
    const size_t builds = h.ctx.fonts().build_count();
    draw("\u0416\u03A9\u1EC7");
    for (ImWchar c : later) EXPECT_TRUE(in_both(c)) << std::hex << int(c);
    EXPECT_EQ(h.ctx.fonts().build_count(), builds + 1) << "one build for the new code points";
    // Only ASCII is added to already-built glyphs, so no build is needed.
    draw("\u0416\u03A9\u1EC7 again");
    EXPECT_EQ(h.ctx.fonts().build_count(), builds + 1) << "text whose glyphs are in the atlas builds nothing";
}

// The atlas reads the embedded fonts where they are, in every size and family (a copy of each would hold
// megabytes), and a rebuild, which clears the atlas, leaves them alone; only the toolkit's own default font is the
// atlas's, unpacked by it.
TEST_F(TextFonts, TheAtlasReadsTheEmbeddedFontsInPlace) {
    const kit::FontDefinitions defs = font_definitions();
    // A config counts as embedded only if its data pointer is the very buffer in `font_data`, not
    // an equal copy.
    auto embedded = [&](const void* p) {
        for (const auto& [name, fd] : defs.font_data)
            if (!fd.bytes.empty() && p == fd.bytes.data()) return true;
        return false;
    };
    // Asking for every text style makes the atlas hold all sizes and families, so the count below
    // covers them.
    h.ctx.want_all_text_styles();
    // The second text has a new code point, which forces a rebuild. The checks then run again on
    // the rebuilt atlas.
    for (const char* text : {"first build", "\u0416 rebuilt"}) {
        draw(text);
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        int in_place = 0;
        for (const ImFontConfig& cfg : atlas.ConfigData) {
            if (embedded(cfg.FontData)) {
                ++in_place;
                EXPECT_FALSE(cfg.FontDataOwnedByAtlas) << cfg.Name;
            } else {
                EXPECT_EQ(std::string(cfg.Name).rfind("ProggyClean", 0), 0u) << cfg.Name << " is a copy";
            }
        }
        EXPECT_GE(in_place, 8) << text;
    }
    EXPECT_TRUE(body->FindGlyphNoFallback(0x0416));
}

// Needs a CJK font on the system (scripts/install-deps.sh installs one).
TEST_F(TextFonts, ScriptsTheEmbeddedFontsLackComeFromTheSystemsFontsWhenFirstDrawn) {
    const auto system_fonts = [&] {
        int n = 0;
        // System fonts appear in the definitions under names starting with "system:".
        for (const auto& [name, _] : h.ctx.font_definitions().font_data) n += name.rfind("system:", 0) == 0;
        return n;
    };
    EXPECT_EQ(system_fonts(), 0) << "no system font is loaded before text needs one";
    // Chinese, Japanese kana and kanji, Korean Hangul.
    draw("\u4E2D\u6587 \u65E5\u672C\u3072\u30E9 \uD55C\uAD6D");
    for (ImWchar c : {0x4E2D, 0x6587, 0x65E5, 0x672C, 0x3072, 0x30E9, 0xD55C, 0xAD6D}) {
        EXPECT_TRUE(body->FindGlyphNoFallback(c)) << std::hex << int(c);
        EXPECT_TRUE(mono->FindGlyphNoFallback(c)) << std::hex << int(c);
    }
    EXPECT_GE(system_fonts(), 1);
}

TEST_F(TextFonts, AZoomBurstShowsEachStepAtOnceAndRasterisesTheLastOnce) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a burst is steps closer than 120 ms, and an instrumented atlas build alone takes longer";
#endif
    const size_t builds = h.ctx.fonts().build_count();
    for (int i = 0; i < 25; ++i) {
        // Each press is one zoom step. The following frame checks that drawing already uses the
        // new zoom.
        h.press(kit::key::Equal, kit::Modifiers{true, true, false});
        h.frame();
        h.frame([&](kit::Context& ctx) {
            // Drawn at the new size at once: the body font keeps its size in points, the window's scale is the zoom.
            EXPECT_NEAR(kit::font_size(ImGui::GetFont()), 12.0f, 0.5f);
            EXPECT_FLOAT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, ctx.pixels_per_point());
        });
    }
    EXPECT_FLOAT_EQ(h.ctx.zoom_factor(), 3.0f);
    // The 25 steps cause at most eight builds, so most intermediate scales are never rasterised.
    EXPECT_LE(h.ctx.fonts().build_count(), builds + 8) << "the steps between are not rasterised one by one";

    // The last step is rasterised when the burst is over, in frames the window asks for itself (as its loop draws
    // them: at each deadline).
    for (int i = 0; i < 5 && h.ctx.fonts().pixels_per_point() != 3.0f; ++i) {
        const auto deadline = h.ctx.repainter().deadline();
        ASSERT_TRUE(deadline.has_value()) << "no frame asked for while the atlas is at the old scale";
        std::this_thread::sleep_until(*deadline);
        // Clearing the deadline that was reached makes the next pass wait for a deadline set by
        // the new frame.
        h.ctx.repainter().clear_deadline_until(kit::Clock::now());
        h.frame();
    }
    EXPECT_FLOAT_EQ(h.ctx.fonts().pixels_per_point(), 3.0f);
    // The 12-point body font at scale 3 is about 36 pixels.
    EXPECT_NEAR(h.ctx.text_style_font(kit::TextStyle::Body)->FontSize, 36.0f, 1.0f);
    const size_t settled = h.ctx.fonts().build_count();
    h.frame();
    // Once settled, a plain frame causes no further build.
    EXPECT_EQ(h.ctx.fonts().build_count(), settled);
}

TEST(SelectionColor, AppliesToTheRegionOnly) {
    testing::ImGuiHarness h;
    setup_styles(h.ctx, kit::Theme::Dark);
    h.frame([](kit::Context& ctx) {
        {
            // The returned scope object restores the theme's selection colour when it is
            // destroyed.
            auto scope = set_selection_color(ctx);
            EXPECT_EQ(ctx.selection().bg_fill, rgb(0, 71, 128));
            EXPECT_EQ(ctx.selection().stroke.color, rgb(255, 255, 255));
            expect_color(ImGui::GetStyleColorVec4(ImGuiCol_Header), rgb(0, 71, 128), "selected row");
        }
        // Outside the scope the dark theme's own selection fill is back, for both the toolkit and
        // ImGui's header colour.
        EXPECT_EQ(ctx.selection().bg_fill, rgb(80, 80, 80));
        expect_color(ImGui::GetStyleColorVec4(ImGuiCol_Header), rgb(80, 80, 80), "neighbour");
    });
}

// The fill of the last plain rectangle drawn under `p`, and the colour of the first glyph drawn inside it.
std::pair<std::optional<Color32>, std::optional<Color32>> look_at(ImVec2 p) {
    const ImVec2 white = ImGui::GetCurrentContext()->DrawListSharedData.TexUvWhitePixel;
    // ImGui packs red in the low byte. Alpha is forced to 255, since only the RGB channels are
    // compared.
    auto color = [](ImU32 c) { return Color32{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255}; };
    std::optional<Color32> fill, text;
    ImRect box;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImVector<ImDrawVert>& v = data->CmdLists[n]->VtxBuffer;
        // Every vertex is tried as the first corner of a quad, with `k` and `k+2` as opposite
        // corners. Requiring `k + 3 < Size` keeps four vertices in range.
        for (int k = 0; k + 3 < v.Size; ++k) {
            const bool plain = v[k].uv.x == white.x && v[k].uv.y == white.y;
            const ImRect r(v[k].pos, v[k + 2].pos);
            // A quad with the atlas's white-pixel UV and one colour at all three corners is a
            // plain fill. Each later fill covering `p` replaces the earlier one, so the last drawn
            // wins.
            if (plain && r.Contains(p) && v[k + 1].col == v[k].col && v[k + 2].col == v[k].col) {
                fill = color(v[k].col);
                box = r;
            } else if (!plain && fill && !text && box.Contains(r.GetCenter())) {
                text = color(v[k].col);
            }
        }
    }
    return {fill, text};
}

TEST(SelectionColor, ASelectedToggleOrLabelUnderThePointerKeepsItsTextReadableInBothThemes) {
    for (kit::Theme theme : {kit::Theme::Dark, kit::Theme::Light}) {
        testing::ImGuiHarness h;
        setup_fonts(h.ctx);
        setup_styles(h.ctx, theme);
        // `on` is reset to true every frame, so a click on the toggle cannot leave it off.
        bool on = true;
        ImRect toggle, strip_label;
        auto ui = [&](kit::Context& ctx) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            {
                const auto scope = set_selection_color(ctx);
                kit::toggle(ctx, on, kit::RichText("Aa"), nullptr);
                on = true;
                toggle = ImGui::GetCurrentContext()->LastItemData.Rect;
                kit::TextLayout l;
                l.append("errors: 3", nullptr, ctx.selection().stroke.color);
                kit::layout_selectable("##search", l, true);
                strip_label = ImGui::GetCurrentContext()->LastItemData.Rect;
            }
            ImGui::End();
        };
        h.frame(ui);
        for (const ImRect* r : {&toggle, &strip_label}) {
            // Three points in from the left edge lands on the widget's fill, left of its text.
            const ImVec2 p(r->Min.x + 3, r->GetCenter().y);
            h.mouse_move(p.x, p.y);
            // Two frames after the move: the first registers the hover, the second draws it.
            h.frame(ui);
            h.frame(ui);
            const auto [fill, text] = look_at(p);
            const char* what = r == &toggle ? "toggle" : "strip label";
            ASSERT_TRUE(fill && text) << what;
            EXPECT_GE(color_util::contrast(*text, *fill), 4.5f)
                << what << (theme == kit::Theme::Dark ? " dark" : " light");
            EXPECT_NE(*fill, rgb(0, 71, 128)) << "the pointer shows on it";
        }
    }
}

// Draws one widget alone in a window, 20 points in from its corner; the widget's rectangle.
ImRect draw_alone(kit::Context& ctx, const std::function<void(kit::Context&)>& draw) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // The widget is placed at a fixed screen position, so its rectangle is the same in every
    // frame.
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    draw(ctx);
    // `LastItemData` is the last item submitted by `draw`, which each case arranges to be the
    // measured widget.
    const ImRect rect = ImGui::GetCurrentContext()->LastItemData.Rect;
    ImGui::End();
    return rect;
}

// Each widget state the program draws text in, in both themes: its text against the fill under it stands at
// 4.5:1 at least.
TEST(TextContrast, EveryWidgetStateInBothThemes) {
    enum class Pointer { Away, Over, Held };
    struct Case {
        const char* what;
        Pointer pointer;
        std::function<void(kit::Context&)> draw;  // the measured widget is the last item
    };
    // The column editor's default-column list: the chosen entry in the selection colour.
    auto selected_entry = [](kit::Context& ctx) {
        const auto scope = set_selection_color(ctx);
        kit::TextLayout l;
        l.append("Message", nullptr, ctx.selection().stroke.color);
        kit::layout_selectable("##entry", l, true);
    };
    const std::vector<Case> cases = {
        {"selected entry in the selection colour", Pointer::Away, selected_entry},
        {"hovered entry in the selection colour", Pointer::Over, selected_entry},
        {"hovered entry", Pointer::Over, [](kit::Context&) { ImGui::Selectable("Errors"); }},
        {"pressed entry", Pointer::Held, [](kit::Context&) { ImGui::Selectable("Errors"); }},
    };
    for (kit::Theme theme : {kit::Theme::Dark, kit::Theme::Light})
        for (const Case& c : cases) {
            // A fresh harness per case keeps hover, active and selection state from leaking
            // between cases.
            testing::ImGuiHarness h;
            setup_fonts(h.ctx);
            setup_styles(h.ctx, theme);
            ImRect rect;
            auto ui = [&](kit::Context& ctx) { rect = draw_alone(ctx, c.draw); };
            h.frame(ui);
            const ImVec2 p(rect.Min.x + 2, rect.GetCenter().y);
            if (c.pointer != Pointer::Away) h.mouse_move(p.x, p.y);
            h.frame(ui);
            // The press comes one frame after the hover, so the widget is hovered when it becomes
            // active.
            if (c.pointer == Pointer::Held) h.mouse_button(0, true);
            h.frame(ui);
            h.frame(ui);
            const auto [fill, text] = look_at(p);
            const std::string what = std::string(c.what) + (theme == kit::Theme::Dark ? ", dark" : ", light");
            ASSERT_TRUE(fill && text) << what;
            EXPECT_GE(color_util::contrast(*text, *fill), 4.5f)
                << what << ": " << int(text->r) << "," << int(text->g) << "," << int(text->b) << " on " << int(fill->r)
                << "," << int(fill->g) << "," << int(fill->b);
            h.mouse_button(0, false);
        }
}

// Every kind of text the program draws, in each state its widget has (normal, under the pointer, held, selected,
// disabled), in both themes: each glyph as the screen shows it stands at 4.5:1 at least against what lies under it.
TEST(TextContrast, EveryTextInEveryWidgetStateInBothThemes) {
    enum State { Normal, Hovered, Held, Selected, Disabled };
    static const char* const kStates[] = {"normal", "hovered", "held", "selected", "disabled"};
    struct Widget {
        const char* what;
        std::vector<State> states;
        std::function<void(kit::Context&, bool selected)> draw;  // the measured widget is the last item
    };
    const std::vector<State> pressable = {Normal, Hovered, Held, Disabled};
    const std::vector<State> choosable = {Normal, Hovered, Held, Selected, Disabled};
    const std::vector<State> still = {Normal, Disabled};
    // Two text edits, one holding text and one empty so its hint is shown. Both buffers are
    // captured by reference and live across frames.
    std::string typed = "web-1/app";
    std::string empty;
    const std::vector<Widget> widgets = {
        {"text", still, [](kit::Context&, bool) { ImGui::TextUnformatted("Namespaces"); }},
        {"weak text", still, [](kit::Context&, bool) { ImGui::TextDisabled("Text to test your regex"); }},
        {"link", {Normal, Hovered},
         [](kit::Context& ctx, bool) {
             // A link is drawn as text in the theme's hyperlink colour.
             ImGui::TextColored(kit::to_vec4(ctx.style().visuals.hyperlink_color), "Download");
         }},
        {"button", pressable, [](kit::Context& ctx, bool) { kit::button(ctx, kit::RichText("Load logs")); }},
        {"selectable", choosable,
         [](kit::Context& ctx, bool on) { kit::selectable(ctx, kit::RichText("Errors"), on); }},
        {"selection-coloured entry", choosable,
         [](kit::Context& ctx, bool on) {
             const auto scope = set_selection_color(ctx);
             kit::TextLayout l;
             l.append("Message", nullptr,
                      on ? ctx.selection().stroke.color : ctx.style().visuals.widgets.noninteractive.fg_stroke.color);
             kit::layout_selectable("##entry", l, on);
         }},
        {"menu entry", choosable, [](kit::Context&, bool on) { ImGui::MenuItem("Settings", "Ctrl+S", on); }},
        {"check box", choosable,
         [](kit::Context&, bool on) {
             // A local copy keeps the checkbox from changing the case's state when it is clicked.
             bool v = on;
             kit::checkbox("Follow", &v);
         }},
        {"radio", choosable, [](kit::Context&, bool on) { ImGui::RadioButton("Newest first", on); }},
        {"combo", pressable,
         [](kit::Context&, bool) {
             ImGui::SetNextItemWidth(160);
             // `BeginCombo` returns true only while the popup is open, and only then must
             // `EndCombo` be called.
             if (ImGui::BeginCombo("##combo", "Message")) ImGui::EndCombo();
         }},
        {"tree node", pressable,
         [](kit::Context&, bool) { ImGui::TreeNodeEx("3 of 4 containers", ImGuiTreeNodeFlags_NoTreePushOnOpen); }},
        {"text edit", pressable, [&](kit::Context&, bool) { kit::text_edit("##edit", typed, "Search", 160); }},
        {"text edit's hint", pressable, [&](kit::Context&, bool) { kit::text_edit("##hint", empty, "Search", 160); }},
    };
    for (kit::Theme theme : {kit::Theme::Dark, kit::Theme::Light})
        for (const Widget& w : widgets)
            for (State state : w.states) {
                const std::string what = std::string(w.what) + ", " + kStates[state] +
                                         (theme == kit::Theme::Dark ? ", dark" : ", light");
                testing::ImGuiHarness h;
                setup_fonts(h.ctx);
                setup_styles(h.ctx, theme);
                ImRect rect;
                auto ui = [&](kit::Context& ctx) {
                    rect = draw_alone(ctx, [&](kit::Context& c) {
                        // `BeginDisabled(false)` has no effect, so every state runs the same code.
                        ImGui::BeginDisabled(state == Disabled);
                        w.draw(c, state == Selected);
                        ImGui::EndDisabled();
                    });
                };
                h.frame(ui);
                const ImVec2 p(rect.Min.x + 4, rect.GetCenter().y);
                // Disabled widgets are also measured with the pointer over them, so their hover
                // look must stay readable.
                if (state == Hovered || state == Held || state == Disabled) h.mouse_move(p.x, p.y);
                h.frame(ui);
                if (state == Held) h.mouse_button(0, true);
                h.frame(ui);
                h.frame(ui);
                // The glyphs are those seen on screen inside the widget's rectangle, each with the
                // colour under it.
                const std::vector<testing::SeenGlyph> glyphs = testing::seen_glyphs(rect);
                EXPECT_FALSE(glyphs.empty()) << what;
                for (const testing::SeenGlyph& g : glyphs) {
                    const float ratio = color_util::contrast(g.text, g.background);
                    if (ratio >= 4.5f) continue;
                    ADD_FAILURE() << what << ": " << ratio << ":1, " << int(g.text.r) << "," << int(g.text.g) << ","
                                  << int(g.text.b) << " on " << int(g.background.r) << "," << int(g.background.g)
                                  << "," << int(g.background.b);
                    // Only the first failing glyph of a case is reported.
                    break;
                }
                h.mouse_button(0, false);
            }
}

}  // namespace
}  // namespace trelvan::app::style
