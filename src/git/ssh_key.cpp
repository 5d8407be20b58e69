#include "git/ssh_key.hpp"

#include "git/git_runner.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/process.hpp"
#include "util/text.hpp"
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

// ssh-keygen run with no terminal and no input: a question it would ask
// (a passphrase, whether to overwrite) fails at once instead of waiting.
Result<process::Output> run_keygen(std::vector<std::string> args) {
    process::Command keygen;
    keygen.program = "ssh-keygen";
    keygen.args = std::move(args);
    keygen.stdin_mode = process::Stdin::Null;
    auto outcome = process::run(keygen, std::nullopt);
    if (!outcome) {
        if (outcome.error().kind == process::StartFailure::ProgramNotFound) {
            return fail("ssh-keygen not found, please install OpenSSH");
        }
        return fail(fmt::format("Failed to generate SSH key: {}", outcome.error().message));
    }
    return std::move(*outcome);
}

// What ssh-keygen said on failure, or, when it said nothing, that it failed.
std::string keygen_failure(const process::Output& out) {
    std::string said = utf8::lossy(out.stderr_bytes);
    if (!text::trim(said).empty()) return said;
    said = text::trim(utf8::lossy(out.stdout_bytes));
    if (!said.empty()) return said;
    return fmt::format("ssh-keygen failed ({}) without saying why. Run ssh-keygen -t ed25519 in a terminal to see more.",
                       out.signal ? fmt::format("signal {}", out.signal) : fmt::format("exit code {}", out.exit_code));
}

// A private key whose public half is missing: the public half is derived from
// it (ssh-keygen -y), never a new pair made over it. A key with a passphrase
// cannot be read without one, and the user is told how to do it themselves.
Result<std::string> derive_public_key(const fs::path& key, const fs::path& public_key) {
    process::Output out = VELSOR_TRY(run_keygen({"-y", "-P", "", "-f", key.string()}));
    if (out.exit_code != 0 || out.stdout_bytes.empty() || !utf8::is_valid(out.stdout_bytes)) {
        return fail(fmt::format(
            "The private key {} has no public key file beside it, and the public key could not be read from it "
            "({}). If the key has a passphrase, create the file in a terminal with: ssh-keygen -y -f {} > {}",
            key.string(), text::trim(keygen_failure(out)), key.string(), public_key.string()));
    }
    if (!out.stdout_bytes.ends_with('\n')) out.stdout_bytes += '\n';
    auto written = write_new_file(public_key, out.stdout_bytes, 0644);
    if (!written) return fail(fmt::format("Failed to write public key {}: {}", public_key.string(), written.error().text()));
    return read_public_key(public_key);
}

}  // namespace

Result<std::string> setup_ssh_key(const std::optional<fs::path>& home, const std::string& email) {
    // ssh-keygen would take the comment cut short; an empty one is its own.
    VELSOR_TRY(check_git_text("e-mail address", email, EmptyText::Allowed));
    if (!home) return fail("Cannot get home directory");
    const fs::path folder = *home / ".ssh";
    VELSOR_TRY(make_ssh_folder(folder));
    const fs::path key = folder / "id_ed25519";
    const fs::path public_key = folder / "id_ed25519.pub";
    const bool has_key = is_present(key), has_public_key = is_present(public_key);
    if (has_key && has_public_key) return read_public_key(public_key);
    if (has_key) return derive_public_key(key, public_key);

    process::Output out = VELSOR_TRY(run_keygen({"-t", "ed25519", "-C", email, "-f", key.string(), "-N", ""}));
    if (out.exit_code != 0) return fail(keygen_failure(out));
    return read_public_key(public_key);
}

}  // namespace velsor::git
