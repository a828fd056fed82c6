// Fetching the documents the agent reads by URL as knowledge-base items (title, summary,
// markdown chunks), and keeping the recent ones in memory. Ordinary pages go through a page
// reader; PDF documents are downloaded into a local directory and the item tells the model
// where the file is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "util/cache/lru.h"

namespace hov::utils::http {
class Client;
}

namespace hov::noctra::utils {

// How the page reader cuts a page into chunks.
struct PageChunkOptions {
  int chunk_size = 0;
  int max_chunk_header_size = 0;
};

// What the page reader returns for one page.
struct PageContents {
  std::string Title;
  std::string Summary;
  std::vector<brm::trevoxa_common_pb::MarkdownChunk> Chunks;
};

// The page reader: fetches a page and cuts it into markdown chunks.
using PageContentsGetter = std::function<Result<PageContents>(
    const Context& ctx, const std::string& url, const PageChunkOptions& options)>;

// The internal-URL policy as seen by redirects: an error refuses a redirect to url (and is the
// error the fetch fails with); no error lets it through.
using URLPolicyDenial = std::function<Error(std::string_view url)>;

// The largest PDF downloaded by default: the document is held in memory before it is written.
inline constexpr int64_t kDefaultMaxPDFBytes = int64_t{100} << 20;

struct KnowledgeBaseItemCacheConfig {
  URLPolicyDenial internal_url_policy;  // unset: no host is denied
  // A PDF whose (decoded) body is larger fails to download and nothing is stored.
  int64_t max_pdf_bytes = kDefaultMaxPDFBytes;
};
using KnowledgeBaseItemCacheOption = std::function<void(KnowledgeBaseItemCacheConfig&)>;
KnowledgeBaseItemCacheOption WithInternalURLPolicy(URLPolicyDenial denial);
KnowledgeBaseItemCacheOption WithMaxPDFBytes(int64_t max_bytes);

// Chunk options handed to the page reader.
inline constexpr PageChunkOptions kKnowledgeBaseChunkOptions{4500, 3};

using KnowledgeBaseItemPtr = std::shared_ptr<const brm::trevoxa_common_pb::KnowledgeBaseItem>;

struct FetchedDocument {
  KnowledgeBaseItemPtr Item;
  bool from_cache = false;
};

// A least-recently-used cache of fetched documents keyed by URL, safe for concurrent use. Items
// are never refreshed; failures are never cached. Two fetches of one URL are not merged: the
// later item replaces the earlier one.
class KnowledgeBaseItemCache {
 public:
  KnowledgeBaseItemCache(int capacity, PageContentsGetter getter,
                         KnowledgeBaseItemCacheConfig config);

  int GetNumEntries() const;
  // Caches item under its document_id, as the most recent entry.
  void AddItem(brm::trevoxa_common_pb::KnowledgeBaseItem item);

  // The cached item for url, or a fresh one: a PDF (by the Content-Type of a HEAD request) is
  // downloaded into pdf_dir, anything else goes through the page reader.
  Result<FetchedDocument> FetchDocumentContent(const Context& ctx, const std::string& url,
                                               const std::string& pdf_dir);

  Result<brm::trevoxa_common_pb::KnowledgeBaseItem> FetchPDFContent(const Context& ctx,
                                                                    const std::string& url,
                                                                    const std::string& pdf_dir);
  struct DownloadedPDF {
    std::string LocalPath;
    std::string Metadata;
  };
  // The download is bounded by its own time limit and the size limit only, not by ctx.
  Result<DownloadedPDF> DownloadPDFToLocal(const Context& ctx, const std::string& url,
                                           const std::string& pdf_dir);

 private:
  KnowledgeBaseItemPtr Add(KnowledgeBaseItemPtr item);

  mutable absl::Mutex mu_;
  lru::Cache<std::string, KnowledgeBaseItemPtr> cache_ ABSL_GUARDED_BY(mu_);
  const PageContentsGetter page_contents_getter_;
  const KnowledgeBaseItemCacheConfig config_;
  // Sends every request; its redirect policy is InternalURLPolicy.
  const std::shared_ptr<const ::hov::utils::http::Client> client_;
};

// Fails when capacity is 0 or less.
Result<std::unique_ptr<KnowledgeBaseItemCache>> NewKnowledgeBaseItemCache(
    int capacity, PageContentsGetter getter, std::vector<KnowledgeBaseItemCacheOption> opts = {});

// Whether the lower-cased content type contains "application/pdf".
bool IsPDFContentType(std::string_view content_type);

}  // namespace hov::noctra::utils
