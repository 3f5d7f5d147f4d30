/*
 * Draws glyph images in theme colours and checks the resulting pixels, when a tint is redone and
 * which image belongs to which theme key. tintImage() does the drawing; myTintedImage wraps it
 * with a source image and a key, looks the colour up on refreshTint() and keeps the result in
 * lastImage. ColouredButtons is the full set of these glyphs. Images obtained by name are shared,
 * and tinting marks its source as a template, so some tests clear that flag before checking who
 * set it.
 */
#include <QImage>
#include <QPainter>

#include "platform/foundation/Paths.h"
#include "themes/ColouredButtons.h"
#include "themes/ThemeKeyLists.h"
#include "themes/ThemeModel.h"
#include "themes/ThemeTestSupport.h"

using appkit::Image;

namespace {

// Glyphs from the built bundle on a fresh theme.
class GlyphTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The main bundle path is shared by the whole process, so the old one is kept here and put
        // back in TearDown.
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    }
    void TearDown() override {
        fnd::Bundle::setMainBundlePath(previousBundle_);
        ThemeTest::TearDown();
    }

    static fnd::Value colourEntry(const QColor& colour) { return fnd::Value(themeEntryForColour(colour)); }

    // The one colour every drawn pixel of the image has (unpremultiplied), or an invalid colour
    // when they differ or nothing is drawn.
    static QColor drawnColour(const Image& image) {
        // Moves to a format without premultiplied alpha, so that a half-transparent pixel can be
        // compared with an opaque one: a red of 40 at alpha 128 is held as 20 in premultiplied
        // form.
        const QImage pixels = image.image().convertToFormat(QImage::Format_ARGB32);
        QColor found;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb p = pixels.pixel(x, y);
                // At alpha 10 one step of a stored channel is worth about 25 after division, far
                // beyond the tolerance. At 64 a step is worth about 4, so rounding by half a step
                // stays within the allowed 3.
                if (qAlpha(p) < 64) continue;  // faint edges carry rounding of premultiplication
                const QColor c(qRed(p), qGreen(p), qBlue(p));
                // The first pixel that counts becomes the reference for all later ones. If there
                // is none, the colour stays invalid and near() turns it down.
                if (!found.isValid()) found = c;
                if (std::abs(c.red() - found.red()) > 3 || std::abs(c.green() - found.green()) > 3 ||
                    std::abs(c.blue() - found.blue()) > 3)
                    return {};
            }
        }
        return found;
    }

    std::filesystem::path previousBundle_;
};

// The order of the arguments matters: only the first is checked for validity, since it is the one
// that comes from drawnColour(). Alpha is not compared.
bool near(const QColor& a, const QColor& b) {
    return a.isValid() && std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

}  // namespace

TEST(TintImage, DrawnPixelsTakeTheColourAndKeepTheirAlpha) {
    // One pixel for each case: clear, opaque and half-transparent. All are black, so any colour in
    // the result comes from the tint.
    QImage pixels(3, 1, QImage::Format_ARGB32_Premultiplied);
    pixels.setPixel(0, 0, qRgba(0, 0, 0, 0));
    pixels.setPixel(1, 0, qRgba(0, 0, 0, 255));
    pixels.setPixel(2, 0, qRgba(0, 0, 0, 128));  // a half-transparent edge
    const auto source = std::make_shared<Image>(pixels);
    std::shared_ptr<Image> result;

    tintImage(source, result, QColor(40, 120, 200));
    ASSERT_TRUE(result);
    // Tinting turns the source into a template, while the coloured result must not be one.
    EXPECT_TRUE(source->isTemplate());
    EXPECT_FALSE(result->isTemplate());
    EXPECT_EQ(source->image().pixel(1, 0), qRgba(0, 0, 0, 255));  // the source keeps its pixels

    const QImage tinted = result->image().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);
    EXPECT_EQ(tinted.pixel(1, 0), qRgba(40, 120, 200, 255));
    const QRgb half = tinted.pixel(2, 0);
    EXPECT_EQ(qAlpha(half), 128);
    // The tolerance covers premultiplied rounding: 120 at alpha 128 is held as 60, which converts
    // back to 119 or 120.
    EXPECT_NEAR(qRed(half), 40, 2);
    EXPECT_NEAR(qGreen(half), 120, 2);
    EXPECT_NEAR(qBlue(half), 200, 2);

    // No source, no result.
    std::shared_ptr<Image> none;
    tintImage(nullptr, none, Qt::red);
    EXPECT_EQ(none, nullptr);
}

