/*
 * Draws a row of segments inside a rounded bar and turns a click into a new parameter value. Data
 * goes round in one direction: mouseDown hands the clicked index to the attachment, the
 * attachment's callback stores it in selected, and paint highlights that segment. Painting and hit
 * testing both take their rectangles from segmentBounds, so what is drawn and what can be clicked
 * stay aligned. Without an attachment the control neither paints nor reacts.
 */
#include "Segmented.h"

#include "editor/Palette.h"

namespace corvane
{

namespace
{
    constexpr float maxBarHeight = 30.0f;
    constexpr float segmentGap = 2.0f;
    constexpr float disabledAlpha = 0.4f;

    juce::Font captionFont() { return editorFont (10.5f); }
    juce::Font segmentFont() { return editorFont (11.0f, true); }
}

Segmented::Segmented (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
                      juce::Colour accentColour, juce::StringArray labelTexts)
    : accent (accentColour), labels (std::move (labelTexts))
{
    auto* parameter = tree.getParameter (parameterID);
    jassert (parameter != nullptr); // every caller passes a fixed parameter ID

    if (parameter == nullptr)
    {
        // Nothing to select: an empty control rather than a crash.
        labels.clear();
        return;
    }

    // Labels given by the caller win over the parameter's own names. If there are none and the
    // parameter is not a choice, the list stays empty and segmentBounds returns no segments.
    if (labels.isEmpty())
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            labels = choice->choices;

    attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float v)
    {
        // The plain value arrives as a float and is rounded to a segment index. Comparing it first
        // saves a repaint when the value has not moved to another segment.
        const auto index = juce::roundToInt (v);
        if (index != selected)
        {
            selected = index;
            repaint();
        }
    });
    // The callback otherwise runs only on later changes, so without this call segment 0 would look
    // selected until the parameter first moved.
    attachment->sendInitialUpdate();
}

float Segmented::captionWidth() const
{
    // The text width is cut to whole pixels; the 6 extra pixels make up for that and keep the text
    // clear of the bar.
    return caption.isEmpty() ? 0.0f : (float) ((int) stringWidth (captionFont(), caption) + 6);
}

float Segmented::barStart() const
{
    // A 2 px gap after the caption, all within the control's width.
    const auto w = (float) getWidth();
    // Both limits keep the result at or below the control's width, so barBounds never gets a
    // negative width. At width 200 with a 46 px caption the bar starts at 48; at width 40 it
    // starts at 40 and has no width.
    const auto cw = juce::jmin (w, captionWidth());
    return cw + juce::jmin (w - cw, 2.0f);
}

juce::Rectangle<float> Segmented::barBounds() const
{
    const auto x0 = barStart();
    const auto h = (float) getHeight();
    const auto bh = juce::jmin (maxBarHeight, h);
    return { x0, (h - bh) / 2.0f, (float) getWidth() - x0, bh };
}

std::vector<juce::Rectangle<float>> Segmented::segmentBounds() const
{
    const auto bar = barBounds();
    // The segments sit 2 px inside the bar on every side; a bar smaller than 4 px gives an empty
    // area, not a negative one.
    const juce::Rectangle<float> inner (bar.getX() + 2.0f, bar.getY() + 2.0f,
                                        juce::jmax (bar.getWidth() - 4.0f, 0.0f), juce::jmax (bar.getHeight() - 4.0f, 0.0f));

    const auto n = labels.size();
    std::vector<juce::Rectangle<float>> result;
    if (n == 0)
        return result;

    // Natural widths: text plus padding (and the icon when there is one).
    const auto font = segmentFont();
    // With icons, the 22 is the same 16 px of padding plus the 6 px gap that paint leaves between
    // icon and text.
    const auto padding = drawIcon ? (float) ((int) iconWidth + 22) : 16.0f;
    std::vector<float> natural;
    auto sum = 0.0f;
    for (const auto& text : labels)
    {
        natural.push_back (padding + (float) (int) stringWidth (font, text));
        sum += natural.back();
    }

    // Spare width is shared equally so short labels do not make narrow segments; when there is
    // too little, all shrink in proportion.
    const auto available = n >= 2 ? inner.getWidth() - segmentGap * (float) (n - 1) : inner.getWidth();
    auto x = inner.getX();
    for (const auto ni : natural)
    {
        // Natural widths 40, 50 and 60 add up to 150: with 180 available each gains 10, giving 50,
        // 60 and 70; with 75 available each is halved to 20, 25 and 30.
        const auto width = available >= sum ? ni + (available - sum) / (float) n
                                            : available * ni / juce::jmax (sum, 1.0f);
        result.emplace_back (x, inner.getY(), width, inner.getHeight());
        x += width + segmentGap;
    }

    return result;
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || attachment == nullptr)
        return;

    // A little slack around each segment, so a click on its rim still counts.
    const auto segments = segmentBounds();
    for (size_t i = 0; i < segments.size(); ++i)
    {
        // One pixel sideways closes the 2 px gap between neighbours without overlap, and 4 px
        // vertically reaches 2 px beyond the bar.
        if (segments[i].expanded (1.0f, 4.0f).contains (e.position))
        {
            // Leaves selected alone; the highlight moves when the attachment reports the new
            // value.
            attachment->setValueAsCompleteGesture ((float) i);
            return;
        }
    }
}

