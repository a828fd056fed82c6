#pragma once

// The entry module's command-line flags and the usage text that lists them.

#include <string>
#include <vector>

#include "base/flag/flag.h"

namespace hov::cli {

// Storage of the entry module's flags. "print", "p" and "prompt" share one value, as do
// "continue" and "c", and "prompt-interactive" and "i".
struct Flags {
  flag::FlagVar<std::string> print_prompt;
  flag::FlagVar<absl::Duration> print_timeout;
  flag::FlagVar<std::string> output_format;
  flag::FlagVar<std::string> input_format;
  flag::FlagVar<std::string> json_schema;
  flag::FlagVar<std::string> model;
  flag::FlagVar<std::string> effort;
  flag::FlagVar<std::string> agent;
  flag::FlagVar<std::string> conversation;
  flag::FlagVar<bool> continue_last;
  flag::FlagVar<std::string> prompt_interactive;
  flag::FlagVar<bool> dangerously_skip_permissions;
  flag::FlagVar<bool> disable_slash_commands;
  flag::FlagVar<std::string> mode;
  flag::FlagVar<bool> sandbox;
  flag::FlagVar<std::vector<std::string>> add_dirs;
  flag::FlagVar<std::string> settings;
  flag::FlagVar<std::string> project;
  flag::FlagVar<bool> new_project;
  flag::FlagVar<bool> remote_agent;
  flag::FlagVar<bool> remote_control;
  flag::FlagVar<std::string> remote_control_name;
  flag::FlagVar<bool> hub;
  flag::FlagVar<int64_t> hub_port;
  flag::FlagVar<std::string> app_data_dir;
  flag::FlagVar<std::string> pellix_dir;
  flag::FlagVar<bool> bg_updater;
  flag::FlagVar<int64_t> cdp_port;
  flag::FlagVar<std::string> local_brisel_user_data_dir;
  flag::FlagVar<bool> local_brisel_headless;
  flag::FlagVar<bool> use_local_brisel;
  flag::FlagVar<std::string> release_base_url;
  flag::FlagVar<std::string> log_file;
  flag::FlagVar<std::string> csrf_token;
  flag::FlagVar<std::string> host_bridge_url;
  flag::FlagVar<bool> read_host_bridge_token_from_stdin;
  flag::FlagVar<bool> use_host_auth;
};

Flags& GetFlags();

// Declares the entry module's flags on the command-line set. Runs once, first thing in main.
void DeclareFlags();

// The usage printer of the command-line set: the entry module's visible flags in a column.
void PrintUsage();

}  // namespace hov::cli