TEST_F(GlyphTest, RefreshTintsOnlyWhenTheColourChanged) {
    const QColor amber(242, 178, 51), blue(60, 120, 240);
    currentTheme()["Warning Glyph: Colour"] = colourEntry(amber);
    // The named image is shared and may still be a template from an earlier tint. Clearing the
    // flag lets the check below show that this refresh set it.
    Image::named("Warning")->setTemplate(false);
    myTintedImage warning(Image::named("Warning"), "Warning Glyph: Colour");
    // Before the first refresh lastImage is an empty image and not a null pointer, so it can be
    // read straight away.
    const auto empty = warning.lastImage;
    ASSERT_TRUE(empty && empty->isEmpty());

    warning.refreshTint();
    const auto first = warning.lastImage;
    EXPECT_NE(first, empty);
    EXPECT_EQ(first->size(), QSizeF(64, 64));
    EXPECT_TRUE(near(drawnColour(*first), amber));
    EXPECT_TRUE(Image::named("Warning")->isTemplate());  // the shared image itself was the source

    warning.refreshTint();
    // The same pointer, not just an equal picture: with the colour unchanged no new image may be
    // made.
    EXPECT_EQ(warning.lastImage, first);

    currentTheme()["Warning Glyph: Colour"] = colourEntry(blue);  // as the theme editor does
    warning.refreshTint();
    EXPECT_NE(warning.lastImage, first);
    EXPECT_TRUE(near(drawnColour(*warning.lastImage), blue));
}

TEST_F(GlyphTest, MissingOrIllFormedGlyphColoursBecomeRedEntries) {
    const QColor red(255, 0, 0);
    // Four ways to have no usable colour: no entry, a text, a number, and a dictionary that lacks
    // its "A" component.
    const std::optional<fnd::Value> entries[] = {std::nullopt, fnd::Value("blue"), fnd::Value(0.5),
                                                 fnd::Value(fnd::Dictionary{{"R", 0}, {"G", 0}, {"B", 1}})};
    for (const auto& entry : entries) {
        currentTheme().clear();
        if (entry) {
            currentTheme()["Effects Container Clock Glyph: Highlighted"] = *entry;
            currentTheme()["Effects Container Clock Glyph: Unhighlighted"] = *entry;
        }
        ColouredButtons buttons;
        buttons.clockEnabled.refreshTint();
        buttons.clockDisabled.refreshTint();
        // Exactly the two refreshed keys are present, so building the whole set of glyphs adds
        // nothing to the theme; an entry is written only when a glyph looks its colour up.
        EXPECT_EQ(currentTheme().size(), 2u);
        EXPECT_EQ(currentTheme()["Effects Container Clock Glyph: Highlighted"], redEntry());
        EXPECT_EQ(currentTheme()["Effects Container Clock Glyph: Unhighlighted"], redEntry());
        EXPECT_TRUE(near(drawnColour(*buttons.clockEnabled.lastImage), red));
        EXPECT_TRUE(near(drawnColour(*buttons.clockDisabled.lastImage), red));
    }
}

TEST_F(GlyphTest, AMissingImageDrawsNoGlyph) {
    EXPECT_EQ(Image::named("No Such Glyph"), nullptr);
    myTintedImage glyph(Image::named("No Such Glyph"), "Warning Glyph: Colour");
    const auto empty = glyph.lastImage;
    glyph.refreshTint();
    EXPECT_EQ(glyph.lastImage, empty);
    EXPECT_TRUE(glyph.lastImage->isEmpty());
    // The colour is looked up even when there is no image to tint, so the refresh still leaves an
    // entry in the theme.
    EXPECT_EQ(currentTheme().count("Warning Glyph: Colour"), 1u);
}

