#include "vcs/repository.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "base/exec/exec.h"
#include "devtools/wyrp/proto/wyrp_workspace_state.pb.h"
#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"
#include "testing/httpserver/http_server.h"
#include "testing/httpserver/test_cert.h"
#include "vcs/git_repo_info.h"
#include "vcs/head_client.h"
#include "vcs/repo_info/repo_info.h"
#include "vcs/vcs_cache.h"
#include "vcs/wyrp_state.h"

namespace hov::vcs {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class RepoTest : public ::testing::Test {
 protected:
  // Runs git in dir (relative to the temporary directory) with a fixed identity; fails the test
  // on error.
  std::string Git(const std::string& rel, std::vector<std::string> args) {
    std::vector<std::string> full = {"-c", "user.name=t", "-c", "user.email=t@t",
                                     "-c", "protocol.file.allow=always"};
    full.insert(full.end(), args.begin(), args.end());
    exec::Cmd cmd = exec::Command("git", full);
    cmd.Dir = Os(rel);
    Result<std::string> out = cmd.CombinedOutput();
    EXPECT_TRUE(out.ok()) << cmd.String() << ": " << out.error().Message();
    if (!out.ok()) return "";
    std::string text = *out;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  void Write(const std::string& rel, const std::string& content) { tmp_.Write(rel, content); }
  std::string Os(const std::string& rel) { return tmp_.Join(rel); }
  // A repository with one commit on its only branch.
  void InitRepo(const std::string& rel, const std::string& branch) {
    ASSERT_FALSE(dir_.Join(rel).MkdirAll(ctx_, 0755));
    Git(rel, {"init", "-q", "-b", branch});
    Write(rel + "/a.txt", "one\n");
    Git(rel, {"add", "."});
    Git(rel, {"commit", "-q", "-m", "first"});
  }
  RepositoryPtr Discover(const std::string& rel) {
    Result<RepositoryPtr> repo = cache_.GetRepositoryForDir(ctx_, dir_.Join(rel));
    EXPECT_TRUE(repo.ok()) << repo.error().Message();
    return repo.ok() ? *repo : nullptr;
  }

  Context ctx_ = Context::Background();
  testutil::TempDir tmp_{"repo_test"};
  fs::Path dir_ = fs::local::LocalPath(tmp_.path()).value();
  VcsCache cache_;
};

// A clone of an origin whose default branch is main, one commit ahead, with a tracked change and
// assorted untracked files.
class GitWorkTest : public RepoTest {
 protected:
  static constexpr int64_t kCap = 16;

  void SetUp() override {
    RepoTest::SetUp();
    InitRepo("origin", "main");
    base_ = Git("origin", {"rev-parse", "HEAD"});
    Git("", {"clone", "-q", Os("origin"), "work"});
    Write("work/b.txt", "committed\n");
    Git("work", {"add", "b.txt"});
    Git("work", {"commit", "-q", "-m", "second"});
    Write("work/a.txt", "one\ntwo\n");                 // tracked change
    Write("work/.gitignore", "ignored.txt\n");         // untracked itself
    Write("work/ignored.txt", "secret\n");
    Write("work/u.txt", "x\ny\n");
    Write("work/empty.txt", "");
    Write("work/exact.txt", std::string(kCap, 'e'));   // exactly the cap: kept
    Write("work/big.txt", std::string(kCap + 1, 'b'));  // one byte more: dropped quietly
    Write("work/bin.txt", "\xff\xfe");                  // not text: logged and dropped
    Write("outside.txt", "far away\n");
    ASSERT_EQ(::symlink(Os("outside.txt").c_str(), Os("work/link.txt").c_str()), 0);
    repo_ = Discover("work");
    ASSERT_NE(repo_, nullptr);
  }

