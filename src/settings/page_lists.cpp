#include "settings/page_lists.hpp"

#include "util/data_dir.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"
#include "util/set_aside.hpp"
#include "util/store_lock.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace velsor {
namespace {

using Json = nlohmann::json;

struct ListKind {
    std::string_view name;
    size_t keep;  // the newest records kept
};

// The saved chats and recent folders keep what the interface always kept; the
// open chats are one per window, and a few windows at most.
constexpr ListKind kLists[] = {{"saved-chats", 20}, {"open-chats", 16}, {"recent-folders", 5}};
constexpr std::string_view kSavedChats = "saved-chats";
constexpr std::string_view kOpenChats = "open-chats";

const ListKind* list_kind(std::string_view name) {
    for (const auto& kind : kLists)
        if (kind.name == name) return &kind;
    return nullptr;
}

std::filesystem::path list_file(std::string_view name) { return product_dir() / fmt::format("{}.json", name); }

std::string id_of(const Json& record) {
    auto id = record.find("id");
    return id != record.end() && id->is_string() ? id->get<std::string>() : std::string();
}

bool is_record(const Json& value) { return value.is_object() && !id_of(value).empty(); }

// Called with the list's lock held.
Json read_list(std::string_view name) {
    const auto path = list_file(name);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return Json::array();
    auto text = read_whole_file(path);
    if (!text) return Json::array();
    std::string why;
    Json list;
    if (!utf8::is_valid(*text)) {
        why = "it is not valid UTF-8";
    } else if (auto parsed = json_text::parse_value(*text); !parsed) {
        why = parsed.error();
    } else if (!parsed->is_array()) {
        why = "it is not a list";
    } else {
        list = std::move(*parsed);
    }
    if (!why.empty()) {
        // The next change would otherwise write over what the user had.
        (void)set_aside_unreadable(path, why, std::string(name));
        return Json::array();
    }
    Json kept = Json::array();
    for (auto& record : list)
        if (is_record(record)) kept.push_back(std::move(record));
    return kept;
}

Status write_list(std::string_view name, const Json& list) {
    // Chats hold what the user and the assistant wrote: the user's alone.
    auto written = write_file_atomically(list_file(name), list.dump(), {.new_file_mode = 0600, .private_file = true});
    if (!written) return fail(fmt::format("Failed to save {}: {}", name, written.error().text()));
    return {};
}

// Puts `records` in front of `list` (each replacing the one of its id); gives
// what no longer fits.
Json put_in_front(Json& list, const Json& records, size_t keep) {
    std::set<std::string> ids;
    Json front = Json::array();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (ids.insert(id_of(*it)).second) front.insert(front.begin(), *it);
    }
    for (auto& record : list)
        if (!ids.contains(id_of(record))) front.push_back(std::move(record));
    Json overflow = Json::array();
    while (front.size() > keep) {
        overflow.insert(overflow.begin(), std::move(front.back()));
        front.erase(front.size() - 1);
    }
    list = std::move(front);
    return overflow;
}

void remove_ids(Json& list, const std::set<std::string>& ids) {
    Json kept = Json::array();
    for (auto& record : list)
        if (!ids.contains(id_of(record))) kept.push_back(std::move(record));
    list = std::move(kept);
}

// When this process started, in clock ticks since boot: with the process id it
// names this copy of the program, also after the id is used again.
unsigned long long start_ticks(long pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // Field 22; the fields after the name start at 3.
    size_t at = close + 2;
    for (int field = 3; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at) + 1;
    return at == 0 ? 0 : std::strtoull(stat.c_str() + at, nullptr, 10);
}

Json this_owner() {
    static const Json owner = {{"pid", long(::getpid())}, {"started", start_ticks(::getpid())}};
    return owner;
}

bool owner_is_running(const Json& record) {
    auto owner = record.find("owner");
    if (owner == record.end() || !owner->is_object()) return false;
    const long pid = owner->value("pid", 0L);
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return false;
    return start_ticks(pid) == owner->value("started", 0ULL);
}

// A chat as the saved list holds it: without its window.
Json as_saved(Json chat) {
    chat.erase("owner");
    return chat;
}

// Puts `chats` into the saved list; called with the open list's lock held
// (the saved list's lock is only ever taken after it).
Status save_chats(const Json& chats) {
    if (chats.empty()) return {};
    auto held = StoreLock::take(list_file(kSavedChats));
    if (!held) return fail(fmt::format("Failed to save {}: {}", kSavedChats, held.error()));
    Json saved = read_list(kSavedChats);
    Json records = Json::array();
    for (const auto& chat : chats) records.push_back(as_saved(chat));
    put_in_front(saved, records, list_kind(kSavedChats)->keep);
    return write_list(kSavedChats, saved);
}

Status check_records(std::string_view name, const Json& put, const Json& remove) {
    bool ok = put.is_array() && remove.is_array();
    if (ok) {
        for (const auto& record : put) ok = ok && is_record(record);
        for (const auto& id : remove) ok = ok && id.is_string();
    }
    if (!ok) return fail(fmt::format("Failed to save {}: records with an id are put, ids are removed", name));
    return {};
}

}  // namespace

Result<Json> load_page_list(std::string_view name) {
    if (!list_kind(name)) return fail(fmt::format("Unknown list: {}", name));
    auto held = StoreLock::take(list_file(name));
    if (!held) return fail(fmt::format("Cannot read {}: {}", name, held.error()));
    return read_list(name);
}

Result<Json> change_page_list(std::string_view name, const Json& put, const Json& remove) {
    const ListKind* kind = list_kind(name);
    if (!kind) return fail(fmt::format("Unknown list: {}", name));
    VELSOR_TRY(check_records(name, put, remove));
    auto held = StoreLock::take(list_file(name));
    if (!held) return fail(fmt::format("Failed to save {}: {}", name, held.error()));
    Json list = read_list(name);
    remove_ids(list, std::set<std::string>(remove.begin(), remove.end()));
    Json records = put;
    if (name == kOpenChats) {
        for (auto& record : records) record["owner"] = this_owner();
    }
    const Json overflow = put_in_front(list, records, kind->keep);
    if (name == kOpenChats) VELSOR_TRY(save_chats(overflow));
    VELSOR_TRY(write_list(name, list));
    return list;
}

Result<Json> adopt_open_chat() {
    auto held = StoreLock::take(list_file(kOpenChats));
    if (!held) return fail(fmt::format("Failed to save {}: {}", kOpenChats, held.error()));
    Json list = read_list(kOpenChats);
    Json adopted = nullptr;
    Json left = Json::array();
    Json kept = Json::array();
    for (auto& record : list) {
        // This copy's own chat is one its page showed before it was loaded again.
        if (owner_is_running(record) && record["owner"] != this_owner()) {
            kept.push_back(std::move(record));
        } else if (adopted.is_null()) {
            record["owner"] = this_owner();
            adopted = record;
            // Shown again, it is the newest of them.
            kept.insert(kept.begin(), std::move(record));
        } else {
            left.push_back(std::move(record));
        }
    }
    if (adopted.is_null()) return adopted;
    // Saved first: a failure then leaves them where they were.
    VELSOR_TRY(save_chats(left));
    VELSOR_TRY(write_list(kOpenChats, kept));
    return as_saved(adopted);
}

}  // namespace velsor
