#pragma once
// The one folder watcher of the application (managed state WatcherState):
// inotify on one folder and its subfolders (as deep as the file tree shows
// them), changes debounced for one second and delivered as "fs-changed"
// events from the watcher's own thread.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velsor::fs {

// Called from the watcher's thread with the event name and its payload.
using EventEmitter = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

class FolderWatcher;

// Managed state: the slot holding the running watcher, or none. Create one at
// start-up and keep it for the whole run.
class WatcherState {
public:
    WatcherState();
    ~WatcherState();
    WatcherState(const WatcherState&) = delete;
    WatcherState& operator=(const WatcherState&) = delete;

    // Stops the running watcher (if any) and watches `path` instead; refused
    // once shut_down() has run. The folder already watched keeps its watcher,
    // and the changes it still holds.
    Status watch(const std::string& path, EventEmitter emitter);
    void unwatch();

    // At exit, before the shell that the events go through is destroyed: stops
    // the watcher and refuses every later watch, so a call still queued cannot
    // start a thread that outlives the shell.
    void shut_down();

private:
    std::mutex m_mutex;
    std::unique_ptr<FolderWatcher> m_watcher;
    bool m_shut_down = false;
};

}  // namespace velsor::fs
