/*
 * Checks the built-in preset table and what happens when one of its entries is applied to a
 * processor. The first tests read the table alone: its order, the range of each stored value, and
 * the values that completion derives, rescales or leaves out. The later ones apply presets by
 * index and compare plain parameter values, the saved state and the gestures a host would see.
 * Several of them apply presets in sequence to one processor, so each step starts from the
 * parameters the previous step left behind.
 */
#include "ProcessorTestSupport.h"
#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace corvane;
using namespace corvane::test;

namespace
{
    // Returns a reference into the shared table, not a copy. An unknown name fails the test but
    // still yields the first entry, so later expectations in that test may then fail against the
    // wrong preset.
    const Preset& presetNamed (const juce::String& name)
    {
        for (const auto& preset : factoryPresets())
            if (preset.name == name)
                return preset;

        // A fatal assertion would not compile here, because it returns without a value and this
        // function must return a reference.
        ADD_FAILURE() << "no factory preset " << name;
        return factoryPresets().front();
    }

    // Unlike presetNamed, a miss is silent: it gives -1, an index that applyFactoryPreset ignores.
    int indexOf (const juce::String& name)
    {
        const auto& presets = factoryPresets();
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].name == name)
                return (int) i;

        return -1;
    }

    // The optional keeps "not stored" apart from a stored 0, which the tests for absent entries
    // depend on.
    std::optional<float> storedValue (const Preset& preset, const juce::String& paramID)
    {
        for (const auto& entry : preset.values)
            if (entry.paramID == paramID)
                return entry.value;

        return std::nullopt;
    }
}

// Order matters because a preset is applied, and written to the saved state, by its index. Moving
// an entry would make a saved index select another preset.
TEST (FactoryPresets, TableHasThirtySixPresetsInOrder)
{
    const auto& presets = factoryPresets();
    // Fatal, since the fixed indices below, up to 35, would read past the end of a shorter table.
    ASSERT_EQ (presets.size(), 36u);

    EXPECT_EQ (presets[0].category, "");
    EXPECT_EQ (presets[0].name, "Default");
    EXPECT_TRUE (presets[0].values.empty());
    EXPECT_EQ (presets[0].description, "Pitch correction at a medium speed and a low cut. Set your key and sing.");
    EXPECT_EQ (presets[15].name, "Gang Vocal");
    EXPECT_EQ (presets[15].category, "HARMONY");
    EXPECT_EQ (presets[16].category, "VOCODER");
    EXPECT_EQ (presets[35].name, "Spring Slap");
    EXPECT_EQ (presets[35].category, "SPACE");

    // Later calls see the very same table.
    EXPECT_EQ (&factoryPresets(), &presets);
}

TEST (FactoryPresets, EveryCompletedEntryNamesAParameterOnceAndLiesInItsRange)
{
    CorvaneProcessor processor;

    for (const auto& preset : factoryPresets())
    {
        // Starts empty for each preset: an ID may recur across presets but not within one.
        juce::StringArray seen;

        for (const auto& entry : preset.values)
        {
            SCOPED_TRACE ((preset.name + " " + entry.paramID).toStdString());
            auto* p = processor.parameters.getParameter (entry.paramID);
            // Stops the test on an unknown ID, because p is dereferenced below.
            ASSERT_NE (p, nullptr);
            EXPECT_FALSE (seen.contains (entry.paramID));
            seen.add (entry.paramID);

            // Stored values are in the parameter's own units, not normalised to 0..1, and both
            // ends of the range are allowed.
            const auto& range = p->getNormalisableRange();
            EXPECT_GE (entry.value, range.start);
            EXPECT_LE (entry.value, range.end);
        }
    }
}

// Expected values are the stored ones, before a parameter snaps them to its step. Natural Tune has
// revSize 40, so its decay is 0.4^1.3 * 3.5 + 0.5, about 1.5635; the apply test below sees that as
// 1.56.
TEST (FactoryPresets, CompletionDerivesDecayDelayHighCutAndRescalesLevels)
{
    struct Case
    {
        const char* preset;
        const char* paramID;
        float expected;
    };

    const Case cases[] = {
        // Reverb decay from type and size, only where the preset has none of its own.
        { "Natural Tune", "revDecay", std::pow (0.4f, 1.3f) * 3.5f + 0.5f },
        { "Live Mic", "revDecay", 0.85f },
        { "Helium", "revDecay", 0.79f },
        { "Robot Lock", "revDecay", std::pow (0.45f, 1.3f) * 3.5f + 0.5f },
        { "Trap Melodic", "revDecay", 3.12f },
        { "Shimmer Dream", "revDecay", 9.08f },
        { "Spring Slap", "revDecay", 2.2f },
        { "Gang Vocal", "revDecay", 0.9f },
        // Doubler delay from looseness.
        { "Thirds Above", "dblDelay", 13.76f },
        { "Trap Melodic", "dblDelay", 11.825f },
        { "Industrial Shout", "dblDelay", 10.148f },
        { "Gang Vocal", "dblDelay", 16.0f },
        // The old reverb tone becomes a high cut.
        { "Trap Melodic", "revHighCut", 1500.0f * std::pow (10.0f, 0.405f) },
        // Old levels, except in the one preset written after the change.
        { "Thirds Above", "h1Level", 38.28f },
        { "Power Fifths", "h2Level", 45.0f * 0.638f },
        { "Low Octave Double", "octDown", 40.315f },
        { "Trap Melodic", "dblAmount", 35.0f * 22.410933f / 50.0f },
        { "Gang Vocal", "dblAmount", 36.0f },
        // Values the pass must not touch.
        { "Trap Melodic", "revMix", 10.0f },
        { "Natural Tune", "revSize", 40.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.preset) + " " + c.paramID);
        const auto value = storedValue (presetNamed (c.preset), c.paramID);
        ASSERT_TRUE (value.has_value());
        // The tolerance is absolute up to 1 and relative above it: 1e-4 for a decay of 0.79, but
        // about 0.38 for the high cut near 3811.
        EXPECT_NEAR (*value, c.expected, 1.0e-4f * std::max (1.0f, std::abs (c.expected)));
    }
}

