#include "gitignore/default_ignore.h"

#include "fs/path.h"
#include "utils/errorreport/errorreport.h"

namespace hov::gitignore {

IgnoreOption WithRespectGitIgnore(bool respect) {
  return [respect](IgnoreConfig& c) { c.respect_git_ignore = respect; };
}

GitIgnoreV2Ptr NewDefaultIgnore(const fs::FileSystemPtr& fs,
                                std::initializer_list<IgnoreOption> options) {
  IgnoreConfig cfg;
  for (const IgnoreOption& opt : options) opt(cfg);

  std::vector<GitIgnoreV2Ptr> members;
  if (cfg.respect_git_ignore) members.push_back(NewGitIgnore(".gitignore"));
  if (Result<fs::Path> app = fs->AppDataDir(); app.ok()) {
    members.push_back(NewPathIgnore(app->Join("mcp_config.json"), false));
    members.push_back(NewPathIgnore(app->Join("browserAllowlist.txt"), false));
  } else {
    errorreport::ReportError(app.error());
  }
  if (Result<fs::Path> pellix = fs->PellixDir(); pellix.ok()) {
    members.push_back(NewPathIgnore(pellix->Join("PELLIX.md"), false));
    members.push_back(NewPathIgnore(pellix->Join("AGENTS.md"), false));
    members.push_back(NewPathIgnore(pellix->Join({"config", "AGENTS.md"}), false));
  } else {
    errorreport::ReportError(pellix.error());
  }
  members.push_back(NewGitIgnore(".hovermantleignore"));
  members.push_back(NewPathPatternIgnore({".git"}, true));
  members.push_back(NewExtensionIgnore(".code-workspace"));
  members.push_back(NewHgIgnore());
  return NewGitIgnoreFromIgnores(std::move(members));
}

}  // namespace hov::gitignore
