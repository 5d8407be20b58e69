/*
 * Opens a library at run time and looks up functions in it, keeping the first error, so a caller
 * can bind all it needs and check result() once.
 */
#include "util/shared_library.hpp"

#include <fmt/format.h>

#include <dlfcn.h>

namespace velsor::shared_library {

Binder::Binder(const char* soname, const char* install_hint) : m_soname(soname), m_install_hint(install_hint) {
    m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* why = ::dlerror();
        m_error = fmt::format("{} could not be loaded ({})", m_soname, why ? why : "not found");
    }
}

void* Binder::lookup(const char* name) {
    // The failed load has already set m_error, which stays the reported cause.
    if (!m_handle) return nullptr;
    void* found = ::dlsym(m_handle, name);
    if (!found && m_error.empty()) m_error = fmt::format("{} has no function {}", m_soname, name);
    return found;
}

std::expected<void, std::string> Binder::result() const {
    if (m_error.empty()) return {};
    return std::unexpected(fmt::format("{}: {}", m_error, m_install_hint));
}

}  // namespace velsor::shared_library
