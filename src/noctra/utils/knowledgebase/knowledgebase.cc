#include "noctra/utils/knowledgebase/knowledgebase.h"

#include <errno.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <google/protobuf/util/time_util.h>

#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "base/io/atomic_file.h"
#include "fs/uri.h"
#include "utils/http/client.h"

namespace hov::noctra::utils {
namespace {

using brm::trevoxa_common_pb::KnowledgeBaseItem;
namespace http = ::hov::utils::http;

constexpr absl::Duration kHeadTimeout = absl::Seconds(10);
constexpr absl::Duration kDownloadTimeout = absl::Seconds(30);

// The last element of a "/"-separated path: "." for "", "/" for a path of slashes only.
std::string PathBase(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  const size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// "<16 lower-case hex digits>.pdf": the first 8 bytes of the URL's SHA-256.
std::string PDFFileName(std::string_view url) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
  return absl::BytesToHexString(absl::string_view(reinterpret_cast<const char*>(digest), 8)) +
         ".pdf";
}

// mkdir -p with mode for every directory it makes.
Error MkdirAll(const std::string& dir, mode_t mode) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return NewPathError("mkdir", dir, Errno(ENOTDIR));
  }
  const size_t slash = dir.find_last_of('/', dir.find_last_not_of('/'));
  if (slash != std::string::npos && slash > 0) {
    HOV_RETURN_IF_ERROR(MkdirAll(dir.substr(0, slash), mode));
  }
  if (mkdir(dir.c_str(), mode) != 0) {
    const int err = errno;
    if (err == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
    return NewPathError("mkdir", dir, Errno(err));
  }
  return Error();
}

// A redirect the internal-URL policy refused: reads as the policy's error, which the fetch then
// returns as it is.
class RedirectDenied final : public ErrorNode {
 public:
  explicit RedirectDenied(Error denial) : denial_(std::move(denial)) {}
  std::string Message() const override { return denial_.Message(); }
  std::span<const Error> Causes() const override { return {&denial_, 1}; }
  const Error& denial() const { return denial_; }

 private:
  Error denial_;
};

std::shared_ptr<const http::Client> NewPolicyClient(const URLPolicyDenial& policy) {
  return std::make_shared<const http::Client>(http::ClientOptions{
      .check_redirect = [policy](const http::Request& next,
                                 std::span<const http::Request> via) -> Error {
        if (policy) {
          if (Error denied = policy(next.url)) return MakeError<RedirectDenied>(denied);
        }
        return http::DefaultRedirectPolicy(next, via);
      }});
}

// The error of a failed request: the policy's own for a refused redirect.
Error FetchError(const Error& err, bool* refused) {
  if (const auto* denied = As<RedirectDenied>(err)) {
    *refused = true;
    return denied->denial();
  }
  return err;
}

}  // namespace

bool IsPDFContentType(std::string_view content_type) {
  std::string lower(content_type);
  absl::AsciiStrToLower(&lower);
  return lower.find("application/pdf") != std::string::npos;
}

KnowledgeBaseItemCacheOption WithInternalURLPolicy(URLPolicyDenial denial) {
  return [denial = std::move(denial)](KnowledgeBaseItemCacheConfig& c) {
    c.internal_url_policy = denial;
  };
}

KnowledgeBaseItemCacheOption WithMaxPDFBytes(int64_t max_bytes) {
  return [max_bytes](KnowledgeBaseItemCacheConfig& c) { c.max_pdf_bytes = max_bytes; };
}

Result<std::unique_ptr<KnowledgeBaseItemCache>> NewKnowledgeBaseItemCache(
    int capacity, PageContentsGetter getter, std::vector<KnowledgeBaseItemCacheOption> opts) {
  if (capacity <= 0) return Errorf("must provide a positive size, got %d", capacity);
  KnowledgeBaseItemCacheConfig config;
  for (const auto& opt : opts) opt(config);
  return std::make_unique<KnowledgeBaseItemCache>(capacity, std::move(getter),
                                                  std::move(config));
}

KnowledgeBaseItemCache::KnowledgeBaseItemCache(int capacity, PageContentsGetter getter,
                                               KnowledgeBaseItemCacheConfig config)
    : page_contents_getter_(std::move(getter)),
      config_(std::move(config)),
      client_(NewPolicyClient(config_.internal_url_policy)) {
  cache_.max_entries_ = capacity;
}

int KnowledgeBaseItemCache::GetNumEntries() const {
  absl::MutexLock lock(&mu_);
  return static_cast<int>(cache_.Len());
}

KnowledgeBaseItemPtr KnowledgeBaseItemCache::Add(KnowledgeBaseItemPtr item) {
  absl::MutexLock lock(&mu_);
  cache_.Add(item->document_id(), item);
  return item;
}

void KnowledgeBaseItemCache::AddItem(KnowledgeBaseItem item) {
  Add(std::make_shared<const KnowledgeBaseItem>(std::move(item)));
}

