#include "SafeFileWrite.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace corvane
{

namespace
{
    // strerror_r comes in two forms: the GNU one returns the text, the POSIX one fills the buffer.
    [[maybe_unused]] const char* errorText (const char* returned, const char*) { return returned; }
    [[maybe_unused]] const char* errorText (int, const char* buffer) { return buffer; }

    juce::Result failure (int error)
    {
        char buffer[256] = {};
        return juce::Result::fail (juce::String::fromUTF8 (errorText (strerror_r (error, buffer, sizeof (buffer)), buffer)));
    }

    juce::File temporaryFileFor (const juce::File& target, juce::Random& random)
    {
        return target.getSiblingFile (".corvane-" + juce::String::toHexString ((juce::uint32) random.nextInt()).paddedLeft ('0', 8)
                                      + ".tmp");
    }

    // Writes all of the bytes: a short write means the rest found no room yet, so the rest is
    // written again until it is down or the system says why it can't be.
    int writeAll (int fd, const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return errno;
            }

            // A regular file takes nothing only when there is no room for anything.
            if (written == 0)
                return ENOSPC;

            data += written;
            numBytes -= (size_t) written;
        }

        return 0;
    }

    // After the rename, the folder's entry for the new file is on the disk once the folder is
    // synced. The file is already in place by then, so a folder that can't be synced (some file
    // systems refuse) does not make the write a failure.
    void syncFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
}

juce::Result replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File())
        return failure (ENOENT);

    // 1. A temporary file of a name nobody uses, created as new so that nothing else is opened.
    juce::Random random;
    juce::File temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = temporaryFileFor (target, random);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0 && errno != EEXIST)
            return failure (errno);
    }

    if (fd < 0)
        return failure (EEXIST);

    // 2. Every byte, then the disk's own copy of them; a close can still report a failed write.
    int error = writeAll (fd, static_cast<const char*> (data), numBytes);

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;

    if (::close (fd) != 0 && error == 0)
        error = errno;

    // 3. Only a whole file replaces the target.
    if (error == 0 && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;

    if (error != 0)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return failure (error);
    }

    syncFolder (target.getParentDirectory());
    return juce::Result::ok();
}

juce::Result replaceFileWithXml (const juce::File& target, const juce::XmlElement& xml,
                                 const juce::XmlElement::TextFormat& format)
{
    juce::MemoryOutputStream text;
    xml.writeTo (text, format);
    return replaceFileContents (target, text.getData(), text.getDataSize());
}

} // namespace corvane
