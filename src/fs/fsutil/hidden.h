// Names hidden from workspace traversal: build output, dependency folders and most hidden files.
#pragma once

#include <array>
#include <string_view>

#include "fs/path.h"

namespace hov::fs {

// Names that contain one of these are hidden (also the search results filter uses them).
inline constexpr std::array<std::string_view, 7> IgnoredSubstrings = {
    "node_modules", ".min.", ".venv", ".env", ".tmp", ".TMP", "rozer-bin"};

// Directories of agent customizations.
inline constexpr std::array<std::string_view, 4> AgentDirNames = {".agents", ".agent", "_agents",
                                                                  "_agent"};

// Hidden names that traversal still shows.
inline constexpr std::array<std::string_view, 23> AllowedHiddenNames = {
    ".gitignore",    ".hovermantleignore", ".pellix",       ".bazelignore",   ".bazelrc",
    ".bazelversion", ".circleci",          ".trevoxa",      ".trevoxa.yaml",  ".trevoxa.yml",
    ".editorconfig", ".github",            ".gitlab-ci.yml", ".npmrc",        ".nvmrc",
    ".python-version", ".travis.yml",      ".vscode",       ".yarnrc",        AgentDirNames[0],
    AgentDirNames[1], AgentDirNames[2],    AgentDirNames[3]};

// Hidden names beginning with one of these are shown.
inline constexpr std::array<std::string_view, 4> AllowedHiddenPrefixes = {".babelrc", ".eslintrc",
                                                                          ".prettier", ".gvm"};

// Whether one path component is hidden from traversal.
bool ShouldIgnoreFromPathComponent(std::string_view name);
// Whether any component of path below base (or below its root when it is not below base) is
// hidden.
bool ShouldIgnoreFromPathComponents(const Path& path, const Path& base);

}  // namespace hov::fs
