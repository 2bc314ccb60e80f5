/*
 * Pins down the palette and CorvaneLook, first as plain values and then as pixels. The value tests
 * compare colours, block names, fonts and text placement with literals, so an accidental change
 * shows up by name. The drawing tests render dials, faders, buttons and combo boxes into images,
 * partly through a component and partly by calling the look's draw methods directly. They use
 * strong magenta as the fill and probe single pixels at calculated positions, so the geometry
 * noted beside the helpers has to match what the look draws.
 */
#include "EditorFixture.h"

#include "editor/CorvaneLook.h"
#include "editor/Palette.h"

namespace corvane::test
{
namespace
{

TEST (Palette, NamedColoursHoldTheirValues)
{
    // The numbers are written out instead of derived, so that changing a palette entry fails here
    // under its own name. "well" and "background" are separate entries that hold the same colour.
    const struct { const char* name; juce::Colour colour; juce::uint32 argb; } rows[] = {
        { "text",       Palette::text,       0xffd9e0e8 },
        { "steel",      Palette::steel,      0xff8fa3b8 },
        { "bright",     Palette::bright,     0xffe8eef5 },
        { "orange",     Palette::orange,     0xffffa53d },
        { "frame",      Palette::frame,      0xff263039 },
        { "well",       Palette::well,       0xff0f1318 },
        { "textDim",    Palette::textDim,    0xff7d8896 },
        { "panel",      Palette::panel,      0xff171d24 },
        { "textSoft",   Palette::textSoft,   0xffa3aebb },
        { "caption",    Palette::caption,    0xff8b97a5 },
        { "background", Palette::background, 0xff0f1318 },
        { "red",        Palette::red,        0xffff5a5a },
        { "section",    Palette::section,    0xff131920 },
        { "border",     Palette::border,     0xff2a333e },
        { "surface",    Palette::surface,    0xff232b35 },
        { "teal",       Palette::teal,       0xff36c9b0 },
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.colour.getARGB(), row.argb) << row.name;
}

TEST (Palette, BlockAccentsClampTheirIndex)
{
    // Anything below 0 gets the first accent and anything above 9 the last. The two int limits
    // would expose index arithmetic that overflows before it clamps.
    const struct { int index; juce::uint32 argb; } rows[] = {
        { -1, 0xff7dd3fc }, { 0, 0xff7dd3fc }, { 1, 0xff60a5fa }, { 2, 0xffffa53d }, { 3, 0xffc084fc },
        { 4, 0xfff472b6 }, { 5, 0xffef4444 }, { 6, 0xff34d399 }, { 7, 0xff22d3ee }, { 8, 0xff36c9b0 },
        { 9, 0xffffd166 }, { 10, 0xffffd166 }, { std::numeric_limits<int>::min(), 0xff7dd3fc },
        { std::numeric_limits<int>::max(), 0xffffd166 },
    };

    for (const auto& row : rows)
        EXPECT_EQ (blockAccentColour (row.index).getARGB(), row.argb) << "index " << row.index;
}

TEST (Palette, BlockNamesAndDotSeparator)
{
    const char* expected[] = { "GATE", "STRIP", "TUNE", "PITCH", "HARMONY", "CHARACTER", "TALK", "DOUBLER", "DELAY", "REVERB" };
    // The loop runs to numBlocks, so the list above needs an entry for each block when one is
    // added.
    for (int i = 0; i < numBlocks; ++i)
        EXPECT_STREQ (blockNames[i], expected[i]) << "block " << i;

    // The middle dot U+00B7 takes two bytes in UTF-8 (c2 b7), which makes four bytes but three
    // characters. Checking both would reveal a literal that was read in the wrong encoding.
    const auto* utf8 = dotSeparator.toRawUTF8();
    const std::string bytes (utf8);
    EXPECT_EQ (bytes, std::string ("\x20\xc2\xb7\x20"));
    EXPECT_EQ (dotSeparator.length(), 3);
    EXPECT_EQ (dotSeparator[1], (juce::juce_wchar) 0x00b7);
}

TEST (CorvaneLook, ColoursTheStandardWidgetsFromThePalette)
{
    CorvaneLook look;
    // 0x4ce8eef5 is the palette's bright colour at an alpha of 76 / 255, about 30 %, so selected
    // text stays readable. The slider box has no fill or outline, which lets the panel show
    // through it.
    const struct { int id; const char* name; juce::uint32 argb; } rows[] = {
        { juce::ResizableWindow::backgroundColourId,          "window background",     0xff0f1318 },
        { juce::Slider::textBoxTextColourId,                  "slider box text",       0xffd9e0e8 },
        { juce::Slider::textBoxOutlineColourId,               "slider box outline",    0x00000000 },
        { juce::Slider::textBoxBackgroundColourId,            "slider box fill",       0x00000000 },
        { juce::Slider::textBoxHighlightColourId,             "slider box selection",  0x4ce8eef5 },
        { juce::Slider::rotarySliderOutlineColourId,          "rotary outline",        0xff2a333e },
        { juce::Label::textColourId,                          "label text",            0xffd9e0e8 },
        { juce::ComboBox::backgroundColourId,                 "combo fill",            0xff232b35 },
        { juce::ComboBox::textColourId,                       "combo text",            0xffd9e0e8 },
        { juce::ComboBox::outlineColourId,                    "combo outline",         0x00000000 },
        { juce::ComboBox::arrowColourId,                      "combo arrow",           0xff7d8896 },
        { juce::PopupMenu::backgroundColourId,                "menu fill",             0xff171d24 },
        { juce::PopupMenu::textColourId,                      "menu text",             0xffd9e0e8 },
        { juce::PopupMenu::highlightedBackgroundColourId,     "menu highlight",        0xff2a333e },
        { juce::PopupMenu::highlightedTextColourId,           "menu highlight text",   0xffe8eef5 },
        { juce::PopupMenu::headerTextColourId,                "menu header",           0xff7d8896 },
        { juce::TextButton::buttonColourId,                   "button",                0xff232b35 },
        { juce::TextButton::buttonOnColourId,                 "button on",             0xffe8eef5 },
        { juce::TextButton::textColourOffId,                  "button text",           0xff7d8896 },
        { juce::TextButton::textColourOnId,                   "button text on",        0xff0f1318 },
        { juce::TextEditor::backgroundColourId,               "editor fill",           0xff171d24 },
        { juce::TextEditor::textColourId,                     "editor text",           0xffd9e0e8 },
        { juce::TextEditor::highlightColourId,                "editor selection",      0x4ce8eef5 },
        { juce::CaretComponent::caretColourId,                "caret",                 0xffe8eef5 },
        { juce::TooltipWindow::backgroundColourId,            "tooltip fill",          0xff232b35 },
        { juce::TooltipWindow::textColourId,                  "tooltip text",          0xffd9e0e8 },
        { juce::TooltipWindow::outlineColourId,               "tooltip outline",       0xff2a333e },
    };

    for (const auto& row : rows)
    {
        const auto c = look.findColour (row.id);
        // Fully transparent colours may differ in their colour bytes; only the alpha matters.
        if ((row.argb >> 24) == 0)
            EXPECT_EQ (c.getAlpha(), 0) << row.name;
        else
            EXPECT_EQ (c.getARGB(), row.argb) << row.name;
    }
}

TEST (CorvaneLook, FontsAndComboTextPlacement)
{
    CorvaneLook look;
    juce::ComboBox box;
    juce::TextButton button;
    juce::Slider slider;
    box.setSize (140, 28);

    // The button font is requested for heights of 40 and 8 and must be the same for both, so it
    // does not scale with the button.
    const struct { const char* what; juce::Font font; float height; bool bold; } rows[] = {
        { "combo box",   look.getComboBoxFont (box),            13.0f, false },
        { "popup menu",  look.getPopupMenuFont(),                14.0f, false },
        { "text button", look.getTextButtonFont (button, 40),    11.5f, true },
        { "text button, short", look.getTextButtonFont (button, 8), 11.5f, true },
    };
    for (const auto& row : rows)
    {
        EXPECT_FLOAT_EQ (row.font.getHeight(), row.height) << row.what;
        EXPECT_EQ (row.font.isBold(), row.bold) << row.what;
    }

    // createSliderTextBox hands over a new label that the caller owns, hence the unique_ptr.
    std::unique_ptr<juce::Label> valueBox (look.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (valueBox->getFont().getHeight(), 12.0f);
    EXPECT_FALSE (valueBox->getFont().isBold());

    juce::Label text;
    look.positionComboBoxText (box, text);
    // In a box of 140 x 28 the text keeps 8 px free on the left, 140 - 8 - 114 = 18 on the right,
    // and 1 px above and below.
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (8, 1, 114, 26));
    // The label was created with a default font, so this shows that the same call also sets the
    // font.
    EXPECT_FLOAT_EQ (text.getFont().getHeight(), 13.0f);
}

//==============================================================================
// Drawing: the knob's dial is checked by where its value arc shows up.
class LookDrawing : public EditorFixture
{
protected:
    // Declared in the fixture so that it outlives the sliders, boxes and buttons that each test
    // attaches to it.
    CorvaneLook look;

