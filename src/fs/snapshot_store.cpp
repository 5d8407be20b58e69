// The snapshot store and its three commands: create_snapshot, list_snapshots,
// get_snapshot_content.

#include "fs/snapshot_store.hpp"

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "util/digest.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace velsor::fs {
namespace {

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
struct CivilDate {
    // Signed, since days far enough before 1970 reach years below zero.
    int64_t year;
    unsigned month, day;
};

// Counts in years that begin on 1 March, which puts the leap day last, and in eras of 400 years or
// 146097 days. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, so 1969, and
// day 306 of that year. That is month index 10, day 1, which comes out as 1970-01-01.
CivilDate civil_from_days(int64_t z) {
    z += 719468;
    // Division rounds toward zero, so negative days are shifted first to round down; otherwise doe
    // would be negative.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index 0 is March. (153 * mp + 2) / 5 is the number of days before that month: 31 for
    // April, 61 for May.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year and belong to the next calendar year.
    return {y + (m <= 2), m, d};
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; stamp_as_rfc3339() tests that before it
// calls.
unsigned days_in_month(int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// "%Y%m%dT%H%M%S" with exactly four year digits, read as written, or nullopt.
std::optional<std::string> stamp_as_rfc3339(std::string_view stamp) {
    // The fixed length turns away stamps of negative or five-digit years, which format_stamp() can
    // write; their entries show the id instead of a date. "20240131T120000" becomes
    // "2024-01-31T12:00:00+00:00".
    if (stamp.size() != 15 || stamp[8] != 'T') return std::nullopt;
    for (size_t i = 0; i < 15; ++i)
        if (i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return std::nullopt;
    auto number = [&](size_t at, size_t length) {
        unsigned v = 0;
        for (size_t i = at; i < at + length; ++i) v = v * 10 + unsigned(stamp[i] - '0');
        return v;
    };
    unsigned year = number(0, 4), month = number(4, 2), day = number(6, 2);
    unsigned hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", year, month, day, hour, minute, second);
}

int64_t now_unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The commands that store, list and read must all pass the document as resolve_user_path() gives
// it, since another spelling of the path would hash to another folder.
std::filesystem::path document_folder(const std::filesystem::path& root, const std::filesystem::path& document) {
    return root / snapshot_folder_key(path_text(document));
}

}  // namespace

// Hands back the reference it was given, so the argument must outlive the result. The outcome for
// the root is not checked here; create_snapshot() reports a failure when it makes the document's
// own folder.
const std::filesystem::path& ensure_snapshot_root(const std::filesystem::path& root) {
    // Snapshots are the user's text: the store is theirs alone, also where an
    // older version left it open to others.
    make_private_folder(root);
    return root;
}

// The first 12 hex digits of the hash name the folder. Another length or hash would leave existing
// snapshots in folders that are no longer looked up.
std::string snapshot_folder_key(const std::string& canonical_path_text) {
    return sha256_hex(canonical_path_text).substr(0, 12);
}

// nullopt means the folder could not be opened, unlike an empty list. Callers then read errno, so
// nothing on that way out may change it.
std::optional<std::vector<std::string>> collect_snapshot_names(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        // The names end up in JSON as ids, which has to be UTF-8, so other names are left out.
        if (name.ends_with(".snap") && utf8::is_valid(name)) names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

namespace {

// Stamp and name point into the list of names, which must stay alive and unchanged until the
// sorted copy is made.
struct TakenSnapshot {
    std::string_view stamp;  // the text before the first "_"
    int64_t file_time_ns = 0;
    const std::string* name = nullptr;
};

int64_t file_time_ns(const struct stat& st) { return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec; }

}  // namespace

std::optional<std::vector<std::string>> collect_snapshots_oldest_first(const std::filesystem::path& folder) {
    auto names = collect_snapshot_names(folder);
    if (!names) return std::nullopt;
    std::vector<TakenSnapshot> taken;
    taken.reserve(names->size());
    for (const std::string& name : *names) {
        struct stat st {};
        TakenSnapshot snapshot{std::string_view(name).substr(0, name.find('_')), 0, &name};
        // Times are read once before sorting, so the comparison cannot change its answer midway.
        // If stat() fails the time stays 0, and the file sorts first among those with its stamp.
        if (::stat((folder / name).c_str(), &st) == 0) snapshot.file_time_ns = file_time_ns(st);
        taken.push_back(snapshot);
    }
    std::sort(taken.begin(), taken.end(), [](const TakenSnapshot& a, const TakenSnapshot& b) {
        // Stamps count whole seconds, so snapshots from the same second are told apart by file
        // time, and by name only when that is equal too, which makes the order complete.
        if (a.stamp != b.stamp) return a.stamp < b.stamp;
        if (a.file_time_ns != b.file_time_ns) return a.file_time_ns < b.file_time_ns;
        return *a.name < *b.name;
    });
    std::vector<std::string> ordered;
    ordered.reserve(taken.size());
    for (const auto& snapshot : taken) ordered.push_back(*snapshot.name);
    return ordered;
}

// Gives the file a modification time later than that of every other snapshot in the folder, so it
// comes last among equal stamps in collect_snapshots_oldest_first(). If the latest other time
// equals the clock, the file gets that time plus 1000 ns.
void mark_snapshot_newest(const std::filesystem::path& folder, const std::string& name) {
    int64_t latest = 0;
    for (const std::string& other : collect_snapshot_names(folder).value_or(std::vector<std::string>{})) {
        struct stat st {};
        if (other != name && ::stat((folder / other).c_str(), &st) == 0) latest = std::max(latest, file_time_ns(st));
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t at = std::max(int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec, latest + 1000);
    // The access time is left as it is; only the modification time is set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {at / 1'000'000'000, at % 1'000'000'000}};
    ::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0);
}

std::string format_stamp(int64_t unix_seconds) {
    int64_t days = unix_seconds / 86400, rest = unix_seconds % 86400;
    // Brings a negative remainder back into the day: -1 second gives days 0 and rest -1, then day
    // -1 and 86399, which is 19691231T235959.
    if (rest < 0) { rest += 86400; --days; }
    CivilDate date = civil_from_days(days);
    std::string year = date.year < 0 ? fmt::format("-{:04}", -date.year) : fmt::format("{:04}", date.year);
    return fmt::format("{}{:02}{:02}T{:02}{:02}{:02}", year, date.month, date.day, rest / 3600, rest % 3600 / 60,
                       rest % 60);
}

// get_snapshot_content() adds the ".snap" again, so "20240131T120000_ab12cd34" is the id that
// leads back to that file.
std::string snapshot_id_of(const std::string& name) {
    std::string_view id = name;
    while (id.ends_with(".snap")) id.remove_suffix(5);
    return std::string(id);
}

// Keeps the order of the names given; the ordered JSON type keeps "id" ahead of "created_at".
nlohmann::ordered_json parse_snapshot_entries(const std::vector<std::string>& names) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string& name : names) {
        std::string id = snapshot_id_of(name);
        std::string_view stamp = std::string_view(id).substr(0, id.find('_'));
        nlohmann::ordered_json info;
        info["id"] = id;
        // A name whose stamp is not a real date stays in the list, with its id in place of the
        // date.
        info["created_at"] = stamp_as_rfc3339(stamp).value_or(id);
        list.push_back(std::move(info));
    }
    return list;
}

Result<Json> create_snapshot(const std::filesystem::path& snapshot_root, const std::string& file_path,
                             const std::string& content) {
    auto document = VELSOR_TRY(resolve_user_path(file_path));
    if (content.size() > kSnapshotContentLimit) return fail("File too large for snapshot");
    const std::string tag = sha256_hex(content).substr(0, 8);
    const std::filesystem::path folder = document_folder(ensure_snapshot_root(snapshot_root), document);
    if (int error_number = make_private_folder(folder))
        return fail("Failed to create snapshot dir: " + io_error_text(error_number));

    if (auto names = collect_snapshots_oldest_first(folder); names && !names->empty()) {
        // Only the newest snapshot is compared, so going from A to B and back to A stores A again.
        // False tells the caller that nothing was written.
        if (names->back().find("_" + tag + ".snap") != std::string::npos) return Json(false);
    }
    const std::string name = format_stamp(now_unix_seconds()) + "_" + tag + ".snap";
    if (auto written = write_file_atomically(folder / name, content, {.new_file_mode = 0600}); !written)
        return fail("Failed to write snapshot: " + written.error().text());
    // Saving A, B and A within one second gives the last A the name of the first, so the write
    // replaces that file. The new time moves it behind B, and the next comparison meets A as the
    // newest.
    mark_snapshot_newest(folder, name);

    // Listed after the write so that the new snapshot counts toward the limit and the oldest ones
    // go. A removal that fails is passed over, as the snapshot itself is already stored.
    auto names = collect_snapshots_oldest_first(folder);
    if (!names) return fail(io_error_text(errno));
    if (names->size() > kSnapshotsKept)
        for (size_t i = 0; i < names->size() - kSnapshotsKept; ++i) ::unlink((folder / (*names)[i]).c_str());
    return Json(true);
}

Result<Json> list_snapshots(const std::filesystem::path& snapshot_root, const std::string& file_path) {
    auto document = VELSOR_TRY(resolve_user_path(file_path));
    const std::filesystem::path folder = document_folder(ensure_snapshot_root(snapshot_root), document);
    struct stat st;
    // A document without snapshots has no folder; that is an empty list, not an error.
    if (::stat(folder.c_str(), &st) != 0) return Json::array();
    auto names = collect_snapshots_oldest_first(folder);
    if (!names) return fail(io_error_text(errno));
    // Reversed before it is cut, so the newest ones are kept.
    std::reverse(names->begin(), names->end());
    if (names->size() > kSnapshotsListed) names->resize(kSnapshotsListed);
    return Json(parse_snapshot_entries(*names));
}

Result<Json> get_snapshot_content(const std::filesystem::path& snapshot_root, const std::string& file_path,
                                  const std::string& snapshot_id) {
    // Runs before the id is joined to a path, so it can name only an entry directly in the
    // document's folder. The length 3 is spelled out because the set holds a NUL, at which a plain
    // literal would end.
    if (snapshot_id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
        snapshot_id.find("..") != std::string::npos)
        return fail("Invalid snapshot ID");
    auto document = VELSOR_TRY(resolve_user_path(file_path));
    const std::filesystem::path file = document_folder(ensure_snapshot_root(snapshot_root), document) / (snapshot_id + ".snap");
    auto bytes = read_whole_file(file);
    // The content is returned as a JSON string, which must be UTF-8; a file with other bytes gets
    // the same answer as a missing one.
    if (!bytes || !utf8::is_valid(*bytes)) return fail("Snapshot not found");
    return Json(std::move(*bytes));
}

}  // namespace velsor::fs
