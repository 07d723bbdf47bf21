#include "framework/components/description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/components/published.h"

namespace velk::components {
namespace {

enum class Shape { Square, Round };
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };
constexpr std::string_view kShapeNames[] = {"Square", "Round"};
constexpr std::string_view kCornerNames[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};

class TPart : public TPersistent {
 public:
  static const ClassInfo& StaticClass() {
    static const PropertyInfo kProperties[] = {StringProperty<&TPart::label_>("Label")};
    static const ClassInfo kClass{"TPart", nullptr, kProperties, {}};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
  std::string label_;
};

class TFrame : public TPersistent {
 public:
  static const ClassInfo& StaticClass() {
    static const PropertyInfo kProperties[] = {IntegerProperty<&TFrame::width_>("Width")};
    static const ClassInfo kClass{"TFrame", nullptr, kProperties, {}};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
  std::int32_t width_ = 0;
};

// A component with a property of every kind and two published methods.
class TWidget : public TDataModule {
 public:
  static const ClassInfo& StaticClass() {
    static const PropertyInfo kProperties[] = {
        BooleanProperty<&TWidget::enabled_>("Enabled"),
        IntegerProperty<&TWidget::small_>("Small"),
        IntegerProperty<&TWidget::count_>("Count"),
        StringProperty<&TWidget::caption_>("Caption"),
        EnumProperty<&TWidget::shape_>("Shape", kShapeNames),
        SetProperty<&TWidget::corners_>("Corners", kCornerNames),
        ObjectProperty<&TWidget::frame_>("Frame"),
        CollectionProperty<&TWidget::parts_>("Parts"),
        CollectionProperty<&TWidget::spares_>("Spares"),
        EventProperty<&TWidget::on_click_>("OnClick"),
        EventProperty<&TWidget::on_check_>("OnCheck"),
    };
    static const MethodInfo kMethods[] = {
        PublishedMethod<&TWidget::HandleClick>("HandleClick"),
        PublishedMethod<&TWidget::HandleCheck>("HandleCheck"),
    };
    static const ClassInfo kClass{"TWidget", &TDataModule::StaticClass(), kProperties, kMethods, &CreateNew<TWidget>};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  void HandleClick(TComponent& sender) { clicks_.push_back(&sender); }
  void HandleCheck(TComponent& /*sender*/, bool& ok) { ok = false; }

  bool enabled_ = false;
  std::int8_t small_ = 0;
  std::int16_t count_ = 0;
  std::string caption_;
  Shape shape_ = Shape::Square;
  EnumSet<Corner> corners_;
  TFrame frame_;
  TOwnedCollection<TPart> parts_;
  TOwnedCollection<TPart> spares_;
  Event<TComponent&> on_click_;
  Event<TComponent&, bool&> on_check_;
  std::vector<TComponent*> clicks_;
};

// Same class, no stored description in the image.
class TUndescribed : public TWidget {
 public:
  static const ClassInfo& StaticClass() {
    static const ClassInfo kClass{"TUndescribed", &TWidget::StaticClass(), {}, {}, &CreateNew<TUndescribed>};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
};

TEST(DescriptionTest, TheStoredDescriptionIsFoundByTheUpperCaseClassNameAndApplied) {
  ASSERT_NE(FindStoredDescription("TWIDGET"), nullptr);
  EXPECT_EQ(FindStoredDescription("TWidget"), nullptr);

  const auto component = CreateComponent(TWidget::StaticClass());
  auto& widget = static_cast<TWidget&>(*component);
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

TEST(DescriptionTest, EventsAreBoundToThePublishedMethodsOfTheInstance) {
  const auto component = CreateComponent(TWidget::StaticClass());
  auto& widget = static_cast<TWidget&>(*component);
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
  try {
    CreateComponent(TUndescribed::StaticClass());
    FAIL() << "created without a description";
  } catch (const EDescriptionError& error) {
    EXPECT_TRUE(error.Message().starts_with("Failed to initialize component class")) << error.Message();
    EXPECT_NE(error.Message().find("TUndescribed"), std::string::npos) << error.Message();
  }
}

struct Malformed {
  std::string text;
  std::string fault;  // part of the message after "class TWidget, line N: "
};

class MalformedDescriptionTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedDescriptionTest, FailsNamingTheClassLineAndFault) {
  TWidget widget;
  try {
    ApplyDescription(widget, GetParam().text);
    FAIL() << "applied: " << GetParam().text;
  } catch (const EDescriptionError& error) {
    EXPECT_TRUE(error.Message().starts_with("Invalid stored description of class TWidget")) << error.Message();
    EXPECT_NE(error.Message().find(GetParam().fault), std::string::npos) << error.Message();
  }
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
                      Malformed{"name = W\njust words\n", "line 2: expected \"<property> = <value>\""}));

// Cuts the text at every length, from empty to complete, with a fresh widget each time so that no
// values carry over. Only EDescriptionError is caught; another exception type fails the test. Some
// cuts are valid descriptions, such as one at a line end outside a collection, or one that
// shortens 32767 to 327, so the test does not say which lengths must fail.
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