    // A bare rotary slider with the knob's angles and a vivid fill, drawn on the window colour.
    juce::Image drawDial (double min, double max, double value, bool enabled = true, int size = 100)
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        // The angles run clockwise from 12 o'clock: 1.25 pi is the lower left and 2.75 pi the
        // lower right, a sweep of 270 degrees over the top.
        slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
        // The range has to come first, because setValue limits the value to the range in force. A
        // new slider would clip -24 to 0.
        slider.setRange (min, max);
        slider.setValue (value, juce::dontSendNotification);
        // No palette colour combines high red and blue with low green, so magenta pixels can only
        // come from the value arc.
        slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffff00ff));
        slider.setEnabled (enabled);
        slider.setBounds (0, 0, size, size);

        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        // Paints the slider into the image without a window, so the test needs no visible
        // component.
        slider.paintEntireComponent (g, false);
        slider.setLookAndFeel (nullptr);
        return image;
    }

    // A few pixels of the arc's ring at an angle (radians clockwise from 12 o'clock).
    static juce::Colour ringPixel (const juce::Image& image, float angle)
    {
        // Bounds inset 4 px: R = 46, T = 5.52, arc radius ~43.2 around (50, 50).
        const auto r = 43.2f;
        // x grows with the sine and y falls with the cosine. Angle 0 reads pixel (50, 7) and pi /
        // 2 reads (93, 50). The numbers hold only for the default size of 100.
        return image.getPixelAt (juce::roundToInt (50.0f + r * std::sin (angle)),
                                 juce::roundToInt (50.0f - r * std::cos (angle)));
    }

    static bool isFill (juce::Colour c, int minRedAndBlue = 200)
    {
        // The limit on green is what rejects light greys: the palette's text colour has a red of
        // 217 and a blue of 232, but a green of 224.
        return c.getRed() > minRedAndBlue && c.getBlue() > minRedAndBlue && c.getGreen() < 80;
    }
};