TEST (FactoryPresets, CompletionAddsNothingAPresetDoesNotNeed)
{
    // Levels the preset never stored stay unstored; blocks that are off get no derived values.
    EXPECT_FALSE (storedValue (presetNamed ("Thirds Above"), "h2Level").has_value());
    EXPECT_FALSE (storedValue (presetNamed ("Gentle Pitch Help"), "revDecay").has_value());
    EXPECT_FALSE (storedValue (presetNamed ("Natural Tune"), "dblDelay").has_value());
    // The preset does have a revHighCut, so this shows that the old tone entry is gone and not
    // kept beside its replacement.
    EXPECT_FALSE (storedValue (presetNamed ("Trap Melodic"), "revTone").has_value());

    const auto& natural = presetNamed ("Natural Tune");
    ASSERT_FALSE (natural.values.empty());
    // The derived decay comes after the entries the preset already had.
    EXPECT_EQ (natural.values.back().paramID, "revDecay");
}

TEST (FactoryPresets, ExclusionProtectsHostSwitchesAndUnnamedKeyAndScale)
{
    const auto& trap = presetNamed ("Trap Melodic");
    const auto& hard = presetNamed ("Hard Tune");

    for (const auto* id : { "bypass", "inGain", "lowLatency" })
        EXPECT_TRUE (isExcludedFromFactoryPreset (trap, id)) << id;

    // The answer depends on the preset as well as the ID: scale is open to Trap Melodic, which
    // sets it, and closed to Hard Tune, which does not.
    EXPECT_FALSE (isExcludedFromFactoryPreset (trap, "scale"));
    EXPECT_TRUE (isExcludedFromFactoryPreset (trap, "key"));
    EXPECT_TRUE (isExcludedFromFactoryPreset (hard, "scale"));
    EXPECT_FALSE (isExcludedFromFactoryPreset (hard, "deessListen"));
    EXPECT_FALSE (isExcludedFromFactoryPreset (hard, "mix"));
}

TEST (ApplyFactoryPreset, SetsSnappedValuesAndKeepsKeyAndUnnamedScale)
{
    CorvaneProcessor processor;
    setPlain (processor, "key", 5.0f);

    processor.applyFactoryPreset (indexOf ("Natural Tune"));
    EXPECT_NEAR (plainValue (processor, "revDecay"), 1.56f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "speed"), 45.0f, 1.0e-4f);
    EXPECT_EQ (plainValue (processor, "revOn"), 1.0f);

    processor.applyFactoryPreset (indexOf ("Trap Melodic"));
    EXPECT_EQ (plainValue (processor, "scale"), 2.0f);
    EXPECT_EQ (plainValue (processor, "key"), 5.0f);
    // Snapping shows here: 11.825 becomes 11.8, the high cut of about 3811.5 becomes 3810, and the
    // amount of about 15.69 becomes 15.7.
    EXPECT_NEAR (plainValue (processor, "dblDelay"), 11.8f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "revHighCut"), 3810.0f, 0.01f);
    EXPECT_NEAR (plainValue (processor, "dblAmount"), 15.7f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "outGain"), -2.7f, 1.0e-4f);
    EXPECT_EQ (processor.currentFactoryPreset.load(), indexOf ("Trap Melodic"));
    EXPECT_EQ (savedStateXml (processor)->getIntAttribute ("preset"), indexOf ("Trap Melodic"));

    processor.applyFactoryPreset (indexOf ("Hard Tune"));
    // The 2 is left over from Trap Melodic, so this check needs that preset applied first. The
    // high cut, in contrast, moves from 3810 to 5200.
    EXPECT_EQ (plainValue (processor, "scale"), 2.0f);
    EXPECT_EQ (plainValue (processor, "key"), 5.0f);
    EXPECT_EQ (plainValue (processor, "dblOn"), 0.0f);
    EXPECT_NEAR (plainValue (processor, "revHighCut"), 5200.0f, 0.01f);
}

