/*
 * Reads a gzipped tar entry by entry through the archive library loaded at run time, and writes to
 * disk the ones that pass. Each name is first cut into parts, judged as parts, and then rebuilt
 * below the resolved staging folder, so the archive's own spelling of a path never reaches the
 * writer. Links are judged twice: by their text before they are written, and by what they resolve
 * to once everything is on disk. A refused entry is reported and skipped, while a library error or
 * an exceeded limit ends the unpacking and leaves what was already written in staging.
 */
#include "python/safe_unpack.hpp"

#include "python/archive_library.hpp"
#include "python/runtime_layout.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace velsor::python {
namespace {

namespace stdfs = std::filesystem;

// Compared with an entry's first part and also joined to staging for the last link check, so both
// must mean the same folder.
constexpr std::string_view kTopFolder = "python";

// Only reached once unpack_runtime_archive has found the library loaded.
const ArchiveLibrary& lib() { return *archive_library(); }

using ArchivePtr = std::unique_ptr<archive, void (*)(archive*)>;

// The library's functions are reached through a table at run time, so the deleters of ArchivePtr
// are these wrappers with the plain signature it expects.
void free_reader(archive* a) { lib().read_free(a); }
void free_writer(archive* a) { lib().write_free(a); }

std::unexpected<std::string> extraction_failed(std::string cause) {
    return fail("Extraction failed: " + std::move(cause));
}

// Copies the text while the handle is still alive, because the library's pointer belongs to the
// handle that the caller is about to free. A null text would be invalid for std::string, hence the
// substitute.
std::string archive_text(archive* a) {
    const char* text = lib().error_string(a);
    return text ? text : "unknown error";
}

// Empty parts and "." are dropped, so "./python//bin/" gives {"python", "bin"}. ".." is kept,
// because the callers treat it differently: one refuses it and the other walks up.
std::vector<std::string> split_parts(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = slash + 1;
    }
    return parts;
}

// The entry's parts when it lies under "python/" without absolute form or "..".
std::optional<std::vector<std::string>> inside_parts(const char* raw) {
    // Splitting would drop the leading slash and make "/python/x" look relative, so the absolute
    // form is refused before it.
    if (!raw || !*raw || raw[0] == '/') return std::nullopt;
    auto parts = split_parts(raw);
    if (parts.empty() || parts.front() != kTopFolder) return std::nullopt;
    for (const auto& part : parts) {
        if (part == "..") return std::nullopt;
    }
    return parts;
}

// Whether a relative link target, read from the link's own folder, stays under "python/".
bool link_stays_inside(const std::vector<std::string>& link_parts, const char* target) {
    // A link needs a folder of its own under the top: with fewer than two parts it would be
    // "python" itself, replaced by a link.
    if (!target || !*target || target[0] == '/' || link_parts.size() < 2) return false;
    // Starts in the link's folder and walks the target as text. For python/bin/py, "../lib/x" goes
    // {python, bin}, {python}, {python, lib}, {python, lib, x} and passes; "../../x" meets its
    // second ".." with one part left and is refused.
    std::vector<std::string> at(link_parts.begin(), link_parts.end() - 1);
    for (const auto& part : split_parts(target)) {
        if (part == "..") {
            if (at.size() <= 1) return false;  // would leave "python/"
            at.pop_back();
        } else {
            at.push_back(part);
        }
    }
    return true;
}

// Appending an absolute path would replace the base, but parts from split_parts hold no slash, so
// the result stays below it as long as the caller has refused "..".
stdfs::path joined(const stdfs::path& base, const std::vector<std::string>& parts) {
    stdfs::path out = base;
    for (const auto& part : parts) out /= part;
    return out;
}

// The reason is a string_view without a guaranteed end mark, so its length is passed along with
// it.
void report_skipped(const char* name, std::string_view why) {
    std::fprintf(stderr, "[python] archive entry %s left out: %.*s\n", name ? name : "(unnamed)",
                 static_cast<int>(why.size()), why.data());
}

// Compares whole path components, not characters: /s/python2/x is not within /s/python. Both paths
// must already be resolved.
bool is_within(const stdfs::path& path, const stdfs::path& folder) {
    auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Links that pass the lexical test may still lead outside through other
// links; what they resolve to on disk decides.
void remove_escaping_links(const stdfs::path& top) {
    std::error_code ec;
    const stdfs::path root = stdfs::canonical(top, ec);
    // An archive with nothing under "python/" leaves no such folder, and then there are no links
    // to look at.
    if (ec) return;
    std::vector<stdfs::path> escaping;
    // The iterator does not follow links to folders, so the walk itself cannot be led out of the
    // runtime.
    for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        std::error_code resolve_error;
        stdfs::path resolved = stdfs::weakly_canonical(it->path(), resolve_error);
        if (resolve_error || !is_within(resolved, root)) escaping.push_back(it->path());
    }
    // Removal waits until every link found has been judged. If a points to b and b leads outside,
    // removing b first would leave a dangling at a place inside, and a would pass.
    for (const auto& link : escaping) {
        std::fprintf(stderr, "[python] link %s leads outside the runtime: removed\n", link.c_str());
        stdfs::remove(link, ec);
    }
}

}  // namespace

