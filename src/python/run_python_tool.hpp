#pragma once
// The assistant's run_python tool: the screen, the preamble, then the runner.

#include "ai/tool/tool.hpp"
#include "ai/tools/user_confirmation.hpp"
#include "python/script_runner.hpp"

namespace velsor::python {

class RunPythonTool : public ai::Tool {
public:
    // `ask`: who allows each run; none asks the user through the page.
    explicit RunPythonTool(RunnerSettings settings = {}, ai::tools::AskUser ask = {})
        : m_settings(std::move(settings)), m_ask(std::move(ask)) {}

    std::string name() const override { return "run_python"; }
    std::string description() const override;
    nlohmann::json parameters() const override;
    // Always a text: blocked code, the script's output, or what went wrong.
    ai::ToolOutcome execute(const nlohmann::json& args, ai::ToolContext& context) override;

private:
    RunnerSettings m_settings;
    ai::tools::AskUser m_ask;
};

}  // namespace velsor::python
