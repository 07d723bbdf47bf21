/*
 * Pairs the property names of a stored description with the private fields of the definition
 * classes. The tables nest as the objects do: the mapper holds a collection of definitions, each
 * definition its Windows settings, and those a collection of dependencies. Each class record is a
 * local static, built at the first call of its StaticClass and shared from then on.
 */
#include "velk/daemons/daemon_def.h"

#include <string_view>

#include "velk/components/published.h"

namespace velk::daemons {

using namespace components;  // NOLINT(google-build-using-namespace): table builders

namespace {

// These four arrays carry no values, so position is their only tie to the enumerators in
// daemon_def.h: doAllowPause is 1 and stands at index 1. Reordering one side alone would give a
// stored name another meaning.
constexpr std::string_view kOptionNames[] = {"doAllowStop", "doAllowPause", "doInteractive"};
constexpr std::string_view kStartTypeNames[] = {"stBoot", "stSystem", "stAuto", "stManual", "stDisabled"};
constexpr std::string_view kServiceTypeNames[] = {"stWin32", "stDevice", "stFileSystem"};
constexpr std::string_view kErrorSeverityNames[] = {"esIgnore", "esNormal", "esSevere", "esCritical"};

}  // namespace

const ClassInfo& TDependency::StaticClass() {
  static const PropertyInfo kProperties[] = {
      StringProperty<&TDependency::name_>("Name"),
      BooleanProperty<&TDependency::is_group_>("IsGroup"),
  };
  static const ClassInfo kClass{"TDependency", nullptr, kProperties, {}};
  return kClass;
}

const ClassInfo& TWinBindings::StaticClass() {
  static const PropertyInfo kProperties[] = {
      CollectionProperty<&TWinBindings::dependencies_>("Dependencies"),
      EnumProperty<&TWinBindings::start_type_>("StartType", kStartTypeNames),
      IntegerProperty<&TWinBindings::wait_hint_>("WaitHint"),
      IntegerProperty<&TWinBindings::id_tag_>("IDTag"),
      EnumProperty<&TWinBindings::service_type_>("ServiceType", kServiceTypeNames),
      EnumProperty<&TWinBindings::error_severity_>("ErrorSeverity", kErrorSeverityNames),
      StringProperty<&TWinBindings::group_name_>("GroupName"),
      StringProperty<&TWinBindings::user_name_>("UserName"),
      StringProperty<&TWinBindings::password_>("Password"),
  };
  static const ClassInfo kClass{"TWinBindings", nullptr, kProperties, {}};
  return kClass;
}

const ClassInfo& TDaemonDef::StaticClass() {
  // The class bound by BindDaemonClass has no entry here: a description can give only its name,
  // through DaemonClassName.
  static const PropertyInfo kProperties[] = {
      StringProperty<&TDaemonDef::daemon_class_name_>("DaemonClassName"),
      StringProperty<&TDaemonDef::name_>("Name"),
      StringProperty<&TDaemonDef::display_name_>("DisplayName"),
      StringProperty<&TDaemonDef::description_>("Description"),
      StringProperty<&TDaemonDef::run_arguments_>("RunArguments"),
      SetProperty<&TDaemonDef::options_>("Options", kOptionNames),
      ObjectProperty<&TDaemonDef::win_bindings_>("WinBindings"),
      BooleanProperty<&TDaemonDef::log_status_report_>("LogStatusReport"),
      BooleanProperty<&TDaemonDef::enabled_>("Enabled"),
      EventProperty<&TDaemonDef::on_create_instance_>("OnCreateInstance"),
  };
  static const ClassInfo kClass{"TDaemonDef", nullptr, kProperties, {}};
  return kClass;
}

const ClassInfo& TDaemonMapper::StaticClass() {
  static const PropertyInfo kProperties[] = {
      CollectionProperty<&TDaemonMapper::daemon_defs_>("DaemonDefs"),
  };
  // Names TComponent as its parent, so the component's record is built first; the other three
  // records here have no parent.
  static const ClassInfo kClass{"TDaemonMapper", &TComponent::StaticClass(), kProperties, {}};
  return kClass;
}

}  // namespace velk::daemons
