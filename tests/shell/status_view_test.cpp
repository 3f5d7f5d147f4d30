// The status view: the title's text, lines, type size and width; the width kept while the main
// window shows; the colours of the icon in each state, checked on rendered pixels; and what the
// tray gets.
#include <QGuiApplication>
#include <QPalette>
#include <cmath>

#include "StatusItemTestSupport.h"

using namespace statustest;

namespace {

// Each test starts with a status item, a view and a current preset called "Name". The fixture
// keeps the same preset object that it makes current, so a test renames the current preset by
// writing to preset->name and then calling updateTitle().
class StatusViewTest : public StatusItemTest {
protected:
    StatusViewTest() {
        setUpStatusItem();
        preset = PresetStruct::initWithID("p1", "Name");
        currentPreset() = preset;
    }

    // Only stores the setting; the view reads it at the next updateTitle(), so tests call that
    // afterwards.
    void showParts(const std::vector<std::string>& parts) {
        fnd::Array list;
        for (const auto& part : parts) list.emplace_back(part);
        setSetting("Status Image Text", fnd::Value(list));
    }

    // The unpremultiplied pixel at (x, y) of an image drawn at ratio 2: one pixel of a 32-pixel icon each.
    static QColor pixel(const QImage& image, int x, int y) {
        return image.convertToFormat(QImage::Format_ARGB32).pixelColor(x, y);
    }

    // Each of red, green and blue may differ by up to 3 steps of 255. Alpha is not compared.
    static bool near(const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    }

    std::shared_ptr<PresetStruct> preset;
};

}  // namespace

// All rows use the same view, so each update must also clear what the row before left behind: the
// last row has to shrink the view back to the bare icon.
TEST_F(StatusViewTest, BuildsTheTitleFromTheChosenParts) {
    struct Row {
        std::vector<std::string> parts;
        double rate;
        std::string text;
        double pointSize;
    };
    // The preset name takes the first line whatever the chosen order, and having it switches the
    // type from 11 to 8 points, even when "none" leaves the second line empty. Sample rate and
    // volume share one line, and an unknown part such as "bogus" adds nothing. Rates show in
    // thousands with one decimal: 176400 becomes "176.4k ", with a trailing space.
    const std::vector<Row> rows = {
        {{}, 48000, "", 11},
        {{"preset", "samplerate"}, 48000, "Name\n48.0k ", 8},
        {{"samplerate", "preset"}, 176400, "Name\n176.4k ", 8},
        {{"preset", "none"}, 48000, "Name\n", 8},
        {{"samplerate"}, 44100, "44.1k ", 11},
        {{"volume", "samplerate"}, 96000, "96.0k " + outputLevelLabel(), 11},
        {{"none", "bogus"}, 44100, "", 11},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        showParts(row.parts);
        sharedEngineConnection()->sampleRate = row.rate;
        view->updateTitle();
        const auto& title = view->title();
        EXPECT_EQ(title.string, row.text);
        EXPECT_EQ(title.font.pointSize, row.pointSize);
        if (row.text.empty()) {
            // Without text only the icon's 20 points remain.
            EXPECT_EQ(view->frame().width, 20);
        } else {
            // The measured text width is rounded to whole points before the icon's 20 are added:
            // text 36.6 wide gives a title of 37 and a view of 57.
            EXPECT_EQ(title.frame.width, std::round(title.usedRect().width()));
            EXPECT_EQ(view->frame().width, title.frame.width + 20);
            EXPECT_GT(title.frame.width, 10);
        }
        EXPECT_EQ(view->frame().height, 22);
        EXPECT_LE(title.frame.height, 22);  // two lines fit the bar
    }
}

// While the window shows, a new title is fitted to the length of the last one drawn, so the item
// does not change width under the open window. The steps build on each other: a title must first
// be made with the window closed, because its components are what later ones are fitted to.
TEST_F(StatusViewTest, KeepsTheTitlesWidthWhileTheWindowShows) {
    showParts({"preset", "samplerate"});
    sharedEngineConnection()->sampleRate = 48000;
    windowVisible = true;
    view->updateTitle();  // no earlier title: nothing changes until the window closes
    EXPECT_EQ(view->title().string, "");
    EXPECT_TRUE(view->lastTitleComponents.empty());

    windowVisible = false;
    view->updateTitle();
    EXPECT_EQ(view->lastTitleComponents, (std::vector<std::string>{"Name", "48.0k "}));
    // Measured with the window closed; the titles below must keep this width.
    const double width = view->frame().width;

    windowVisible = true;
    preset->name = "A much longer name";
    view->updateTitle();
    // The name is cut to six characters, the count of "48.0k " with its trailing space, not the
    // four of "Name". A shorter name is padded with spaces to the same six.
    EXPECT_EQ(view->title().string, "A much\n48.0k ");
    preset->name = "Ab";
    view->updateTitle();
    EXPECT_EQ(view->title().string, "Ab    \n48.0k ");
    EXPECT_EQ(view->frame().width, width);
    // Characters as the user sees them: an accent and a flag count once each.
    preset->name = "e\u0301t\u00e9 \U0001F1E9\U0001F1EA!!";
    view->updateTitle();
    // The name has seven visible characters (é, t, é, space, flag, two exclamation marks), so just
    // the last is cut. Counting code points would give nine and could split the accent or the
    // flag.
    EXPECT_EQ(view->lastTitleComponents.front(), "e\u0301t\u00e9 \U0001F1E9\U0001F1EA!");
}

