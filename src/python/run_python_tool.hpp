#pragma once
// The assistant's run_python tool: the screen, the preamble, then the runner.

#include "ai/tool/tool.hpp"
#include "python/script_runner.hpp"

namespace velsor::python {

class RunPythonTool : public ai::Tool {
public:
    explicit RunPythonTool(RunnerSettings settings = {}) : m_settings(std::move(settings)) {}

    std::string name() const override { return "run_python"; }
    std::string description() const override;
    nlohmann::json parameters() const override;
    // Always a text: blocked code, the script's output, or what went wrong.
    ai::ToolOutcome execute(const nlohmann::json& args, ai::ToolContext& context) override;

private:
    RunnerSettings m_settings;
};

}  // namespace velsor::python
