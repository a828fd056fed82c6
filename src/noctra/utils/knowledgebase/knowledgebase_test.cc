#include "noctra/utils/knowledgebase/knowledgebase.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/fixtures/temp_dir.h"

#include "re2/re2.h"
#include "testing/httpserver/http_server.h"

namespace hov::noctra::utils {
namespace {

namespace stdfs = std::filesystem;
using httpserver::Response;
using httpserver::Server;

HOV_SENTINEL_ERROR(ErrReader, "reader failed");

// The policy's error type, recognised by type through wrapping.
class DeniedError final : public ErrorNode {
 public:
  explicit DeniedError(std::string host) : host_(std::move(host)) {}
  std::string Message() const override { return host_ + " is blocked"; }

 private:
  std::string host_;
};

int CountMethod(const Server& s, std::string_view method) {
  int n = 0;
  for (const std::string& head : s.Requests()) n += head.starts_with(method) ? 1 : 0;
  return n;
}

class KnowledgeBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    pdf_dir_ = dir_ + "/media/pdf";
  }

  std::unique_ptr<KnowledgeBaseItemCache> NewCache(
      int capacity = 10, std::vector<KnowledgeBaseItemCacheOption> extra = {}) {
    auto getter = [this](const Context&, const std::string& url,
                         const PageChunkOptions& opts) -> Result<PageContents> {
      ++reader_calls_;
      EXPECT_EQ(opts.chunk_size, 4500);
      EXPECT_EQ(opts.max_chunk_header_size, 3);
      if (url.find("bad") != std::string::npos) return Errorf("read page: %w", ErrReader);
      PageContents page{"Title of " + url, "sum", {}};
      page.Chunks.resize(2);
      page.Chunks[0].set_text("one");
      page.Chunks[1].set_text("two");
      return page;
    };
    auto denial = [](std::string_view url) -> Error {
      if (url.find("blocked.invalid") != std::string_view::npos) {
        return MakeError<DeniedError>("blocked.invalid");
      }
      return Error();
    };
    extra.push_back(WithInternalURLPolicy(denial));
    Result<std::unique_ptr<KnowledgeBaseItemCache>> c =
        NewKnowledgeBaseItemCache(capacity, getter, std::move(extra));
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  testutil::TempDir tmp_{"hov_kb"};
  std::string dir_;
  std::string pdf_dir_;
  std::atomic<int> reader_calls_{0};
};

TEST(KnowledgeBaseCache, NeedsAPositiveCapacity) {
  EXPECT_FALSE(NewKnowledgeBaseItemCache(0, nullptr).ok());
  EXPECT_FALSE(NewKnowledgeBaseItemCache(-3, nullptr).ok());
}

TEST(KnowledgeBaseCache, PDFContentTypes) {
  EXPECT_TRUE(IsPDFContentType("application/pdf"));
  EXPECT_TRUE(IsPDFContentType("Application/PDF; charset=binary"));
  EXPECT_FALSE(IsPDFContentType("text/html"));
  EXPECT_FALSE(IsPDFContentType(""));
}

TEST_F(KnowledgeBaseTest, PagesGoThroughTheReaderAndAreCached) {
  Server server({{"/page", {200, "<html/>", "Content-Type: text/html\r\n"}},
                 {"/nohead", {405, "no"}}});
  auto cache = NewCache();
  const Context ctx = Context::Background();

  EXPECT_EQ(cache->FetchDocumentContent(ctx, "", pdf_dir_).error().Message(),
            "URL is empty, please provide a valid URL");

  Result<FetchedDocument> got = cache->FetchDocumentContent(ctx, server.URL("/page"), pdf_dir_);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_FALSE(got->from_cache);
  const auto& item = *got->Item;
  EXPECT_EQ(item.document_id(), server.URL("/page"));
  EXPECT_EQ(item.url(), server.URL("/page"));
  EXPECT_EQ(item.title(), "Title of " + server.URL("/page"));
  EXPECT_EQ(item.summary(), "sum");
  EXPECT_GT(item.timestamp().seconds(), 0);
  ASSERT_EQ(item.chunks_size(), 2);
  EXPECT_EQ(item.chunks(1).markdown_chunk().text(), "two");
  EXPECT_EQ(item.chunks(1).position(), 1);

  // The second fetch is answered from memory: no request, no reader call.
  const size_t requests = server.Requests().size();
  got = cache->FetchDocumentContent(ctx, server.URL("/page"), pdf_dir_);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->from_cache);
  EXPECT_EQ(server.Requests().size(), requests);
  EXPECT_EQ(reader_calls_, 1);

