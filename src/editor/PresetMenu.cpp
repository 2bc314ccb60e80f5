#include "PresetMenu.h"

#include "Palette.h"
#include "PresetOverlay.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"

#if JUCE_LINUX || JUCE_BSD
 #include <algorithm>
 #include <cerrno>
 #include <chrono>
 #include <cstdlib>
 #include <mutex>
 #include <string>
 #include <thread>
 #include <vector>

 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace corvane
{

namespace
{
    int numFactoryPresets() { return (int) factoryPresets().size(); }

    juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

    // Shortens text to fit `width` in `font`, ending it with an ellipsis.
    juce::String fitted (const juce::String& text, const juce::Font& font, float width)
    {
        if (font.getStringWidthFloat (text) <= width)
            return text;

        const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
        int low = 0, high = text.length();

        while (low < high)
        {
            const int mid = (low + high + 1) / 2;
            if (font.getStringWidthFloat (text.substring (0, mid).trimEnd() + ellipsis) <= width)
                low = mid;
            else
                high = mid - 1;
        }

        return text.substring (0, low).trimEnd() + ellipsis;
    }

   #if JUCE_LINUX || JUCE_BSD
    // The host's own child is never the opener but a starter that starts the opener and exits
    // at once, so the opener (and the file manager it may become) belongs to init, which reaps
    // it whenever it ends, however long after this window, this plug-in or its library are gone.
    // Only the starter is the host's to reap, and it lives for a few milliseconds and never
    // waits for anything: the editor's ticks reap it without waiting, and a window closed within
    // those milliseconds waits for it briefly. The other ways were worse: reaping the opener
    // itself means keeping its pid for as long as it runs, which this window and this library
    // need not outlive (a zombie per opened folder, or a timer left in an unloaded library);
    // forking the host copies it while it plays; waitpid (-1) would take the host's own children.
    class Starters
    {
    public:
        static Starters& get()
        {
            static Starters instance;
            return instance;
        }

        // The library is going: whatever is still running is reaped first, within a bound.
        ~Starters() { reapAll (1000); }

        void add (pid_t pid)
        {
            const std::lock_guard<std::mutex> guard (lock);
            pending.push_back (pid);
        }

        // Reaps the starters that have ended; never waits.
        void reapEnded()
        {
            const std::lock_guard<std::mutex> guard (lock);

            pending.erase (std::remove_if (pending.begin(), pending.end(), [] (pid_t pid)
                                           {
                                               int status = 0;
                                               const auto result = waitpid (pid, &status, WNOHANG);
                                               // -1 without EINTR: the host ignores SIGCHLD or has
                                               // reaped it itself; nothing is left to reap.
                                               return result == pid || (result < 0 && errno != EINTR);
                                           }),
                           pending.end());
        }

        // Reaps them all, waiting at most `milliseconds` for those that still run.
        void reapAll (int milliseconds)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

            for (;;)
            {
                reapEnded();

                if (isEmpty() || std::chrono::steady_clock::now() >= deadline)
                    return;

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        bool isEmpty()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return pending.empty();
        }

    private:
        std::mutex lock;
        std::vector<pid_t> pending;
    };

    // Where execvp would find a program: a name with a slash as it is, else the first executable
    // file of that name in a folder of PATH (an empty entry, the current folder, is never used).
    std::string findProgram (const juce::String& name)
    {
        const auto isProgram = [] (const std::string& path)
        {
            struct stat info;
            return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
        };

        if (name.isEmpty())
            return {};

        if (name.containsChar ('/'))
            return isProgram (name.toStdString()) ? name.toStdString() : std::string();

        const char* path = std::getenv ("PATH");

        for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/bin:/usr/bin", ":", ""))
        {
            if (folder.isEmpty())
                continue;

            const auto candidate = (folder + "/" + name).toStdString();
            if (isProgram (candidate))
                return candidate;
        }

        return {};
    }

    // The starter's command line. "setsid --fork" also puts the opener in a session of its own,
    // out of reach of a Ctrl-C or hang-up meant for the host's terminal. Where it is missing,
    // the POSIX shell starts it in the background: its command is fixed, and the opener and the
    // path are its arguments, never part of it (such an opener ignores SIGINT and SIGQUIT, as
    // every background command of a shell does).
    std::vector<std::string> starterCommand (const std::string& opener, const std::string& path)
    {
        if (auto setsid = findProgram ("setsid"); ! setsid.empty())
            return { setsid, "--fork", "--", opener, path };

        return { "/bin/sh", "-c", "\"$@\" &", "sh", opener, path };
    }
   #endif
}

PresetMenu::PresetMenu (CorvaneProcessor& p, juce::ComboBox& box, PresetOverlay& overlay,
                        std::function<void (const juce::String&)> status)
    : openFolder ([this] (const juce::File& folder) { openInFileManager (folder); }),
      processor (p), presetBox (box), presetOverlay (overlay), showStatus (std::move (status))
{
    presetBox.setTextWhenNothingSelected ("Choose a preset");
    presetBox.setTooltip ("Factory presets (they keep your key and scale) and your own. Up/down arrow keys step through them.");

    // The arrow keys belong to the view, which steps through presets with them; the box's own
    // handling would also land on the command items and run them.
    presetBox.setWantsKeyboardFocus (false);
    presetBox.onChange = [this] { itemPicked(); };

    presetOverlay.onSave = [this] (const juce::String& name) { savePreset (name); };
    presetOverlay.onDelete = [this] { deleteCurrentPreset(); };

    rebuildPresetMenu();
}

juce::String PresetMenu::itemText (const juce::File& file)
{
    // The name comes from the file itself, whatever the platform's separator.
    auto name = file.getFileNameWithoutExtension();
    if (name.isEmpty())
        name = file.getFileName();

    return fitted (name, editorFont (13.0f), maxItemTextWidth);
}

//==============================================================================
void PresetMenu::rebuildPresetMenu()
{
    presetBox.clear (juce::dontSendNotification);

    // Factory presets under their category headings; the first has none.
    const auto& presets = factoryPresets();
    juce::String last = "-";

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];

        if (preset.category != last)
        {
            if (i > 0)
                presetBox.addSeparator();
            if (preset.category.isNotEmpty())
                presetBox.addSectionHeading (preset.category);
            last = preset.category;
        }

        if (preset.name.isNotEmpty())
            presetBox.addItem (preset.name, (int) i + 1);
    }

    // The user's own.
    userPresetFiles = processor.getUserPresetFiles();

    presetBox.addSeparator();
    presetBox.addSectionHeading ("YOUR PRESETS");

    if (userPresetFiles.isEmpty())
    {
        presetBox.addItem ("(none saved yet)", noneSavedId);
        presetBox.setItemEnabled (noneSavedId, false);
    }
    else
    {
        // Each item loads the file it was listed for. Its id alone would not do: the menu that
        // shows is a copy, and a rescan while it is open can give the id to another file. The
        // box reports no change either when the item picked is the one it shows, and picking
        // the current preset loads it again (throwing away edits).
        for (int i = 0; i < userPresetFiles.size(); ++i)
        {
            const auto file = userPresetFiles.getReference (i);

            juce::PopupMenu::Item item;
            item.text = itemText (file);
            item.itemID = firstUserId + i;
            item.action = [menu = juce::WeakReference<PresetMenu> (this), file]
            {
                if (menu != nullptr)
                    menu->selectUserPresetFile (file);
            };
            presetBox.getRootMenu()->addItem (std::move (item));
        }
    }

    // The commands.
    presetBox.addSeparator();
    presetBox.addItem ("Save preset as...", saveId);
    presetBox.addItem ("Delete this preset", deleteId);
    presetBox.addItem ("Open presets folder", openFolderId);

    deleteEnabled = processor.getCurrentUserPreset().isNotEmpty();
    presetBox.setItemEnabled (deleteId, deleteEnabled);

    shownPresetId = -999;
    updatePresetLabel();
}

