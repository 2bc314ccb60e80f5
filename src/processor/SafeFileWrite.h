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
// The temporary file's name is short and of one length whatever the target's: ".corvane-",
// eight hex digits and ".tmp". A name made from the target's would not fit beside a target whose
// name already takes all the bytes a file name may have (a user's own preset file can), and this
// one is hidden and doesn't carry the target's extension, so a temporary that a crash left behind
// is not listed as a half-written preset.

#include <juce_core/juce_core.h>

namespace corvane
{

// Replaces the target's contents with the given bytes. On failure the result's message is the
// system's reason (as strerror words it, "No space left on device").
juce::Result replaceFileContents (const juce::File& target, const void* data, size_t numBytes);

// Replaces the target with the XML text that XmlElement::writeTo (File, format) writes, byte for
// byte.
juce::Result replaceFileWithXml (const juce::File& target, const juce::XmlElement& xml,
                                 const juce::XmlElement::TextFormat& format = {});

} // namespace corvane
