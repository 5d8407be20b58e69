/*
 * Connects the Python runtime to the application: two commands, the run_python tool and a clean-up
 * after start. preload_python_env looks at the disk to choose between doing nothing, installing
 * the packages alone and a full installation; check_python_env only reports whether the executable
 * is there. install() needs the tool registry state to exist already.
 */
#include "python/python_module.hpp"

#include "ai/tool/tool.hpp"
#include "dispatch/application.hpp"
#include "python/run_python_tool.hpp"
#include "python/runtime_setup.hpp"
#include "shell/detached_shell.hpp"
#include "util/utf8.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <thread>

namespace velsor::python {
namespace {

// A failed look-up counts as not installed, which leads to another pip run rather than an error.
bool packages_installed(const RuntimeLayout& layout) {
    std::error_code ec;
    return std::filesystem::exists(layout.packages_marker(), ec);
}

Result<std::string> preload_python_env(CommandContext& ctx, const Arguments&) {
    SetupPlan plan = SetupPlan::standard();
    shell::DetachedShell nowhere;
    // The installation needs a shell to report to even when the context has none. It runs within
    // this call, so the local object lives long enough.
    shell::Shell& shell = ctx.shell ? *ctx.shell : nowhere;
    if (python_installed(plan.layout)) {
        if (packages_installed(plan.layout)) {
            std::fputs("[python] already installed, skip preload\n", stderr);
            return "null";
        }
        // An earlier pip run failed: the interpreter stays, the packages are tried again.
        std::fputs("[python] installing the packages of the runtime in background...\n", stderr);
        VELSOR_TRY(install_python_packages(shell, plan));
        return "null";
    }
    std::fputs("[python] preloading python env in background...\n", stderr);
    VELSOR_TRY(install_python_runtime(shell, plan));
    return "null";
}

Result<std::string> check_python_env(CommandContext&, const Arguments&) {
    nlohmann::ordered_json answer;
    auto exe = find_python_exe(RuntimeLayout::for_program_folder());
    answer["installed"] = exe.has_value();
    // A path need not be valid UTF-8, and dump() throws on invalid bytes, hence the lossy
    // conversion.
    answer["path"] = exe ? nlohmann::ordered_json(utf8::lossy(exe->native())) : nlohmann::ordered_json(nullptr);
    return answer.dump();
}

constexpr ArgSpec kApp[] = {{"app", ArgType::AppHandle}};

constexpr CommandSpec kCommands[] = {
    {"check_python_env", {}, ResultForm::Record, RunKind::Task},
    {"preload_python_env", kApp, ResultForm::None, RunKind::Task},
};

}  // namespace

void install(Application& app) {
    app.commands().declare(kCommands);
    app.commands().bind("preload_python_env", preload_python_env);
    app.commands().bind("check_python_env", check_python_env);
    app.states().get<ai::AiToolRegistryState>().registry().register_tool(std::make_shared<RunPythonTool>());
    // A set-up killed on its way leaves an unpacked runtime behind; removing
    // one takes a while, so not on the way to the first window.
    app.lifecycle().add_ready_step([](shell::Shell&) {
        // Nothing waits for this thread. The clean-up takes the set-up flag itself and does
        // nothing while an installation holds it.
        std::thread([] { remove_stale_staging(RuntimeLayout::for_program_folder()); }).detach();
    });
}

}  // namespace velsor::python
