/*
 * Runs the voice through the whole effect chain one sample at a time. Input is summed to mono,
 * gated and levelled, then pushed into the pitch tracker and the shifter's input; the lead,
 * harmony and octave voices are rendered from that input one latency later, panned to stereo and
 * passed through character, talk, doubler, delay and reverb. The dry path is delayed by the same
 * latency, so the final mix lines up. prepare must come first and ends in reset; process copies
 * the parameters into the params member, which the helpers and reset read, and closes each block
 * by publishing meters through status.
 */
#include "VocalChain.h"

namespace corvane
{

namespace
{
    // A one-pole fade creeps towards zero rather than landing on it, so blocks test against this
    // small level, -80 dB, to decide when they can stop running.
    constexpr float fadeSkip = 0.0001f;
    // This is 2 to the 30th, half the int32 range, so a counter that stops here cannot overflow. A
    // 16 s tail at 192 kHz is only 3,072,000 samples, far below it.
    constexpr int32_t tailsOver = 1073741824; // counters parked here are past every tail
    constexpr float reverbModeGain[6] = { 0.162f, 0.102f, 0.175f, 0.11f, 0.164f, 0.475f };

    // Gives exact silence at -100 dB and below instead of a tiny gain, so the bottom of a gain
    // range really mutes. -6 dB gives about 0.501.
    float gainFromDb (float db) noexcept
    {
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
    }

    // The inverse of gainFromDb with the same -100 dB floor. Zero and negative input take the
    // floor directly, because the logarithm has no finite value there; 0.5 gives about -6.02.
    float dbFloor100 (float linear) noexcept
    {
        return linear > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (linear)) : -100.0f;
    }

    // Equal-power pan law of the voice mix: a voice's gains into the left and right channels.
    struct PanGains
    {
        PanGains (float gain, float pan) noexcept
        {
            // Maps pan -1..1 onto an angle of 0..pi/2, so the squares of the two gains always sum
            // to gain squared. At centre both factors are 0.7071, so a gain of 1.88 puts about
            // 1.33 in each channel.
            const float angle = (juce::jlimit (-1.0f, 1.0f, pan) + 1.0f) * 0.25f * 3.1415927f;
            left = std::cos (angle) * gain;
            right = std::sin (angle) * gain;
        }

        // Accumulates rather than assigns, so several voices can be laid over the lead already in
        // l and r.
        void add (float v, float& l, float& r) const noexcept
        {
            l += left * v;
            r += right * v;
        }

        float left, right;
    };

    // Counters that only ever count up stop where they already mean "long over".
    void advanceTail (int32_t& counter, bool on) noexcept
    {
        // While the block is on the counter is held at 0; from the first sample after it goes off
        // it counts the samples elapsed, and process compares that with the tail length.
        if (on)
            counter = 0;
        else if (counter < tailsOver)
            ++counter;
    }
}

VocalChain::VocalChain() = default;

//==============================================================================
void VocalChain::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;
    // 20 ms is the normal mode's latency, 960 samples at 48 kHz. If the low-latency mode is on,
    // the setLowLatency call further down replaces it with 10 ms.
    latencySamples = (int32_t) std::lround (0.02 * sampleRate);

    tracker.prepare (sampleRate);
    shifterInput.prepare (sampleRate, tracker);

    leadVoice.reset();
    for (auto& v : harmonyVoices)
        v.reset();
    for (auto& v : octaveVoices)
        v.reset();

    // These four lines must share one delay: they keep the dry lead, the sidechain and the dry
    // stereo input in step with the rendered voices. They are prepared for 20 ms, the longer of
    // the two modes, so a later mode switch only has to move the delay.
    for (auto* line : { &leadDryDelay, &sidechainDelay, &dryDelays[0], &dryDelays[1] })
    {
        line->prepareForLatency (latencySamples);
        line->setDelayClamped ((float) latencySamples);
    }

    gate.prepare (sampleRate);
    strip.prepare (sampleRate);

    for (auto& c : character)
        c.prepare (sampleRate);

    synth.prepare (sampleRate);
    vocoder.prepare (sampleRate);
    talkBox.prepare (sampleRate);
    doubler.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);
    spring.prepare (sampleRate);

    for (auto& line : harmonyTimingDelays)
    {
        // The current delay setting is put back after prepare, so preparing the line again does
        // not depend on what that call leaves in it. The line is sized for 65 ms, 3120 samples at
        // 48 kHz.
        const float keep = line.delay;
        line.prepare ((int) (0.065 * sampleRate));
        line.delay = keep;
    }

    duckAttackCoeff = onePoleCoeff (0.005, sampleRate);
    duckReleaseCoeff = onePoleCoeff (0.3, sampleRate);

    // Depends on the tracker's decimated rate, so tracker.prepare has to run before this.
    keyDetector.prepare (tracker.decimatedRate);

    // The two second-order sections, with Q 0.5412 and 1.3066, together form a fourth-order
    // Butterworth low-pass. Its corner is 0.38 of the decimated rate, below that rate's Nyquist
    // limit of 0.5, which keeps aliasing down when Listen later takes only the tracker's ticks; a
    // 16 kHz decimated rate puts it at 6080 Hz.
    designLowPass (listenLowPass[0], sampleRate, 0.38 * tracker.decimatedRate, 0.5412);
    designLowPass (listenLowPass[1], sampleRate, 0.38 * tracker.decimatedRate, 1.3066);

    for (auto* smoother : { &inputGainSmoother, &outputGainSmoother, &mixSmoother })
        smoother->reset (sampleRate, 0.03);

    fadeCoeff = onePoleCoeff (0.012, sampleRate);

    // Re-derive everything that depends on the latency mode for the new rate.
    const bool wasLow = lowLatencyActive;
    // setLowLatency returns at once when the mode is unchanged, so the flag is flipped first to
    // force it through. The call then restores the original mode and works out its latency, window
    // and look-ahead at the new rate.
    lowLatencyActive = ! wasLow;
    setLowLatency (wasLow);

    // Comes last because it clears processors that have to be prepared first, and because it snaps
    // the fades to the current switches.
    reset();
}

