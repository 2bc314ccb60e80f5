// How the engine's per-block snapshot is read from the parameter tree. The tree, its IDs and
// their value ranges belong to the processor; the engine only ever sees the snapshot.

#include "dsp/ChainParams.h"

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane
{

namespace
{
    // The order in which the snapshot reads the tree: one slot per value.
    enum Slot
    {
        // These numbers index the pointer array in ChainParamSource, and idForSlot gives each its
        // parameter ID. A new value needs a slot before numSlots, a case in idForSlot and a line
        // in fromTree.
        sInGain, sOutGain, sMix,
        // fromTree reaches these switches as sGateOn + k, so they must stay consecutive and in the
        // order that blockOn uses. Inserting or swapping one here would silently switch the wrong
        // block.
        sGateOn, sStripOn, sTuneOn, sPitchOn, sHarmOn, sCharOn, sVoxOn, sDblOn, sDlyOn, sRevOn,
        sGateThresh, sGateRange, sGateRelease, sGateHold,
        sLowCut, sBody, sPresence, sAir, sDeess, sDeessFreq, sComp, sCompSpeed, sCompOut, sCompStyle, sDeessListen,
        sKey, sScale, sVoice,
        // Reserves twelve consecutive slots although only the two ends have names; the ones
        // between are reached as sFlip0 + i. The next enumerator, sSource, carries on after
        // sFlip11.
        sFlip0, sFlip11 = sFlip0 + 11,
        sSource, sSpeed, sHumanize, sFlex, sFormant, sHold, sHoldSteps,
        sShift, sShiftFine, sOctDown, sOctUp, sOctDownPan, sOctUpPan,
        sHarmMode, sH1Semis, sH2Semis, sH1Interval, sH2Interval, sH1Level, sH2Level, sH1Pan, sH2Pan,
        sHarmHuman, sH1Formant, sH2Formant, sH1Timing, sH2Timing,
        sCharMode, sCharAmount, sCharTone, sCharMix, sCharLowCut, sCharHighCut, sCharGate,
        sVoxMode, sVoxCarrier, sVoxWave, sVoxOctave, sVoxBands, sVoxFormant, sVoxSpeed, sVoxSibilance,
        sVoxMix, sVoxAttack, sVoxRelease, sVoxGlide, sVoxDetune, sVoxTone, sVoxShape, sVoxMouth,
        sDblAmount, sDblWidth, sDblLoose, sDblTone, sDblDelay, sDblTakes,
        sDlyMode, sDlyDiv, sDlySync, sDlyPing, sDlyTime, sDlyFeedback, sDlyTone, sDlyDuck, sDlyMix, sDlyMod, sDlyWidth,
        sRevMode, sRevSize, sRevDecay, sRevPre, sRevMix, sRevMod, sRevLowCut, sRevHighCut, sRevWidth, sRevDuck,
        // Must stay last, as it is the count that the constructor loops to and the static_assert
        // checks.
        numSlots
    };

    // Used only while a ChainParamSource is being built, so the work with ID strings happens there
    // and not in each read of a snapshot.
    juce::String idForSlot (int slot)
    {
        // The flip slots have no cases in the switch, so they are handled first: slot sFlip0 + 3
        // asks for flipParamID (3).
        if (slot >= sFlip0 && slot <= sFlip11)
            return flipParamID (slot - sFlip0);

        switch (slot)
        {
            case sInGain: return ParamIDs::inGain;
            case sOutGain: return ParamIDs::outGain;
            case sMix: return ParamIDs::mix;
            case sGateOn: return ParamIDs::gateOn;
            case sStripOn: return ParamIDs::stripOn;
            case sTuneOn: return ParamIDs::tuneOn;
            case sPitchOn: return ParamIDs::pitchOn;
            case sHarmOn: return ParamIDs::harmOn;
            case sCharOn: return ParamIDs::charOn;
            case sVoxOn: return ParamIDs::voxOn;
            case sDblOn: return ParamIDs::dblOn;
            case sDlyOn: return ParamIDs::dlyOn;
            case sRevOn: return ParamIDs::revOn;
            case sGateThresh: return ParamIDs::gateThresh;
            case sGateRange: return ParamIDs::gateRange;
            case sGateRelease: return ParamIDs::gateRelease;
            case sGateHold: return ParamIDs::gateHold;
            case sLowCut: return ParamIDs::lowCut;
            case sBody: return ParamIDs::body;
            case sPresence: return ParamIDs::presence;
            case sAir: return ParamIDs::air;
            case sDeess: return ParamIDs::deess;
            case sDeessFreq: return ParamIDs::deessFreq;
            case sComp: return ParamIDs::comp;
            case sCompSpeed: return ParamIDs::compSpeed;
            case sCompOut: return ParamIDs::compOut;
            case sCompStyle: return ParamIDs::compStyle;
            case sDeessListen: return ParamIDs::deessListen;
            case sKey: return ParamIDs::key;
            case sScale: return ParamIDs::scale;
            case sVoice: return ParamIDs::voice;
            case sSource: return ParamIDs::source;
            case sSpeed: return ParamIDs::speed;
            case sHumanize: return ParamIDs::humanize;
            case sFlex: return ParamIDs::flex;
            case sFormant: return ParamIDs::formant;
            case sHold: return ParamIDs::hold;
            case sHoldSteps: return ParamIDs::holdSteps;
            case sShift: return ParamIDs::shift;
            case sShiftFine: return ParamIDs::shiftFine;
            case sOctDown: return ParamIDs::octDown;
            case sOctUp: return ParamIDs::octUp;
            case sOctDownPan: return ParamIDs::octDownPan;
            case sOctUpPan: return ParamIDs::octUpPan;
            case sHarmMode: return ParamIDs::harmMode;
            case sH1Semis: return ParamIDs::h1Semis;
            case sH2Semis: return ParamIDs::h2Semis;
            case sH1Interval: return ParamIDs::h1Interval;
            case sH2Interval: return ParamIDs::h2Interval;
            case sH1Level: return ParamIDs::h1Level;
            case sH2Level: return ParamIDs::h2Level;
            case sH1Pan: return ParamIDs::h1Pan;
            case sH2Pan: return ParamIDs::h2Pan;
            case sHarmHuman: return ParamIDs::harmHuman;
            case sH1Formant: return ParamIDs::h1Formant;
            case sH2Formant: return ParamIDs::h2Formant;
            case sH1Timing: return ParamIDs::h1Timing;
            case sH2Timing: return ParamIDs::h2Timing;
            case sCharMode: return ParamIDs::charMode;
            case sCharAmount: return ParamIDs::charAmount;
            case sCharTone: return ParamIDs::charTone;
            case sCharMix: return ParamIDs::charMix;
            case sCharLowCut: return ParamIDs::charLowCut;
            case sCharHighCut: return ParamIDs::charHighCut;
            case sCharGate: return ParamIDs::charGate;
            case sVoxMode: return ParamIDs::voxMode;
            case sVoxCarrier: return ParamIDs::voxCarrier;
            case sVoxWave: return ParamIDs::voxWave;
            case sVoxOctave: return ParamIDs::voxOctave;
            case sVoxBands: return ParamIDs::voxBands;
            case sVoxFormant: return ParamIDs::voxFormant;
            case sVoxSpeed: return ParamIDs::voxSpeed;
            case sVoxSibilance: return ParamIDs::voxSibilance;
            case sVoxMix: return ParamIDs::voxMix;
            case sVoxAttack: return ParamIDs::voxAttack;
            case sVoxRelease: return ParamIDs::voxRelease;
            case sVoxGlide: return ParamIDs::voxGlide;
            case sVoxDetune: return ParamIDs::voxDetune;
            case sVoxTone: return ParamIDs::voxTone;
            case sVoxShape: return ParamIDs::voxShape;
            case sVoxMouth: return ParamIDs::voxMouth;
            case sDblAmount: return ParamIDs::dblAmount;
            case sDblWidth: return ParamIDs::dblWidth;
            case sDblLoose: return ParamIDs::dblLoose;
            case sDblTone: return ParamIDs::dblTone;
            case sDblDelay: return ParamIDs::dblDelay;
            case sDblTakes: return ParamIDs::dblTakes;
            case sDlyMode: return ParamIDs::dlyMode;
            case sDlyDiv: return ParamIDs::dlyDiv;
            case sDlySync: return ParamIDs::dlySync;
            case sDlyPing: return ParamIDs::dlyPing;
            case sDlyTime: return ParamIDs::dlyTime;
            case sDlyFeedback: return ParamIDs::dlyFeedback;
            case sDlyTone: return ParamIDs::dlyTone;
            case sDlyDuck: return ParamIDs::dlyDuck;
            case sDlyMix: return ParamIDs::dlyMix;
            case sDlyMod: return ParamIDs::dlyMod;
            case sDlyWidth: return ParamIDs::dlyWidth;
            case sRevMode: return ParamIDs::revMode;
            case sRevSize: return ParamIDs::revSize;
            case sRevDecay: return ParamIDs::revDecay;
            case sRevPre: return ParamIDs::revPre;
            case sRevMix: return ParamIDs::revMix;
            case sRevMod: return ParamIDs::revMod;
            case sRevLowCut: return ParamIDs::revLowCut;
            case sRevHighCut: return ParamIDs::revHighCut;
            case sRevWidth: return ParamIDs::revWidth;
            case sRevDuck: return ParamIDs::revDuck;
            default: break;
        }

        // Reached when a slot was added to the enum without a case above; a debug build stops
        // here.
        jassertfalse;
        return {};
    }

    // The enum holds 120 slots at present, so eight more fit before the array behind
    // ChainParamSource has to grow.
    static_assert (numSlots <= 128, "ChainParamSource holds at most 128 values");

    // Choice values come out of the tree as floats, and a plain cast would cut 2.9999 down to 2.
    // Rounding gives 3; halves go away from zero.
    inline int32_t rounded (float raw) noexcept { return (int32_t) std::round (raw); }
}

// Looks up each ID once and keeps the address of the atomic float that the tree holds for it. The
// tree must therefore outlive this object, and its parameters must already exist when it is built.
ChainParamSource::ChainParamSource (juce::AudioProcessorValueTreeState& tree)
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        pointers[slot] = tree.getRawParameterValue (idForSlot (slot));
        // fromTree reads through these pointers without a null check, so every ID from idForSlot
        // has to exist in the tree.
        jassert (pointers[slot] != nullptr);
    }
}