  // A refused HEAD and an unreachable server still get the page reader.
  EXPECT_TRUE(cache->FetchDocumentContent(ctx, server.URL("/nohead"), pdf_dir_).ok());
  const std::string dead = "http://127.0.0.1:" +
                           std::to_string(httpserver::UnusedLoopbackPort()) + "/x";
  EXPECT_TRUE(cache->FetchDocumentContent(ctx, dead, pdf_dir_).ok());
  EXPECT_EQ(reader_calls_, 3);
  EXPECT_EQ(cache->GetNumEntries(), 3);

  // The reader's error comes back unchanged and nothing is cached.
  Result<FetchedDocument> bad = cache->FetchDocumentContent(ctx, server.URL("/bad"), pdf_dir_);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(Is(bad.error(), ErrReader));
  EXPECT_EQ(cache->GetNumEntries(), 3);
}

TEST_F(KnowledgeBaseTest, LeastRecentlyUsedItemIsDropped) {
  auto cache = NewCache(2);
  for (const char* id : {"a", "b"}) {
    brm::trevoxa_common_pb::KnowledgeBaseItem item;
    item.set_document_id(id);
    cache->AddItem(item);
  }
  // Touch "a", so "b" is the oldest when "c" arrives.
  ASSERT_TRUE(cache->FetchDocumentContent(Context::Background(), "a", pdf_dir_)->from_cache);
  brm::trevoxa_common_pb::KnowledgeBaseItem c;
  c.set_document_id("c");
  cache->AddItem(c);
  EXPECT_EQ(cache->GetNumEntries(), 2);
  EXPECT_TRUE(cache->FetchDocumentContent(Context::Background(), "a", pdf_dir_)->from_cache);
  EXPECT_TRUE(cache->FetchDocumentContent(Context::Background(), "c", pdf_dir_)->from_cache);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(KnowledgeBaseTest, PDFsAreDownloadedOnceAndDescribed) {
  const std::string pdf = "%PDF-1.4 x";
  Server server({{"/docs/report.pdf", {200, pdf, "Content-Type: application/pdf\r\n"}},
                 {"/go", {302, "", "Location: /docs/report.pdf\r\n"}}});
  const std::string url = server.URL("/go");
  auto cache = NewCache();

  Result<FetchedDocument> got =
      cache->FetchDocumentContent(Context::Background(), url, pdf_dir_);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  const auto& item = *got->Item;
  EXPECT_EQ(item.title(), "go");  // the requested URL names the document, not the redirect
  ASSERT_EQ(item.chunks_size(), 1);
  std::string path;
  ASSERT_TRUE(RE2::PartialMatch(item.chunks(0).markdown_chunk().text(),
                                "following path:\n(" + pdf_dir_ + "/[0-9a-f]{16}\\.pdf)\n", &path))
      << item.chunks(0).markdown_chunk().text();
  EXPECT_EQ(item.summary(), "PDF downloaded to " + path);
  EXPECT_TRUE(item.chunks(0).markdown_chunk().text().ends_with(
      "Its metadata is as follows:\nContent-Type: application/pdf\nFile Size: 10 bytes\n"
      "Source: " + url + "\n"));
  EXPECT_EQ(ReadFile(path), pdf);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(CountMethod(server, "GET "), 2);  // the redirect and the document

  // A new cache (the old one lost the item) reuses the stored file without downloading.
  auto fresh = NewCache();
  got = fresh->FetchDocumentContent(Context::Background(), url, pdf_dir_);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->Item->chunks(0).markdown_chunk().text().ends_with(
      "Source: " + url + " (cached)\n"));
  EXPECT_EQ(CountMethod(server, "GET "), 2);

  // The title is the last element of the URL path.
  got = fresh->FetchDocumentContent(Context::Background(), server.URL("/docs/report.pdf"),
                                    pdf_dir_);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Item->title(), "report.pdf");
  EXPECT_EQ(reader_calls_, 0);
}