// Changes latency and everything derived from it, and drops the sounding voices. Calling it with
// the mode already in force does nothing, which prepare has to work around.
void VocalChain::setLowLatency (bool on) noexcept
{
    if (on == lowLatencyActive)
        return;

    lowLatencyActive = on;
    // At 48 kHz this gives 480 samples in low-latency mode and 960 otherwise. It must be set
    // before the calls below, since the unvoiced spacing and the delay lines are both fitted to
    // it.
    latencySamples = (int32_t) std::lround ((on ? 0.01 : 0.02) * sampleRate);

    // The window goes first because the look-ahead is then worked out from the tracker.
    tracker.setWindowSeconds (on ? 0.010 : 0.016);
    shifterInput.lookAhead = ShifterInput::lookAheadFor (tracker, on, lookAheadFactor);
    shifterInput.fitUnvoicedSpacing (latencySamples);

    rederiveLatencyDelays();
    // The voices' read position is the input count minus the latency, so it jumps when the latency
    // changes, by 480 samples at 48 kHz. Voices that carried on would be working from the old
    // position.
    clearVoices();
}

void VocalChain::rederiveLatencyDelays() noexcept
{
    for (auto* line : { &leadDryDelay, &sidechainDelay, &dryDelays[0], &dryDelays[1] })
        line->setDelayClamped ((float) latencySamples);
}

void VocalChain::clearVoices() noexcept
{
    leadVoice.clear();
    for (auto& v : harmonyVoices)
        v.clear();
    for (auto& v : octaveVoices)
        v.clear();

    // With the flags down, process treats the next use of each voice as a fresh start: it clears
    // the voice, and a harmony voice also begins from a closed mute.
    harmonyActive[0] = harmonyActive[1] = false;
    octaveActive[0] = octaveActive[1] = false;
}

void VocalChain::reset() noexcept
{
    tracker.reset();
    shifterInput.reset();
    clearVoices();

    tune.unvoicedTime = 1.0;
    tune.heldTarget = -1;
    tune.correction = 0.0f;
    tune.holdTime = 0.0;

    leadDryDelay.clear();
    sidechainDelay.clear();
    for (auto& d : dryDelays)
        d.clear();

    gate.reset();
    strip.reset();
    for (auto& c : character)
        c.reset();
    synth.reset();
    vocoder.reset();
    talkBox.reset();
    doubler.reset();
    delay.reset();
    reverb.reset();
    duckEnvelope = 0.0f;
    spring.reset();

    for (auto& line : harmonyTimingDelays)
        line.clear();

    harmonyMeters[0] = harmonyMeters[1] = 0.0f;
    harmonyMute[0] = harmonyMute[1] = 0.0f;
    for (auto& section : listenLowPass)
        section.clearState();

    // Fades jump straight to their switch positions, so a block that is on starts at full strength
    // after a reset instead of fading in over 12 ms.
    for (int k = 0; k < numBlocks; ++k)
        blockFades[k] = params.blockOn[k] ? 1.0f : 0.0f;

    const bool leadWanted = params.blockOn[blockTune] || (params.blockOn[blockPitch] && std::abs (params.shift) > 0.001f);
    leadFade = leadWanted ? 1.0f : 0.0f;

    for (int k = 0; k < 2; ++k)
    {
        harmony.interval[k] = harmony.drift[k] = harmony.randomTarget[k] = 0.0f;
        harmony.aheadOfTheLead[k] = false;
    }

    detectedNote = appliedCorrection = appliedShift = outputNote = 0.0f;
    // NaN compares unequal to every number, so the doubler step in process is bound to recompute
    // the hint period the first time it runs, using the current sample rate.
    doublerHintNote = std::numeric_limits<float>::quiet_NaN(); // the rate may have changed
    targetNote = -1;
    voiced = false;
    levelDb = -100.0f;
    levelDbStale = false;
    lastMarkPosition = 0;

    // The held notes are gone, so the mask that describes them goes too.
    std::fill (std::begin (heldNotes), std::end (heldNotes), false);
    heldNoteMask.store (0, std::memory_order_relaxed);

    levelEnvelope = 0.0f;
    // Parked past the tails, the delay and reverb neither run nor hit the one-time reset at the
    // tail's end until they are switched on.
    delayTailCounter = reverbTailCounter = tailsOver;
    // -1 matches none of the carrier choices 0 to 2, so the next block restarts the synth's
    // carrier with the notes held at that time.
    lastCarrier = -1;
}

