#include "cmd/cli/flags.h"

#include <unistd.h>

#include "base/flag/flag.h"
#include "base/io/io.h"
#include "base/strfmt/strfmt.h"

namespace hov::cli {
namespace {

// "add-dir": each occurrence appends; printed as "[a b]".
class RepeatedStringValue final : public flag::Value {
 public:
  explicit RepeatedStringValue(flag::FlagVar<std::vector<std::string>>* p) : p_(p) {}
  flag::FlagAny Get() const override { return p_->Get(); }
  Error Set(std::string_view text) override {
    p_->Append(std::string(text));
    return Error();
  }
  std::string String() const override {
    std::string out = "[";
    bool first = true;
    for (const std::string& s : p_->Get()) {
      if (!first) out += ' ';
      out += s;
      first = false;
    }
    return out + "]";
  }

 private:
  flag::FlagVar<std::vector<std::string>>* p_;
};

// The agent modes a user can pick, in the order help lists them.
constexpr const char* kUserVisibleModes = "accept-edits, auto, plan";
constexpr int kDefaultHubPort = 4400;

}  // namespace

Flags& GetFlags() {
  static Flags* flags = new Flags();
  return *flags;
}

void DeclareFlags() {
  Flags& f = GetFlags();
  flag::FlagSet& cl = flag::CommandLine();
  cl.StringVar(&f.print_prompt, "print", "",
               "Run a single prompt non-interactively and print the response");
  cl.StringVar(&f.print_prompt, "p", "", "Short alias for --print");
  cl.StringVar(&f.print_prompt, "prompt", "", "Alias for --print");
  cl.DurationVar(&f.print_timeout, "print-timeout", absl::ZeroDuration(),
                 "Optional time limit for print mode; 0 waits until the turn completes");
  cl.StringVar(&f.output_format, "output-format", "text",
               "Output format for print mode (text, json, stream-json)");
  cl.StringVar(&f.input_format, "input-format", "text",
               "Input format for print mode (text, stream-json). stream-json reads one NDJSON "
               "message per line from stdin and runs a turn for each; it requires "
               "--output-format stream-json");
  cl.StringVar(&f.json_schema, "json-schema", "",
               "Optional JSON schema string or path to a schema file to enforce structured output "
               "(for stream-json, only applicable to the final result)");
  cl.StringVar(&f.model, "model", "", "Model for the current CLI session");
  cl.StringVar(&f.effort, "effort", "",
               "Reasoning effort for the current CLI session (low|medium|high|xhigh|max)");
  cl.StringVar(&f.agent, "agent", "", "Agent for the current CLI session");
  cl.StringVar(&f.conversation, "conversation", "", "Resume a previous conversation by ID");
  cl.BoolVar(&f.continue_last, "continue", false, "Continue the most recent conversation");
  cl.BoolVar(&f.continue_last, "c", false, "Short alias for --continue");
  cl.StringVar(&f.prompt_interactive, "prompt-interactive", "",
               "Run an initial prompt interactively and continue the session");
  cl.StringVar(&f.prompt_interactive, "i", "", "Short alias for --prompt-interactive");
  cl.BoolVar(&f.dangerously_skip_permissions, "dangerously-skip-permissions", false,
             "Auto-approve all tool permission requests without prompting");
  cl.BoolVar(&f.disable_slash_commands, "disable-slash-commands", false,
             "Disable slash command and skill expansion in print mode");
  cl.StringVar(&f.mode, "mode", "",
               Sprintf("Set the agent execution mode for this session (%s)", kUserVisibleModes));
  cl.BoolVar(&f.sandbox, "sandbox", false, "Run in a sandbox with terminal restrictions enabled");
  cl.Var(std::make_unique<RepeatedStringValue>(&f.add_dirs), "add-dir",
         "Add a directory to the workspace (repeatable)");
  cl.StringVar(&f.settings, "settings", "",
               "Settings for this session only, never saved: a JSON object of settings.json "
               "keys, inline or as a file path");
  cl.StringVar(&f.project, "project", "", "Project ID or project name for the current CLI session");
  cl.BoolVar(&f.new_project, "new-project", false, "Create a new project for this session");
  cl.BoolVar(&f.remote_agent, "remote-agent", false,
             "Run this session's conversations using remote agents; --project then names a "
             "remote project by ID or name, otherwise they open in this machine's default remote "
             "project");
  cl.BoolVar(&f.remote_control, "remote-control", false,
             "Create a remote connection for the CLI session on start up");
  cl.Lookup("remote-agent")->Hidden = true;
  cl.Lookup("remote-control")->Hidden = true;
  cl.StringVar(&f.remote_control_name, "remote-control-name", "",
               "Instance name for remote control mode");
  cl.BoolVar(&f.hub, "hub", false,
             "Run in hub server mode: serve the Hovermantle Hub web UI on a local port instead "
             "of the terminal UI");
  cl.IntVar(&f.hub_port, "hub-port", 0,
            Sprintf("Port for the hub web UI. 0 means the default: %d in --hub mode, a random "
                    "free port in remote-control mode.",
                    kDefaultHubPort));
  cl.StringVar(&f.app_data_dir, "app_data_dir", "hovermantle-cli",
               "Path where application data is stored, relative to PellixDir");
  cl.StringVar(&f.pellix_dir, "pellix_dir", ".pellix",
               "Path where Pellix files are stored. If absolute path, will set directly. If "
               "relative path, will be resolved relative to HomeDir.");
  cl.BoolVar(&f.bg_updater, "bg-updater", false, "Run as background update worker");
  cl.IntVar(&f.cdp_port, "cdp_port", 9222, "Port for Brisel DevTools Protocol");
  cl.StringVar(&f.local_brisel_user_data_dir, "local_brisel_user_data_dir", "",
               "Brisel user data directory.");
  cl.BoolVar(&f.local_brisel_headless, "local_brisel_headless", true,
             "Whether Brisel runs in headless mode.");
  cl.BoolVar(&f.use_local_brisel, "use_local_brisel", false, "Whether to use local brisel");
  cl.StringVar(&f.release_base_url, "release_base_url", "",
               "Base URL of the release server for the auto-updater");
  cl.StringVar(&f.log_file, "log-file", "", "Override CLI log file path");
  cl.StringVar(&f.csrf_token, "csrf_token", "", "CSRF token for language server");
  cl.StringVar(&f.host_bridge_url, "host_bridge_url", "",
               "Loopback base URL of a host that serves HostBridgeService. If unset, no host is "
               "asked about itself.");
  cl.BoolVar(&f.read_host_bridge_token_from_stdin, "read_host_bridge_token_from_stdin", false,
             "Read bearer token for the host bridge from stdin");
  cl.BoolVar(&f.use_host_auth, "use_host_auth", false,
             "Use HostAuthProvider via HostBridgeService for OAuth authentication");
  for (const char* hidden : {"remote-control-name", "hub", "hub-port", "app_data_dir",
                             "pellix_dir", "bg-updater", "cdp_port", "local_brisel_user_data_dir",
                             "local_brisel_headless", "use_local_brisel", "release_base_url",
                             "csrf_token", "host_bridge_url", "read_host_bridge_token_from_stdin",
                             "use_host_auth"}) {
    cl.Lookup(hidden)->Hidden = true;
  }
  cl.Lookup("remote-agent")->Hidden = false;
  cl.Lookup("remote-control")->Hidden = false;
  // Logging goes to standard error unless output redirection moves it; the logging module may
  // not be linked into every binary, so a missing flag is fine.
  if (cl.Lookup("logtostderr") != nullptr) (void)cl.Set("logtostderr", "true");
}

void PrintUsage() {
  flag::FlagSet& cl = flag::CommandLine();
  const std::vector<std::string>& args = flag::ProcessArgs();
  std::string_view program = args.empty() ? std::string_view() : std::string_view(args[0]);
  if (size_t slash = program.rfind('/'); slash != std::string_view::npos) {
    program.remove_prefix(slash + 1);
  }
  struct Row {
    std::string display;
    const flag::Flag* flag;
  };
  std::vector<Row> rows;
  size_t width = 0;
  cl.VisitAll([&](flag::Flag& f) {
    if (f.Hidden || f.ImportPath != "main") return;
    std::string display = (f.Name.size() == 1 ? "-" : "--") + f.Name;
    width = std::max(width, display.size());
    rows.push_back({std::move(display), &f});
  });
  std::string out = Sprintf("Usage of %s:\n", program);
  for (const Row& r : rows) {
    const std::string& def = r.flag->def_value;
    std::string suffix =
        def.empty() || def == "\"\"" || def == "false" ? "" : Sprintf(" (default %s)", def);
    out += Sprintf("  %-*s  %s%s\n", static_cast<int>(width), r.display, r.flag->Usage, suffix);
  }
  io::FdWriter err(2);
  (void)err.Write(out);
}

}  // namespace hov::cli
