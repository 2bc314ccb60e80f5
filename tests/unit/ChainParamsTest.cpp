/*
 * Checks how raw parameter values become the fields of a ChainParams snapshot, and what the
 * chain's pitch FIFO keeps once it is full. The snapshot tests store values through a harness or
 * straight into the raw parameters, call fromTree and compare the fields, taking a new snapshot
 * after each later change. The FIFO test pushes numbered frames into a bare VocalChain and reads
 * its members directly.
 */
#include "ProcessorFixture.h"
#include "dsp/engine/VocalChain.h"

using corvane::test::ProcessorHarness;

namespace
{
    // Builds the snapshot from the parameter tree itself; the cached test compares this route with
    // a ChainParamSource.
    corvane::ChainParams snapshotOf (ProcessorHarness& h)
    {
        return corvane::ChainParams::fromTree (h.processor->parameters);
    }
}

TEST (ChainParams, ChoicesBecomeWhatTheySelect)
{
    struct Case
    {
        const char* id;
        float value;
        // Yields an int so that numbers and flags fit one table. The harmMode rows pack two flags
        // as 1 and 2, so both set at once would read 3 and fail.
        std::function<int (const corvane::ChainParams&)> field;
        int expected;
    };

    // The value is the choice's index, not its meaning: h1Semis counts down from +12, so index 8
    // gives 12 - 8 = 4, and voxOctave starts at -2, so index 3 gives 1.
    const std::vector<Case> cases {
        { "holdSteps", 0.0f, [] (auto& p) { return p.holdSteps; }, 1 },
        { "holdSteps", 1.0f, [] (auto& p) { return p.holdSteps; }, 2 },
        { "holdSteps", 2.0f, [] (auto& p) { return p.holdSteps; }, 3 },
        { "holdSteps", 3.0f, [] (auto& p) { return p.holdSteps; }, 0 },
        { "h1Semis", 0.0f, [] (auto& p) { return p.h1FixedSemis; }, 12 },
        { "h1Semis", 12.0f, [] (auto& p) { return p.h1FixedSemis; }, 0 },
        { "h1Semis", 24.0f, [] (auto& p) { return p.h1FixedSemis; }, -12 },
        { "h1Semis", 8.0f, [] (auto& p) { return p.h1FixedSemis; }, 4 },
        { "h2Semis", 5.0f, [] (auto& p) { return p.h2FixedSemis; }, 7 },
        { "voxOctave", 0.0f, [] (auto& p) { return p.voxOctave; }, -2 },
        { "voxOctave", 3.0f, [] (auto& p) { return p.voxOctave; }, 1 },
        { "voxBands", 0.0f, [] (auto& p) { return p.voxBands; }, 8 },
        { "voxBands", 3.0f, [] (auto& p) { return p.voxBands; }, 24 },
        { "voxBands", 4.0f, [] (auto& p) { return p.voxBands; }, 32 },
        { "harmMode", 0.0f, [] (auto& p) { return (p.harmMidiChord ? 1 : 0) + (p.harmFixed ? 2 : 0); }, 0 },
        { "harmMode", 1.0f, [] (auto& p) { return (p.harmMidiChord ? 1 : 0) + (p.harmFixed ? 2 : 0); }, 1 },
        { "harmMode", 2.0f, [] (auto& p) { return (p.harmMidiChord ? 1 : 0) + (p.harmFixed ? 2 : 0); }, 2 },
        { "source", 1.0f, [] (auto& p) { return p.sourceMidi ? 1 : 0; }, 1 },
        { "revMode", 5.0f, [] (auto& p) { return p.revMode; }, 5 },
        { "key", 9.0f, [] (auto& p) { return p.key; }, 9 },
    };

    for (const auto& c : cases)
    {
        // A new harness for each row keeps the other parameters at their defaults.
        ProcessorHarness h;
        h.set (c.id, c.value);
        EXPECT_EQ (c.field (snapshotOf (h)), c.expected) << c.id << " = " << c.value;
    }
}

