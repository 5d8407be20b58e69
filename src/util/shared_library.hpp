#pragma once
// A system library opened the first time a feature needs it rather than at
// start. Every library the program is linked against is loaded and relocated
// before main, on every start, in front of the window; one used by a single
// feature (the HTTP client, the Python runtime's unpacking) costs the start
// nothing this way.

#include <expected>
#include <string>

namespace velsor::shared_library {

/// Looks up functions in one library, remembering the first failure. The
/// library stays loaded for the life of the process.
class Binder {
public:
    /// `soname` is the name the library is loaded by; `install_hint` is put
    /// after any error ("install libcurl4").
    Binder(const char* soname, const char* install_hint);

    /// Points `slot` at the library's function `name`; the slot stays null
    /// if the library or the function is missing.
    template <class Function>
    void bind(Function& slot, const char* name) {
        slot = reinterpret_cast<Function>(lookup(name));
    }

    /// Succeeds when the library opened and every bound function was found;
    /// otherwise says which was missing and what to install.
    std::expected<void, std::string> result() const;

private:
    void* lookup(const char* name);

    void* m_handle = nullptr;
    std::string m_soname;
    std::string m_install_hint;
    std::string m_error;
};

}  // namespace velsor::shared_library