//==============================================================================
void VocalChain::startListening() noexcept
{
    // The detector is emptied before the flag goes up, because the audio thread starts feeding it
    // in the first block that sees the flag.
    keyDetector.reset();
    secondsHeard.store (0.0);
    listening.store (true);
}

void VocalChain::stopListening() noexcept
{
    // process reads the flag once per block, so a block already under way goes on feeding the
    // detector until it ends.
    listening.store (false);
}

void VocalChain::pushPitchFrame (const PitchFrame& frame) noexcept
{
    int start1, size1, start2, size2;
    // One slot is requested, so at most one of the two regions has size 1. When the FIFO is full
    // both are 0 and the frame is dropped, so the audio thread never waits for the reader.
    pitchFifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 > 0)
        pitchFrames[(size_t) start1] = frame;
    else if (size2 > 0)
        pitchFrames[(size_t) start2] = frame;

    // Called after the frame is stored, because this is what makes the slot visible to the reader.
    // With a full FIFO it commits 0 slots.
    pitchFifo.finishedWrite (size1 + size2);
}

//==============================================================================
void VocalChain::process (const ChainParams& snapshot,
                          float* const* mainChannels, int numMainChannels,
                          const float* const* sidechainChannels, int numSidechainChannels,
                          int numSamples, const juce::MidiBuffer& midi, double hostBpm) noexcept
{
    //==============================================================================
    // Per-block set-up.
    params = snapshot;
    // A reference to the member copy, not to the argument, so the pitch-mark callbacks and
    // writeStatus work from the same settings as this loop.
    const auto& p = params;

    const int voiceRange = juce::jlimit (0, 2, (int) p.voice);
    tracker.setLagRangeForVoice (voiceRange, lowLatencyActive);
    tracker.setWindowSeconds (lowLatencyActive ? PitchTracker::windowSecondsForVoice (voiceRange, true) : 0.016);

    // In low-latency mode the window depends on the voice range, which may change with any block,
    // so the look-ahead and spacing follow it here. In normal mode the window stays at 16 ms and
    // the values from setLowLatency stand.
    if (lowLatencyActive)
    {
        shifterInput.lookAhead = ShifterInput::lookAheadFor (tracker, true, lookAheadFactor);
        shifterInput.fitUnvoicedSpacing (latencySamples);
    }

    const int blockMask = computeNoteMask (p);
    tune.mask = blockMask;
    tune.speed = p.speed;
    tune.humanize = p.humanize;
    tune.flex = p.flex;
    tune.hold = p.hold;
    tune.holdSteps = p.holdSteps;
    allowedNoteMask.store (blockMask, std::memory_order_relaxed);

    gate.configure (p);
    strip.configure (p.lowCut, p.body, p.presence, p.air, p.deess, p.deessFreq,
                     p.compStyle, p.comp, p.compSpeed, p.compOut, p.deessListen);

    for (auto& c : character)
        c.configure (p.charMode, p.charAmount, p.charTone, p.charMix, p.charLowCut, p.charHighCut, p.charGate);

    // Restarted only on a change of carrier; doing it every block would keep restarting the synth.
    // The held notes go along so that a switch to carrier 1 can take up keys already down.
    if (p.voxCarrier != lastCarrier)
    {
        synth.restartCarrier (p.voxCarrier == 1, heldNotes);
        lastCarrier = p.voxCarrier;
    }

    synth.setSettings (p.voxWave, p.voxOctave, p.voxShape, p.voxDetune, p.voxAttack, p.voxRelease, p.voxGlide);
    vocoder.configure (p.voxBands, p.voxFormant, p.voxSpeed, p.voxSibilance, p.voxTone * 0.1f);
    talkBox.setSettings (p.voxTone * 0.1f, p.voxFormant, p.voxSpeed, p.voxMouth, p.voxSibilance);
    status.setInt (ChainStatus::vocoderBandCount, p.voxBands);

    doubler.configure (p.dblAmount, p.dblWidth, p.dblLoose, p.dblTakes, p.dblTone, p.dblDelay);

    const float timings[2] = { p.h1Timing, p.h2Timing };
    for (int k = 0; k < 2; ++k)
    {
        // Converts milliseconds to samples: 30 ms at 48 kHz is 1440. Negative timings become 0,
        // and the upper limit stays 4 samples below the line's mask.
        const float d = timings[k] * 0.001f * (float) sampleRate;
        harmonyTimingDelays[k].delay = d < 0.0f ? 0.0f : std::min ((float) (harmonyTimingDelays[k].mask - 4), d);
    }

    const float tempo = delayTempo (hostBpm);
    status.setFloat (ChainStatus::tempoBpm, tempo);
    delay.configure (p.dlyMode, delayTimeMs (p.dlySync, p.dlyDiv, p.dlyTime, tempo), p.dlyFeedback,
                     delayToneHz (p.dlyTone), 150.0, p.dlyPing, p.dlyMod, p.dlyWidth);

    // Mode 5 is the spring and the other modes share one reverb; only the one in use is
    // configured. The same test picks the processor in step 21, so the two must stay in agreement.
    if (p.revMode == 5)
        spring.configure (p.revSize, p.revDecay, p.revHighCut, p.revPre, p.revLowCut, p.revMod);
    else
        reverb.configure (p.revMode, p.revSize, p.revDecay, p.revHighCut, p.revPre, p.revLowCut, p.revMod);

    inputGainSmoother.setTargetValue (gainFromDb (p.inGain));
    outputGainSmoother.setTargetValue (gainFromDb (p.outGain));
    mixSmoother.setTargetValue (p.mix);

    const bool leadActive = p.blockOn[blockTune]
                            || (p.blockOn[blockPitch] && (std::abs (p.shift) > 0.001f || std::abs (p.shiftFine) > 0.05f));
    const double leadRatio = p.blockOn[blockTune] ? std::pow (2.0, p.formant / 12.0) : 1.0;
    // harmHuman moves the two voices' formants in opposite directions and by unequal amounts, so
    // they sound less alike. With both formants at 0 and harmHuman at 1 the ratios are about 1.020
    // and 0.974.
    const double harmonyRatio[2] = { std::pow (2.0, (p.h1Formant + 0.35 * p.harmHuman) / 12.0),
                                     std::pow (2.0, (p.h2Formant - 0.45 * p.harmHuman) / 12.0) };
    const float harmonyLevels[2] = { p.h1Level, p.h2Level };
    const int harmonyIntervals[2] = { p.h1Interval, p.h2Interval };
    const float octaveLevels[2] = { p.octDown, p.octUp };
    const PanGains octavePans[2] = { { 1.64f, p.octDownPan }, { 1.3f, p.octUpPan } };
    const PanGains harmonyPanGains[2] = { { 1.88f, p.h1Pan }, { 1.88f, p.h2Pan } };

    float* left = mainChannels[0];
    float* right = numMainChannels >= 2 ? mainChannels[1] : nullptr;
    const float* side0 = (sidechainChannels != nullptr && numSidechainChannels > 0) ? sidechainChannels[0] : nullptr;
    const float* side1 = (sidechainChannels != nullptr && numSidechainChannels > 1) ? sidechainChannels[1] : nullptr;
    // Averages two sidechain channels, passes a single one through, and yields silence when none
    // is connected, so callers need no null checks.
    auto sidechainMono = [side0, side1] (int i) { return side0 != nullptr ? (side1 != nullptr ? (side0[i] + side1[i]) * 0.5f : side0[i]) : 0.0f; };

    const bool listenNow = listening.load();
    const float meterCoeff = (float) (1.0 - std::exp (-1.0 / (0.05 * sampleRate)));
    const int delayTail = delayTailSamples (sampleRate);
    const int reverbTail = (int) (16.0 * sampleRate);
    // The linear step that takes a harmony mute from closed to open in 5 ms, 1/240 per sample at
    // 48 kHz.
    const auto muteStep = (float) (1.0 / (0.005 * sampleRate));
    float openCount = 0.0f;
    // Tracks the deepest reverb ducking of the block; 1 means none, and writeStatus reports that
    // as 0 dB.
    float minDuck = 1.0f;

    // A fade whose next step would not change it has settled for good while its switch stays
    // where it is, so the per-sample steps are skipped for the block: the same values, for free.
    auto settled = [this] (float fade, bool on) { return fade + ((on ? 1.0f : 0.0f) - fade) * fadeCoeff == fade; };
    bool fadesSettled = settled (leadFade, leadActive);
    for (int k = 0; k < numBlocks; ++k)
        fadesSettled = fadesSettled && settled (blockFades[k], p.blockOn[k]);
    // Set here as well as in the loop, because the loop's fade step is skipped when the fades have
    // settled.
    tuneFade = blockFades[blockTune];

    // Both start at 0, so the first sample triggers the first run-ahead.
    int aheadStart = 0, aheadEnd = 0;

    auto midiIterator = midi.cbegin();
    const auto midiEnd = midi.cend();

    //==============================================================================
    for (int i = 0; i < numSamples; ++i)
    {
        // 1. MIDI events due at this sample.
        while (midiIterator != midiEnd && (*midiIterator).samplePosition <= i)
        {
            // Only three-byte messages can matter; longer ones (sysex) would allocate to copy.
            const auto event = *midiIterator;
            if (event.numBytes <= 3)
            {
                handleMidiEvent (event.getMessage(), p);
                // The event may have changed which notes are allowed, so the tune target uses the
                // new mask from this very sample instead of waiting for the next block.
                tune.mask = computeNoteMask (p);
            }
            ++midiIterator;
        }

        // 2. Fades.
        if (! fadesSettled)
        {
            for (int k = 0; k < numBlocks; ++k)
                blockFades[k] += ((p.blockOn[k] ? 1.0f : 0.0f) - blockFades[k]) * fadeCoeff;

            leadFade += ((leadActive ? 1.0f : 0.0f) - leadFade) * fadeCoeff;
            tuneFade = blockFades[blockTune];
        }

        // 3-4. Dry path and the mono voice. The latency lines of the dry path and the sidechain
        // carry nothing the chain feeds back, so they run ahead over a run of samples at a time.
        if (i == aheadEnd)
        {
            // The run reads the input from i onwards before step 22 overwrites those samples in
            // place, so it must stay ahead of the output write. With mono input both dry lines are
            // fed from the left channel.
            aheadStart = i;
            aheadEnd = std::min (numSamples, i + aheadSize);
            const int n = aheadEnd - i;
            dryDelays[0].processBlock (left + i, dryAhead[0].data(), n);
            dryDelays[1].processBlock ((right != nullptr ? right : left) + i, dryAhead[1].data(), n);

            float* carrier = carrierAhead.data();
            for (int j = 0; j < n; ++j)
                carrier[j] = sidechainMono (i + j);
            sidechainDelay.processBlock (carrier, carrier, n);
        }

        const float xL = left[i];
        const float xR = right != nullptr ? right[i] : xL;
        const float dryL = dryAhead[0][(size_t) (i - aheadStart)];
        const float dryR = dryAhead[1][(size_t) (i - aheadStart)];
        float m = (xL + xR) * 0.5f * inputGainSmoother.getNextValue();

        // 5. GATE: the detector always runs so the editor's displays stay live.
        gate.step (m);
        // The crossfade form used by several blocks: fade 0 leaves m alone, 1 gives the processed
        // value. With a gate gain of 0 and a fade of 0.5, half of m remains.
        if (blockFades[blockGate] > fadeSkip)
            m += (m * gate.appliedGain() - m) * blockFades[blockGate];
        if (gate.open)
            openCount += 1.0f;

        // 6. STRIP.
        if (blockFades[blockStrip] > fadeSkip)
        {
            const float y = strip.processSample (m);
            m += (y - m) * blockFades[blockStrip];
        }

        // 7. Voice level, also the ducking input.
        const float duckInput = std::abs (m);
        // Rises with a time constant of about 100 samples and falls with about 2000, so the level
        // catches onsets quickly and holds through short dips. The decibel value is only marked
        // stale here, which saves a logarithm per sample.
        levelEnvelope += (duckInput - levelEnvelope) * (duckInput > levelEnvelope ? 0.01f : 0.0005f);
        levelDbStale = true;

        // 8-10. Pitch tracking, the shifter's input and the aligned dry voice.
        tracker.pushSample (m);
        // Must follow the tracker's push of the same sample, since it reads the tracker's state.
        shifterInput.pushSample (m, tracker);
        const float dryMono = leadDryDelay.process (m);

        // 11-12. Voices, one latency behind the input: the sample written now is number
        // sampleCount - 1, so the voices render the one a whole latency before it, exactly
        // where the dry paths' delay lines read.
        const int64_t pos = shifterInput.sampleCount - 1 - latencySamples;
        outputSeconds = (double) pos / sampleRate;
        float lead = dryMono;
        float h[2] = { 0.0f, 0.0f };
        float o[2] = { 0.0f, 0.0f };

        if (pos >= 0)
        {
            // Rendered even when leadFade is 0, so the tune target callback stays in use while the
            // lead is heard dry. It comes before the harmony and octave voices, which are rendered
            // against the lead's correction and shift.
            const float rendered = leadVoice.renderLead (shifterInput, pos, leadRatio,
                                                         [this] (const PitchMark& mk) { return computeTuneTarget (mk); });
            lead = dryMono + (rendered - dryMono) * leadFade;

            for (int k = 0; k < 2; ++k)
            {
                if (blockFades[blockHarmony] > fadeSkip && harmonyLevels[k] > 0.0f
                    && (p.harmMidiChord || p.harmFixed || harmonyIntervals[k] > 0))
                {
                    if (! harmonyActive[k])
                    {
                        // A voice that has been idle still holds material from an earlier
                        // position, so it is cleared once on restart, and the mute starts from 0
                        // to fade it in.
                        harmonyVoices[k].clear();
                        harmonyMute[k] = 0.0f;
                    }

                    harmonyActive[k] = true;
                    const float voiceOut = harmonyVoices[k].renderHarmony (shifterInput, pos, harmonyRatio[k],
                                                                           [this, k] (const PitchMark& mk) { return computeHarmonyTarget (k, mk); });

                    // The mute follows the note as the target call left it, over 5 ms with
                    // smooth ends, so a voice that starts or stops knowing its note never clicks.
                    const float muteGoal = harmony.note[k] < 0 ? 0.0f : 1.0f;
                    const float x = harmonyMute[k] = muteGoal > harmonyMute[k] ? std::min (muteGoal, harmonyMute[k] + muteStep)
                                                                               : std::max (muteGoal, harmonyMute[k] - muteStep);
                    // The last factor turns the linear mute ramp into an S-curve that is flat at
                    // both ends: 0.25 becomes 0.156 and 0.5 stays 0.5.
                    h[k] = voiceOut * harmonyLevels[k] * blockFades[blockHarmony] * (x * x * (3.0f - 2.0f * x));
                }
                else
                {
                    harmonyActive[k] = false;
                    // -1 marks the voice as having no note, so the TALK synth and the status
                    // display do not go on using its last one.
                    harmony.note[k] = -1;
                    h[k] = 0.0f;
                }

                // Sits outside the on/off branch, so when a voice stops, zeros follow it into the
                // line and the part still delayed plays out.
                if (timings[k] > 0.05f)
                    h[k] = harmonyTimingDelays[k].process (h[k]);

                harmonyMeters[k] += (std::abs (h[k]) - harmonyMeters[k]) * meterCoeff;

                if (blockFades[blockPitch] > fadeSkip && octaveLevels[k] > 0.0f)
                {
                    if (! octaveActive[k])
                        octaveVoices[k].clear();

                    octaveActive[k] = true;
                    // Passes on the correction and shift now applied to the lead, so the octaves
                    // stay tied to it; k is 0 for the lower octave and 1 for the upper.
                    const OctaveTarget target { k, appliedCorrection, appliedShift, sampleRate };
                    o[k] = octaveVoices[k].renderOctave (shifterInput, pos, 1.0, target) * octaveLevels[k] * blockFades[blockPitch];
                }
                else
                {
                    octaveActive[k] = false;
                    o[k] = 0.0f;
                }
            }
        }

        // 13. Harmony drift targets, redrawn every 4096 samples.
        harmony.counter = (harmony.counter + 1) & 4095;
        if (harmony.counter == 0)
            for (auto& target : harmony.randomTarget)
                target = xorshiftNoise (harmony.seed);

        // 14. Stereo voice mix.
        float L = lead, R = lead;
        octavePans[0].add (o[0], L, R);
        octavePans[1].add (o[1], L, R);
        harmonyPanGains[0].add (h[0], L, R);
        harmonyPanGains[1].add (h[1], L, R);

        // 15. CHARACTER.
        if (blockFades[blockCharacter] > fadeSkip)
        {
            const float cL = character[0].processSample (L);
            const float cR = character[1].processSample (R);
            L += (cL - L) * blockFades[blockCharacter];
            R += (cR - R) * blockFades[blockCharacter];
        }

        // 16. Sidechain, aligned with the voice for the TALK carrier.
        const float s = sidechainMono (i);
        const float carrierIn = carrierAhead[(size_t) (i - aheadStart)];

        // 17. TALK.
        if (blockFades[blockTalk] > fadeSkip)
        {
            // The synth takes up a new chord only every few samples, when its counter runs out:
            // in between, the count goes on without building the voice's description.
            if (p.voxCarrier == 0 && chordCounter > 1)
            {
                // Counts down only as far as 1; the sample after that takes the branch below,
                // which hands the counter to followVoice with a fresh description.
                --chordCounter;
            }
            else if (p.voxCarrier == 0)
            {
                FollowVoiceInput follow;
                follow.outputNote = outputNote;
                follow.voiced = voiced;
                follow.levelDb = currentLevelDb();
                follow.harmonyOn = p.blockOn[blockHarmony];
                for (int k = 0; k < 2; ++k)
                {
                    follow.harmonyNotes[k] = harmony.note[k];
                    follow.harmonyLevels[k] = harmonyLevels[k];
                    follow.harmonyIntervals[k] = harmony.interval[k];
                }
                synth.followVoice (chordCounter, follow);
            }

            // With the sidechain as carrier the synth is not rendered, though the vocoder still
            // draws its noise from it.
            const float carrier = p.voxCarrier == 2 ? carrierIn : synth.renderSample();
            const float x = (L + R) * 0.5f;
            float y;

            if (p.voxMode == 1)
                y = talkBox.processSample (x, carrier);
            else
                y = vocoder.processSample (x, carrier, synth.nextNoise());

            // y is a single mono signal blended into both channels, so at full mix and a full fade
            // the stereo spread of the earlier voices collapses to the centre.
            const float a = p.voxMix * blockFades[blockTalk];
            L += (y - L) * a;
            R += (y - R) * a;
        }

        // 18. DOUBLER.
        if (blockFades[blockDoubler] > fadeSkip)
        {
            // The period hint follows the output note, which moves once per pitch mark.
            if (outputNote != doublerHintNote)
            {
                doublerHintNote = outputNote;
                // Cached because converting a note to a frequency for each sample would be
                // wasteful. A 440 Hz note at 48 kHz gives a period of about 109.1 samples; while
                // unvoiced the doubler gets 0 instead.
                doublerHintPeriod = sampleRate / noteToFrequency (outputNote);
            }
            const double hint = voiced ? doublerHintPeriod : 0.0;
            float dL = 0.0f, dR = 0.0f;
            doubler.process ((L + R) * 0.5f, dL, dR, hint);
            L += dL * blockFades[blockDoubler];
            R += dR * blockFades[blockDoubler];
        }

        // 19. Ducking follows the voice.
        duckEnvelope += (duckInput - duckEnvelope) * (duckInput > duckEnvelope ? duckAttackCoeff : duckReleaseCoeff);

        // 20. DELAY, with its 12 s tail after it is switched off.
        advanceTail (delayTailCounter, p.blockOn[blockDelay]);
        advanceTail (reverbTailCounter, p.blockOn[blockReverb]);
        const bool delayRuns = delayTailCounter < delayTail;
        const bool reverbRuns = reverbTailCounter < reverbTail;
        // The depth is worked out once and shared by delay and reverb, and skipped when neither
        // would use it.
        const float duck = (delayRuns || (reverbRuns && p.revDuck > 0.0f)) ? duckDepth (duckEnvelope) : 0.0f;

        if (delayRuns)
        {
            // Only the send is faded. Switching the delay off stops new sound going in while the
            // repeats already inside keep ringing for the length of the tail.
            float dL = blockFades[blockDelay] * L;
            float dR = blockFades[blockDelay] * R;
            delay.process (dL, dR);
            const float g = delayDuckGain (p.dlyDuck, duck);
            L += dL * p.dlyMix * g;
            R += dR * p.dlyMix * g;
        }
        else if (delayTailCounter == delayTail)
        {
            // The counter passes this value once after each switch-off, so the buffers are cleared
            // a single time and hold no old repeats when the delay comes back on.
            delay.reset();
        }

        // 21. REVERB, with its 16 s tail.
        if (reverbRuns)
        {
            const float inL = blockFades[blockReverb] * L;
            const float inR = blockFades[blockReverb] * R;
            float outL = 0.0f, outR = 0.0f;

            if (p.revMode == 5)
                spring.process (inL, inR, outL, outR);
            else
                reverb.process (inL, inR, outL, outR);

            // The mode is clamped because it indexes a six-entry table.
            float gain = reverbModeGain[juce::jlimit (0, 5, (int) p.revMode)] * p.revMix;
            if (p.revDuck > 0.0f)
            {
                // Ducking removes at most 85 percent for revDuck and depth up to 1: with both at 1
                // the gain is 0.15, about -16.5 dB, so the reverb never vanishes entirely.
                const float g = 1.0f - p.revDuck * 0.85f * duck;
                minDuck = std::min (minDuck, g);
                gain *= g;
            }

            const float mid = (outL + outR) * 0.5f;
            // Scales only the difference between the channels: width 0 gives a mono reverb, and
            // width 1 returns outL and outR unchanged.
            const float sideSignal = (outL - outR) * 0.5f * p.revWidth;
            L += (mid + sideSignal) * gain;
            R += (mid - sideSignal) * gain;
        }
        else if (reverbTailCounter == reverbTail)
        {
            // Both are cleared whichever mode is selected, because the mode may have changed
            // during the tail and left sound in the other one.
            reverb.reset();
            spring.reset();
        }

        // 22. Dry/wet against the latency-aligned input, then the output gain.
        const float mx = mixSmoother.getNextValue();
        const float og = outputGainSmoother.getNextValue();
        // A mix of 0 gives the delayed input and 1 the processed voice. The dry signal was taken
        // before the input gain, so that gain affects the wet side only, while the output gain
        // scales both.
        left[i] = ((L - dryL) * mx + dryL) * og;
        if (right != nullptr)
            right[i] = ((R - dryR) * mx + dryR) * og;

        // 23. Listen: the song's sidechain and the voice, at the tracker's decimated rate.
        if (listenNow)
        {
            // The filter runs on each full-rate sample, although only those on a tracker tick are
            // pushed, because its state needs the unbroken signal.
            const double y = listenLowPass[1].process (listenLowPass[0].process ((double) s));

            if (tracker.decimatedTick)
            {
                keyDetector.pushSample ((float) y + tracker.lastDecimated);
                secondsHeard.store (keyDetector.secondsHeard(), std::memory_order_relaxed);
            }
        }
    }

    // Called for its side effect: it brings levelDb up to date with the envelope's value at the
    // end of the block.
    currentLevelDb();
    writeStatus (numSamples, openCount, minDuck);
}

