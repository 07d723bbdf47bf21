/*
 * Checks the mapper's stored description in two steps: the values it loads into the single daemon
 * definition, then the binding of that definition to a daemon class. The definition names its
 * class as text, and a registry resolves that text to a ClassInfo when BindDefinitions runs.
 */
#include "src/roster/daemon_mapper1.h"

#include <gtest/gtest.h>

#include "src/pulse/daemon1.h"
#include "tests/support/thrown_message.h"
#include "velk/components/creation.h"
#include "velk/daemons/registry.h"

namespace roster {
namespace {

using namespace velk::daemons;  // NOLINT(google-build-using-namespace)

TEST(DaemonMapper1Test, ItsDescriptionHoldsTheOneDefinition) {
  const auto component = velk::components::CreateComponent<TDaemonMapper1>(TDaemonMapper1::StaticClass());
  const TDaemonMapper1& mapper = *component;
  EXPECT_EQ(mapper.Name(), "DaemonMapper1");
  EXPECT_EQ(mapper.Left(), 364);
  EXPECT_EQ(mapper.Top(), 504);
  // Ends the test on any other count, since the code below indexes the first definition.
  ASSERT_EQ(mapper.DaemonDefs().Count(), 1U);

  const TDaemonDef& definition = mapper.DaemonDefs()[0];
  EXPECT_EQ(definition.DaemonClassName(), "TDaemon1");
  EXPECT_EQ(definition.Name(), "TDaemon1");
  EXPECT_EQ(definition.DisplayName(), "TDaemon1");
  EXPECT_TRUE(definition.Options().Contains(TDaemonOption::doAllowStop));
  EXPECT_TRUE(definition.Options().Contains(TDaemonOption::doAllowPause));
  EXPECT_FALSE(definition.Options().Contains(TDaemonOption::doInteractive));
  const TWinBindings& bindings = definition.WinBindings();
  EXPECT_EQ(bindings.Dependencies().Count(), 0U);
  EXPECT_EQ(bindings.StartType(), TStartType::stBoot);
  EXPECT_EQ(bindings.WaitHint(), 0);
  EXPECT_EQ(bindings.IDTag(), 0);
  EXPECT_EQ(bindings.ServiceType(), TServiceType::stWin32);
  EXPECT_EQ(bindings.ErrorSeverity(), TErrorSeverity::esIgnore);
  EXPECT_FALSE(definition.LogStatusReport());
  // Not in the description: the framework's defaults.
  EXPECT_TRUE(definition.Enabled());
  EXPECT_EQ(definition.Description(), "");
  EXPECT_EQ(definition.RunArguments(), "");
  EXPECT_FALSE(definition.OnCreateInstance().Assigned());
  EXPECT_EQ(bindings.GroupName(), "");
  EXPECT_EQ(bindings.UserName(), "");
  EXPECT_EQ(bindings.Password(), "");
}

// A registry of the test's own, so that the process's registry stays as the
// program's modules would leave it and the test can run again.
TEST(DaemonMapper1Test, TheDefinitionBindsOnlyOnceTDaemon1IsRegistered) {
  DaemonRegistry registry;
  registry.RegisterDaemonMapper(TDaemonMapper1::StaticClass());
  // The mapper can be created while TDaemon1 is unregistered, because its definition holds just
  // the class name. The program's modules also register the mapper before the daemon class.
  const auto mapper = registry.CreateMapper();
  EXPECT_EQ(&mapper->Class(), &TDaemonMapper1::StaticClass());
  EXPECT_EQ(velk::testing::ThrownMessage<EDaemon>([&] { registry.BindDefinitions(mapper->DaemonDefs()); }),
            "Unknown daemon class name: TDaemon1");
  registry.RegisterDaemonClass(pulse::TDaemon1::StaticClass());
  // The same mapper binds on this second attempt, so the failed one above left its definition
  // usable.
  registry.BindDefinitions(mapper->DaemonDefs());
  // Compared by address: StaticClass returns a reference to one static object, so equal pointers
  // mean the same class.
  EXPECT_EQ(mapper->DaemonDefs()[0].DaemonClass(), &pulse::TDaemon1::StaticClass());
}

}  // namespace
}  // namespace roster
