#include "git/ssh_key.hpp"

#include "util/file_reader.hpp"
#include "util/process.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace velsor::git {
namespace {

namespace fs = std::filesystem;

Status make_ssh_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    // Only the user may list or enter the folder that holds the private key.
    if (::mkdir(folder.c_str(), 0700) != 0 && !(errno == EEXIST && fs::is_directory(folder, ec))) {
        return fail(fmt::format("Failed to create .ssh directory: {}", std::strerror(errno)));
    }
    return {};
}

Result<std::string> read_public_key(const fs::path& path) {
    auto read = read_file_bytes(path);
    if (!read) return fail(fmt::format("Failed to read public key: {}", std::strerror(read.error().error_number)));
    std::string bytes = std::move(*read);
    if (!utf8::is_valid(bytes)) return fail("Failed to read public key: stream did not contain valid UTF-8");
    return bytes;
}

bool is_present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

Result<std::string> setup_ssh_key(const std::optional<fs::path>& home, const std::string& email) {
    if (!home) return fail("Cannot get home directory");
    const fs::path folder = *home / ".ssh";
    VELSOR_TRY(make_ssh_folder(folder));
    const fs::path key = folder / "id_ed25519";
    const fs::path public_key = folder / "id_ed25519.pub";
    if (is_present(key) && is_present(public_key)) return read_public_key(public_key);

    process::Command keygen;
    keygen.program = "ssh-keygen";
    keygen.args = {"-t", "ed25519", "-C", email, "-f", key.string(), "-N", ""};
    keygen.stdin_mode = process::Stdin::Null;
    auto outcome = process::run(keygen, std::nullopt);
    if (!outcome) {
        if (outcome.error().kind == process::StartFailure::ProgramNotFound) {
            return fail("ssh-keygen not found, please install OpenSSH");
        }
        return fail(fmt::format("Failed to generate SSH key: {}", outcome.error().message));
    }
    if (outcome->exit_code != 0) return fail(utf8::lossy(outcome->stderr_bytes));
    return read_public_key(public_key);
}

}  // namespace velsor::git
