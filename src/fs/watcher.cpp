// The folder watcher: inotify on one folder and the folders below it, events held for a second and
// merged per path, then emitted as "fs-changed" from the watcher's thread.

#include "fs/watcher.hpp"

#include "fs/file_io.hpp"
#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "shell/shell.hpp"
#include "util/file_writer.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>
#include <unordered_map>

namespace velsor::fs {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDebounce = std::chrono::milliseconds(1000);
constexpr int kQueueIntervalMs = 250;
constexpr const char* kShutDownError = "Cannot watch a folder: the program is closing";
// Folders below the watched one are watched too, as deep as the file tree
// can show them, so a document open in a subfolder and the entries of an
// expanded folder are reported like those of the top level. The count is
// bounded: a huge tree must not use up the user's inotify watches.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxFolders = 4096;
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                            IN_MOVE_SELF | IN_ONLYDIR;

enum class Kind { Create, Modify, Remove, MovedAway };

const char* kind_text(Kind kind) {
    switch (kind) {
    case Kind::Create: return "create";
    case Kind::Modify: return "modify";
    default: return "remove";
    }
}

bool has_git_component(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == ".git") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

class FolderWatcher {
public:
    FolderWatcher(std::string watched, int root_wd, UniqueFd inotify_fd, UniqueFd stop_fd, EventEmitter emitter)
        : m_watched(std::move(watched)), m_root_wd(root_wd), m_inotify_fd(std::move(inotify_fd)), m_stop_fd(std::move(stop_fd)),
          m_emitter(std::move(emitter)) {
        m_folders[root_wd] = {m_watched, 0};
        watch_below(m_watched, 0);
        m_thread = std::thread([this] { run(); });
    }

    ~FolderWatcher() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(m_stop_fd.get(), &one, sizeof one);
        if (m_thread.joinable()) m_thread.join();
    }

    // Whether this watcher already reports the folder now at `path`. The
    // system gives back the watch it holds for that very folder, and another
    // one for a folder made anew in its place, whether or not the watcher's
    // thread has read of the old one's removal yet.
    bool still_watches(const std::string& path) const {
        return path == m_watched && ::inotify_add_watch(m_inotify_fd.get(), path.c_str(), kMask) == m_root_wd;
    }

private:
    struct Pending {
        uint64_t sequence;
        std::string path;  // as the system has it: bytes that may not be UTF-8
        Kind kind;
        uint32_t cookie;
        Clock::time_point at;
    };

    struct Folder {
        std::string path;  // the watched path as given, joined with the names below it
        int depth;
    };

    static std::string joined(const std::string& folder, std::string_view name) {
        std::string path = folder;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        return path;
    }

    // Watches the folder `path` (at `depth` below the top) and its subfolders; links are not followed.
    void watch_folder(const std::string& path, int depth) {
        if (depth > kMaxDepth || m_folders.size() >= kMaxFolders) return;
        int wd = ::inotify_add_watch(m_inotify_fd.get(), path.c_str(), kMask | IN_DONT_FOLLOW);
        if (wd < 0) return;
        m_folders[wd] = {path, depth};
        watch_below(path, depth);
    }

    void forget_below(const std::string& path) {
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            const std::string& watched = it->second.path;
            bool below = watched == path || (watched.size() > path.size() && watched.compare(0, path.size(), path) == 0 &&
                                             watched[path.size()] == '/');
            if (below && it->first != m_root_wd) {
                ::inotify_rm_watch(m_inotify_fd.get(), it->first);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void watch_below(const std::string& path, int depth) {
        if (depth + 1 > kMaxDepth) return;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
            std::error_code kind_error;
            std::string name = entry.path().filename().native();
            // What a killed save left beside a document goes once its folder is watched again.
            if (is_temporary_name(name)) {
                UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (folder && is_abandoned_temporary_at(folder.get(), name.c_str())) ::unlinkat(folder.get(), name.c_str(), 0);
                continue;
            }
            if (!entry.is_directory(kind_error) || entry.is_symlink(kind_error)) continue;
            if (name == ".git") continue;
            watch_folder(joined(path, name), depth + 1);
        }
    }

    // Repeats of one kind for a path collapse into the first, and a change to
    // a file just created is part of its creation.
    void queue(std::string path, Kind kind, uint32_t cookie = 0) {
        auto last = m_last_for_path.find(path);
        if (last != m_last_for_path.end() && kind != Kind::MovedAway) {
            for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
                if (it->sequence != last->second) continue;
                if (it->kind == kind || (it->kind == Kind::Create && kind == Kind::Modify)) return;
                break;
            }
        }
        uint64_t sequence = ++m_sequence;
        m_last_for_path[path] = sequence;
        m_pending.push_back({sequence, std::move(path), kind, cookie, Clock::now()});
    }