int PresetMenu::indexOfCurrentUserPreset() const
{
    const auto current = processor.getCurrentUserPreset();
    if (current.isEmpty())
        return -1;

    // The processor knows the file the preset came from, whose name need not be the preset's;
    // failing that, the file its name leads to.
    const auto file = processor.getUserPresetFile (current);

    for (int i = userPresetFiles.size(); --i >= 0;)
        if (userPresetFiles.getReference (i) == file)
            return i;

    const auto legalName = CorvaneProcessor::userPresetFileName (current);

    for (int i = userPresetFiles.size(); --i >= 0;)
        if (userPresetFiles.getReference (i).getFileNameWithoutExtension() == legalName)
            return i;

    return -1;
}

void PresetMenu::updatePresetLabel()
{
    const int factory = processor.currentFactoryPreset.load();
    int id = 0;

    if (factory >= 0)
        id = factory + 1;
    else if (const int user = indexOfCurrentUserPreset(); user >= 0)
        id = firstUserId + user;

    if (id != shownPresetId)
    {
        shownPresetId = id;
        presetBox.setSelectedId (id, juce::dontSendNotification);
    }

    // A host restoring its state changes the current preset without a rebuild.
    if (const bool canDelete = processor.getCurrentUserPreset().isNotEmpty(); canDelete != deleteEnabled)
    {
        deleteEnabled = canDelete;
        presetBox.setItemEnabled (deleteId, deleteEnabled);
    }
}