  std::string base_;
  RepositoryPtr repo_;
};

TEST_F(GitWorkTest, RecordBranchAndMergeBase) {
  ASSERT_EQ(repo_->GetVcs(), Vcs::Git);
  Result<GitRepoInfoPtr> git = repo_->GetGitRepoInfo();
  ASSERT_TRUE(git.ok());
  EXPECT_EQ((*git)->GitOriginUrl, Os("origin"));
  EXPECT_EQ((*git)->GitUpstreamUrl, "");
  EXPECT_EQ((*git)->GetHeadHash().value(), Git("work", {"rev-parse", "HEAD"}));
  EXPECT_EQ(repo_->GetBranchName().value(), "main");
  EXPECT_EQ(repo_->GetMergeBaseWithDefaultBranchShell("HEAD").value(), base_);

  Git("work", {"remote", "add", "upstream", "https://example.invalid/up/stream.git"});
  RepositoryPtr again = NewBareRepository(Vcs::Git, dir_.Join("work"));
  auto with_git = std::make_shared<Repository>(*again);
  with_git->git_repo_info = GetGitRepoInfo(dir_.Join("work")).value();
  repo_info::RepoInfo flat = repo_info::FromRepository(*with_git);
  EXPECT_EQ(flat.GitOriginUrl, Os("origin"));
  EXPECT_EQ(flat.GitUpstreamUrl, "https://example.invalid/up/stream.git");
  EXPECT_EQ(flat.submodule_url, "");

  // Credentials written into remote URLs never reach the record, which is stored and uploaded.
  Git("work", {"remote", "set-url", "origin", "https://me:s3cret@example.invalid/o/r.git"});
  Git("work", {"remote", "set-url", "upstream", "ssh://git:s3cret@example.invalid/up.git"});
  GitRepoInfoPtr clean = GetGitRepoInfo(dir_.Join("work")).value();
  EXPECT_EQ(clean->GitOriginUrl, "https://example.invalid/o/r.git");
  EXPECT_EQ(clean->GitUpstreamUrl, "ssh://git@example.invalid/up.git");

  // Detached HEAD: the command form names the short hash.
  Git("work", {"checkout", "-q", "--detach"});
  EXPECT_EQ(repo_->GetBranchName().value(), Git("work", {"rev-parse", "--short", "HEAD"}));
}

TEST_F(GitWorkTest, Patches) {
  Result<std::string> committed =
      repo_->GetPatchStringShellWithOptions(ctx_, base_, "HEAD", PatchOptions{});
  ASSERT_TRUE(committed.ok()) << committed.error().Message();
  EXPECT_THAT(*committed, HasSubstr("+committed"));
  EXPECT_THAT(*committed, ::testing::Not(HasSubstr("+two")));

  Result<std::string> working =
      repo_->GetPatchStringShellWithOptions(ctx_, "HEAD", "", PatchOptions{true, kCap});
  ASSERT_TRUE(working.ok()) << working.error().Message();
  std::string diff = Git("work", {"diff", "HEAD"}) + "\n";
  ASSERT_THAT(*working, StartsWith(diff));
  // ls-files order; the ignored, oversized, binary and symlinked files are left out.
  EXPECT_EQ(working->substr(diff.size()),
            "\n"
            "diff --git a/.gitignore b/.gitignore\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/.gitignore\n@@ -0,0 +1,1 @@\n+ignored.txt\n"
            "diff --git a/empty.txt b/empty.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/empty.txt\n"
            "diff --git a/exact.txt b/exact.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/exact.txt\n@@ -0,0 +1,1 @@\n+eeeeeeeeeeeeeeee\n"
            "diff --git a/u.txt b/u.txt\nnew file mode 100644\n--- /dev/null\n"
            "+++ b/u.txt\n@@ -0,0 +1,2 @@\n+x\n+y\n");
  EXPECT_THAT(*working, ::testing::Not(HasSubstr("far away")));

  // A clean tracked tree: the untracked patch alone, without a leading line break.
  Git("work", {"checkout", "-q", "a.txt"});
  Result<std::string> only =
      repo_->GetPatchStringShellWithOptions(ctx_, "HEAD", "", PatchOptions{true, kCap});
  ASSERT_TRUE(only.ok());
  EXPECT_THAT(*only, StartsWith("diff --git a/.gitignore b/.gitignore\n"));
  // Without untracked files the patch is empty (and no error).
  EXPECT_EQ(repo_->GetPatchStringShellWithOptions(ctx_, "HEAD", "", PatchOptions{}).value(), "");
}

TEST_F(GitWorkTest, UntrackedFilePatchShapes) {
  Write("work/nonl.txt", "x\ny");
  Write("work/blank.txt", "x\n\n");
  Write("work/dir/é.txt", "z\n");
  struct Case {
    std::string file;
    std::string hunk;  // after the four header lines
  };
  const std::vector<Case> cases = {
      {"u.txt", "@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"nonl.txt", "@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"blank.txt", "@@ -0,0 +1,2 @@\n+x\n+\n"},
      {"empty.txt", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> patch = repo_->CreatePatchForOneUntrackedFile(ctx_, c.file);
    ASSERT_TRUE(patch.ok()) << c.file;
    EXPECT_EQ(*patch, "diff --git a/" + c.file + " b/" + c.file +
                          "\nnew file mode 100644\n--- /dev/null\n+++ b/" + c.file + "\n" + c.hunk)
        << c.file;
  }
  Result<std::string> bin = repo_->CreatePatchForOneUntrackedFile(ctx_, "bin.txt");
  ASSERT_FALSE(bin.ok());
  EXPECT_EQ(bin.error().Message(), "bytes are not valid utf8");
  // A name git would quote in its line listing still makes it into the patch.
  EXPECT_THAT(repo_->GetUntrackedFilesPatch(ctx_, PatchOptions{true, kCap}).value(),
              HasSubstr("+++ b/dir/é.txt\n@@ -0,0 +1,1 @@\n+z\n"));
}

TEST_F(GitWorkTest, ReferencesAreNeverOptions) {
  // "--output=<file>" would make git diff write a file; it must be taken as a revision.
  std::string target = Os("written.txt");
  Result<std::string> patch =
      repo_->GetPatchStringShellWithOptions(ctx_, "--output=" + target, "", PatchOptions{});
  EXPECT_FALSE(patch.ok());
  EXPECT_FALSE(dir_.Join("written.txt").Stat(ctx_).ok());
  Result<std::string> base = repo_->GetMergeBaseWithDefaultBranchShell("--all");
  ASSERT_FALSE(base.ok());
  EXPECT_EQ(base.error().Message(), "could not identify default branch");
}

TEST_F(RepoTest, MergeBaseFallsBackToMaster) {
  InitRepo("origin", "master");
  std::string base = Git("origin", {"rev-parse", "HEAD"});
  Git("", {"clone", "-q", Os("origin"), "work"});
  EXPECT_EQ(Discover("work")->GetMergeBaseWithDefaultBranchShell("HEAD").value(), base);

  InitRepo("lonely", "trunk");
  Result<std::string> none = Discover("lonely")->GetMergeBaseWithDefaultBranchShell("HEAD");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Message(), "could not identify default branch");
}

TEST_F(RepoTest, OtherKindsRefuseGitOperations) {
  InitRepo("jj", "main");
  ASSERT_FALSE(dir_.Join("jj/.jj").MkdirAll(ctx_, 0755));
  Git("jj", {"remote", "add", "origin", "git@example.invalid:o/r.git"});
  RepositoryPtr jj = Discover("jj");
  ASSERT_EQ(jj->GetVcs(), Vcs::JJ_Git);
  EXPECT_NE(jj->git_repo_info, nullptr);  // the record exists, but is not offered

  RepositoryPtr repo_kind = NewBareRepository(Vcs::Repo, dir_);
  for (const RepositoryPtr& r : {jj, repo_kind}) {
    EXPECT_TRUE(Is(r->GetGitRepoInfo().error(), err_unsupported));
    EXPECT_TRUE(Is(r->GetBranchName().error(), err_unsupported));
    EXPECT_TRUE(Is(r->GetMergeBaseWithDefaultBranchShell("HEAD").error(), err_unsupported));
    EXPECT_TRUE(Is(r->GetPatchStringShellWithOptions(ctx_, "HEAD", "", {}).error(),
                   err_unsupported));
    EXPECT_TRUE(Is(r->IsRepoPubliclyAccessible(ctx_).error(), err_unsupported));
    repo_info::RepoInfo flat = repo_info::FromRepository(*r);
    EXPECT_EQ(flat.GitOriginUrl, "");
  }
}

TEST_F(RepoTest, SubmoduleOfSuperproject) {
  InitRepo("lib", "main");
  InitRepo("super", "main");
  Git("super", {"submodule", "add", "-q", Os("lib"), "deps/lib"});
  Result<GitRepoInfoPtr> sub = GetGitRepoInfo(dir_.Join("super/deps/lib"));
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ((*sub)->submodule_url, Os("lib"));
  EXPECT_EQ((*sub)->submodule_path, "deps/lib");
  EXPECT_EQ((*sub)->GitOriginUrl, Os("lib"));
  Result<GitRepoInfoPtr> top = GetGitRepoInfo(dir_.Join("super"));
  ASSERT_TRUE(top.ok());
  EXPECT_EQ((*top)->submodule_url, "");
  EXPECT_EQ((*top)->GitOriginUrl, "");  // no remotes: reported once, left empty

  // A token in the submodule's URL is dropped.
  Git("super", {"config", "-f", ".gitmodules", "submodule.deps/lib.url",
                "https://x-access-token:tok@example.invalid/lib.git"});
  EXPECT_EQ(GetGitRepoInfo(dir_.Join("super/deps/lib")).value()->submodule_url,
            "https://example.invalid/lib.git");
}

TEST(StripGitURLCredentialsTest, Forms) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"https://user:pw@h/o/r.git", "https://h/o/r.git"},
      {"https://ghp_token@h:8443/o/r", "https://h:8443/o/r"},  // a user name alone may be a token
      {"HTTP://u:p@ss@h/r?q=a@b#f@g", "HTTP://h/r?q=a@b#f@g"},  // last "@" of the authority
      {"ssh://git:pw@h:2222/o/r.git", "ssh://git@h:2222/o/r.git"},
      {"ssh://git@h/o/r.git", "ssh://git@h/o/r.git"},
      {"ssh://:pw@h/r", "ssh://h/r"},
      {"git://h/o/r@v1", "git://h/o/r@v1"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
      {"git@h:2222:o/r", "git@h:2222:o/r"},
      {"u:pw@h:o/r.git", "u@h:o/r.git"},
      {"h:o/r@v1", "h:o/r@v1"},
      {"/srv/git/r@x", "/srv/git/r@x"},
      {"file:///srv/git/r", "file:///srv/git/r"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripGitURLCredentials(c.in), c.out) << c.in;
}

TEST(ConvertGitURLTest, Forms) {
  struct Case {
    std::string in;
    std::string out;  // or the error message
    bool ok;
  };
  const std::vector<Case> cases = {
      {"https://h/o/r.git", "https://h/o/r.git", true},
      {"git@github.com:o/r.git", "https://github.com/o/r.git", true},
      {"git@h:2222:o/r", "https://h:2222/o/r", true},
      {"ssh://git@h:2222/o/r.git", "https://h:2222/o/r.git", true},
      {"ssh://git@h/o/r.git", "https://h/o/r.git", true},
      {"ssh://h/o/r.git", "invalid SSH URL format: ssh://h/o/r.git", false},
      {"git://h/o/r.git", "https://h/o/r.git", true},
      {"git://h", "invalid git URL format: git://h", false},
      {"http://h/o/r", "unsupported Git URL format: http://h/o/r", false},
      // Credentials reach neither the result nor an error text.
      {"https://u:pw@h/o/r.git", "https://h/o/r.git", true},
      {"ssh://git:pw@h/o/r.git", "https://h/o/r.git", true},
      {"http://u:pw@h/o/r", "unsupported Git URL format: http://h/o/r", false},
      {"ssh://u:pw@h", "invalid SSH URL format: ssh://u@h", false},
      {"/srv/git/r", "unsupported Git URL format: /srv/git/r", false},
  };
  for (const Case& c : cases) {
    Result<std::string> got = ConvertGitURLToHTTPS(c.in);
    ASSERT_EQ(got.ok(), c.ok) << c.in;
    EXPECT_EQ(got.ok() ? *got : got.error().Message(), c.out) << c.in;
  }
}

// A TLS server on 127.0.0.1 with a self-signed certificate for that address, answering each
// request by path with a status (and Connection: close); records the request heads.
class TlsServer {
 public:
  TlsServer(std::map<std::string, std::string> replies, const std::string& ca_file)
      : replies_(std::move(replies)) {
    httpserver::TestCert identity;
    identity.WriteCertPEM(ca_file);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, identity.cert());
    SSL_CTX_use_PrivateKey(ctx_, identity.key());
    fd_ = httpserver::ListenLoopback(8, &port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TlsServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }
  std::vector<std::string> Requests() {
    absl::MutexLock lock(&mu_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        std::string head;
        char buf[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
          int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          head.append(buf, n);
        }
        {
          absl::MutexLock lock(&mu_);
          requests_.push_back(head);
        }
        std::string path = head.substr(head.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        auto it = replies_.find(path);
        std::string status = it == replies_.end() ? "404 Not Found" : it->second;
        std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\n";
        if (status.starts_with("301")) reply += "Location: /o/public\r\n";
        reply += "Connection: close\r\n\r\n";
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(c);
    }
  }

  const std::map<std::string, std::string> replies_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  absl::Mutex mu_;
  std::vector<std::string> requests_;
};

TEST_F(RepoTest, PublicAccessibilityOverHttps) {
  const std::string ca = Os("ca.pem");
  TlsServer server({{"/o/public", "200 OK"}, {"/o/moved", "301 Moved Permanently"}}, ca);
  HeadClientPtr client = NewHeadClient({.CAInfo = ca});
  InitRepo("r", "main");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());

