#pragma once
// Which of the shell's own services the page may call. The program's own
// commands never pass through this table.

#include <string>
#include <string_view>
#include <unordered_set>

namespace velsor::app_config {

struct CallOrigin {
    std::string window_label;  // "main"
    bool local_content;        // the page came from the program's own scheme
};

class CapabilityTable {
public:
    static CapabilityTable build();  // the compiled-in capability, resolved

    // Exact, case-sensitive operation names such as "plugin:dialog|open".
    bool allows(std::string_view operation, const CallOrigin& origin) const;
    size_t size() const { return m_allowed.size(); }

private:
    std::unordered_set<std::string> m_allowed;
};

// "Command {} not allowed by ACL"
std::string acl_refusal(std::string_view operation);

}  // namespace velsor::app_config
