/*
 * Tests the registry from registration through mapper creation to the binding of definitions,
 * comparing the full text of each failure. Every registry test builds its own DaemonRegistry
 * instead of using the process's one, so no registration carries over from one test to the next. A
 * last test, apart from the registry, checks the names of the daemon statuses.
 */
#include "velk/daemons/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/named_class.h"
#include "tests/support/thrown_message.h"
#include "velk/components/creation.h"
#include "velk/components/published.h"
#include "velk/daemons/daemon.h"

namespace velk::daemons {
namespace {

// Named arrays, because a string literal cannot itself be a template argument.
constexpr char kTestMapperName[] = "TTestMapper";
constexpr char kDuplicateMapperName[] = "TDuplicateMapper";
constexpr char kOtherMapperName[] = "TOtherMapper";
constexpr char kTestDaemonName[] = "TTestDaemon";
using TTestMapper = velk::testing::TNamedClass<TDaemonMapper, kTestMapperName>;
using TDuplicateMapper = velk::testing::TNamedClass<TDaemonMapper, kDuplicateMapperName>;
using TOtherMapper = velk::testing::TNamedClass<TDaemonMapper, kOtherMapperName>;
using TTestDaemon = velk::testing::TNamedClass<TDaemon, kTestDaemonName>;

// The failure message of call, which must throw EDaemon.
template <class Call>
std::string DaemonFailure(Call call) {
  return velk::testing::ThrownMessage<EDaemon>(call);
}

TEST(RegistryTest, ASecondMapperIsRefused) {
  DaemonRegistry registry;
  registry.RegisterDaemonMapper(TTestMapper::StaticClass());
  // TOtherMapper would be accepted by an empty registry, so the refusal comes only from the mapper
  // already there.
  EXPECT_EQ(DaemonFailure([&] { registry.RegisterDaemonMapper(TOtherMapper::StaticClass()); }),
            "Not changing daemon mapper class TTestMapper with TOtherMapper: Only 1 mapper allowed.");
}

TEST(RegistryTest, WithoutAMapperNothingCanBeCreated) {
  DaemonRegistry registry;
  EXPECT_EQ(DaemonFailure([&] { registry.CreateMapper(); }), "No daemon mapper class registered.");
}

TEST(RegistryTest, TheMapperIsCreatedWithItsDescriptionAndBoundIgnoringCase) {
  DaemonRegistry registry;
  registry.RegisterDaemonMapper(TTestMapper::StaticClass());
  registry.RegisterDaemonClass(TTestDaemon::StaticClass());
  const auto mapper = registry.CreateMapper();
  EXPECT_EQ(mapper->Name(), "TestMapper1");
  // Stops the test here on a wrong count, as the first definition is read below.
  ASSERT_EQ(mapper->DaemonDefs().Count(), 1U);
  registry.BindDefinitions(mapper->DaemonDefs());
  // The definition spells its class "ttestdaemon", as the next test's message shows, yet it is
  // bound to the very description registered as TTestDaemon.
  EXPECT_EQ(mapper->DaemonDefs()[0].DaemonClass(), &TTestDaemon::StaticClass());
}

// The daemon class is deliberately not registered, so the lookup returns null and the message
// repeats the definition's own spelling.
TEST(RegistryTest, AnUnregisteredClassNameIsReported) {
  DaemonRegistry registry;
  registry.RegisterDaemonMapper(TTestMapper::StaticClass());
  const auto mapper = registry.CreateMapper();
  EXPECT_EQ(DaemonFailure([&] { registry.BindDefinitions(mapper->DaemonDefs()); }),
            "Unknown daemon class name: ttestdaemon");
}

TEST(RegistryTest, DefinitionNamesMustDifferIgnoringCase) {
  DaemonRegistry registry;
  registry.RegisterDaemonMapper(TDuplicateMapper::StaticClass());
  // Needed to reach the duplicate check: without it the first definition would already fail with
  // an unknown class name, before the second is compared with it.
  registry.RegisterDaemonClass(TTestDaemon::StaticClass());
  const auto mapper = registry.CreateMapper();
  EXPECT_EQ(DaemonFailure([&] { registry.BindDefinitions(mapper->DaemonDefs()); }), "Duplicate daemon name: SAME");
}

// Its table says TDaemonMapper's child; its factory makes a TDaemonMapper.
const ClassInfo kLyingMapper{
    "TLyingMapper", &TDaemonMapper::StaticClass(), {}, {}, &components::CreateNew<TDaemonMapper>};

TEST(RegistryTest, AMapperWhoseFactoryMakesAnotherClassIsNotCreated) {
  DaemonRegistry registry;
  // Accepted here, since registration checks only the ancestry and that a factory exists. What the
  // factory really makes shows when CreateMapper runs it, hence an EComponentError and not an
  // EDaemon.
  registry.RegisterDaemonMapper(kLyingMapper);
  EXPECT_EQ(velk::testing::ThrownMessage<components::EComponentError>([&] { registry.CreateMapper(); }),
            "Class TLyingMapper cannot be created as a TDaemonMapper: its factory made a TDaemonMapper");
}

TEST(RegistryTest, OnlyDaemonAndMapperClassesAreAccepted) {
  DaemonRegistry registry;
  // Both classes have a factory and are accepted in their proper roles by the tests above, so it
  // is the ancestry check that refuses them. The failed first call leaves the registry empty, and
  // the second therefore gets past the check for an existing mapper.
  EXPECT_EQ(DaemonFailure([&] { registry.RegisterDaemonClass(TTestMapper::StaticClass()); }),
            "Not a daemon class: TTestMapper");
  EXPECT_EQ(DaemonFailure([&] { registry.RegisterDaemonMapper(TTestDaemon::StaticClass()); }),
            "Not a daemon mapper class: TTestDaemon");
}

TEST(StatusTest, EveryStatusHasItsReportName) {
  // Written out by hand: a status added to the enumeration is tested only once it has a row here.
  const std::pair<TCurrentStatus, const char*> names[] = {
      {TCurrentStatus::csStopped, "Stopped"},
      {TCurrentStatus::csStartPending, "Start Pending"},
      {TCurrentStatus::csStopPending, "Stop Pending"},
      {TCurrentStatus::csRunning, "Running"},
      {TCurrentStatus::csContinuePending, "Continue Pending"},
      {TCurrentStatus::csPausePending, "Pause Pending"},
      {TCurrentStatus::csPaused, "Paused"},
  };
  for (const auto& [status, name] : names) EXPECT_EQ(StatusName(status), name);
}

}  // namespace
}  // namespace velk::daemons