  auto with_origin = [&](const std::string& origin) {
    auto repo = std::make_shared<Repository>(*NewBareRepository(Vcs::Git, dir_.Join("r")));
    auto git = std::make_shared<GitRepoInfo>();
    git->GitOriginUrl = origin;
    git->path = dir_.Join("r");
    repo->git_repo_info = git;
    return repo;
  };
  struct Case {
    std::string origin;
    bool is_public;
  };
  const std::vector<Case> cases = {
      {"ssh://git@" + host + "/o/public.git", true},  // ".git" dropped before asking
      {"https://" + host + "/o/moved", false},         // a redirect is the answer
      {"https://" + host + "/o/private.git", false},
      {"https://me:s3cret@" + host + "/o/public", true},  // asked without the credentials
  };
  for (const Case& c : cases) {
    Result<bool> got = with_origin(c.origin)->IsRepoPubliclyAccessible(ctx_, client.get());
    ASSERT_TRUE(got.ok()) << c.origin << ": " << got.error().Message();
    EXPECT_EQ(*got, c.is_public) << c.origin;
  }
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);  // the redirect was not followed
  EXPECT_THAT(requests[0], StartsWith("HEAD /o/public HTTP/1.1\r\n"));
  EXPECT_THAT(requests[2], StartsWith("HEAD /o/private HTTP/1.1\r\n"));
  EXPECT_THAT(requests[3], StartsWith("HEAD /o/public HTTP/1.1\r\n"));
  for (const std::string& r : requests) EXPECT_THAT(r, ::testing::Not(HasSubstr("Authorization")));