TEST_F (LookDrawing, ValueArcStartsAtZeroForBipolarRangesAndAtTheStartOtherwise)
{
    const auto pi = juce::MathConstants<float>::pi;
    // The arc begins at -0.75 pi, so this probe sits 9 degrees inside its start.
    const auto top = 0.0f, left = -pi / 2.0f, right = pi / 2.0f, lowerLeft = -0.7f * pi;

    // With a range of -24 to 24, the value 12 lies at 3/4 of the sweep, which is 0.375 pi or about
    // 1.18 rad right of 12 o'clock. The probe at 0.6 is therefore on the arc, while the one at the
    // left is not. A unipolar 0.5 ends exactly at 12 o'clock.
    const struct { const char* what; double min, max, value; float angle; bool lit; } rows[] = {
        { "bipolar at 0: no arc at 12 o'clock",      -24, 24, 0,   top - 0.15f, false },
        { "bipolar at 0: no arc near the start",     -24, 24, 0,   lowerLeft,   false },
        { "bipolar +12: arc right of 12",            -24, 24, 12,  0.6f,        true },
        { "bipolar +12: nothing left of 12",         -24, 24, 12,  left,        false },
        { "bipolar -12: arc left of 12",             -24, 24, -12, -0.6f,       true },
        { "bipolar -12: nothing right of 12",        -24, 24, -12, right,       false },
        { "unipolar 0.5: arc from the start",          0, 1, 0.5,  lowerLeft,   true },
        { "unipolar 0.5: through the left",            0, 1, 0.5,  left,        true },
        { "unipolar 0.5: not past the value",          0, 1, 0.5,  right,       false },
        { "unipolar 0: no arc at all",                 0, 1, 0.0,  lowerLeft,   false },
    };

    for (const auto& row : rows)
    {
        const auto image = drawDial (row.min, row.max, row.value);
        EXPECT_EQ (isFill (ringPixel (image, row.angle)), row.lit) << row.what;
    }
}

TEST_F (LookDrawing, DisabledKnobFadesItsArcAndDimsItsPointer)
{
    // At full value the arc covers the whole sweep, so the same probe works for both pictures.
    const auto enabled = drawDial (0, 1, 1.0);
    const auto disabled = drawDial (0, 1, 1.0, false);
    const auto angle = 0.0f; // 12 o'clock lies on the arc of a full knob

    EXPECT_TRUE (isFill (ringPixel (enabled, angle)));
    // 0.35 of the fill over the dark window: clearly the fill's hue, far from full strength.
    const auto faded = ringPixel (disabled, angle);
    // Over the window colour, red comes to 0.35 * 255 + 0.65 * 15 = 99, which lies between the two
    // limits. The full fill would be near 255 and an undrawn arc near 15.
    EXPECT_LT (faded.getRed(), 120);
    EXPECT_GT (faded.getRed(), 60);
    EXPECT_GT (faded.getBlue(), 60);

    // The pointer of a full knob sits towards the lower right (the end angle); its colour is
    // text when enabled and the dim text when not.
    const auto end = juce::MathConstants<float>::pi * 2.75f;
    const auto pointerAt = [] (const juce::Image& image, float a)
    {
        const auto r = 0.5f * 36.0f; // half-way along the pointer (0.25B .. 0.78B, B ~ 36)
        // At the end angle the sine is about 0.707 and the cosine about -0.707, so this reads
        // pixel (63, 63).
        return image.getPixelAt (juce::roundToInt (50.0f + r * std::sin (a)), juce::roundToInt (50.0f - r * std::cos (a)));
    };
    EXPECT_EQ (pointerAt (enabled, end).getARGB(), Palette::text.getARGB());
    EXPECT_EQ (pointerAt (disabled, end).getARGB(), Palette::textDim.getARGB());
}