TEST_F(KnowledgeBaseTest, FailedDownloadsAreNotCached) {
  Server server({{"/missing.pdf", {404, "gone", "Content-Type: application/pdf\r\n"}}});
  auto cache = NewCache();
  const std::string url = server.URL("/missing.pdf");
  Result<FetchedDocument> got =
      cache->FetchDocumentContent(Context::Background(), url, pdf_dir_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "download PDF from " + url + ": status code 404");
  EXPECT_EQ(cache->GetNumEntries(), 0);
  EXPECT_TRUE(stdfs::is_empty(pdf_dir_));

  // A storage directory that cannot be made.
  std::ofstream(dir_ + "/file") << "x";
  Server pdf({{"/a.pdf", {200, "%PDF", "Content-Type: application/pdf\r\n"}}});
  got = cache->FetchDocumentContent(Context::Background(), pdf.URL("/a.pdf"), dir_ + "/file/d");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Message().starts_with("create PDF storage directory: mkdir "))
      << got.error().Message();
}

TEST_F(KnowledgeBaseTest, PDFsOverTheSizeLimitAreRefused) {
  EXPECT_EQ(KnowledgeBaseItemCacheConfig().max_pdf_bytes, 100 << 20);
  Server server({{"/fits.pdf", {200, std::string(16, 'f'), "Content-Type: application/pdf\r\n"}},
                 {"/big.pdf", {200, std::string(17, 'b'), "Content-Type: application/pdf\r\n"}},
                 {"/huge.pdf",
                  {200, std::string(1 << 20, 'h'), "Content-Type: application/pdf\r\n"}}});
  auto cache = NewCache(10, {WithMaxPDFBytes(16)});

  Result<FetchedDocument> got =
      cache->FetchDocumentContent(Context::Background(), server.URL("/fits.pdf"), pdf_dir_);
  ASSERT_TRUE(got.ok()) << got.error().Message();  // exactly the limit
  for (const char* path : {"/big.pdf", "/huge.pdf"}) {
    const std::string url = server.URL(path);
    got = cache->FetchDocumentContent(Context::Background(), url, pdf_dir_);
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_EQ(got.error().Message(), "download PDF from " + url + ": Get \"" + url +
                                         "\": response body exceeds the limit of 16 bytes");
  }
  EXPECT_EQ(cache->GetNumEntries(), 1);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(pdf_dir_), stdfs::directory_iterator()), 1);
  EXPECT_EQ(reader_calls_, 0);
}

TEST_F(KnowledgeBaseTest, RedirectsAreChecked) {
  Server server({{"/r", {302, "", "Location: http://blocked.invalid/x\r\n"}},
                 {"/loop", {302, "", "Location: /loop\r\n"}}});
  auto cache = NewCache();

  // A redirect to a denied host fails with the policy's error, uncached, without the reader.
  Result<FetchedDocument> got =
      cache->FetchDocumentContent(Context::Background(), server.URL("/r"), pdf_dir_);
  ASSERT_FALSE(got.ok());
  ASSERT_NE(As<DeniedError>(got.error()), nullptr) << got.error().Message();
  EXPECT_EQ(cache->GetNumEntries(), 0);
  EXPECT_EQ(reader_calls_, 0);

  // Endless redirects stop on the tenth; the page reader then has its chance.
  got = cache->FetchDocumentContent(Context::Background(), server.URL("/loop"), pdf_dir_);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(reader_calls_, 1);
  EXPECT_EQ(CountMethod(server, "HEAD /loop"), 10);
}

}  // namespace
}  // namespace hov::noctra::utils