// Does all the lookups by ID on each call and then drops the pointers. Code that reads repeatedly
// should build one ChainParamSource and use the other overload.
ChainParams ChainParams::fromTree (juce::AudioProcessorValueTreeState& tree)
{
    return fromTree (ChainParamSource (tree));
}

// Reads the atomics, converts units and fills the struct, with no lookup by ID. The values are
// loaded one after another, so a change made meanwhile, such as a preset being applied, can show
// up in some fields of this snapshot and in the rest only in the next.
ChainParams ChainParams::fromTree (const ChainParamSource& source) noexcept
{
    const auto* const* v = source.values();
    // Relaxed order is enough because each value is used by itself and no other data is published
    // through it.
    const auto raw = [v] (int slot) noexcept { return v[slot]->load (std::memory_order_relaxed); };
    // Turns percent into a fraction: a mix of 100 becomes 1.0 and a pan of -30 becomes -0.3.
    // Fields read with raw keep the parameter's own unit, so swapping the two helpers changes a
    // value a hundredfold.
    const auto pct = [&raw] (int slot) noexcept { return raw (slot) * 0.01f; };
    const auto on = [&raw] (int slot) noexcept { return raw (slot) > 0.5f; };
    const auto idx = [&raw] (int slot) noexcept { return rounded (raw (slot)); };

    ChainParams p;
    p.inGain = raw (sInGain);
    p.outGain = raw (sOutGain);
    p.mix = pct (sMix);

    // Relies on the run of switches in the enum: k = 0 reads sGateOn and k = 9 reads sRevOn.
    for (int k = 0; k < numBlocks; ++k)
        p.blockOn[k] = on (sGateOn + k);

    p.gateThresh = raw (sGateThresh);
    p.gateRange = raw (sGateRange);
    p.gateRelease = raw (sGateRelease);
    p.gateHold = raw (sGateHold);

    p.lowCut = raw (sLowCut);
    p.body = raw (sBody);
    p.presence = raw (sPresence);
    p.air = raw (sAir);
    p.deess = raw (sDeess);
    p.deessFreq = raw (sDeessFreq);
    p.comp = raw (sComp);
    // The only percentage in this group; the fields around it stay in parameter units or are an
    // index or a switch.
    p.compSpeed = pct (sCompSpeed);
    p.compOut = raw (sCompOut);
    p.compStyle = idx (sCompStyle);
    p.deessListen = on (sDeessListen);

    p.key = idx (sKey);
    p.scale = idx (sScale);
    p.voice = idx (sVoice);

    p.flipMask = 0;
    // Bit i stands for flip switch i. With switches 0 and 3 on, the mask is 1 + 8 = 9.
    for (int i = 0; i < 12; ++i)
        if (on (sFlip0 + i))
            p.flipMask |= 1 << i;

    p.sourceMidi = idx (sSource) == 1;
    p.speed = raw (sSpeed);
    p.humanize = pct (sHumanize);
    p.flex = pct (sFlex);
    p.formant = raw (sFormant);
    p.hold = raw (sHold);
    const auto steps = idx (sHoldSteps);
    // The first three choices give 1, 2 and 3 steps; the one after them, index 3, gives 0.
    p.holdSteps = steps < 3 ? steps + 1 : 0;

    p.shift = raw (sShift);
    p.shiftFine = raw (sShiftFine);
    p.octDown = pct (sOctDown);
    p.octUp = pct (sOctUp);
    p.octDownPan = pct (sOctDownPan);
    p.octUpPan = pct (sOctUpPan);

    // One choice is split into two flags that cannot both be true: index 1 sets the first, index 2
    // the second, and index 0 leaves both false.
    p.harmMidiChord = idx (sHarmMode) == 1;
    p.harmFixed = idx (sHarmMode) == 2;
    // The choice list runs from high to low, so the index is subtracted: index 0 gives +12, index
    // 12 gives 0 and index 24 gives -12.
    p.h1FixedSemis = 12 - idx (sH1Semis);
    p.h2FixedSemis = 12 - idx (sH2Semis);
    p.h1Interval = idx (sH1Interval);
    p.h2Interval = idx (sH2Interval);
    p.h1Level = pct (sH1Level);
    p.h2Level = pct (sH2Level);
    p.h1Pan = pct (sH1Pan);
    p.h2Pan = pct (sH2Pan);
    p.harmHuman = pct (sHarmHuman);
    p.h1Formant = raw (sH1Formant);
    p.h2Formant = raw (sH2Formant);
    p.h1Timing = raw (sH1Timing);
    p.h2Timing = raw (sH2Timing);

    p.charMode = idx (sCharMode);
    p.charAmount = raw (sCharAmount);
    p.charTone = raw (sCharTone);
    p.charMix = pct (sCharMix);
    p.charLowCut = raw (sCharLowCut);
    p.charHighCut = raw (sCharHighCut);
    p.charGate = raw (sCharGate);

    p.voxMode = idx (sVoxMode);
    p.voxCarrier = idx (sVoxCarrier);
    p.voxWave = idx (sVoxWave);
    // The middle of the list is zero: index 2 means no shift and index 1 means -1.
    p.voxOctave = idx (sVoxOctave) - 2;
    static constexpr int32_t bandCounts[] = { 8, 12, 16, 24, 32 };
    // The choice is an index into the table, not a number of bands: index 3 gives 24. The clamp
    // keeps the array access in bounds whatever the raw value is.
    p.voxBands = bandCounts[juce::jlimit (0, 4, (int) idx (sVoxBands))];
    p.voxFormant = raw (sVoxFormant);
    p.voxSpeed = raw (sVoxSpeed);
    p.voxSibilance = pct (sVoxSibilance);
    p.voxMix = pct (sVoxMix);
    p.voxAttack = raw (sVoxAttack);
    p.voxRelease = raw (sVoxRelease);
    p.voxGlide = raw (sVoxGlide);
    p.voxDetune = pct (sVoxDetune);
    p.voxTone = raw (sVoxTone);
    p.voxShape = pct (sVoxShape);
    p.voxMouth = pct (sVoxMouth);

    p.dblAmount = pct (sDblAmount);
    p.dblWidth = pct (sDblWidth);
    p.dblLoose = pct (sDblLoose);
    p.dblTone = raw (sDblTone);
    p.dblDelay = raw (sDblDelay);
    p.dblTakes = idx (sDblTakes);

    p.dlyMode = idx (sDlyMode);
    p.dlyDiv = idx (sDlyDiv);
    p.dlySync = on (sDlySync);
    p.dlyPing = on (sDlyPing);
    p.dlyTime = raw (sDlyTime);
    p.dlyFeedback = pct (sDlyFeedback);
    p.dlyTone = raw (sDlyTone);
    p.dlyDuck = pct (sDlyDuck);
    p.dlyMix = pct (sDlyMix);
    p.dlyMod = pct (sDlyMod);
    p.dlyWidth = pct (sDlyWidth);

    // Clamped so that the snapshot never carries a mode outside 0 to 5; the other mode fields are
    // passed on as they are read.
    p.revMode = juce::jlimit (0, 5, (int) idx (sRevMode));
    p.revSize = pct (sRevSize);
    p.revDecay = raw (sRevDecay);
    p.revPre = raw (sRevPre);
    p.revMix = pct (sRevMix);
    p.revMod = pct (sRevMod);
    p.revLowCut = raw (sRevLowCut);
    p.revHighCut = raw (sRevHighCut);
    p.revWidth = pct (sRevWidth);
    p.revDuck = pct (sRevDuck);
    return p;
}

} // namespace corvane