Result<FetchedDocument> KnowledgeBaseItemCache::FetchDocumentContent(const Context& ctx,
                                                                     const std::string& url,
                                                                     const std::string& pdf_dir) {
  if (url.empty()) return New("URL is empty, please provide a valid URL");
  {
    absl::MutexLock lock(&mu_);
    if (KnowledgeBaseItemPtr* hit = cache_.Get(url)) return FetchedDocument{*hit, true};
  }

  // A HEAD request tells PDFs apart; when it fails for any reason but the policy, the page
  // reader gets its own chance at the URL.
  Result<http::Response> head =
      client_->Do(ctx, {.method = "HEAD", .url = url, .timeout = kHeadTimeout});
  bool refused = false;
  if (!head.ok()) {
    Error err = FetchError(head.error(), &refused);
    if (refused) return err;
  } else if (IsPDFContentType(head->header.Get("Content-Type"))) {
    HOV_ASSIGN_OR_RETURN(KnowledgeBaseItem item, FetchPDFContent(ctx, url, pdf_dir));
    return FetchedDocument{Add(std::make_shared<const KnowledgeBaseItem>(std::move(item))),
                           false};
  }

  HOV_ASSIGN_OR_RETURN(PageContents page,
                       page_contents_getter_(ctx, url, kKnowledgeBaseChunkOptions));
  auto item = std::make_shared<KnowledgeBaseItem>();
  item->set_document_id(url);
  item->set_url(url);
  item->set_title(std::move(page.Title));
  item->set_summary(std::move(page.Summary));
  *item->mutable_timestamp() = google::protobuf::util::TimeUtil::GetCurrentTime();
  for (size_t i = 0; i < page.Chunks.size(); ++i) {
    auto* chunk = item->add_chunks();
    *chunk->mutable_markdown_chunk() = std::move(page.Chunks[i]);
    chunk->set_position(static_cast<int32_t>(i));
  }
  return FetchedDocument{Add(std::move(item)), false};
}

Result<KnowledgeBaseItem> KnowledgeBaseItemCache::FetchPDFContent(const Context& ctx,
                                                                  const std::string& url,
                                                                  const std::string& pdf_dir) {
  HOV_ASSIGN_OR_RETURN(DownloadedPDF pdf, DownloadPDFToLocal(ctx, url, pdf_dir));
  Result<fs::ParsedURI> parsed = fs::ParseURI(url);
  std::string title = PathBase(parsed.ok() ? parsed->path : "");
  if (title == "/") title = "PDF Document";

  KnowledgeBaseItem item;
  item.set_document_id(url);
  item.set_url(url);
  item.set_title(std::move(title));
  item.set_summary(Sprintf("PDF downloaded to %s", pdf.LocalPath));
  *item.mutable_timestamp() = google::protobuf::util::TimeUtil::GetCurrentTime();
  auto* chunk = item.add_chunks();
  chunk->mutable_markdown_chunk()->set_text(
      Sprintf("This PDF has been downloaded to the local filesystem at the following path:\n%s"
              "\n\nIts metadata is as follows:\n%s\n",
              pdf.LocalPath, pdf.Metadata));
  chunk->set_position(0);
  return item;
}

Result<KnowledgeBaseItemCache::DownloadedPDF> KnowledgeBaseItemCache::DownloadPDFToLocal(
    const Context&, const std::string& url, const std::string& pdf_dir) {
  const std::string name = PDFFileName(url);
  if (Error err = MkdirAll(pdf_dir, 0755)) {
    return Errorf("create PDF storage directory: %w", err);
  }
  std::string local_path = pdf_dir;
  if (!local_path.empty() && local_path.back() != '/') local_path.push_back('/');
  local_path += name;
  local_path = fs::CleanPath(local_path);

  struct stat st;
  if (stat(local_path.c_str(), &st) == 0) {
    return DownloadedPDF{
        local_path,
        Sprintf("Content-Type: application/pdf\nFile Size: %d bytes\nSource: %s (cached)",
                static_cast<int64_t>(st.st_size), url)};
  }

  // Not tied to the caller's context: only the download's own time limit ends it.
  Result<http::Response> resp =
      client_->Do(Context::Background(), {.url = url,
                                          .timeout = kDownloadTimeout,
                                          .max_body_bytes = config_.max_pdf_bytes});
  if (!resp.ok()) {
    bool refused = false;
    return Errorf("download PDF from %s: %w", url, FetchError(resp.error(), &refused));
  }
  if (resp->status_code != 200) {
    return Errorf("download PDF from %s: status code %d", url, resp->status_code);
  }
  Result<std::string> body = resp->ReadAll(config_.max_pdf_bytes);
  if (!body.ok()) return Errorf("download PDF from %s: %w", url, body.error());
  // Written through a temporary file and a rename: a stored file is reused for the same URL
  // forever, so a partly written one must never appear under the final name.
  if (Error err = io::WriteFileAtomic(local_path, *body, 0644)) {
    return Errorf("write PDF to local file: %w", err);
  }
  std::string content_type = resp->header.Get("Content-Type");
  if (content_type.empty()) content_type = "application/pdf";
  return DownloadedPDF{local_path,
                       Sprintf("Content-Type: %s\nFile Size: %d bytes\nSource: %s",
                               content_type, static_cast<int64_t>(body->size()), url)};
}

}  // namespace hov::noctra::utils