TEST_F(GlyphTest, TheThirtyThreeGlyphsPairTheirImagesWithTheirKeys) {
    struct Field {
        myTintedImage ColouredButtons::*field;
        const char* image;
        // True when the glyph holds its own copy of the named image, false when it uses the shared
        // one itself.
        bool copy;
    };
    using C = ColouredButtons;
    // The rows must follow the order of glyphColourKeys(), because the loop below pairs the two
    // lists by index. A row out of place fails on its PreferenceKey.
    const Field fields[] = {
        {&C::outputEnabled, "OutputSymbol", false},
        {&C::outputDisabled, "OutputSymbol", false},
        {&C::plusDisabled, "PlusImage", false},
        {&C::plusEnabled, "PlusImage", false},
        {&C::MSplusEnabledHighlighted, "PlusImage", false},
        {&C::MSplusEnabledUnhighlighted, "PlusImage", false},
        {&C::MSplusDisabledHighlighted, "PlusImage", false},
        {&C::MSplusDisabledUnhighlighted, "PlusImage", false},
        {&C::SplitterPlusOpenEnabledUnhighlighted, "PlusImage", false},
        {&C::SplitterPlusOpenEnabledHighlighted, "PlusImage", false},
        {&C::SplitterPlusClosedEnabledUnhighlighted, "PlusImage", false},
        {&C::SplitterPlusClosedEnabledHighlighted, "PlusImage", false},
        {&C::SplitterPlusOpenDisabledUnhighlighted, "PlusImage", false},
        {&C::SplitterPlusOpenDisabledHighlighted, "PlusImage", false},
        {&C::SplitterPlusClosedDisabledUnhighlighted, "PlusImage", false},
        {&C::SplitterPlusClosedDisabledHighlighted, "PlusImage", false},
        {&C::clockDisabled, "Clock", true},
        {&C::clockEnabled, "Clock", true},
        {&C::presetDisbaled, "presetExportMenu", false},
        {&C::presetEnabled, "presetExportMenu", false},
        {&C::bypassDisabledUnhighlighted, "Bypass plugin Light Mode", false},
        {&C::bypassEnabledUnhighlighted, "Bypass plugin Light Mode", false},
        {&C::bypassDisabledHighlighted, "Bypass plugin Light Mode", false},
        {&C::bypassEnabledHighlighted, "Bypass plugin Light Mode", false},
        {&C::splitterGlyphEnabledOpen, "Input Symbol", true},
        {&C::splitterGlyphDisabledOpen, "Input Symbol", true},
        {&C::containerGlyphEnabled, "Input Symbol", true},
        {&C::containerGlyphDisabled, "Input Symbol", true},
        {&C::inputEnabledUnhighlighted, "Input Symbol", true},
        {&C::inputDisbaledUnhighlighted, "Input Symbol", true},
        {&C::inputEnabledHighlighted, "Input Symbol", true},
        {&C::inputDisabledHighlighted, "Input Symbol", true},
        {&C::warning, "Warning", false},
    };
    ASSERT_EQ(std::size(fields), glyphColourKeys().size());
    ASSERT_EQ(sizeof(ColouredButtons), std::size(fields) * sizeof(myTintedImage));  // no field left out

    // These are the two images that glyphs copy. Their flags are cleared first, so a template flag
    // found after the loop could only come from tinting the shared image.
    Image::named("Clock")->setTemplate(false);
    Image::named("Input Symbol")->setTemplate(false);
    auto& buttons = colouredButtons();
    // Every call must return the same object, not a fresh set of glyphs.
    EXPECT_EQ(&colouredButtons(), &buttons);
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        auto& glyph = buttons.*fields[i].field;
        SCOPED_TRACE(glyphColourKeys()[i]);
        EXPECT_EQ(glyph.PreferenceKey, glyphColourKeys()[i]);
        const auto named = Image::named(fields[i].image);
        ASSERT_TRUE(named && glyph.imageToTint);
        // Compares pointers: the glyph has the shared image exactly when its row does not ask for
        // a copy. The next line compares the pictures, which must match either way.
        EXPECT_EQ(glyph.imageToTint == named, !fields[i].copy);
        EXPECT_EQ(glyph.imageToTint->image(), named->image());
        glyph.refreshTint();
        EXPECT_FALSE(glyph.lastImage->isEmpty());
    }
    // Tinting the copies left the shared images as they were.
    EXPECT_FALSE(Image::named("Clock")->isTemplate());
    EXPECT_FALSE(Image::named("Input Symbol")->isTemplate());
    // The flag did land on the copy, which shows that the tint marked its source and that the
    // shared image was spared only because it was not that source.
    EXPECT_TRUE(buttons.clockEnabled.imageToTint->isTemplate());
}
