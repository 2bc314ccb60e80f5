#pragma once

// A stand-in for the system's folder opener, for the tests of "Open presets folder": a script
// that notes what it was given (its arguments, and the descriptors it inherited with where each
// leads), then stays running until the test lets it go, as a file manager stays open, and notes
// that it ended. Also what the tests ask of the process around it: which children it has, and
// and in what state a process is.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::test
{

class StandInOpener
{
public:
    // Lives in `folder` as an executable named `name` (put the folder first on PATH to stand in
    // for a program found by name).
    StandInOpener (const juce::File& folder, const juce::String& name = "xdg-open")
        : dir (folder), script (folder.getChildFile (name)), state (folder.getChildFile (name + "-state"))
    {
        dir.createDirectory();
        state.createDirectory();

        // A shell keeps its script open on a descriptor of its own; the shell this one execs runs
        // its commands from its arguments, so what it has is only what it inherited. The listing
        // is made by a child of it that writes the list itself, so neither the listing's own
        // descriptors nor a redirection of the shell's are among them.
        const auto s = state.getFullPathName();
        // The tools it uses are found whatever path it was started with.
        script.replaceWithText ("#!/bin/sh\n"
                                "export PATH=/usr/bin:/bin\n"
                                "exec /bin/sh -c '\n"
                                "  dir=\"$0\"\n"
                                "  find /proc/$$/fd -mindepth 1 -maxdepth 1 -fprintf \"$dir/descriptors\" \"%f %l\\n\"\n"
                                "  { printf \"%s\\n\" \"$#\"; for a in \"$@\"; do printf \"%s\\n\" \"$a\"; done; } > \"$dir/arguments\"\n"
                                "  echo $$ > \"$dir/started.part\" && mv \"$dir/started.part\" \"$dir/started\"\n"
                                "  i=0\n"
                                "  while [ ! -e \"$dir/release\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done\n"
                                "  : > \"$dir/ended\"\n"
                                "' \"" + s + "\" \"$@\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    juce::File program() const { return script; }

    // Forgets the last run, so that the next one is noted afresh.
    void reset() const
    {
        state.deleteRecursively();
        state.createDirectory();
    }

    bool hasStarted() const { return state.getChildFile ("started").existsAsFile(); }
    bool hasEnded() const   { return state.getChildFile ("ended").existsAsFile(); }

    // Lets it end; until then it stays (at most 30 s).
    void release() const { state.getChildFile ("release").create(); }

    int pid() const { return state.getChildFile ("started").loadFileAsString().trim().getIntValue(); }

    // Its arguments, one an item, after their count.
    juce::String arguments() const
    {
        juce::StringArray lines;
        state.getChildFile ("arguments").readLines (lines);
        lines.removeEmptyStrings();
        return lines.joinIntoString ("|");
    }

    // Each descriptor it was started with, and where it leads.
    std::map<int, juce::String> descriptors() const
    {
        std::map<int, juce::String> result;
        juce::StringArray lines;
        state.getChildFile ("descriptors").readLines (lines);

        for (const auto& line : lines)
            if (line.isNotEmpty())
                result[line.upToFirstOccurrenceOf (" ", false, false).getIntValue()] = line.fromFirstOccurrenceOf (" ", false, false);

        return result;
    }

    static juce::String describe (const std::map<int, juce::String>& descriptors)
    {
        juce::StringArray items;
        for (const auto& [fd, target] : descriptors)
            items.add (juce::String (fd) + " -> " + target);
        return items.joinIntoString (", ");
    }

private:
    juce::File dir, script, state;
};

// Sets PATH while it lives.
class ScopedPath
{
public:
    explicit ScopedPath (const juce::String& path)
        : previous (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "")
    {
        setenv ("PATH", path.toRawUTF8(), 1);
    }

    ~ScopedPath() { setenv ("PATH", previous.toRawUTF8(), 1); }

    // The path as it is, with a folder put first.
    static juce::String withFirst (const juce::File& folder)
    {
        const char* path = std::getenv ("PATH");
        return folder.getFullPathName() + ":" + (path != nullptr ? path : "");
    }

private:
    const juce::String previous;
};

// A process as /proc shows it.
struct ProcessEntry
{
    int pid = 0;
    char state = '?';       // 'Z' for a zombie: it ended and its parent has not reaped it
    juce::String name;
};

inline bool readProcessStat (int pid, ProcessEntry& entry, int& parent)
{
    // (/proc's files report a size of 0, which JUCE's streams take for their length.)
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    if (! std::getline (in, line))
        return false;

    const auto text = juce::String::fromUTF8 (line.c_str());

    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const int close = text.lastIndexOfChar (')');
    if (close < 0)
        return false;

    const auto fields = juce::StringArray::fromTokens (text.substring (close + 1).trim(), " ", "");
    if (fields.size() < 2)
        return false;

    entry.pid = pid;
    entry.state = (char) fields[0][0];
    entry.name = text.substring (text.indexOfChar ('(') + 1, close);
    parent = fields[1].getIntValue();
    return true;
}

// The processes whose parent is this process (running ones and zombies), but for JUCE's own: it
// reads the desktop's scale and theme through /usr/bin/gsettings, waits 200 ms for it, and on a
// busy machine leaves it unreaped.
inline std::vector<ProcessEntry> childrenOfThisProcess()
{
    std::vector<ProcessEntry> children;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const int pid = entry.getFileName().getIntValue();
        ProcessEntry process;
        int parent = 0;

        if (pid > 0 && readProcessStat (pid, process, parent) && parent == (int) ::getpid() && process.name != "gsettings")
            children.push_back (process);
    }

    return children;
}

inline juce::String describe (const std::vector<ProcessEntry>& processes)
{
    juce::StringArray items;
    for (const auto& p : processes)
        items.add (juce::String (p.pid) + " " + p.name + " (" + juce::String::charToString ((juce::juce_wchar) p.state) + ")");
    return items.isEmpty() ? juce::String ("none") : items.joinIntoString (", ");
}

// The state of a process: 'Z' for a zombie, 0 when there is no such process (it ended and was
// reaped).
inline char processState (int pid)
{
    ProcessEntry process;
    int parent = 0;
    return pid > 0 && readProcessStat (pid, process, parent) ? process.state : (char) 0;
}

// Descriptors a host holds open without close-on-exec, as hosts and the libraries in them do: a
// file (the audio it plays) and a socket pair. Closed when this goes.
class InheritableDescriptors
{
public:
    explicit InheritableDescriptors (const juce::File& file)
    {
        file.replaceWithText ("RIFF");
        fileDescriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
        sockets[0] = sockets[1] = -1;
        ::socketpair (AF_UNIX, SOCK_STREAM, 0, sockets);
    }

    ~InheritableDescriptors()
    {
        for (const int fd : { fileDescriptor, sockets[0], sockets[1] })
            if (fd >= 0)
                ::close (fd);
    }

    bool areOpen() const { return fileDescriptor >= 0 && sockets[0] >= 0 && sockets[1] >= 0; }

private:
    int fileDescriptor = -1;
    int sockets[2];
};

} // namespace corvane::test
