#pragma once
// The Python runtime joins the application here.
// Door for: app.

namespace velsor {
class Application;
}

namespace velsor::python {

// Binds preload_python_env and check_python_env (tasks), and adds the
// run_python tool to the assistant's registry (which the engine's install
// added before; the other built-in tools stay).
void install(Application& app);

}  // namespace velsor::python
