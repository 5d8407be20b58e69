#include "python/run_python_tool.hpp"

#include "python/sandbox.hpp"

namespace velsor::python {

std::string RunPythonTool::description() const {
    return "Execute Python code (embedded standalone Python, 30s timeout). Pre-installed: numpy, matplotlib, pandas, "
           "scipy, sympy, Pillow, openpyxl. Can read/write local files. For large files: read a sample first, then "
           "process in chunks across multiple calls.";
}

nlohmann::json RunPythonTool::parameters() const {
    return {{"type", "object"},
            {"properties", {{"code", {{"type", "string"}, {"description", "Python code to execute"}}}}},
            {"required", {"code"}}};
}

ai::ToolOutcome RunPythonTool::execute(const nlohmann::json& args, ai::ToolContext& context) {
    std::string code;
    if (args.is_object()) {
        if (auto it = args.find("code"); it != args.end() && it->is_string()) code = it->get<std::string>();
    }
    if (auto reason = check_code_safety(code)) return "Code blocked for security: " + *reason;
    const std::string script = build_sandboxed_script(context.cwd, code);
    ScriptRun run{code, script, context.cwd, context.shell, context.cancelled};
    // The code can reach anything the user can: the user sees it as it will
    // run (the preamble is ours and always the same) and allows it first.
    const ai::tools::AskUser ask = m_ask ? m_ask : ai::tools::ask_user_of(context, ai::tools::AskedAbout::PythonCode);
    run.confirm = [&] { return ai::tools::refusal_text(ask(code)); };
    return ensure_python_and_run(run, m_settings);
}

}  // namespace velsor::python
