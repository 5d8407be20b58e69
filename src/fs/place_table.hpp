#pragma once
// The one table of places: for every place the guards know, what reading it
// and what writing it takes (nothing, the user's yes, or never). Every reader
// and writer of the assistant, the Safe shell, the folder search, the
// knowledge index and Python's file guard judge paths by it, and a path is
// judged by every name it goes by.
// Door for: ai, bm25, python.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::fs {

enum class Verdict : uint8_t { Open, Ask, Refuse };
enum class Access : uint8_t { Read, Write };

// Why a place is guarded, for the question or the refusal that names it.
enum class PlaceKind : uint8_t {
    None,
    Secret,        // a key or credential store, or a system password file: never reached
    Credential,    // a file whose content is a credential by its name or place
    ToolRefused,   // a name the writing tools never write (".env", ".git/", ".netrc", ...)
    RunsLater,     // written, it makes something run or be read as code later
    ProgramState,  // the program's own data folder
    OwnProcess,    // the program's own process files (/proc/self and its own pid)
};

// How a row matches a path (an absolute, "/"-separated text). Names compare
// in any letter case; `Text` and the folder shapes compare as written.
enum class Shape : uint8_t {
    Text,       // the path text holds `pattern`
    Component,  // a component is `pattern`
    Inside,     // a component other than the last is `pattern` (something lies below it)
    Name,       // the last component is `pattern`
    NameEnd,    // the last component ends with `pattern` and is longer
    EnvFile,    // ".env", ".env.<x>" or "<x>.env", not a committed template (.example, .sample, .template, .dist)
    DataStem,   // the last component is `pattern`, alone or followed by ".", "-" or "_", with a data
                // file's extension or none ("credentials.json", "secrets.yaml"; not "credentials.py")
    Run,        // the components of `pattern` ("a/b") stand together, the path being or below them
    File,       // the path is `folder`
    Folder,     // the path is `folder` or below it
    HiddenIn,   // below `folder`, and the first component below it starts with "."
    NameEndIn,  // below `folder`, and the last component ends with `pattern`
    Site,       // below `folder`, in python*/site-packages
    BelowGit,   // a component after a ".git" component is `pattern`
    ProcessTree,  // below `folder` (/proc), the files of process `pattern` or of one it started, at any depth
};

struct Place {
    Shape shape;
    std::string folder;   // absolute, for the shapes anchored in a folder
    std::string pattern;  // lower-case for the name shapes
    Verdict read, write;
    PlaceKind kind;
    std::string bounded = {};  // for Run: the pattern between "/"s, made when the row is added
};

// The strongest verdict of the rows that match, and what decided it.
struct Judgment {
    Verdict verdict = Verdict::Open;
    PlaceKind kind = PlaceKind::None;
    std::string name;  // the name of the path that matched
};

class PlaceTable {
public:
    // The rows that need no folder of this session: the same on every machine.
    static const PlaceTable& fixed();
    // With this session's folders (home, configuration, data, the search
    // paths, the program's own data and process), each folder kept as named
    // and with its links resolved, and the targets of the links that stand in
    // the folders which run later in the home folder.
    static PlaceTable current();

    Judgment judge(std::string_view path, Access access) const;
    // The strongest over every name; ties go to the first name.
    Judgment judge(const std::vector<std::string>& names, Access access) const;
    // The strongest among the rows of one kind.
    Judgment judge_kind(std::string_view path, Access access, PlaceKind kind) const;

    void add(Place place);
    const std::vector<Place>& places() const { return m_places; }
    // core.hooksPath of the user's and the system's configurations, as written.
    const std::vector<std::string>& global_hook_paths() const { return m_global_hook_paths; }

private:
    std::vector<Place> m_places;
    std::vector<std::string> m_global_hook_paths;
};

// Extensions that make a file named like `credentials` a data file (the
// shape DataStem), for Python's guard too.
const std::vector<std::string>& data_extensions();
// Suffixes after ".env." that a committed template carries.
const std::vector<std::string>& env_template_suffixes();
// Names that run later wherever they stand (the hook managers' folders and files).
const std::vector<std::string>& names_run_later();
// Below a component ".git": a later component among these runs later ("hooks", "config").
const std::vector<std::string>& repository_parts_run_later();

// A path whose text holds one of the key and credential stores' fragments
// (".ssh", ".aws", "/etc/passwd", ...) anywhere, as a plain case-sensitive
// substring: never read, listed or written, by the page or the assistant.
bool is_sensitive_path(const std::filesystem::path& path);

// True when the path text ends with a leading part of one of those fragments
// that have several components ("/home/u/.config" for "/.config/gh"): below
// such a folder lie paths that the guard protects.
bool is_fragment_ancestor(const std::filesystem::path& path);

// True when the file's content is a credential by its name or place: the
// table's credential rows (".env", ".netrc", ".git-credentials", ".pgpass",
// id_rsa and the other keys, key stores, "credentials.json" and the other data
// files named so, ".aws/credentials", anything in .ssh, histories), on this
// one name in any letter case. Names that only sound like one (a
// "credentials.py", a ".pem" or ".key", ".env.example") are judged by content.
bool is_credential_path(std::string_view path);

// is_credential_path on every name the file goes by (names_of) when it has
// more than one: a hard link to ".env" under a plain name is that file. For
// walks, which meet links as links: `links` is the entry's own link count.
bool is_credential_entry(std::string_view path, unsigned long links);

// Every name an absolute path goes by: as named (lexically normal), each
// name met while its links are followed one by one (a link's target with the
// rest of the path after it), and where it finally is (links resolved). For
// an existing entry also the links beside it in its own folder that lead to
// it, and the classic credential files of the home folder that are the same
// file under another name (a hard link), as are the entries of the folders
// above it up to `up_to` (the workspace). Without repeats, the named one first.
std::vector<std::string> names_of(std::string_view path, std::string_view up_to = {});

// The names on the way alone: as named, each link followed, where it is.
std::vector<std::string> names_on_the_way(std::string_view path);

// is_sensitive_path on every name on the way: "~/.ssh" kept as a link to a
// dotfiles folder is still ".ssh", whichever name the link leads to.
bool goes_by_sensitive_name(const std::filesystem::path& path);

}  // namespace velsor::fs
