// Renders the engine through a fixed set of settings and compares the result with an earlier
// render, sample by sample. Used to show that a speed-up leaves the sound as it was:
//
//   corvane_render_check --write DIR      render every case into DIR (one raw float file each)
//   corvane_render_check --compare DIR    render again and compare with DIR; prints, per case,
//                                         the largest difference (absolute and in dB below the
//                                         case's peak); exits 1 if any case differs by more
//                                         than --tolerance (default 0: bit-identical)
//   --only SUBSTRING                      restrict to the cases whose name contains it

#include "bench/ChainSettings.h"
#include "bench/SungSignal.h"
#include "dsp/engine/VocalChain.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;

namespace
{
    struct Case
    {
        std::string name;
        double sampleRate = 48000.0;
        // Called by render before each block with the block's index and its start time in seconds,
        // so a setting can change only on a block boundary.
        std::function<ChainParams (int block, double seconds)> params; // may change over time
        bool lowLatency = false;
        // Cycles through render's table of ten sizes instead of using 512-sample blocks.
        bool varyBlockSizes = false;
        bool chordHeld = false;
    };

    // Builds the list in a fixed order. A name is also the file name in DIR and the text --only
    // searches, so names must stay unique, and a renamed case no longer finds the render written
    // earlier.
    std::vector<Case> allCases()
    {
        std::vector<Case> cases;
        // The inner lambda keeps its own copy of p. That is why "all-off" below stays all off
        // although p is changed right after the case is added.
        auto fixed = [] (ChainParams p) { return [p] (int, double) { return p; }; };

        cases.push_back ({ "default", 48000.0, fixed (bench::defaultChainParams()) });
        {
            auto p = bench::defaultChainParams();
            for (auto& on : p.blockOn)
                on = false;
            cases.push_back ({ "all-off", 48000.0, fixed (p) });
            p.blockOn[blockTune] = true;
            cases.push_back ({ "tune-only", 48000.0, fixed (p) });
            cases.push_back ({ "tune-only-low-latency", 48000.0, fixed (p), true });
        }
        cases.push_back ({ "everything-on", 48000.0, fixed (bench::everythingOnParams()) });
        cases.push_back ({ "everything-on-44k1", 44100.0, fixed (bench::everythingOnParams()) });
        cases.push_back ({ "everything-on-96k", 96000.0, fixed (bench::everythingOnParams()) });
        cases.push_back ({ "everything-on-22k05", 22050.0, fixed (bench::everythingOnParams()) });
        cases.push_back ({ "everything-on-low-latency", 48000.0, fixed (bench::everythingOnParams()), true });
        cases.push_back ({ "everything-on-odd-blocks", 48000.0, fixed (bench::everythingOnParams()), false, true });
        cases.push_back ({ "default-odd-blocks", 48000.0, fixed (bench::defaultChainParams()), false, true });

        for (int takes = 0; takes < 3; ++takes)
        {
            auto p = bench::everythingOnParams();
            p.dblTakes = takes;
            cases.push_back ({ "doubler-takes-" + std::to_string (takes), 48000.0, fixed (p) });
        }
        for (int mode = 0; mode < 6; ++mode)
        {
            auto p = bench::everythingOnParams();
            p.revMode = mode;
            cases.push_back ({ "reverb-mode-" + std::to_string (mode), 48000.0, fixed (p) });
        }
        for (int mode = 0; mode < 8; ++mode)
        {
            auto p = bench::everythingOnParams();
            p.charMode = mode;
            p.charAmount = 0.8f;
            cases.push_back ({ "character-mode-" + std::to_string (mode), 48000.0, fixed (p) });
        }
        for (int carrier = 0; carrier < 3; ++carrier)
            for (int mode = 0; mode < 2; ++mode)
                for (int bands : { 8, 16, 32 })
                {
                    // Mode 1 is rendered with 32 bands alone, which leaves four cases per carrier
                    // and twelve in all.
                    if (mode == 1 && bands != 32)
                        continue;
                    auto p = bench::everythingOnParams();
                    p.voxCarrier = carrier;
                    p.voxMode = mode;
                    p.voxBands = bands;
                    cases.push_back ({ "talk-carrier-" + std::to_string (carrier) + "-mode-" + std::to_string (mode)
                                           + "-bands-" + std::to_string (bands),
                                       48000.0, fixed (p), false, false, carrier == 1 });
                }
        {
            auto p = bench::everythingOnParams();
            p.harmMidiChord = true;
            p.sourceMidi = true;
            cases.push_back ({ "harmony-midi-chord", 48000.0, fixed (p), false, false, true });
        }
        {
            // Blocks switched on and off while the voice sings: every fade moves, settles and
            // moves again, and the delay and reverb tails run out.
            cases.push_back ({ "blocks-toggling", 48000.0, [] (int, double t)
            {
                auto p = bench::everythingOnParams();
                // A step lasts 0.35 s but takes effect at the next block start: 16800 samples at
                // 48 kHz fall inside block 32, so step 1 begins with block 33, at 0.352 s. Six
                // seconds reach step 17.
                const int step = (int) (t / 0.35);
                // Block k is off for one step in every k + 2, so the switches drift against each
                // other. Block 0 is off on even steps; block 2 tests (step + 6) % 4 and is off at
                // steps 2, 6, 10 and 14.
                for (int k = 0; k < numBlocks; ++k)
                    p.blockOn[k] = ((step + k * 3) % (k + 2)) != 0;
                p.shift = (step % 3) == 0 ? 0.0f : 3.0f;
                p.inGain = (step % 2) == 0 ? 0.0f : -6.0f;
                p.mix = (step % 4) == 0 ? 0.5f : 1.0f;
                return p;
            } });
        }

        const auto& presets = factoryPresets();
        for (int i = 0; i < (int) presets.size(); ++i)
        {
            // A new processor for each preset, so no setting is left over from the one before. The
            // parameters are read once and kept by value, so the processor can go at the end of
            // the pass.
            CorvaneProcessor processor;
            processor.applyFactoryPreset (i);
            // Named by index: after a reordering of the presets, the same name would compare two
            // different ones.
            cases.push_back ({ "preset-" + std::to_string (i), 48000.0, fixed (ChainParams::fromTree (processor.parameters)), false,
                               false, true });
        }

        return cases;
    }

