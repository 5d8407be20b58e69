#pragma once
// The file tools' entries, checked once and opened as they were checked: the
// workspace path rule and the guards on the accepted path, then every open
// from a handle on the workspace folder through no link, so that a folder
// swapped for a link between the check and the open fails instead of
// reaching outside.

#include "ai/tools/user_confirmation.hpp"
#include "ai/tools/workspace_path.hpp"
#include "util/unique_fd.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

struct AcceptedPath {
    std::string path;         // canonical, inside the workspace (as resolve_workspace_path gives it)
    std::string relative;     // the part below the workspace, "" for the workspace itself
    bool runs_later = false;  // writing it makes something run later (or it is a hidden place): asked first
    bool credential = false;  // a name it goes by is a credential file's: asked before it is read or written
    bool refused_write = false;  // a name it goes by is one the writing tools never write (".env", ".git/", ...)
};

struct PathRefusal {
    bool outside;      // true: `text` is the access-denied text with the path as sent
    std::string text;  // otherwise why it is refused ("Permission denied", ...), for the tool's own prefix
    std::string path;  // the accepted path that was refused; empty when outside
};

// resolve_workspace_path, then every name the path goes by (as sent, each
// link on the way, the accepted path) judged by the table of places
// (fs::ToolBoundary): the sensitive-path guard, the program's own files and
// process, credential files, places that run later.
std::expected<AcceptedPath, PathRefusal> accept_workspace_path(std::string_view path, std::string_view cwd,
                                                               MissingFolders missing, bool writing);

// The accepted entry, opened below the workspace with `flags` (openat(2)).
std::expected<UniqueFd, int> open_accepted(const AcceptedPath& entry, std::string_view cwd, int flags);

// The folder that holds the accepted entry, opened for reading (its missing
// folders made when `make_missing`), for the *_at writers; `name` gets the
// entry's own name in it.
std::expected<UniqueFd, int> open_accepted_folder(const AcceptedPath& entry, std::string_view cwd, bool make_missing,
                                                  std::string& name);

// Writes `bytes` as the content of the accepted entry `name` in `folder_fd`
// (from open_accepted_folder) by the one replacement of a user's file
// (fs/file_replace.hpp): a file with other names keeps them, written in place
// once its old text is in the version history. Gives the words that follow
// the tool's answer ("" or why it was written in place), or the failure's words.
std::expected<std::string, std::string> write_accepted(int folder_fd, const std::string& name,
                                                       const AcceptedPath& entry, std::string_view bytes);

// True for the errors of a link met where a folder or file was checked.
bool met_link(int error_number);

// The system's words; for a link met where a folder or file was checked, what happened.
std::string open_error_text(int error_number);

// True when writing `content` to the entry asks first: it runs later, or the
// content makes it a git folder's configuration.
bool write_runs_later(const AcceptedPath& entry, std::string_view content);

// A tool's question before it writes a file that runs later.
std::string runs_later_question(std::string_view tool, const std::string& path, std::string_view content);

// What a tool does with a credential file's content: hands it to the model,
// or changes it unseen (which may take away what tells it is one).
enum class CredentialUse { Read, Edit };

// Before a tool uses a credential file's content: nothing when the user
// allows it, else the result text for the model (also when nobody can be asked).
std::optional<std::string> refused_credential_read(std::string_view tool, const std::string& path, const AskUser& ask,
                                                   CredentialUse use = CredentialUse::Read);

// The same for a file read whole: asked when its name or place holds a
// credential; for a change also when its content shows a secret (a read's
// content is judged at the door to the model).
std::optional<std::string> refused_credential_content(std::string_view tool, const AcceptedPath& entry,
                                                      std::string_view content, const AskUser& ask,
                                                      CredentialUse use = CredentialUse::Read);

}  // namespace velsor::ai::tools
