/*
 * Fills a table of libarchive function pointers at run time. The first call to archive_library()
 * opens the library and binds the names; later calls return the same stored result, be it the
 * table or the error. A caller must check that result before it uses a pointer.
 */
#include "python/archive_library.hpp"

#include "util/shared_library.hpp"

namespace velsor::python {

const std::expected<ArchiveLibrary, std::string>& archive_library() {
    // A function-local static is initialised once even when several threads arrive together. A
    // failure is kept as well, so installing the library helps only after the process is
    // restarted.
    static const std::expected<ArchiveLibrary, std::string> loaded = []() -> std::expected<ArchiveLibrary, std::string> {
        shared_library::Binder library(VELSOR_ARCHIVE_SONAME, "install libarchive (libarchive13 on Debian and Ubuntu)");
        ArchiveLibrary a;
        // The field's type comes from the libarchive header, but the name is plain text: the
        // compiler cannot tell when the two speak of different functions.
        library.bind(a.read_new, "archive_read_new");
        library.bind(a.read_free, "archive_read_free");
        library.bind(a.read_support_filter_gzip, "archive_read_support_filter_gzip");
        library.bind(a.read_support_format_tar, "archive_read_support_format_tar");
        library.bind(a.read_open_filename, "archive_read_open_filename");
        library.bind(a.read_next_header, "archive_read_next_header");
        library.bind(a.read_data_block, "archive_read_data_block");
        library.bind(a.write_disk_new, "archive_write_disk_new");
        library.bind(a.write_disk_set_options, "archive_write_disk_set_options");
        library.bind(a.write_header, "archive_write_header");
        library.bind(a.write_data_block, "archive_write_data_block");
        library.bind(a.write_finish_entry, "archive_write_finish_entry");
        library.bind(a.write_close, "archive_write_close");
        library.bind(a.write_free, "archive_write_free");
        library.bind(a.error_string, "archive_error_string");
        library.bind(a.entry_pathname, "archive_entry_pathname");
        library.bind(a.entry_set_pathname, "archive_entry_set_pathname");
        library.bind(a.entry_filetype, "archive_entry_filetype");
        library.bind(a.entry_hardlink, "archive_entry_hardlink");
        library.bind(a.entry_set_hardlink, "archive_entry_set_hardlink");
        library.bind(a.entry_symlink, "archive_entry_symlink");
        library.bind(a.entry_size, "archive_entry_size");
        library.bind(a.entry_size_is_set, "archive_entry_size_is_set");
        library.bind(a.entry_perm, "archive_entry_perm");
        library.bind(a.entry_set_perm, "archive_entry_set_perm");
        // The binds are not checked one by one; the table is handed out only when result() reports
        // success.
        if (auto bound = library.result(); !bound) return std::unexpected(bound.error());
        return a;
    }();
    return loaded;
}

}  // namespace velsor::python
