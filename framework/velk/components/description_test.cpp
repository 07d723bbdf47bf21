#include "velk/components/description.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/support/thrown_message.h"
#include "tests/support/widget.h"
#include "velk/components/creation.h"

namespace velk::components {
namespace {

using velk::testing::ThrownMessage;

TEST(DescriptionTest, TheStoredDescriptionIsFoundByTheUpperCaseClassNameAndApplied) {
  ASSERT_NE(FindStoredDescription("TWIDGET"), nullptr);
  EXPECT_EQ(FindStoredDescription("TWidget"), nullptr);

  const auto component = CreateComponent<TWidget>(TWidget::StaticClass());
  const TWidget& widget = *component;
  EXPECT_EQ(widget.Name(), "Widget1");
  EXPECT_TRUE(widget.enabled_);
  EXPECT_EQ(widget.small_, -128);
  EXPECT_EQ(widget.count_, 32767);
  EXPECT_EQ(widget.caption_, "say \"hi\" \\ bye");
  EXPECT_EQ(widget.shape_, Shape::Round);
  EXPECT_TRUE(widget.corners_.Contains(Corner::TopLeft));
  EXPECT_TRUE(widget.corners_.Contains(Corner::BottomRight));
  EXPECT_FALSE(widget.corners_.Contains(Corner::TopRight));
  EXPECT_EQ(widget.frame_.width_, 3);
  ASSERT_EQ(widget.parts_.Count(), 2U);
  EXPECT_EQ(widget.parts_[0].label_, "first");
  EXPECT_EQ(widget.parts_[1].label_, "second");
  EXPECT_EQ(widget.spares_.Count(), 0U);
  EXPECT_EQ(widget.Left(), 12);
  EXPECT_EQ(widget.Top(), -4);
}

// A const collection hands out its items as const, by index and by iteration.
static_assert(std::is_same_v<decltype(std::declval<const TOwnedCollection<TPart>&>()[0]), const TPart&>);
static_assert(std::is_same_v<decltype(*std::declval<const TOwnedCollection<TPart>&>().begin()), const TPart&>);
static_assert(std::is_same_v<decltype(*std::declval<TOwnedCollection<TPart>&>().begin()), TPart&>);

TEST(DescriptionTest, EventsAreBoundToThePublishedMethodsOfTheInstance) {
  const auto component = CreateComponent<TWidget>(TWidget::StaticClass());
  TWidget& widget = *component;
  ASSERT_TRUE(widget.on_click_.Assigned());
  TWidget other;
  widget.on_click_(other);
  ASSERT_EQ(widget.clicks_.size(), 1U);
  EXPECT_EQ(widget.clicks_[0], &other);
  bool ok = true;
  widget.on_check_(widget, ok);
  EXPECT_FALSE(ok);
}

TEST(DescriptionTest, AMissingDescriptionNamesTheClass) {
  const std::string message =
      ThrownMessage<EDescriptionError>([] { CreateComponent<TUndescribed>(TUndescribed::StaticClass()); });
  EXPECT_TRUE(message.starts_with("Failed to initialize component class")) << message;
  EXPECT_NE(message.find("TUndescribed"), std::string::npos) << message;
}

struct Malformed {
  std::string text;
  std::string fault;  // part of the message after "class TWidget, line N: "
};

class MalformedDescriptionTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedDescriptionTest, FailsNamingTheClassLineAndFault) {
  TWidget widget;
  const std::string message = ThrownMessage<EDescriptionError>([&] { ApplyDescription(widget, GetParam().text); });
  EXPECT_TRUE(message.starts_with("Invalid stored description of class TWidget")) << message;
  EXPECT_NE(message.find(GetParam().fault), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedDescriptionTest,
    ::testing::Values(Malformed{"", "it is empty"}, Malformed{"Count = 1\n", "line 1: it must begin with"},
                      Malformed{"name = 1x\n", "it must begin with"},
                      Malformed{"name = W\nColour = 1\n", "line 2: unknown property \"Colour\""},
                      Malformed{"name = W\nOnClick = Nowhere\n", "unknown method \"Nowhere\""},
                      Malformed{"name = W\nOnClick = HandleCheck\n",
                                "method \"HandleCheck\" does not fit event \"OnClick\""},
                      Malformed{"name = W\nCount = 32768\n", "value 32768 is out of range for \"Count\""},
                      Malformed{"name = W\nSmall = 128\n", "out of range for \"Small\""},
                      Malformed{"name = W\nCount = 12abc\n", "\"Count\" takes an integer"},
                      Malformed{"name = W\nCount =\n", "\"Count\" takes an integer"},
                      Malformed{"name = W\nEnabled = yes\n", "takes true or false"},
                      Malformed{"name = W\nCaption = \"open\n", "takes a string"},
                      Malformed{"name = W\nCaption = \"a\"b\"\n", "unescaped quote"},
                      Malformed{"name = W\nCaption = \"a\\n\"\n", "bad escape"},
                      Malformed{"name = W\nShape = Oval\n", "\"Oval\" is not a value of \"Shape\""},
                      Malformed{"name = W\nCorners = [TopLeft, Middle]\n", "\"Middle\" is not a value of \"Corners\""},
                      Malformed{"name = W\nCorners = [TopLeft,]\n", "missing after"},
                      Malformed{"name = W\nCorners = TopLeft\n", "takes a set"},
                      Malformed{"name = W\nFrame = 3\n", "\"Frame\" is an object"},
                      Malformed{"name = W\nCount.Width = 3\n", "\"Count\" has no parts"},
                      Malformed{"name = W\nFrame.Height = 3\n", "unknown property \"Height\""},
                      Malformed{"name = W\nParts = (\n  item\n    Label = \"x\"\n", "ends inside a collection"},
                      Malformed{"name = W\nParts = (\n  Label = \"x\"\n)\n", "line 3: expected \"item\""},
                      Malformed{"name = W\nParts = 3\n", "takes a collection"},
                      Malformed{"name = W\njust words\n", "line 2: expected \"<property> = <value>\""}),
    [](const ::testing::TestParamInfo<Malformed>& info) {
      return std::to_string(info.index) + "_" + velk::testing::ParamName(info.param.fault);
    });

TEST(DescriptionTest, EveryTruncationAppliesOrFailsCleanly) {
  const StoredDescription* entry = FindStoredDescription("TWIDGET");
  ASSERT_NE(entry, nullptr);
  int applied = 0;
  for (std::size_t size = 0; size <= entry->text.size(); ++size) {
    TWidget widget;
    try {
      ApplyDescription(widget, entry->text.substr(0, size));
      ++applied;
    } catch (const EDescriptionError&) {
    }
  }
  EXPECT_GT(applied, 0);  // at least the whole text applies
}

}  // namespace
}  // namespace velk::components
