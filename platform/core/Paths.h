#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dmr {

// Every location the suite uses, mapped onto the XDG base directories so that a
// test redirects all of them by setting HOME or the XDG_* variables. The
// accessors only compute paths; ensureDir()/ensureParentDir() create folders
// when a caller is about to write.
class Paths {
public:
    static std::string home();
    static std::string dataHome();    // $XDG_DATA_HOME, default ~/.local/share

    // The same rules over another process's environment (a variable's value,
    // empty when it is not set).
    using Environment = std::function<std::string(const char* name)>;
    static std::string homeIn(const Environment& env);
    static std::string dataHomeIn(const Environment& env);

    static std::string stateHome();   // $XDG_STATE_HOME, default ~/.local/state
    static std::string configHome();  // $XDG_CONFIG_HOME, default ~/.config
    static std::vector<std::string> dataDirs();  // $XDG_DATA_DIRS, default /usr/local/share:/usr/share

    // Support folder: trackers, firmware history.
    static std::string supportDir();           // $XDG_DATA_HOME/Dismora
    static std::string firmwareHistoryFile();  // <support>/Dismora2_FW_History.plist

    // Logs: the layout log, the Hubwire trace log.
    static std::string logsDir();              // $XDG_STATE_HOME/Dismora
    static std::string screenSplitLogFile();   // <logs>/ScreenSplit.log
    static std::string hubwireLogFile();       // <logs>/Hubwire.log

    // Settings property lists and the user defaults kept beside each of them.
    static std::string appConfigDir();            // $XDG_CONFIG_HOME/Dismora
    static std::string appSettingsFile();         // <appConfig>/Dismora2.plist
    static std::string appUserDefaultsFile();     // <appConfig>/UserDefaults.plist
    static std::string agentConfigDir();          // <appConfig>/DMRMultiMonitor
    static std::string agentSettingsFile();       // <agentConfig>/Dismora2.plist
    static std::string agentUserDefaultsFile();   // <agentConfig>/UserDefaults.plist

    // Firmware downloads: $XDG_DOCUMENTS_DIR/DMR. The documents folder comes from
    // the environment, else from user-dirs.dirs, else ~/Documents.
    static std::string documentsDir();
    static std::string downloadDir();

    // Per-session private folder (sockets, pid files): $XDG_RUNTIME_DIR/Dismora,
    // or <state>/Dismora/run when the session has no runtime folder.
    static std::string runtimeDir();

    // Start at login and launch registration.
    static std::string autostartDir();                     // $XDG_CONFIG_HOME/autostart
    static std::string userApplicationsDir();              // $XDG_DATA_HOME/applications
    static std::vector<std::string> applicationsDirs();    // user folder first, then $XDG_DATA_DIRS

    // Creates the folder and its missing parents, private to the user (0700;
    // existing folders keep their mode). True when the folder exists afterwards.
    static bool ensureDir(const std::string& dir);
    static bool ensureParentDir(const std::string& file);
};

}  // namespace dmr
