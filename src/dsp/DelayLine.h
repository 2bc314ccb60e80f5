#pragma once

// Power-of-two float ring with a fractional, linearly interpolated read. The processor's
// dry path and the engine use it to line signals up with the chain's latency.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane
{

struct DelayLine
{
    std::vector<float> buffer = std::vector<float> (16, 0.0f);
    int32_t mask = 15;
    int32_t writeIndex = 0;
    float delay = 0.0f;

    // Sizes the ring for delays up to n samples (plus the interpolation margin) and clears it.
    void prepare (int n) { allocate (n + 8); }

    // Sizes the ring for a latency of n samples as the engine and the dry path do (n + 16).
    void prepareForLatency (int n) { allocate (n + 16); }

    void setDelayClamped (float samples) noexcept
    {
        delay = std::clamp (samples, 0.0f, (float) (mask - 4));
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    // The ring becomes the smallest power of two holding at least minimumSize zeros.
    void allocate (int minimumSize)
    {
        int size = 1;
        while (size < minimumSize)
            size *= 2;
        buffer.assign ((size_t) size, 0.0f);
        writeIndex = 0;
        mask = size - 1;
    }

    // The delay as a whole number of samples, or -1 when it has a fraction (or is not a number).
    // Latency lines sit at a whole number: a plain read gives what the interpolation would (its
    // fraction is 0) without the floor and the second tap. Worked out again only when the
    // delay changes, since callers set it directly.
    int32_t wholeDelay() noexcept
    {
        if (! (delay == wholeFor))
        {
            wholeFor = delay;
            const auto whole = delay >= 0.0f && delay < 16777216.0f ? (int32_t) delay : -1;
            wholeSamples = whole >= 0 && (float) whole == delay ? whole : -1;
        }

        return wholeSamples;
    }

    inline float process (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        float y = x;

        if (const int32_t whole = wholeDelay(); whole >= 0)
        {
            y = buffer[(size_t) ((writeIndex - whole) & mask)];
        }
        else if (delay > 0.0f)
        {
            const float pos = (float) writeIndex - delay;
            const auto i = (int32_t) std::floor (pos);
            const float frac = pos - (float) i;
            const float a = buffer[(size_t) (i & mask)];
            const float b = buffer[(size_t) ((i + 1) & mask)];
            y = a + (b - a) * frac;
        }

        writeIndex = (writeIndex + 1) & mask;
        return y;
    }

    // process() over a run of samples: out[i] = process (in[i]). in and out may be the same.
    void processBlock (const float* in, float* out, int n) noexcept
    {
        const int32_t whole = wholeDelay();
        if (whole < 0)
        {
            for (int i = 0; i < n; ++i)
                out[i] = process (in[i]);
            return;
        }

        // A piece of the run goes into the ring at once and is read back `whole` samples late.
        // Pieces no longer than the ring holds past the delay overwrite nothing before it is read
        // (and in may be out); where that leaves only a few samples, a sample at a time.
        const int32_t span = mask + 1 - whole;
        if (span < 16)
        {
            float* ring = buffer.data();
            int32_t w = writeIndex;
            for (int i = 0; i < n; ++i)
            {
                ring[w] = in[i];
                out[i] = ring[(w - whole) & mask];
                w = (w + 1) & mask;
            }
            writeIndex = w;
            return;
        }

        for (int done = 0; done < n;)
        {
            const int piece = std::min (n - done, span);
            writeRun (in + done, writeIndex, piece);
            readRun (out + done, (writeIndex - whole) & mask, piece);
            writeIndex = (writeIndex + piece) & mask;
            done += piece;
        }
    }

private:
    // Copies n samples into the ring from index `at` on, and out of it, wrapping at its end.
    void writeRun (const float* in, int32_t at, int n) noexcept
    {
        const int first = std::min (n, mask + 1 - at);
        std::copy (in, in + first, buffer.data() + at);
        std::copy (in + first, in + n, buffer.data());
    }

    void readRun (float* out, int32_t at, int n) const noexcept
    {
        const int first = std::min (n, mask + 1 - at);
        std::copy (buffer.data() + at, buffer.data() + at + first, out);
        std::copy (buffer.data(), buffer.data() + (n - first), out + first);
    }

    float wholeFor = std::numeric_limits<float>::quiet_NaN();
    int32_t wholeSamples = -1;
};

} // namespace corvane
