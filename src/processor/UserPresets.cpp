#include "PluginProcessor.h"

#include "Parameters.h"
#include "ProcessorState.h"
#include "SafeFileWrite.h"
#include "XmlDepthCheck.h"

#include <algorithm>
#include <map>

namespace
{
    const juce::String presetExtension { ".corvanepreset" };

    // Files are edited by hand and copied between machines: a value that is not a plain finite
    // number counts as absent rather than as 0, NaN or infinity.
    bool readFiniteNumber (const juce::String& text, float& result)
    {
        const auto trimmed = text.trim();

        if (! trimmed.containsAnyOf ("0123456789") || ! trimmed.containsOnly ("0123456789+-.eE"))
            return false;

        const auto value = (float) trimmed.getDoubleValue();
        if (! std::isfinite (value))
            return false;

        result = value;
        return true;
    }
}

bool CorvaneProcessor::isExcludedFromPreset (const juce::String& paramID)
{
    return paramID == corvane::ParamIDs::bypass
        || paramID == corvane::ParamIDs::inGain
        || paramID == corvane::ParamIDs::lowLatency
        || paramID == corvane::ParamIDs::deessListen;
}

bool CorvaneProcessor::compareUserPresetFiles (const juce::File& a, const juce::File& b)
{
    return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension()) < 0;
}

juce::String CorvaneProcessor::userPresetFileName (const juce::String& name)
{
    // createLegalFileName limits characters, not bytes: 128 characters of two to four bytes
    // each make a name the file system refuses. The 16 bytes left over once held a temporary
    // file's longer name; they are kept so that a long name still finds the file it was saved
    // to before.
    const auto legal = juce::File::createLegalFileName (name.trim());
    const size_t keptFree = 16;
    const auto maxBytes = (size_t) 255 - keptFree - presetExtension.getNumBytesAsUTF8();

    if (legal.getNumBytesAsUTF8() <= maxBytes)
        return legal;

    const auto start = legal.getCharPointer();
    auto end = start;

    for (auto next = end; ! next.isEmpty();)
    {
        next.getAndAdvance();
        if ((size_t) (next.getAddress() - start.getAddress()) > maxBytes)
            break;
        end = next;
    }

    return juce::String (start, end).trimEnd();
}

juce::File CorvaneProcessor::getUserPresetFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Corvane")
        .getChildFile ("Presets");
}

juce::File CorvaneProcessor::getUserPresetFile (const juce::String& name) const
{
    const auto trimmed = name.trim();

    {
        const juce::SpinLock::ScopedLockType lock (userPresetLock);

        if (trimmed.isNotEmpty() && trimmed == currentUserPreset.trim() && currentUserPresetFile != juce::File())
            return currentUserPresetFile;
    }

    // A legal file name holds no separator, so joined to the folder's path it stays a direct
    // child of the folder. (getChildFile would read a leading '~' as someone's home.) A name
    // with nothing usable left has no file at all.
    const auto legalName = userPresetFileName (trimmed);
    if (legalName.trim().isEmpty())
        return {};

    return juce::File (getUserPresetFolder().getFullPathName() + juce::File::getSeparatorString()
                       + legalName + presetExtension);
}

juce::Array<juce::File> CorvaneProcessor::getUserPresetFiles() const
{
    auto files = getUserPresetFolder().findChildFiles (juce::File::findFiles, false, "*" + presetExtension);
    std::stable_sort (files.begin(), files.end(), compareUserPresetFiles);
    return files;
}

bool CorvaneProcessor::saveUserPreset (const juce::String& name)
{
    juce::String failureCause;
    return saveUserPreset (name, failureCause);
}

bool CorvaneProcessor::saveUserPreset (const juce::String& name, juce::String& failureCause)
{
    failureCause.clear();

    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;

    const auto folder = getUserPresetFolder();
    const auto file = getUserPresetFile (trimmed);

    if (file == juce::File() || file.getParentDirectory() != folder)
        return false;

    if (const auto made = folder.createDirectory(); made.failed())
    {
        failureCause = made.getErrorMessage();
        return false;
    }

    juce::XmlElement xml ("CorvanePreset");
    xml.setAttribute ("name", trimmed);
    xml.setAttribute ("version", "0.5");

    for (auto* p : getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr || isExcludedFromPreset (param->paramID))
            continue;

        auto* child = xml.createNewChildElement ("PARAM");
        child->setAttribute ("id", param->paramID);
        child->setAttribute ("value", (double) param->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param->getValue())));
    }

    // Written to a temporary file that then replaces the target, so a failed write never
    // leaves half a preset behind, and a full disk is a failed write.
    if (const auto written = corvane::replaceFileWithXml (file, xml); written.failed())
    {
        failureCause = written.getErrorMessage();
        return false;
    }

    setCurrentPresets (-1, trimmed, file);
    return true;
}

bool CorvaneProcessor::loadUserPreset (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    // Preset files are shared between users, so they get the host state's guard against
    // nesting that would exhaust the stack. The text is read once, as XmlDocument would read the
    // file (byte order marks included), so what is checked is what is parsed; parsed from the
    // text, the file can't pull in other files through a document type declaration either.
    const auto text = file.loadFileAsString();
    if (! corvane::isWithinXmlDepth (text, corvane::maxXmlNesting))
        return false;

    // Tags match in any letter case; hasTagName would accept that too, but asserts on it in
    // debug builds.
    const auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("CorvanePreset"))
        return false;

    std::map<juce::String, float> values;

    for (const auto* child : xml->getChildIterator())
    {
        float value = 0.0f;
        if (child->getTagName().equalsIgnoreCase ("PARAM") && readFiniteNumber (child->getStringAttribute ("value"), value))
            values[child->getStringAttribute ("id")] = value;
    }

    if (xml->getStringAttribute ("version", "0").getDoubleValue() < 0.5)
    {
        corvane::rescaleLegacyLevels (
            [&values] (const juce::String& paramID, float fallback)
            {
                const auto it = values.find (paramID);
                return it != values.end() ? it->second : fallback;
            },
            [&values] (const juce::String& paramID, float value)
            {
                const auto it = values.find (paramID);
                if (it != values.end())
                    it->second = value;
            });
    }

    for (auto* p : getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr || isExcludedFromPreset (param->paramID))
            continue;

        const auto it = values.find (param->paramID);
        const float target = it != values.end() ? param->convertTo0to1 (it->second) : param->getDefaultValue();

        if (std::abs (param->getValue() - target) > 0.000001f)
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (target);
            param->endChangeGesture();
        }
    }

    // Listen is a momentary audition, not part of a sound: it goes off quietly.
    if (auto* listen = parameters.getParameter (corvane::ParamIDs::deessListen))
        if (listen->getValue() > 0.5f)
            listen->setValueNotifyingHost (0.0f);

    // A blank name would look like no preset at all, so the file's own name stands in for it.
    auto name = xml->getStringAttribute ("name");
    if (name.trim().isEmpty())
        name = file.getFileNameWithoutExtension();

    // Only a file in the preset folder may later be overwritten or deleted through its name.
    setCurrentPresets (-1, name, file.getParentDirectory() == getUserPresetFolder() ? file : juce::File());
    return true;
}

bool CorvaneProcessor::deleteUserPreset (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    if (! file.hasFileExtension (presetExtension) || file.getParentDirectory() != getUserPresetFolder())
        return false;

    const auto current = getCurrentUserPreset();
    const bool isCurrent = current.isNotEmpty() && getUserPresetFile (current) == file;

    if (! file.deleteFile())
        return false;

    if (isCurrent)
        setCurrentUserPreset ({});

    return true;
}
