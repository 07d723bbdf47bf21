#include "velk/components/creation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/named_class.h"
#include "tests/support/param_name.h"
#include "tests/support/thrown_message.h"
#include "velk/components/description.h"

namespace velk::components {
namespace {

// What the probes' handlers saw, in order.
std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

// Records its lifetime events with a label read from its own member. A
// handler that ran on a half-destroyed probe would read a freed string
// (AddressSanitizer) through a reference of the wrong dynamic type
// (UndefinedBehaviorSanitizer's vptr check).
class TLifetimeProbe : public TDataModule {
 public:
  static const ClassInfo& StaticClass() {
    static const PropertyInfo kProperties[] = {StringProperty<&TLifetimeProbe::label_>("Label")};
    static const MethodInfo kMethods[] = {
        PublishedMethod<&TLifetimeProbe::ModuleCreate>("ModuleCreate"),
        PublishedMethod<&TLifetimeProbe::ModuleDestroy>("ModuleDestroy"),
        PublishedMethod<&TLifetimeProbe::FailCreate>("FailCreate"),
    };
    static const ClassInfo kClass{"TLifetimeProbe", &TDataModule::StaticClass(), kProperties, kMethods,
                                  &CreateNew<TLifetimeProbe>};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  void ModuleCreate(TComponent& sender) { Journal().push_back(Entry("create", sender)); }
  void ModuleDestroy(TComponent& sender) { Journal().push_back(Entry("destroy", sender)); }
  void FailCreate(TComponent& /*sender*/) { throw std::runtime_error("refused"); }

 private:
  std::string Entry(const char* event, const TComponent& sender) const {
    return std::string(event) + " " + label_ + (&sender == this ? "" : " (another sender)");
  }

  std::string label_;
};

constexpr char kFaultyProbeName[] = "TFaultyProbe";
constexpr char kRefusingProbeName[] = "TRefusingProbe";
using TFaultyProbe = velk::testing::TNamedClass<TLifetimeProbe, kFaultyProbeName>;
using TRefusingProbe = velk::testing::TNamedClass<TLifetimeProbe, kRefusingProbeName>;

class LifetimeTest : public ::testing::Test {
 protected:
  LifetimeTest() { Journal().clear(); }
};

TEST_F(LifetimeTest, OnCreateFiresOnceConstructedAndOnDestroyBeforeTheOwnerFreesTheWholeModule) {
  Owned<TLifetimeProbe> probe = CreateComponent<TLifetimeProbe>(TLifetimeProbe::StaticClass());
  EXPECT_EQ(Journal(), std::vector<std::string>{"create a probe whose label lives on the heap"});
  probe.reset();
  EXPECT_EQ(Journal(), (std::vector<std::string>{"create a probe whose label lives on the heap",
                                                 "destroy a probe whose label lives on the heap"}));
}

TEST_F(LifetimeTest, AModuleWhoseConstructionFailsIsFreedWithoutOnDestroy) {
  EXPECT_THROW(CreateComponent<TLifetimeProbe>(TFaultyProbe::StaticClass()), EDescriptionError);
  EXPECT_THROW(CreateComponent<TLifetimeProbe>(TRefusingProbe::StaticClass()), std::runtime_error);
  EXPECT_EQ(Journal(), std::vector<std::string>{});
}

// ---- Factories that make the wrong thing ----

class TNotAProbe : public TDataModule {
 public:
  // Claims to be a probe; its C++ type is not.
  static const ClassInfo& StaticClass() {
    static const ClassInfo kClass{"TNotAProbe", &TLifetimeProbe::StaticClass(), {}, {}, &CreateNew<TNotAProbe>};
    return kClass;
  }
  const ClassInfo& Class() const noexcept override { return StaticClass(); }
};

std::unique_ptr<TComponent> MakeNothing() { return nullptr; }

const ClassInfo kNoFactory{"TNoFactory", &TLifetimeProbe::StaticClass(), {}, {}};
const ClassInfo kNullFactory{"TNullFactory", &TLifetimeProbe::StaticClass(), {}, {}, &MakeNothing};
const ClassInfo kPlainModuleFactory{"TPlainModule", &TLifetimeProbe::StaticClass(), {}, {}, &CreateNew<TDataModule>};
const ClassInfo kOtherProbeFactory{"TOtherProbe", &TLifetimeProbe::StaticClass(), {}, {}, &CreateNew<TLifetimeProbe>};

struct WrongFactory {
  const ClassInfo* info;
  std::string message;
};

class WrongFactoryTest : public ::testing::TestWithParam<WrongFactory> {};

TEST_P(WrongFactoryTest, IsRefusedBeforeAnythingIsAppliedNamingWhatItMade) {
  Journal().clear();
  EXPECT_EQ(velk::testing::ThrownMessage<EComponentError>([] { CreateComponent<TLifetimeProbe>(*GetParam().info); }),
            GetParam().message);
  EXPECT_EQ(Journal(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrongFactoryTest,
    ::testing::Values(
        WrongFactory{&kNoFactory, "Class TNoFactory cannot be created as a TLifetimeProbe: it has no factory"},
        WrongFactory{&kNullFactory,
                     "Class TNullFactory cannot be created as a TLifetimeProbe: its factory made nothing"},
        WrongFactory{&kPlainModuleFactory,
                     "Class TPlainModule cannot be created as a TLifetimeProbe: its factory made a TDataModule"},
        WrongFactory{&kOtherProbeFactory,
                     "Class TOtherProbe cannot be created as a TLifetimeProbe: its factory made a TLifetimeProbe"},
        WrongFactory{&TNotAProbe::StaticClass(),
                     "Class TNotAProbe cannot be created as a TLifetimeProbe: it is not derived from TLifetimeProbe"}),
    [](const ::testing::TestParamInfo<WrongFactory>& info) {
      return std::to_string(info.index) + "_" + velk::testing::ParamName(info.param.info->name);
    });

}  // namespace
}  // namespace velk::components