void Segmented::paint (juce::Graphics& g)
{
    if (attachment == nullptr)
        return;

    const auto a = isEnabled() ? 1.0f : disabledAlpha;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // 1. Caption.
    if (caption.isNotEmpty())
    {
        g.setColour (Palette::caption.withMultipliedAlpha (a));
        g.setFont (captionFont());
        g.drawText (caption, juce::Rectangle<float> (0.0f, 0.0f, juce::jmin (w, captionWidth()), h),
                    juce::Justification::centredLeft, true);
    }

    // 2. Bar, at full strength even when disabled so the layout keeps its shape.
    const auto bar = barBounds();
    g.setColour (Palette::well);
    g.fillRoundedRectangle (bar, 7.0f);
    g.setColour (Palette::frame);
    g.drawRoundedRectangle (bar.getX() + 0.5f, bar.getY() + 0.5f,
                            juce::jmax (bar.getWidth() - 1.0f, 0.0f), juce::jmax (bar.getHeight() - 1.0f, 0.0f), 7.0f, 1.0f);

    // 3.-5. Segments.
    const auto font = segmentFont();
    g.setFont (font);
    const auto segments = segmentBounds();
    for (int i = 0; i < (int) segments.size(); ++i)
    {
        const auto& s = segments[(size_t) i];
        const auto isSelected = i == selected;

        if (isSelected)
        {
            g.setColour (accent.withMultipliedAlpha (a));
            g.fillRoundedRectangle (s, 5.0f);
        }

        const auto textColour = (isSelected ? Palette::background : Palette::textSoft).withMultipliedAlpha (a);

        if (! drawIcon)
        {
            g.setColour (textColour);
            g.drawText (labels[i], s, juce::Justification::centred, false);
            continue;
        }

        // Icon and text form one group centred in the segment.
        const auto tw = stringWidth (font, labels[i]);
        // The group shrinks to the segment if it must. In an 80 px segment with a 14 px icon and
        // 30 px of text, k is 50, the group starts 15 px in, and the text gets the 30 px that
        // remain after icon and gap.
        const auto k = juce::jmin (iconWidth + 6.0f + tw, s.getWidth());
        const auto iw = juce::jmin (k, iconWidth);
        const auto left = s.getX() + (s.getWidth() - k) / 2.0f;

        // The icon keeps its full size and is centred on its slot, so it overhangs evenly when iw
        // is less than iconWidth.
        drawIcon (g, { left + (iw - iconWidth) / 2.0f, s.getY() + (s.getHeight() - 10.0f) / 2.0f, iconWidth, 10.0f },
                  textColour, i);

        const auto r = k - iw;
        const auto gap = juce::jmin (r, 6.0f);
        g.setColour (textColour);
        // The icon callback draws on the same Graphics and may have changed the font, so it is set
        // again.
        g.setFont (font);
        g.drawText (labels[i], juce::Rectangle<float> (left + iw + gap, s.getY(), r - gap, s.getHeight()),
                    juce::Justification::centredLeft, false);
    }
}

void Segmented::enablementChanged()
{
    // Disabled, it draws dimmed, and setEnabled alone repaints nothing.
    repaint();
}

} // namespace corvane