TEST_F (LookDrawing, TinyKnobsAndComboBoxesDrawWithoutFailing)
{
    // There is nothing to compare here: the test passes if drawing returns normally. These sizes
    // include an empty area and ones too small for the usual margins.
    for (int size : { 0, 1, 4, 7, 8 })
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setSize (size, size);
        juce::ComboBox box;
        box.setLookAndFeel (&look);
        box.setSize (size, size);

        // The image keeps a fixed size because an image of 0 x 0 could not be drawn into.
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        // The look is called directly, since JUCE would skip painting a component with no area.
        // The two angles are 1.25 pi and 2.75 pi, rounded.
        look.drawRotarySlider (g, 0, 0, size, size, 0.5f, 3.93f, 8.64f, slider);
        look.drawComboBox (g, size, size, false, 0, 0, 0, 0, box);
        slider.setLookAndFeel (nullptr);
        box.setLookAndFeel (nullptr);
    }
}

TEST_F (LookDrawing, ToggledButtonDrawsItsPillInItsOwnOnColour)
{
    juce::TextButton button ("X");
    button.setLookAndFeel (&look);
    // Set on the button itself, so it has to win over the on colour that the look supplies.
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff34d399));
    button.setBounds (0, 0, 60, 26);

    const auto centreOf = [&]
    {
        // The image starts out transparent and is not filled, so the alpha read back is the
        // button's own.
        juce::Image image (juce::Image::ARGB, 60, 26, true);
        juce::Graphics g (image);
        // Red is passed as the background colour on purpose. It must not appear, because the look
        // is expected to choose the fill from the toggle state.
        look.drawButtonBackground (g, button, juce::Colours::red, false, false);
        // The first pixel lies at mid-height near the left end, inside the rounded shape. The
        // second is the outermost corner.
        return std::pair { image.getPixelAt (8, 13), image.getPixelAt (0, 0) };
    };

    auto [offCentre, offCorner] = centreOf();
    EXPECT_EQ (offCentre.getARGB(), Palette::surface.getARGB());
    EXPECT_EQ (offCorner.getAlpha(), 0) << "a fully rounded pill leaves its corners empty";

    button.setToggleState (true, juce::dontSendNotification);
    auto [onCentre, onCorner] = centreOf();
    EXPECT_EQ (onCentre.getARGB(), 0xff34d399u);

    // The button is still toggled on here, so only the fading is new.
    button.setEnabled (false);
    auto [disabledCentre, _] = centreOf();
    // Half of 255 is 127.5, and the tolerance leaves room for rounding either way.
    EXPECT_NEAR (disabledCentre.getAlpha(), 128, 2);
    button.setLookAndFeel (nullptr);
}

TEST_F (LookDrawing, VerticalFaderGrowsItsBarFromZero)
{
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel (&look);
    fader.setRange (-12.0, 12.0);
    // The linear fader takes its bar colour from the rotary fill id too, so one colour setting
    // serves both kinds of slider.
    fader.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffff00ff));
    fader.setBounds (0, 0, 40, 200);

    const auto draw = [&] (float sliderPos)
    {
        juce::Image image (juce::Image::ARGB, 40, 200, true);
        juce::Graphics g (image);
        g.fillAll (Palette::background);
        // The position is handed over in pixels from the top and the slider's own value is never
        // set, so the bar has to follow this argument.
        look.drawLinearSlider (g, 0, 0, 40, 200, sliderPos, 0, 0, juce::Slider::LinearVertical, fader);
        return image;
    };

    // Zero sits half-way; a thumb at 40 px from the top fills 40 .. 100 and nothing below.
    const auto image = draw (40.0f);
    EXPECT_TRUE (isFill (image.getPixelAt (20, 70)));
    // Pixel row 130 lies below zero. It would be lit if the bar grew from the bottom, as it would
    // for a range that starts at zero.
    EXPECT_FALSE (isFill (image.getPixelAt (20, 130)));
    // Column 11 lies beside the bar, where the tick can be seen without the fill covering it.
    EXPECT_EQ (image.getPixelAt (11, 100).getARGB(), Palette::border.brighter (0.25f).getARGB()) << "zero tick";
    fader.setLookAndFeel (nullptr);
}

} // namespace
} // namespace corvane::test