  // The system trust store does not know this certificate: no answer is an error.
  Result<bool> untrusted =
      with_origin("https://" + host + "/o/public")->IsRepoPubliclyAccessible(ctx_);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_THAT(untrusted.error().Message(), StartsWith("failed to send HTTP request: "));

  const int closed = httpserver::UnusedLoopbackPort();
  struct Failure {
    std::string origin;
    std::string prefix;
  };
  const std::vector<Failure> failures = {
      {"http://" + host + "/o/public", "failed to convert Git URL to HTTPS: "},
      {"git@ex ample.invalid:o/r.git", "failed to create HTTP request: "},
      {"https://127.0.0.1:" + std::to_string(closed) + "/o/r", "failed to send HTTP request: "},
      {"https://me:s3cret@127.0.0.1:" + std::to_string(closed) + "/o/r",
       "failed to send HTTP request: "},
  };
  for (const Failure& f : failures) {
    Result<bool> got = with_origin(f.origin)->IsRepoPubliclyAccessible(ctx_, client.get());
    ASSERT_FALSE(got.ok()) << f.origin;
    EXPECT_THAT(got.error().Message(), StartsWith(f.prefix)) << f.origin;
    EXPECT_THAT(got.error().Message(), ::testing::Not(HasSubstr("s3cret"))) << f.origin;
  }
}

