#include "utils/isnil/isnil.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace hov::utils {
namespace {

class Component {
 public:
  virtual ~Component() = default;
  virtual int Run() const = 0;
};

class Impl : public Component {
 public:
  int Run() const override { return a + b; }
  int a = 0, b = 0;  // a zero record with two fields is still something
};

// A thin wrapper around one component: empty when the component is.
class Wrapper : public Component, public NilWrapper {
 public:
  explicit Wrapper(std::shared_ptr<Component> inner) : inner_(std::move(inner)) {}
  int Run() const override { return inner_->Run(); }
  bool IsNilWrapper() const override { return IsNil(inner_); }

 private:
  std::shared_ptr<Component> inner_;
};

// Holds one component, but as a named member with other duties: never nil.
class Holder : public Component {
 public:
  int Run() const override { return inner ? inner->Run() : 0; }
  std::shared_ptr<Component> inner;
};

TEST(IsNilTest, PointersAndWrappers) {
  EXPECT_TRUE(IsNil(nullptr));
  EXPECT_TRUE(IsNil(std::shared_ptr<Component>()));
  EXPECT_TRUE(IsNil(static_cast<const Component*>(nullptr)));
  EXPECT_FALSE(IsNil(std::shared_ptr<Component>(std::make_shared<Impl>())));

  // Wrappers of nothing, seen by value, by pointer and through the interface.
  Wrapper empty(nullptr);
  EXPECT_TRUE(IsNil(empty));
  EXPECT_TRUE(IsNil(&empty));
  std::shared_ptr<Component> as_interface = std::make_shared<Wrapper>(nullptr);
  EXPECT_TRUE(IsNil(as_interface));
  std::shared_ptr<Component> nested = std::make_shared<Wrapper>(as_interface);
  EXPECT_TRUE(IsNil(nested));
  std::unique_ptr<Component> owned = std::make_unique<Wrapper>(nested);
  EXPECT_TRUE(IsNil(owned));

  std::shared_ptr<Component> real = std::make_shared<Wrapper>(std::make_shared<Impl>());
  EXPECT_FALSE(IsNil(real));
  EXPECT_FALSE(IsNil(std::make_shared<Wrapper>(real)));

  std::shared_ptr<Component> holder = std::make_shared<Holder>();
  EXPECT_FALSE(IsNil(holder));
}

TEST(IsNilTest, OtherKinds) {
  EXPECT_TRUE(IsNil(std::function<void()>()));
  EXPECT_FALSE(IsNil(std::function<void()>([] {})));
  EXPECT_TRUE(IsNil(std::optional<int>()));
  EXPECT_TRUE(IsNil(std::optional<std::shared_ptr<Component>>(nullptr)));
  EXPECT_TRUE(IsNil(std::any()));
  std::vector<int> empty_list;
  empty_list.reserve(4);
  EXPECT_FALSE(IsNil(empty_list));
  EXPECT_FALSE(IsNil(0));
  EXPECT_FALSE(IsNil(std::string()));
  EXPECT_FALSE(IsNil(Impl()));
}

}  // namespace
}  // namespace hov::utils
