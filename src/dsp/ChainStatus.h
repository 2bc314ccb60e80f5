/*
 * Holds a fixed array of 32-bit cells that pass single values between threads without a lock.
 * Integers are stored as they are and floats as their bit pattern, so a cell must be read with the
 * getter that matches its setter. Relaxed order keeps each cell whole but promises nothing between
 * cells: a reader may see a new value in one beside an old value in another.
 */
#pragma once

// What the engine publishes for the editor: the live status cells and the pitch history.
// The audio thread writes, the message thread reads; every cell is a relaxed 32-bit atomic.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace corvane
{

struct ChainStatus
{
    static constexpr int numCells = 57;

    enum Cell
    {
        harmonyNote1 = 0,
        harmonyNote2 = 1,
        tuneTargetNote = 2,
        talkStatus = 3,
        carrierNote0 = 4,         // 4 .. 7
        gateOpenRatio = 8,
        deessReductionDb = 9,
        compReductionDb = 10,
        gateLevelDb = 11,
        gateGainDb = 12,
        detectedNote = 13,
        outputNote = 14,
        trackerConfidence = 15,
        heldNote0 = 16,           // 16 .. 19
        harmonyLevel1 = 20,
        harmonyLevel2 = 21,
        reverbDuckDb = 22,
        tempoBpm = 23,
        // The bands own 32 cells, so a band index past 31 would land on the count in cell 56.
        vocoderBand0 = 24,        // 24 .. 55
        vocoderBandCount = 56
    };

    // The zero fill comes first and the later stores overwrite it. Notes start at -1 because 0 is
    // a valid MIDI note.
    ChainStatus() noexcept
    {
        for (int i = 0; i < numCells; ++i)
            setFloat (i, 0.0f);
        for (int i = harmonyNote1; i <= tuneTargetNote; ++i)
            setInt (i, -1);
        setInt (talkStatus, 0);
        for (int i = 0; i < 4; ++i)
        {
            setInt (carrierNote0 + i, -1);
            setInt (heldNote0 + i, -1);
        }
        setFloat (gateLevelDb, -100.0f);
        setFloat (tempoBpm, 120.0f);
        setInt (vocoderBandCount, 24);
    }

    void setInt (int cell, int32_t v) noexcept { cells[cell].store (v, std::memory_order_relaxed); }
    int32_t getInt (int cell) const noexcept { return cells[cell].load (std::memory_order_relaxed); }

    void setFloat (int cell, float v) noexcept
    {
        int32_t bits;
        // Copying the bytes keeps the bits exact without breaking the aliasing rules; 1.0f is
        // stored as 0x3F800000.
        std::memcpy (&bits, &v, sizeof (bits));
        cells[cell].store (bits, std::memory_order_relaxed);
    }

    float getFloat (int cell) const noexcept
    {
        const int32_t bits = cells[cell].load (std::memory_order_relaxed);
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }

    std::atomic<int32_t> cells[numCells] {};
};

struct PitchFrame
{
    double time = 0.0;
    float detectedNote = 0.0f;
    float outputNote = 0.0f;
    int32_t targetNote = -1;
    float levelDb = -100.0f;
};

} // namespace corvane