Status unpack_runtime_archive(const stdfs::path& archive_path, const stdfs::path& staging, const InstallLimits& limits) {
    std::error_code ec;
    // Without links in the base, the link checks below see only the archive's own.
    const stdfs::path base = stdfs::canonical(staging, ec);
    if (ec) return extraction_failed(ec.message());
    if (const auto& library = archive_library(); !library) return extraction_failed(library.error());

    // Only gzip and tar are switched on, so a file in another format fails instead of being
    // unpacked.
    ArchivePtr reader(lib().read_new(), free_reader);
    lib().read_support_filter_gzip(reader.get());
    lib().read_support_format_tar(reader.get());
    if (lib().read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
        return fail("Failed to open archive: " + archive_text(reader.get()));
    }
    ArchivePtr writer(lib().write_disk_new(), free_writer);
    // The writer gets absolute paths below base, so the flag that refuses absolute paths cannot be
    // set here. The two SECURE flags make the library itself refuse to write through a link or a
    // ".." as well.
    lib().write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    uint64_t unpacked = 0;
    size_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        int read = lib().read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF) break;
        // The library's codes fall as they get worse, so a mere warning passes here and in the
        // checks below, and only real failures end the unpacking.
        if (read < ARCHIVE_WARN) return extraction_failed(archive_text(reader.get()));
        // Skipped entries count too. With a limit of 3, the third entry still passes and the
        // fourth fails.
        if (++entries > limits.max_entries) {
            return extraction_failed(fmt::format("the archive holds more than {} entries", limits.max_entries));
        }
        const char* name = lib().entry_pathname(entry);
        auto parts = inside_parts(name);
        if (!parts) {
            report_skipped(name, "outside the python folder");
            continue;
        }
        const mode_t type = lib().entry_filetype(entry);
        // A hard link names its target from the archive's root, so it is judged like an entry
        // name, whereas a symbolic link is read from its own folder.
        if (const char* hard = lib().entry_hardlink(entry)) {
            auto target = inside_parts(hard);
            if (!target) {
                report_skipped(name, "hard link to outside the python folder");
                continue;
            }
            // The target must be moved below base just as the entry names are, or the library
            // would look for it relative to the working folder.
            lib().entry_set_hardlink(entry, joined(base, *target).c_str());
        } else if (type == AE_IFLNK) {
            if (!link_stays_inside(*parts, lib().entry_symlink(entry))) {
                report_skipped(name, "link to outside the python folder");
                continue;
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            report_skipped(name, "not a file, folder or link");
            continue;
        }
        if (type == AE_IFREG && lib().entry_size_is_set(entry)) {
            // Added up before the entry is written, so the limit stops it beforehand. A negative
            // size counts as 0, since converted to unsigned it would lower the sum.
            unpacked += static_cast<uint64_t>(std::max<la_int64_t>(lib().entry_size(entry), 0));
            if (unpacked > limits.max_unpacked) {
                return extraction_failed(fmt::format("the archive unpacks to more than {} bytes", limits.max_unpacked));
            }
        }
        // Keeps the nine read, write and execute bits, so 04755 becomes 0755.
        lib().entry_set_perm(entry, lib().entry_perm(entry) & 0777);
        lib().entry_set_pathname(entry, joined(base, *parts).c_str());
        if (lib().write_header(writer.get(), entry) < ARCHIVE_WARN) return extraction_failed(archive_text(writer.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // Entries without content, such as folders and links, reach the end at once. The offset is
        // passed on because blocks may leave gaps between them.
        for (;;) {
            int got = lib().read_data_block(reader.get(), &block, &size, &offset);
            if (got == ARCHIVE_EOF) break;
            if (got < ARCHIVE_WARN) return extraction_failed(archive_text(reader.get()));
            if (lib().write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                return extraction_failed(archive_text(writer.get()));
            }
        }
        if (lib().write_finish_entry(writer.get()) < ARCHIVE_WARN) return extraction_failed(archive_text(writer.get()));
    }
    // Closing sets the folder times and permissions that the library held back until their
    // contents were written. It is done by hand because the deleter would drop the error.
    if (lib().write_close(writer.get()) < ARCHIVE_WARN) return extraction_failed(archive_text(writer.get()));
    remove_escaping_links(base / kTopFolder);
    return {};
}

}  // namespace velsor::python