// Takes the logarithm only when the envelope has moved since the last call, so repeated calls
// within one sample cost a single conversion.
float VocalChain::currentLevelDb() noexcept
{
    if (levelDbStale)
    {
        levelDb = dbFloor100 (levelEnvelope);
        levelDbStale = false;
    }

    return levelDb;
}

//==============================================================================
void VocalChain::writeStatus (int numSamples, float openCount, float minDuck) noexcept
{
    const auto& p = params;

    // A harmony voice sings its target note moved by the lead's shift (its pitch follows the
    // lead's shifted output), so the note it is heard on carries the shift as well.
    const int heardShift = (int) std::lround (appliedShift);
    for (int k = 0; k < 2; ++k)
        status.setInt (ChainStatus::harmonyNote1 + k,
                       (harmonyActive[k] && voiced && harmony.note[k] >= 0) ? harmony.note[k] + heardShift : -1);

    int32_t target = -1;
    // Prefers the tuner's target and falls back to the nearest semitone of the sung output; -1
    // means no voice.
    if (voiced)
        target = targetNote >= 0 ? targetNote : (int32_t) std::lround (outputNote);
    status.setInt (ChainStatus::tuneTargetNote, target);

    // Held notes, lowest first.
    int32_t held[4] = { -1, -1, -1, -1 };
    int numHeld = 0;
    // Stops after four notes, since there are four status slots; higher held keys are not shown.
    for (int n = 0; n < 128 && numHeld < 4; ++n)
        if (heldNotes[n])
            held[numHeld++] = n;

    // 0 means TALK is off and 3 the sidechain carrier. For the other two carriers 2 means there is
    // a note to sing with; 1 means no key is held, and 4 that the voice is unvoiced.
    int32_t talk = 0;
    if (p.blockOn[blockTalk])
    {
        if (p.voxCarrier == 2)
            talk = 3;
        else if (p.voxCarrier == 1)
            talk = numHeld > 0 ? 2 : 1;
        else
            talk = voiced ? 2 : 4;
    }

    int32_t carrierNotes[4] = { -1, -1, -1, -1 };
    const float octaveOffset = 12.0f * (float) p.voxOctave;

    if (p.voxCarrier == 1)
    {
        // Moves held notes by whole octaves: note 60 with an octave setting of -1 is shown as 48.
        for (int k = 0; k < numHeld; ++k)
            carrierNotes[k] = held[k] + 12 * p.voxOctave;
    }
    else if (p.voxCarrier == 0 && voiced)
    {
        int next = 0;
        // The lead takes the first slot and up to two harmonies follow, so next reaches 3 at most
        // and stays within the four slots.
        carrierNotes[next++] = (int32_t) std::lround (outputNote + octaveOffset);

        if (p.blockOn[blockHarmony])
        {
            const float levels[2] = { p.h1Level, p.h2Level };
            for (int k = 0; k < 2; ++k)
                if (harmony.note[k] >= 0 && levels[k] > 0.0f)
                    carrierNotes[next++] = (int32_t) std::lround (outputNote + harmony.interval[k] + octaveOffset);
        }
    }

    status.setInt (ChainStatus::talkStatus, talk);
    for (int k = 0; k < 4; ++k)
    {
        status.setInt (ChainStatus::carrierNote0 + k, carrierNotes[k]);
        status.setInt (ChainStatus::heldNote0 + k, held[k]);
    }

    // An empty block would divide by zero, so it reports a ratio of 0.
    status.setFloat (ChainStatus::gateOpenRatio, numSamples > 0 ? openCount / (float) numSamples : 0.0f);

    // The strip is not processed while faded out, so its last reductions would stay on the meters;
    // they read 0 once the fade is at half or below.
    const bool stripShown = blockFades[blockStrip] > 0.5f;
    status.setFloat (ChainStatus::deessReductionDb, stripShown ? strip.deEssReductionDb() : 0.0f);
    status.setFloat (ChainStatus::compReductionDb, stripShown ? strip.compressorReductionDb() : 0.0f);
    status.setFloat (ChainStatus::gateLevelDb, gate.envelopeDb());
    status.setFloat (ChainStatus::gateGainDb, p.blockOn[blockGate] ? gate.appliedGainDb() : 0.0f);

    // The pitch readings and the confidence fall to 0 while unvoiced, unlike the integer note
    // fields, which use -1.
    status.setFloat (ChainStatus::detectedNote, voiced ? detectedNote : 0.0f);
    status.setFloat (ChainStatus::outputNote, voiced ? outputNote : 0.0f);
    status.setFloat (ChainStatus::trackerConfidence, voiced ? tracker.confidence : 0.0f);

    // Scaled by 4 so that an average level of 0.25 already fills the meter.
    for (int k = 0; k < 2; ++k)
        status.setFloat (ChainStatus::harmonyLevel1 + k, juce::jlimit (0.0f, 1.0f, harmonyMeters[k] * 4.0f));

    // Turns the block's lowest duck gain into positive decibels: 0.15 gives about 16.5. The result
    // is capped at 40, which also covers a gain of 0 or less, where the logarithm cannot be used.
    status.setFloat (ChainStatus::reverbDuckDb, minDuck < 1.0f ? std::min (40.0f, minDuck > 0.0f ? -20.0f * std::log10 (minDuck) : 40.0f) : 0.0f);

    // The vocoder's envelopes move only while it runs: once TALK is off (or the talk box has
    // the voice) they would stand at their last values, so the bands read silence instead.
    const bool vocoderRuns = blockFades[blockTalk] > fadeSkip && p.voxMode == 0;
    for (int k = 0; k < 32; ++k)
        status.setFloat (ChainStatus::vocoderBand0 + k, vocoderRuns ? vocoder.getBandLevel (k) : 0.0f);
}

} // namespace corvane