//==============================================================================
void PresetMenu::stepPreset (int delta)
{
    // The list as it stands now: a failed load below rebuilds the menu.
    const auto files = userPresetFiles;
    const int numFactory = numFactoryPresets();
    const int total = numFactory + files.size();
    const int factory = processor.currentFactoryPreset.load();
    const auto wrap = [total] (int position) { return (position % total + total) % total; };
    int next = 0;

    // 1. Where the step lands.
    if (factory >= 0)
        next = wrap (factory + delta);
    else if (const int user = indexOfCurrentUserPreset(); user >= 0)
        next = wrap (numFactory + user + delta);
    else
        next = delta <= 0 ? total - 1 : 0;   // nothing current in the list: start from its ends

    // 2. A user preset that fails to load is stepped over, in the same direction, until one
    //    loads; each one passed is reported once. The user presets lie between the last factory
    //    preset and the first (after wrapping), and a factory preset always applies.
    juce::StringArray failures;
    const int direction = delta <= 0 ? -1 : 1;

    while (next >= numFactory)
    {
        const auto& file = files.getReference (next - numFactory);

        if (processor.loadUserPreset (file))
        {
            rebuildPresetMenu();
            const auto name = processor.getCurrentUserPreset();
            showStatus (failures.isEmpty() ? "Your preset: " + name
                                           : "Couldn't load " + failures.joinIntoString (" or ") + "; skipped to " + quoted (name));
            return;
        }

        failures.add (couldNotLoad (file));
        next = wrap (next + direction);
    }

    // 3. A factory preset.
    processor.applyFactoryPreset (next);
    rebuildPresetMenu();
    const auto& preset = factoryPresets()[(size_t) next];
    showStatus (failures.isEmpty() ? preset.description
                                   : "Couldn't load " + failures.joinIntoString (" or ") + "; skipped to " + quoted (preset.name));
}

void PresetMenu::selectFactoryPreset (int index)
{
    if (! juce::isPositiveAndBelow (index, numFactoryPresets()))
        return;

    processor.applyFactoryPreset (index);
    rebuildPresetMenu();
    showStatus (factoryPresets()[(size_t) index].description);
}

void PresetMenu::selectUserPreset (int index)
{
    if (juce::isPositiveAndBelow (index, userPresetFiles.size()))
        selectUserPresetFile (userPresetFiles[index]);
}

bool PresetMenu::selectUserPresetFile (const juce::File& file)
{
    if (processor.loadUserPreset (file))
    {
        rebuildPresetMenu();
        showStatus ("Your preset: " + processor.getCurrentUserPreset());
        return true;
    }

    // Nothing was loaded: the box goes back to what is, and the list to what the folder holds.
    rebuildPresetMenu();
    showStatus ("Couldn't load " + couldNotLoad (file));
    return false;
}

juce::String PresetMenu::couldNotLoad (const juce::File& file) const
{
    return quoted (file.getFileNameWithoutExtension())
         + (file.existsAsFile() ? " (it isn't a Corvane preset file)" : " (the file is gone)");
}

void PresetMenu::itemPicked()
{
    const int id = presetBox.getSelectedId();

    if (id >= 1 && id <= numFactoryPresets())
    {
        if (id != processor.currentFactoryPreset.load() + 1)
            selectFactoryPreset (id - 1);
        return;
    }

    if (id >= firstUserId && id < firstUserId + userPresetFiles.size())
    {
        // A pick from the open menu has already been loaded by its item, which then shows: only
        // a selection made otherwise is loaded here.
        if (id != shownPresetId)
            selectUserPreset (id - firstUserId);
        return;
    }

    // A command is never left showing in the box.
    shownPresetId = -999;
    updatePresetLabel();

    if (id == saveId)
    {
        presetOverlay.showForSave (suggestedSaveName(),
                                   [this] (const juce::String& name) { return processor.getUserPresetFile (name).existsAsFile(); },
                                   [this] (const juce::String& name) { return processor.getUserPresetFile (name) != juce::File(); });
    }
    else if (id == deleteId)
    {
        if (const auto current = processor.getCurrentUserPreset(); current.isNotEmpty())
            presetOverlay.showForDelete (current);
    }
    else if (id == openFolderId)
    {
        const auto folder = processor.getUserPresetFolder();
        folder.createDirectory();

        if (folder.isDirectory() && openFolder != nullptr)
            openFolder (folder);
    }
}

juce::String PresetMenu::suggestedSaveName() const
{
    if (const auto current = processor.getCurrentUserPreset(); current.isNotEmpty())
        return current;

    const int factory = processor.currentFactoryPreset.load();

    if (! juce::isPositiveAndBelow (factory, numFactoryPresets()))
        return "My preset";

    return factoryPresets()[(size_t) factory].name + " (mine)";
}

