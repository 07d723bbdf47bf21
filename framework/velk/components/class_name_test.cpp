#include "velk/components/class_name.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "velk/components/published.h"

class TAtGlobalScope {};

namespace outer::inner {
struct TInNamespace {};
class THolder {
 public:
  class TNested {};
};
}  // namespace outer::inner

namespace velk::components {
namespace {

class TInAnonymousNamespace {};

// A component that can be made by name, and one that cannot.
class TConcreteModule : public TDataModule {};
class TAbstractModule : public TDataModule {
 public:
  virtual void Work() = 0;
};

// The name is a constant expression, so each case is checked as the test
// compiles, with the compiler that builds the program, and again when it runs.
static_assert(kClassName<TAtGlobalScope> == "TAtGlobalScope");
static_assert(kClassName<outer::inner::THolder::TNested> == "TNested");

TEST(ClassNameTest, IsTheDeclaredNameWithoutScopes) {
  class TLocal {};
  struct Case {
    std::string_view got;
    std::string_view want;
  };
  const Case cases[] = {
      {kClassName<TAtGlobalScope>, "TAtGlobalScope"},
      {kClassName<outer::inner::TInNamespace>, "TInNamespace"},
      {kClassName<outer::inner::THolder::TNested>, "TNested"},
      {kClassName<TInAnonymousNamespace>, "TInAnonymousNamespace"},
      {kClassName<TLocal>, "TLocal"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ClassNameTest, ReadsBothCompilersSignatureForms) {
  EXPECT_EQ(detail::UnqualifiedName("auto f() [with T = ns::TName; std::string_view = x]"), "TName");
  EXPECT_EQ(detail::UnqualifiedName("auto f() [T = ns::TName]"), "TName");
  EXPECT_EQ(detail::UnqualifiedName("auto f() [T = (anonymous namespace)::TName]"), "TName");
  EXPECT_EQ(detail::UnqualifiedName("auto f()"), "");
}

TEST(ClassNameTest, AcceptsOnlyIdentifiers) {
  EXPECT_TRUE(detail::IsIdentifier("TDaemon1"));
  EXPECT_TRUE(detail::IsIdentifier("_T"));
  EXPECT_FALSE(detail::IsIdentifier(""));
  EXPECT_FALSE(detail::IsIdentifier("1T"));
  EXPECT_FALSE(detail::IsIdentifier("TNamed<int>"));
  EXPECT_FALSE(detail::IsIdentifier("T Named"));
}

TEST(DescribeClassTest, NamesTheClassAndMakesItByNameWhenItCan) {
  const ClassInfo concrete = DescribeClass<TConcreteModule, TDataModule>();
  EXPECT_EQ(concrete.name, "TConcreteModule");
  EXPECT_EQ(concrete.parent, &TDataModule::StaticClass());
  ASSERT_NE(concrete.create_new, nullptr);
  const std::unique_ptr<TComponent> made = concrete.create_new();
  EXPECT_NE(dynamic_cast<TConcreteModule*>(made.get()), nullptr);

  const ClassInfo abstract = DescribeClass<TAbstractModule, TDataModule>();
  EXPECT_EQ(abstract.name, "TAbstractModule");
  EXPECT_EQ(abstract.create_new, nullptr);
}

}  // namespace
}  // namespace velk::components
