#include "base/io/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/io/fprintf.h"

namespace hov::io {
namespace {

// A reader that hands out its data in small pieces, to exercise the loops of ReadAll and Copy.
class TrickleReader : public Reader {
 public:
  TrickleReader(std::string s, size_t step) : s_(std::move(s)), step_(step) {}
  Result<size_t> Read(std::span<char> p) override {
    if (pos_ == s_.size()) return Error(ErrEOF);
    size_t n = std::min({p.size(), step_, s_.size() - pos_});
    s_.copy(p.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t step_;
  size_t pos_ = 0;
};

class FailingReader : public Reader {
 public:
  Result<size_t> Read(std::span<char>) override { return New("boom"); }
};

TEST(IoTest, ReadAllAndCopyAcrossManyReads) {
  std::string big(100'000, 'x');
  big[77'777] = 'y';
  TrickleReader r(big, 333);
  Result<std::string> all = ReadAll(r);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, big);

  TrickleReader r2(big, 4096);
  StringWriter w;
  Result<int64_t> n = Copy(w, r2);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, static_cast<int64_t>(big.size()));
  EXPECT_EQ(w.str(), big);

  StringReader empty("");
  EXPECT_EQ(ReadAll(empty).value(), "");

  FailingReader bad;
  EXPECT_EQ(ReadAll(bad).error().Message(), "boom");
  EXPECT_EQ(Copy(Discard(), bad).error().Message(), "boom");
}

TEST(IoTest, FdReaderWriterThroughPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  File rd(fds[0], "|0");
  {
    File wr(fds[1], "|1");
    ASSERT_TRUE(Fprintf(wr, "%s=%d\n", "answer", 42).ok());
    EXPECT_FALSE(wr.Close());
    Error again = wr.Close();
    EXPECT_TRUE(Is(again, ErrClosed));
    EXPECT_EQ(again.Message(), "close |1: file already closed");
  }
  EXPECT_EQ(ReadAll(rd).value(), "answer=42\n");
  char c;
  EXPECT_TRUE(rd.Read(std::span<char>(&c, 1)).error() == ErrEOF);

  FdWriter bad(-1, "/dev/nowhere");
  Error err = bad.Write("x").error();
  EXPECT_EQ(err.Message(), "write /dev/nowhere: bad file descriptor");
}

}  // namespace
}  // namespace hov::io
