#pragma once
// Test helper: runs a save in a child process that kills itself (SIGKILL, as
// kill -9 would) at one step of it, so that what it leaves on disk can be
// loaded as a restarted program would load it. The steps are the file vault's
// changes: just before one (the vault's file not yet renamed) and just after
// it (renamed, the record file not yet written, or the record written and its
// leftovers not yet forgotten).

#include "secrets/secret_store.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace velsor::test {

struct CrashPoint {
    int change = 1;      // the n-th change of the file vault
    bool after = false;  // before it is made, or just after
};

class VaultKilledAt final : public secrets::Vault {
public:
    VaultKilledAt(std::unique_ptr<secrets::Vault> inner, CrashPoint point) : m_inner(std::move(inner)), m_point(point) {}
    Result<std::optional<std::string>> lookup(const secrets::SecretId& id) override { return m_inner->lookup(id); }
    Result<std::vector<secrets::SecretId>> list(std::string_view kind) override { return m_inner->list(kind); }
    Status apply(std::span<const secrets::Change> changes) override {
        const bool here = ++m_seen == m_point.change;
        if (here && !m_point.after) ::raise(SIGKILL);
        auto applied = m_inner->apply(changes);
        if (here && m_point.after) ::raise(SIGKILL);
        return applied;
    }

private:
    std::unique_ptr<secrets::Vault> m_inner;
    CrashPoint m_point;
    int m_seen = 0;
};

// Runs `save` with a store on `places` in a child killed at `point`; true
// when it was killed there, false when the save ended before reaching it.
inline bool save_killed_at(const secrets::FilePlaces& places, CrashPoint point,
                           const std::function<void(secrets::SecretStore&)>& save) {
    pid_t child = ::fork();
    if (child == 0) {
        secrets::SecretStore store(std::make_unique<VaultKilledAt>(secrets::make_file_vault(places), point), nullptr);
        save(store);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Calls `check(point)` after a save killed at each step in turn, from the
// state `prepare` makes; the number of steps it was killed at.
inline int for_each_crash_point(const secrets::FilePlaces& places, const std::function<void()>& prepare,
                                const std::function<void(secrets::SecretStore&)>& save,
                                const std::function<void(CrashPoint)>& check) {
    int killed = 0;
    for (int change = 1; change < 50; ++change) {
        bool reached = false;
        for (bool after : {false, true}) {
            prepare();
            const CrashPoint point{change, after};
            if (!save_killed_at(places, point, save)) continue;
            reached = true;
            ++killed;
            SCOPED_TRACE(testing::Message() << "killed " << (after ? "after" : "before") << " change " << change);
            check(point);
        }
        if (!reached) break;
    }
    return killed;
}

}  // namespace velsor::test