TEST (ChainParams, PercentagesBecomeFractionsAndSwitchesBecomeFlags)
{
    ProcessorHarness h;
    h.set ("mix", 50.0f);
    h.set ("octDownPan", -100.0f);
    h.set ("dlyMix", 200.0f);
    h.set ("flip3", 1.0f);
    h.set ("flip11", 1.0f);
    h.set ("revOn", 1.0f);
    h.set ("gateThresh", -33.3f);

    const auto p = snapshotOf (h);
    EXPECT_FLOAT_EQ (p.mix, 0.5f);
    EXPECT_FLOAT_EQ (p.octDownPan, -1.0f);
    EXPECT_FLOAT_EQ (p.dlyMix, 2.0f);
    // Switch flipN sets bit N: 2^3 + 2^11 = 8 + 2048 = 2056.
    EXPECT_EQ (p.flipMask, 2056);
    EXPECT_TRUE (p.blockOn[corvane::blockReverb]);
    EXPECT_TRUE (p.blockOn[corvane::blockStrip]);  // on by default
    EXPECT_TRUE (p.blockOn[corvane::blockTune]);   // on by default
    EXPECT_FALSE (p.blockOn[corvane::blockGate]);
    EXPECT_NEAR (p.gateThresh, -33.3f, 1e-4f);
}

TEST (ChainParams, CachedReadsMatchLookupsAndSeeLaterChanges)
{
    ProcessorHarness h;
    // Built before the values are set, so a source that copied values at construction would fail
    // below.
    const corvane::ChainParamSource source (h.processor->parameters);
    h.set ("dlyTime", 777.0f);
    h.set ("voxWave", 2.0f);

    const auto cached = corvane::ChainParams::fromTree (source);
    const auto looked = snapshotOf (h);
    EXPECT_EQ (cached.dlyTime, 777.0f);
    EXPECT_EQ (cached.voxWave, 2);
    // Compares every byte, so a field that differs between the two routes shows up without being
    // listed here; padding bytes count too.
    EXPECT_EQ (std::memcmp (&cached, &looked, sizeof (cached)), 0);
}

TEST (ChainParams, OutOfRangeRawValuesAreLimited)
{
    // Raw values outside a choice's range can only come from outside the parameter classes;
    // the snapshot still selects something sensible.
    ProcessorHarness h;
    // Writes the stored value directly; 7 must select the same 32 bands as index 4.
    h.processor->parameters.getRawParameterValue ("voxBands")->store (7.0f);
    h.processor->parameters.getRawParameterValue ("revMode")->store (6.4f);
    auto p = snapshotOf (h);
    EXPECT_EQ (p.voxBands, 32);
    EXPECT_EQ (p.revMode, 5);

    h.processor->parameters.getRawParameterValue ("revMode")->store (-1.0f);
    p = snapshotOf (h);
    EXPECT_EQ (p.revMode, 0);
}

TEST (PitchHistory, AFullFifoDropsNewFramesAndKeepsTheOldest)
{
    auto chain = std::make_unique<corvane::VocalChain>();
    for (int i = 0; i < 5000; ++i)
    {
        corvane::PitchFrame f;
        // The time doubles as the push number, which identifies the surviving frames.
        f.time = i;
        chain->pushPitchFrame (f);
    }

    // The FIFO keeps one slot free to tell full from empty, so 4096 slots hold 4095 frames and the
    // last 905 pushes are dropped.
    EXPECT_EQ (chain->pitchFifo.getNumReady(), 4095);

    int start1, size1, start2, size2;
    chain->pitchFifo.prepareToRead (4095, start1, size1, start2, size2);
    EXPECT_EQ (chain->pitchFrames[(size_t) start1].time, 0.0);
    // A read that wraps round the buffer ends in the second region, otherwise in the first.
    const int last = size2 > 0 ? start2 + size2 - 1 : start1 + size1 - 1;
    EXPECT_EQ (chain->pitchFrames[(size_t) last].time, 4094.0);
}