class WyrpTest : public RepoTest {
 protected:
  void WriteState(const devtools_wyrp::WyrpWorkspaceState& state) {
    Write(std::string(kWyrpWorkspaceStateFile), state.SerializeAsString());
  }
};

TEST_F(WyrpTest, PicksShortestRepositoryKey) {
  struct Case {
    std::vector<std::string> keys;
    std::string chosen;  // empty: the "no repo found" error
  };
  const std::vector<Case> cases = {
      {{"ab", "a"}, "a"},
      {{"b", "a"}, "a"},
      {{"a", ""}, "a"},
      {{""}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    devtools_wyrp::WyrpWorkspaceState state;
    for (const std::string& k : c.keys) (*state.mutable_repos())[k].set_target_branch("br-" + k);
    WriteState(state);
    auto got = GetWyrpRepoState(ctx_, dir_);
    if (c.chosen.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(),
                "no repo found in wyrp workspace state for path " + dir_.UriString());
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ((*got)->target_branch(), "br-" + c.chosen);
    }
  }
  Write(std::string(kWyrpWorkspaceStateFile), "\x0a\xff");
  EXPECT_THAT(GetWyrpRepoState(ctx_, dir_).error().Message(),
              StartsWith("unmarshaling wyrp workspace state"));
  ASSERT_FALSE(dir_.Join(std::string(kWyrpWorkspaceStateFile)).Dir().RemoveAll(ctx_));
  EXPECT_TRUE(Is(GetWyrpRepoState(ctx_, dir_).error(), ErrNotExist));
}

