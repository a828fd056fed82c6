// The JSON secrets file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/errors/errors.h"
#include "base/io/atomic_file.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "base/strings/strings.h"
#include "nlohmann/json.hpp"
#include "utils/authstore/authstore.h"
#include "utils/authstore/private_dir.h"

namespace hov::authstore {
namespace {

// One lock per secrets file for the whole process, so every store on the same file serialises
// its read-modify-write cycles. Entries live as long as the process.
absl::Mutex& LockFor(const std::string& path) {
  static absl::Mutex table_mu;
  static auto* table = new std::map<std::string, std::unique_ptr<absl::Mutex>>();
  absl::MutexLock l(&table_mu);
  std::unique_ptr<absl::Mutex>& mu = (*table)[path];
  if (!mu) mu = std::make_unique<absl::Mutex>();
  return *mu;
}

// Lexically cleaned path (".", "..", duplicate slashes), so spellings of one file share a lock.
std::string CleanPath(std::string_view p) {
  bool rooted = p.starts_with('/');
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
    } else {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

// The members of the secrets file: key -> the member's value as the file spells it (a JSON
// string, or a secret that is itself a JSON object, kept exactly as it was given).
using Members = std::map<std::string, std::string>;

class FileStore : public Store {
 public:
  explicit FileStore(std::string path) : path_(std::move(path)), mu_(LockFor(CleanPath(path_))) {}

  Result<std::string> Get(std::string_view key) override {
    absl::MutexLock l(&mu_);
    HOV_ASSIGN_OR_RETURN(Members members, Load());
    auto it = members.find(std::string(key));
    if (it == members.end()) return Errorf("%w: %s", ErrNotFound, key);
    if (!it->second.starts_with('"')) return it->second;
    // A string member read back from the file: valid JSON, so this cannot fail.
    return json::Parse(it->second)->get<std::string>();
  }

  Error Set(std::string_view key, std::string_view value) override {
    // A secret that is itself a JSON object is kept as an object, so the file stays readable,
    // and keeps its text: decoding and encoding it again would round numbers beyond double
    // precision and change escapes.
    std::string member;
    std::string_view trimmed = strings::TrimSpace(value);
    if (trimmed.starts_with('{') && !json::Validate(trimmed)) {
      member = std::string(trimmed);
    } else {
      member = json::Quote(value);
    }
    absl::MutexLock l(&mu_);
    HOV_ASSIGN_OR_RETURN(Members members, Load());
    members[std::string(key)] = std::move(member);
    return Save(members);
  }

  Error Delete(std::string_view key) override {
    absl::MutexLock l(&mu_);
    HOV_ASSIGN_OR_RETURN(Members members, Load());
    if (members.erase(std::string(key)) == 0) return nullptr;
    return Save(members);
  }

 private:
  Result<Members> Load() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == ENOENT) return Members();
      return NewPathError("open", path_, Errno(e));
    }
    std::string text;
    char buf[8192];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int e = errno;
        ::close(fd);
        return NewPathError("read", path_, Errno(e));
      }
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    Result<std::vector<json::RawMember>> raw = json::RawMembers(text);
    if (!raw.ok()) {
      // The parser's text quotes what it read last, which may be part of a secret.
      Error cause = As<json::SyntaxError>(raw.error()) ? New("invalid JSON") : raw.error();
      return Errorf("corrupted secret store %s: %w", path_, cause);
    }
    Members members;
    for (json::RawMember& m : *raw) members[std::move(m.key)] = std::string(m.value);
    return members;
  }

  // The file: one member per line, keys sorted, values as kept.
  Error Save(const Members& members) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    std::string data = "{";
    bool first = true;
    for (const auto& [key, value] : members) {
      data += first ? "\n  " : ",\n  ";
      first = false;
      json::AppendQuoted(data, key);
      data += ": ";
      data += value;
    }
    data += members.empty() ? "}" : "\n}";
    size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      if (Error err = internal::MkdirPrivate(path_.substr(0, slash))) {
        return Errorf("failed to create secret storage dir: %w", err);
      }
    }
    return io::WriteFileAtomic(path_, data, 0600);
  }

  const std::string path_;
  absl::Mutex& mu_;
};

}  // namespace

namespace internal {

Error MkdirPrivate(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    return NewPathError("mkdir", dir, Errno(ENOTDIR));
  }
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    HOV_RETURN_IF_ERROR(MkdirPrivate(dir.substr(0, slash)));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return NewPathError("mkdir", dir, Errno(errno));
  }
  return nullptr;
}

}  // namespace internal

StorePtr NewFileStore(std::string path) { return std::make_shared<FileStore>(std::move(path)); }

}  // namespace hov::authstore
