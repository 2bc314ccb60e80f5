#pragma once

// Writes a user's file so that whoever reads it afterwards finds either the old file, exactly as
// it was, or the whole new one; never a part of it.
//
// JUCE's XmlElement::writeTo (File) is not that: its FileOutputStream takes a short write (the
// disk filling up part-way through) for a whole one, so the cut-off temporary file reports
// success and replaces the target. Here the text is built in memory, written to a temporary file
// beside the target with every write checked and repeated until all of it is down, synced to the
// disk, closed, and only then renamed over the target. Any failure removes the temporary and
// leaves the target alone.
//
// The temporary file's name is the target's name followed by ".tmp" and eight hex digits: 12
// bytes more than the target's own name, so a name that leaves room for them fits the file
// system's limit, and a temporary that a crash left behind doesn't carry the target's extension
// (a preset folder lists no half-written preset).

#include <juce_core/juce_core.h>

namespace corvane
{

// The bytes a temporary file's name adds to the target's name.
constexpr size_t temporaryFileNameExtraBytes = 12;

// Replaces the target's contents with the given bytes. On failure the result's message is the
// system's reason (as strerror words it, "No space left on device").
juce::Result replaceFileContents (const juce::File& target, const void* data, size_t numBytes);

// Replaces the target with the XML text that XmlElement::writeTo (File, format) writes, byte for
// byte.
juce::Result replaceFileWithXml (const juce::File& target, const juce::XmlElement& xml,
                                 const juce::XmlElement::TextFormat& format = {});

} // namespace corvane