TEST(WyrpBaseCommitTest, Fallbacks) {
  auto state = [](std::vector<std::pair<bool, std::string>> commits) {
    devtools_wyrp::WyrpRepoState s;
    s.set_nearest_published_commit("published");
    for (auto& [root, hash] : commits) {
      auto* c = s.add_commits();
      c->set_is_root(root);
      c->set_commit_hash(hash);
    }
    return s;
  };
  auto s1 = state({{false, "h1"}, {true, "h2"}});
  auto s2 = state({{false, "h1"}});
  auto s3 = state({{true, ""}, {false, "h2"}});
  auto s4 = state({});
  EXPECT_EQ(GetWyrpRepoBaseCommit(&s1), "h2");
  EXPECT_EQ(GetWyrpRepoBaseCommit(&s2), "h1");
  EXPECT_EQ(GetWyrpRepoBaseCommit(&s3), "published");  // first commit has no hash
  EXPECT_EQ(GetWyrpRepoBaseCommit(&s4), "published");
  EXPECT_EQ(GetWyrpRepoBaseCommit(nullptr), "");
}

TEST_F(WyrpTest, WorkspaceIdAndRecord) {
  Write(".vtws/workspace_id", "  u/ws\n");
  EXPECT_EQ(GetVtwsWorkspaceID(ctx_, dir_).value(), "u/ws");
  devtools_wyrp::WyrpWorkspaceState state;
  (*state.mutable_repos())["r"].set_target_branch("feature");
  WriteState(state);
  auto record = GetVtwsRepoInfo(ctx_, Vcs::Wyrp, dir_);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ((*record)->branch_name, "feature");
  Repository repo = *NewBareRepository(Vcs::Wyrp, dir_);
  repo.vtws_repo_info = *record;
  EXPECT_EQ(repo.GetBranchName().value(), "feature");

  // Without the id file the id comes from a cloud workspace's path.
  fs::Path cloud = fs::AbsolutePath("/velmar/src/cloud/u/w/proj", dir_.GetFS()).value();
  EXPECT_EQ(GetVtwsWorkspaceID(ctx_, cloud).value(), "u/w");
  fs::Path elsewhere = dir_.Join("nothing");
  EXPECT_TRUE(Is(GetVtwsWorkspaceID(ctx_, elsewhere).error(), ErrNotExist));
}

}  // namespace
}  // namespace hov::vcs