//==============================================================================
void PresetMenu::savePreset (const juce::String& name)
{
    juce::String cause;

    if (processor.saveUserPreset (name, cause))
    {
        rebuildPresetMenu();
        showStatus ("Saved as " + quoted (name.trim()) + " in your presets");
    }
    else
    {
        showStatus (saveFailureMessage (name, cause));
    }
}

juce::String PresetMenu::saveFailureMessage (const juce::String& name, const juce::String& cause) const
{
    if (const auto reason = whatStandsInTheWay (name); reason.isNotEmpty())
        return "Couldn't save the preset (" + reason + ")";

    // 3. Otherwise the system's own reason for the failed write, as it words it.
    if (cause.isNotEmpty())
        return "Couldn't save the preset: " + cause;

    return "Couldn't save the preset (is the Documents folder writable?)";
}

juce::String PresetMenu::whatStandsInTheWay (const juce::String& name) const
{
    const auto folder = processor.getUserPresetFolder();
    const auto file = processor.getUserPresetFile (name);

    if (file == juce::File())
        return "the name has nothing a file name can hold";

    // 1. The folder, or the first of its parents that exists.
    auto existing = folder;
    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    if (! existing.isDirectory())
        return "there is a file named " + quoted (existing.getFileName()) + " where the presets folder should be";

    if (! existing.hasWriteAccess())
        return "the folder " + quoted (existing.getFullPathName()) + " isn't writable";

    // 2. What stands where the preset goes. (A read-only preset file is not in the way: the
    // new file replaces it, as it replaces any other.)
    if (file.isDirectory())
        return "there is a folder named " + quoted (file.getFileName()) + " in the presets folder";

    return {};
}

void PresetMenu::deleteCurrentPreset()
{
    const auto name = processor.getCurrentUserPreset();

    if (processor.deleteUserPreset (processor.getUserPresetFile (name)))
    {
        rebuildPresetMenu();
        showStatus ("Deleted " + quoted (name));
    }
    else
    {
        rebuildPresetMenu();
        showStatus ("Couldn't delete " + quoted (name));
    }
}

//==============================================================================
bool PresetMenu::rescan()
{
    if (processor.getUserPresetFiles() == userPresetFiles)
        return false;

    rebuildPresetMenu();
    return true;
}

bool PresetMenu::pickPending() const
{
    // The menu is open, or closed with a pick whose change the box has not yet reported: the
    // ids must mean what they meant when the menu was built.
    return presetBox.isPopupActive() || presetBox.getSelectedId() != shownPresetId;
}

void PresetMenu::tick (int ticks)
{
    if (ticks % 60 == 0 && ! presetOverlay.isVisible() && ! pickPending())
        rescan();

   #if JUCE_LINUX || JUCE_BSD
    Starters::get().reapEnded();
   #endif

    updatePresetLabel();
}

PresetMenu::~PresetMenu()
{
   #if JUCE_LINUX || JUCE_BSD
    // Only a window closed within a starter's few milliseconds finds one still running.
    Starters::get().reapAll (250);
   #endif
}

bool PresetMenu::openInFileManager (const juce::File& folder)
{
   #if JUCE_LINUX || JUCE_BSD
    // The opener gets the path as its only argument, never through a shell (startAsProcess
    // would run `/bin/sh -c` with the path inside the command line). Its starter is started with
    // posix_spawn, which does not copy the host's address space as fork() does: the audio thread
    // may be playing, and after a fork every page it writes faults until the child execs.
    Starters::get().reapEnded();

    const auto opener = findProgram (folderOpener);
    if (opener.empty())
        return false;

    auto command = starterCommand (opener, folder.getFullPathName().toStdString());
    std::vector<char*> arguments;
    for (auto& argument : command)
        arguments.push_back (argument.data());
    arguments.push_back (nullptr);

    // The standard streams lead nowhere, and no other descriptor of the host's goes along: a host
    // and the libraries in it leave some open without close-on-exec (JUCE's own message socket
    // pair among them), and a file manager would keep them for as long as it runs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    // The host may block or catch signals on its message thread; the opener starts with none
    // blocked and every signal at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int result = posix_spawn (&pid, arguments[0], &actions, &attributes, arguments.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        return false;

    Starters::get().add (pid);
    return true;
   #else
    return folder.startAsProcess();
   #endif
}

bool PresetMenu::keyPressed (const juce::KeyPress& key)
{
    if (presetOverlay.isVisible())
        return false;

    if (key == juce::KeyPress (juce::KeyPress::upKey) || key == juce::KeyPress (juce::KeyPress::leftKey))
    {
        stepPreset (-1);
        return true;
    }

    if (key == juce::KeyPress (juce::KeyPress::downKey) || key == juce::KeyPress (juce::KeyPress::rightKey))
    {
        stepPreset (+1);
        return true;
    }

    return false;
}

} // namespace corvane