    void take(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) return;  // an error batch: nothing to report
        if (event.mask & IN_IGNORED) {
            m_folders.erase(event.wd);
            return;
        }
        auto folder = m_folders.find(event.wd);
        if (folder == m_folders.end()) return;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A subfolder that goes is reported by its parent.
            if (event.wd == m_root_wd) queue(m_watched, Kind::Remove);
            return;
        }
        if (event.len == 0) return;
        const std::string raw = joined(folder->second.path, event.name);
        if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && std::string_view(event.name) != ".git")
            watch_folder(raw, folder->second.depth + 1);
        // A folder moved away keeps its watches under its old name: drop them.
        if ((event.mask & IN_ISDIR) && (event.mask & IN_MOVED_FROM)) forget_below(raw);
        std::string path = raw;
        if (event.mask & IN_CREATE) queue(std::move(path), Kind::Create);
        else if (event.mask & IN_DELETE) queue(std::move(path), Kind::Remove);
        else if (event.mask & (IN_MODIFY | IN_ATTRIB)) queue(std::move(path), Kind::Modify);
        else if (event.mask & IN_MOVED_FROM) queue(std::move(path), Kind::MovedAway, event.cookie);
        else if (event.mask & IN_MOVED_TO) {
            // A rename inside the folder changes both names; a move in from
            // elsewhere brings a new entry.
            for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
                if (it->kind == Kind::MovedAway && it->cookie == event.cookie) {
                    it->kind = Kind::Modify;
                    queue(std::move(path), Kind::Modify);
                    return;
                }
            }
            queue(std::move(path), Kind::Create);
        }
    }

    void emit(const Pending& item) {
        if (has_git_component(item.path)) return;
        if (is_temporary_name(std::filesystem::path(item.path).filename().native())) return;
        nlohmann::ordered_json payload;
        const bool not_utf8 = !utf8::is_valid(item.path);
        payload["path"] = not_utf8 ? utf8::lossy(item.path) : item.path;
        // A move away whose other half never came is, for this folder, a removal.
        payload["kind"] = kind_text(item.kind);
        // The path shown is not the entry's own: its U+FFFD may be another entry's real name.
        if (not_utf8) payload["not_utf8"] = true;
        try {
            m_emitter("fs-changed", payload);
        } catch (...) {
        }
    }

    void flush_due() {
        const auto now = Clock::now();
        while (!m_pending.empty() && now - m_pending.front().at >= kDebounce) {
            Pending item = std::move(m_pending.front());
            m_pending.pop_front();
            auto last = m_last_for_path.find(item.path);
            if (last != m_last_for_path.end() && last->second == item.sequence) m_last_for_path.erase(last);
            emit(item);
        }
    }

    void run() {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{m_inotify_fd.get(), POLLIN, 0}, {m_stop_fd.get(), POLLIN, 0}};
        while (true) {
            int ready = ::poll(fds, 2, kQueueIntervalMs);
            if (ready < 0 && errno != EINTR) break;
            if (fds[1].revents) break;
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                ssize_t n = ::read(m_inotify_fd.get(), buffer, sizeof buffer);
                for (ssize_t at = 0; n > 0 && at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    take(*event);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            flush_due();
        }
    }

    std::string m_watched;
    int m_root_wd;
    std::unordered_map<int, Folder> m_folders;
    UniqueFd m_inotify_fd;
    UniqueFd m_stop_fd;
    EventEmitter m_emitter;
    std::deque<Pending> m_pending;
    std::unordered_map<std::string, uint64_t> m_last_for_path;
    uint64_t m_sequence = 0;
    std::thread m_thread;
};

WatcherState::WatcherState() = default;
WatcherState::~WatcherState() = default;

Status WatcherState::watch(const std::string& path, EventEmitter emitter) {
    struct stat st;
    const bool is_folder = !has_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    {
        std::lock_guard lock(m_mutex);
        if (m_shut_down) return fail(kShutDownError);
        // The page asks again for the folder it already watches (a workspace
        // left and taken back within the watch delay): starting over would
        // drop the changes still held for their second.
        if (is_folder && m_watcher && m_watcher->still_watches(path)) return {};
    }
    unwatch();
    if (!is_folder) return fail("Not a valid directory");
    UniqueFd inotify_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_fd) return fail("Failed to create file watcher: " + io_error_text(errno));
    UniqueFd stop_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_fd) return fail("Failed to create file watcher: " + io_error_text(errno));
    int root_wd = ::inotify_add_watch(inotify_fd.get(), path.c_str(), kMask);
    if (root_wd < 0) return fail("Failed to watch directory: " + io_error_text(errno));
    std::unique_ptr<FolderWatcher> previous;
    std::lock_guard lock(m_mutex);
    if (m_shut_down) return fail(kShutDownError);
    // Started under the lock, so shut_down() cannot slip in between the check and the start.
    previous = std::exchange(m_watcher, std::make_unique<FolderWatcher>(path, root_wd, std::move(inotify_fd), std::move(stop_fd),
                                                                        std::move(emitter)));
    return {};  // `previous`, if another call raced in, stops here (after the lock is released)
}

void WatcherState::unwatch() {
    std::unique_ptr<FolderWatcher> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::move(m_watcher);
    }
}

void WatcherState::shut_down() {
    std::unique_ptr<FolderWatcher> previous;
    {
        std::lock_guard lock(m_mutex);
        m_shut_down = true;
        previous = std::move(m_watcher);
    }
}

Result<Json> watch_directory(WatcherState& state, shell::Shell& shell, const std::string& path) {
    auto watched = state.watch(path, [&shell](const std::string& event, const nlohmann::ordered_json& payload) {
        shell.emit(event, payload);
    });
    if (!watched) return fail(watched.error());
    return Json(nullptr);
}

Result<Json> unwatch_directory(WatcherState& state) {
    state.unwatch();
    return Json(nullptr);
}

}  // namespace velsor::fs