TEST (ApplyFactoryPreset, DefaultResetsEverythingButTheProtectedFive)
{
    CorvaneProcessor processor;
    const juce::StringArray protectedIDs { "bypass", "inGain", "lowLatency", "key", "scale" };

    std::map<juce::String, float> before;
    int salt = 0;
    for (auto* p : rangedParameters (processor))
    {
        p->setValueNotifyingHost (nonDefaultValue (*p, salt++));
        // Read back after setting, so the exact comparison below uses what the parameter really
        // holds.
        before[p->paramID] = p->getValue();
    }

    processor.setCurrentUserPreset ("Mine");
    processor.currentFactoryPreset = -1;

    // Default stores no values, so whatever changes here comes from the reset alone.
    processor.applyFactoryPreset (0);

    for (auto* p : rangedParameters (processor))
    {
        SCOPED_TRACE (p->paramID.toStdString());
        if (protectedIDs.contains (p->paramID))
            EXPECT_EQ (p->getValue(), before[p->paramID]);
        else
            EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f);
    }

    EXPECT_EQ (processor.currentFactoryPreset.load(), 0);
    EXPECT_EQ (processor.getCurrentUserPreset(), "");
    const auto saved = savedStateXml (processor);
    // The fallback of -99 tells a missing attribute from a saved index of 0.
    EXPECT_EQ (saved->getIntAttribute ("preset", -99), 0);
    EXPECT_TRUE (saved->hasAttribute ("userPreset"));
    EXPECT_EQ (saved->getStringAttribute ("userPreset"), "");

    // The live tree, which the host may be copying on another thread, is left alone.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("preset"));
    EXPECT_FALSE (processor.parameters.state.hasProperty ("userPreset"));
}

TEST (ApplyFactoryPreset, OneGesturePerChangedParameterOnly)
{
    CorvaneProcessor processor;

    {
        // From a fresh instance only what the preset names and that differs from the layout moves.
        HostRecorder host (processor);
        processor.applyFactoryPreset (indexOf ("Gentle Pitch Help"));
        EXPECT_EQ (host.gestureIDs(), (juce::StringArray { "comp", "flex", "humanize", "speed" }));

        for (const auto& entry : host.begins)
        {
            EXPECT_EQ (entry.second, 1) << entry.first;
            // Looking up an ID with no recorded end inserts a count of 0, so an unclosed gesture
            // fails here.
            EXPECT_EQ (host.ends[entry.first], 1) << entry.first;
        }
    }

    {
        // The same preset again touches nothing, but still records itself.
        processor.currentFactoryPreset = 7;
        // Each recorder lives in its own block and starts its counts afresh, while the processor
        // carries over from block to block.
        HostRecorder host (processor);
        processor.applyFactoryPreset (indexOf ("Gentle Pitch Help"));
        EXPECT_EQ (host.totalBegins(), 0);
        EXPECT_TRUE (host.changes.empty());
        EXPECT_EQ (processor.currentFactoryPreset.load(), indexOf ("Gentle Pitch Help"));
        EXPECT_EQ (savedStateXml (processor)->getIntAttribute ("preset"), indexOf ("Gentle Pitch Help"));
    }

    {
        // A scale-note switch that is on goes off with exactly one gesture.
        processor.toggleScaleNote (3);
        // Created after the toggle, so the toggle's own change is not counted. Only flip3 moves,
        // because the other parameters still hold what this preset gave them.
        HostRecorder host (processor);
        processor.applyFactoryPreset (indexOf ("Gentle Pitch Help"));
        EXPECT_EQ (host.gestureIDs(), (juce::StringArray { "flip3" }));
        EXPECT_EQ (host.begins["flip3"], 1);
        EXPECT_EQ (host.ends["flip3"], 1);
        EXPECT_EQ (plainValue (processor, "flip3"), 0.0f);
    }
}

TEST (ApplyFactoryPreset, IndexOutsideTheTableChangesNothing)
{
    CorvaneProcessor processor;
    // Live Mic is neither the first nor the last entry, so clamping a bad index to either end
    // would show up in currentFactoryPreset.
    processor.applyFactoryPreset (indexOf ("Live Mic"));
    setPlain (processor, "mix", 40.0f);

    // Covers both sides of the valid range 0 to 35: 36 is the first index past the end, and -1 is
    // what indexOf gives for an unknown name.
    for (const int index : { -1, 36, 1000, -37 })
    {
        SCOPED_TRACE (index);
        // A ValueTree is a handle to shared data, so a real copy is needed; a second handle to the
        // live state would compare equal whatever changed.
        const auto stateBefore = processor.parameters.copyState();
        HostRecorder host (processor);

        processor.applyFactoryPreset (index);

        EXPECT_TRUE (host.changes.empty());
        EXPECT_EQ (host.totalBegins(), 0);
        EXPECT_EQ (processor.currentFactoryPreset.load(), indexOf ("Live Mic"));
        EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (stateBefore));
    }
}