TEST_F(StatusViewTest, TintsMonochromeIconsForTheBarAndDrawsColouredOnesAsTheyAre) {
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette saved = QGuiApplication::palette();
    QPalette light = saved, dark = saved;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // The light palette changes nothing but the window colour, so this saved colour also holds for
    // the highlighted row.
    const QColor highlightText = saved.color(QPalette::Active, QPalette::HighlightedText);
    struct Row {
        const char* state;
        QPalette palette;
        bool highlighted;
        QColor colour;
    };
    const std::vector<Row> rows = {
        {"light", light, false, Qt::black},
        {"dark", dark, false, Qt::white},
        {"highlighted", light, true, highlightText},
    };
    const std::vector<std::string> icons = {"statusImage", "Animate 4", "NoSignal", "Healthy Signal",
                                            "statusBarSoundMeter Peak"};
    for (const auto& row : rows) {
        QGuiApplication::setPalette(row.palette);
        view->setHighlighted(row.highlighted);
        for (const auto& name : icons) {
            SCOPED_TRACE(std::string(row.state) + " " + name);
            const auto source = appkit::Image::named(name);
            ASSERT_TRUE(source);
            view->icon = source;
            view->layoutStatusView();
            const QImage drawn = view->renderedImage(2);
            // The view is 20 by 22 points as long as it has no title, which makes 40 by 44 pixels
            // at ratio 2.
            ASSERT_EQ(drawn.size(), QSize(40, 44));
            const QImage original = source->image().convertToFormat(QImage::Format_ARGB32);
            // rfind with position 0 matches only at the start of the name, so "Animate 4" counts
            // as monochrome and "NoSignal" as coloured.
            const bool coloured = name.rfind("Animate", 0) != 0 && name != "statusImage";
            int checked = 0;
            for (int y = 0; y < original.height(); ++y) {
                for (int x = 0; x < original.width(); ++x) {
                    const QColor want = original.pixelColor(x, y);
                    if (want.alpha() != 255) continue;  // edges blend with the background
                    // The 32-pixel icon is centred in the 40 by 44 image: (40 - 32) / 2 = 4 across
                    // and (44 - 32) / 2 = 6 down.
                    const QColor got = pixel(drawn, 4 + x, 6 + y);
                    EXPECT_TRUE(near(got, coloured ? want : row.colour)) << x << "," << y;
                    ++checked;
                }
            }
            // An icon with hardly any opaque pixels would otherwise pass with nothing compared.
            EXPECT_GT(checked, 20);
        }
        // The bar's background: the tray's own, or the selection colour.
        const QColor corner = pixel(view->renderedImage(2), 0, 0);
        if (row.highlighted) {
            EXPECT_EQ(corner, row.palette.color(QPalette::Active, QPalette::Highlight));
        } else {
            EXPECT_EQ(corner.alpha(), 0);
        }
    }
    QGuiApplication::setPalette(saved);
}

TEST_F(StatusViewTest, DrawsTheTitleEightPointsAfterTheIcon) {
    showParts({"samplerate"});
    view->updateTitle();
    const QImage drawn = view->renderedImage(1).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.width(), static_cast<int>(view->frame().width));
    // The limits start at the opposite ends so that the first text pixel replaces them. If no text
    // is drawn, firstText stays at the image width and fails the upper limit below.
    int firstText = drawn.width(), lastText = 0, top = drawn.height(), bottom = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        // At ratio 1 the icon covers x 2 to 17, so starting at 18 keeps its pixels out of the
        // search.
        for (int x = 18; x < drawn.width(); ++x) {
            if (qAlpha(drawn.pixel(x, y)) < 128) continue;
            firstText = std::min(firstText, x);
            lastText = std::max(lastText, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_GE(firstText, 24);
    EXPECT_LE(firstText, 26);
    EXPECT_LT(lastText, drawn.width());
    // top + bottom is twice the text's middle. In a 22-pixel image the exact centre gives 21, so a
    // difference of 6 allows the text to sit 3 pixels off.
    EXPECT_LE(std::abs((top + bottom) - (drawn.height() - 1)), 6);  // about centred
}

TEST_F(StatusViewTest, GivesTheTrayTheIconAreaAtTwoSizesAndTheTitleAsTooltip) {
    showParts({"preset", "samplerate"});
    view->updateTitle();
    // The test sets no rate itself, so this relies on the connection holding 44100 here.
    EXPECT_EQ(item->toolTip, "Name\n44.1k ");
    // The tray's picture is a square of the bar's height at ratios 1 and 2. It stays that size
    // although the title makes the view wider.
    const auto sizes = item->icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(22, 22)));
    EXPECT_TRUE(sizes.contains(QSize(44, 44)));
    EXPECT_EQ(view->renderedTrayImage(2).size(), QSize(44, 44));

    // Nothing new is sent for a redraw that changes nothing.
    const int sent = item->imageCount;
    view->setNeedsDisplay();
    view->layoutStatusView();
    EXPECT_EQ(item->imageCount, sent);
    view->setHighlighted(true);
    // A highlight change reaches the tray at once, as exactly one new image, without a layout call
    // from the test.
    EXPECT_EQ(item->imageCount, sent + 1);
    // The highlight fills the whole slot.
    const QImage slot = view->renderedTrayImage(1).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(slot.pixelColor(0, 0), QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(slot.pixelColor(21, 21), QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));

    // A view the item does not show sends nothing.
    auto other = std::make_shared<StatusView>(fnd::Rect{0, 0, 20, 22});
    // This view was never handed to the item, so its highlight change must leave the count alone.
    other->setHighlighted(true);
    EXPECT_EQ(item->imageCount, sent + 1);
}