    // Runs six seconds through a chain made for this case alone and returns left and right
    // interleaved, two floats per frame.
    std::vector<float> render (const Case& c)
    {
        constexpr double seconds = 6.0;
        const int total = (int) (seconds * c.sampleRate);
        const auto voice = bench::sungSignal (c.sampleRate, total);
        // The sidechain comes from the same generator but starts 7919 samples in, so it does not
        // run in step with the voice. The extra samples asked for keep its length at total.
        auto song = bench::sungSignal (c.sampleRate, total + 7919);
        song.erase (song.begin(), song.begin() + 7919);

        auto chain = std::make_unique<VocalChain>();
        // 1024 is the largest block announced to the chain and also the length of the working
        // buffers, so no entry of oddSizes may exceed it; the largest is 1000.
        chain->prepare (c.sampleRate, 1024);
        chain->setLowLatency (c.lowLatency);
        chain->reset();

        std::vector<float> out ((size_t) total * 2);
        std::vector<float> left (1024), right (1024), side (1024);
        static constexpr int oddSizes[] = { 37, 512, 1, 64, 480, 1000, 3, 255, 128, 700 };
        int position = 0, block = 0;

        while (position < total)
        {
            int size = c.varyBlockSizes ? oddSizes[block % 10] : 512;
            // The last block is cut to what is left: 288000 frames make 562 blocks of 512 and one
            // of 256.
            size = std::min (size, total - position);

            for (int i = 0; i < size; ++i)
            {
                left[(size_t) i] = voice[(size_t) (position + i)];
                // Slightly quieter than the left, so the two inputs differ and swapped or merged
                // channels would show.
                right[(size_t) i] = 0.9f * voice[(size_t) (position + i)];
                side[(size_t) i] = song[(size_t) (position + i)];
            }

            // The note-ons go out at the start of the first block and no note-off follows, so the
            // chord stays held to the end.
            juce::MidiBuffer midi;
            if (c.chordHeld && block == 0)
                for (int note : { 57, 60, 64, 67 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

            float* channels[2] = { left.data(), right.data() };
            const float* sidechain[1] = { side.data() };
            // Works in place: the loop below reads the result from left and right, which are
            // filled from the voice again before the next block.
            chain->process (c.params (block, position / c.sampleRate), channels, 2, sidechain, 1, size, midi, 120.0);

            for (int i = 0; i < size; ++i)
            {
                out[(size_t) (2 * (position + i))] = left[(size_t) i];
                out[(size_t) (2 * (position + i) + 1)] = right[(size_t) i];
            }

            position += size;
            ++block;
        }

        return out;
    }
}

int main (int argc, char** argv)
{
    // Must come before allCases, which constructs plug-in processors, and lasts until main
    // returns.
    juce::ScopedJuceInitialiser_GUI init;
    std::string mode, dir, only;
    double tolerance = 0.0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if ((a == "--write" || a == "--compare") && i + 1 < argc)
        {
            mode = a;
            dir = argv[++i];
        }
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--tolerance" && i + 1 < argc)
            tolerance = std::atof (argv[++i]);
    }

    if (mode.empty())
    {
        std::fprintf (stderr, "usage: corvane_render_check --write DIR | --compare DIR [--only TEXT] [--tolerance X]\n");
        return 2;
    }

    // std::ofstream creates files but no directories.
    if (mode == "--write")
        juce::File (dir).createDirectory();

    int failures = 0;
    for (const auto& c : allCases())
    {
        if (! only.empty() && c.name.find (only) == std::string::npos)
            continue;

        const auto out = render (c);
        const auto path = dir + "/" + c.name + ".f32";

        if (mode == "--write")
        {
            std::ofstream f (path, std::ios::binary);
            // No header is written, just floats in the machine's own byte order. Rate and length
            // are not stored, so a comparison relies on the case being defined as it was.
            f.write ((const char*) out.data(), (std::streamsize) (out.size() * sizeof (float)));
            std::printf ("%-40s written\n", c.name.c_str());
            continue;
        }

        std::ifstream f (path, std::ios::binary);
        std::vector<float> ref (out.size());
        // The read fails when the file is absent and also when it is shorter than this render, so
        // a truncated reference counts as missing too.
        if (! f.read ((char*) ref.data(), (std::streamsize) (ref.size() * sizeof (float))))
        {
            std::printf ("%-40s MISSING\n", c.name.c_str());
            ++failures;
            continue;
        }

        double worst = 0.0, peak = 0.0;
        size_t differing = 0, at = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            peak = std::max (peak, (double) std::abs (ref[i]));
            // Compares bits, not values: identical NaNs count as the same, while 0.0 and -0.0
            // count as differing with a difference of 0.
            const bool same = std::memcmp (&out[i], &ref[i], sizeof (float)) == 0;
            if (! same)
            {
                ++differing;
                const double d = std::abs ((double) out[i] - (double) ref[i]);
                // Written as a negation so that a NaN difference gets in as well; it is then
                // recorded as 1e30, which keeps worst comparable and above any ordinary tolerance.
                if (! (d <= worst))
                {
                    worst = std::isfinite (d) ? d : 1e30;
                    at = i;
                }
            }
        }

        const bool fail = differing > 0 && ! (worst <= tolerance);
        failures += fail ? 1 : 0;
        // The floor of 1e-30 keeps the logarithm and the division away from zero. A peak of 0.5
        // with a worst difference of 0.0005 prints 60.0 dB; at / 2 turns the interleaved index
        // into a frame, so 2400 and 2401 both give 1200.
        if (differing == 0)
            std::printf ("%-40s identical\n", c.name.c_str());
        else
            std::printf ("%-40s %zu samples differ, max %.3g (%.1f dB below peak) at frame %zu%s\n", c.name.c_str(), differing,
                         worst, 20.0 * std::log10 (std::max (peak, 1e-30) / std::max (worst, 1e-30)), at / 2, fail ? "  FAIL" : "");
    }

    return failures > 0 ? 1 : 0;
}
