// What a host learns from the bundle before and right after it creates an instance: the class,
// the buses and the MIDI input.

#include "HostFixture.h"

// Checks the plug-in's identity from a bundle scan, then its buses on a live instance. The bus
// tests look from two sides: host.plugin() gives JUCE's view, while the helpers in the fixture
// below query the VST3 component directly. Layout support is tested as a table of combinations,
// and one mono layout is then applied and prepared. The warning guard keeps shadowing inside the
// SDK header out of this build's output.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace corvane::test
{
namespace
{

// Uses TEST without the fixture, since a scan needs no instance of the test's own.
TEST (PluginClass, BundlePublishesExactlyOneCorvaneEffect)
{
    const auto types = TestHost::scanBundle();
    // Must be fatal: getFirst() on an empty list gives null, which the next line would
    // dereference.
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types.getFirst();
    EXPECT_EQ (d.name, "Corvane");
    EXPECT_EQ (d.manufacturerName, "Farrowdale Audio");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.category, "Fx|Pitch|Shift");
    // Stays false although the plug-in takes MIDI, so hosts list it as an effect.
    EXPECT_FALSE (d.isInstrument);
}

class PluginBuses : public HostTest
{
protected:
    // Uses EXPECT because a fatal assertion cannot return from a function with a result. After a
    // failed call the caller goes on with the zeroed info, whose bus type reads as kMain.
    Steinberg::Vst::BusInfo busInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction, int index)
    {
        Steinberg::Vst::BusInfo info {};
        EXPECT_EQ (host.getComponent()->getBusInfo (type, direction, index, info), Steinberg::kResultOk);
        return info;
    }

    int busCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction)
    {
        return host.getComponent()->getBusCount (type, direction);
    }

    // VST3 names are null-terminated 16-bit text; the cast only changes the character type to the
    // one JUCE uses on this platform.
    static juce::String nameOf (const Steinberg::Vst::BusInfo& info)
    {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.name)));
    }
};

TEST_F (PluginBuses, DeclaresStereoMainBusesAndAnAuxiliarySidechainAllEnabled)
{
    auto& p = host.plugin();
    // Both counts are fatal checks because the loop below asks for buses by index.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);

    struct Expected { bool isInput; int index; const char* name; };

    for (const auto& e : { Expected { true, 0, "Input" }, Expected { false, 0, "Output" }, Expected { true, 1, "Sidechain" } })
    {
        SCOPED_TRACE (e.name);
        const auto* bus = p.getBus (e.isInput, e.index);
        ASSERT_NE (bus, nullptr);
        EXPECT_EQ (bus->getName(), e.name);
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        // The default and the current state are separate: a bus could start disabled and be
        // switched on later.
        EXPECT_TRUE (bus->isEnabledByDefault());
        EXPECT_TRUE (bus->isEnabled());
    }

    using namespace Steinberg::Vst;
    EXPECT_EQ (busInfo (kAudio, kInput, 0).busType, kMain);
    EXPECT_EQ (busInfo (kAudio, kOutput, 0).busType, kMain);
    EXPECT_EQ (busInfo (kAudio, kInput, 1).busType, kAux);

    // The same promise on the VST3 side: this flag tells a host to activate the bus from the
    // start.
    for (const auto& info : { busInfo (kAudio, kInput, 0), busInfo (kAudio, kOutput, 0), busInfo (kAudio, kInput, 1) })
        EXPECT_NE (info.flags & BusInfo::kDefaultActive, 0u) << nameOf (info);
}

TEST_F (PluginBuses, HasOneMidiInputAndNoMidiOutput)
{
    EXPECT_TRUE (host.plugin().acceptsMidi());
    EXPECT_FALSE (host.plugin().producesMidi());

    using namespace Steinberg::Vst;
    // Fatal, since bus 0 is queried below.
    ASSERT_EQ (busCount (kEvent, kInput), 1);
    EXPECT_EQ (busCount (kEvent, kOutput), 0);

    const auto midi = busInfo (kEvent, kInput, 0);
    EXPECT_EQ (nameOf (midi), "MIDI Input");
    // For an event bus this counts MIDI channels, not audio channels.
    EXPECT_EQ (midi.channelCount, 16);
}

TEST_F (PluginBuses, AcceptsMonoOrStereoWithEqualMainBusesAndAnySidechain)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    const auto surround = juce::AudioChannelSet::create5point1();

    struct Case { const char* what; juce::AudioChannelSet in, out, sidechain; bool accepted; };

    // Refused rows break one rule at a time. "5.1 main" has equal input and output, so it fails on
    // the format alone; "5.1 sidechain" keeps a valid stereo main.
    const Case cases[] = {
        { "stereo, stereo sidechain",        stereo,   stereo,   stereo,   true  },
        { "stereo, mono sidechain",          stereo,   stereo,   mono,     true  },
        { "stereo, sidechain disabled",      stereo,   stereo,   off,      true  },
        { "mono, mono sidechain",            mono,     mono,     mono,     true  },
        { "mono, stereo sidechain",          mono,     mono,     stereo,   true  },
        { "mono, sidechain disabled",        mono,     mono,     off,      true  },
        { "mono in, stereo out",             mono,     stereo,   stereo,   false },
        { "stereo in, mono out",             stereo,   mono,     stereo,   false },
        { "5.1 main",                        surround, surround, stereo,   false },
        { "5.1 sidechain",                   stereo,   stereo,   surround, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (host.isLayoutSupported (c.in, c.out, c.sidechain), c.accepted) << c.what;
}

TEST_F (PluginBuses, AppliesAMonoLayoutWithTheSidechainDisabled)
{
    // The layout has to be in place before prepare(); a refusal stops the test, as the counts
    // would describe the old layout.
    ASSERT_TRUE (host.setLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled()));
    host.prepare();

    EXPECT_EQ (host.plugin().getMainBusNumInputChannels(), 1);
    EXPECT_EQ (host.plugin().getMainBusNumOutputChannels(), 1);
    EXPECT_EQ (host.getNumSidechainChannels(), 0);
}

} // namespace
} // namespace corvane::test
