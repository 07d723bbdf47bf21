// The definitions by which a mapper tells the framework which daemons the
// program offers. Values come from the mapper's stored description; the
// service-manager settings are kept and readable but have no effect on
// Linux.
#pragma once

#include "velk/rtl/config.h"

#include <cstdint>
#include <string>

#include "velk/components/component.h"

namespace velk::daemons {

using components::ClassInfo;
using components::EnumSet;
using components::Event;
using components::TComponent;
using components::TOwnedCollection;
using components::TPersistent;

// A declaration is enough, as the class is used here only by reference; daemon.h includes this
// header, so including it back would be circular.
class TCustomDaemon;

// The enumerators number from 0 and are matched by position with the name arrays in
// daemon_def.cpp; change both together.
enum class TDaemonOption { doAllowStop, doAllowPause, doInteractive };
enum class TStartType { stBoot, stSystem, stAuto, stManual, stDisabled };
enum class TServiceType { stWin32, stDevice, stFileSystem };
enum class TErrorSeverity { esIgnore, esNormal, esSevere, esCritical };
using TDaemonOptions = EnumSet<TDaemonOption>;

class TDependency : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  const std::string& Name() const noexcept { return name_; }
  bool IsGroup() const noexcept { return is_group_; }

 private:
  std::string name_;
  bool is_group_ = false;
};

// Lives by value inside its TDaemonDef, so references taken from it last only as long as that
// definition.
class TWinBindings : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  const TOwnedCollection<TDependency>& Dependencies() const noexcept { return dependencies_; }
  TStartType StartType() const noexcept { return start_type_; }
  std::int32_t WaitHint() const noexcept { return wait_hint_; }
  std::int32_t IDTag() const noexcept { return id_tag_; }
  TServiceType ServiceType() const noexcept { return service_type_; }
  TErrorSeverity ErrorSeverity() const noexcept { return error_severity_; }
  const std::string& GroupName() const noexcept { return group_name_; }
  const std::string& UserName() const noexcept { return user_name_; }
  const std::string& Password() const noexcept { return password_; }

 private:
  TOwnedCollection<TDependency> dependencies_;
  // The initialisers are what remains when a description leaves a property out. This one has to be
  // written out: stManual is 3, while a zeroed field would read as stBoot.
  TStartType start_type_ = TStartType::stManual;
  std::int32_t wait_hint_ = 0;
  std::int32_t id_tag_ = 0;
  TServiceType service_type_ = TServiceType::stWin32;
  TErrorSeverity error_severity_ = TErrorSeverity::esIgnore;
  std::string group_name_;
  std::string user_name_;
  std::string password_;
};

// One daemon that the program offers. A daemon attached to it keeps a pointer and no copy, so the
// definition has to stay at its address while that daemon is in use.
class TDaemonDef : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  const std::string& DaemonClassName() const noexcept { return daemon_class_name_; }
  const std::string& Name() const noexcept { return name_; }
  // Read for each status report and for each entry that begins with a name. It is returned as
  // stored: an empty one is not replaced by Name().
  const std::string& DisplayName() const noexcept { return display_name_; }
  const std::string& Description() const noexcept { return description_; }
  const std::string& RunArguments() const noexcept { return run_arguments_; }
  TDaemonOptions Options() const noexcept { return options_; }
  const TWinBindings& WinBindings() const noexcept { return win_bindings_; }
  bool LogStatusReport() const noexcept { return log_status_report_; }
  bool Enabled() const noexcept { return enabled_; }

  // Fired with each daemon instance created for this definition.
  const Event<TCustomDaemon&>& OnCreateInstance() const noexcept { return on_create_instance_; }

  // The registered class that DaemonClassName names; null until bound.
  const ClassInfo* DaemonClass() const noexcept { return daemon_class_; }
  // Keeps the address only, so the record has to outlive the definition; one returned by a
  // StaticClass does, being static. A second call replaces the first binding.
  void BindDaemonClass(const ClassInfo& daemon_class) noexcept { daemon_class_ = &daemon_class; }

 private:
  std::string daemon_class_name_;
  std::string name_;
  std::string display_name_;
  std::string description_;
  std::string run_arguments_;
  TDaemonOptions options_;
  TWinBindings win_bindings_;
  bool log_status_report_ = false;
  // On by default, unlike log_status_report_: a definition that does not mention Enabled counts as
  // enabled.
  bool enabled_ = true;
  Event<TCustomDaemon&> on_create_instance_;
  // Set by code and not by the description, so it stays null after loading until BindDaemonClass
  // is called.
  const ClassInfo* daemon_class_ = nullptr;
};

using TDaemonDefs = TOwnedCollection<TDaemonDef>;

// Tells the framework which daemons the program offers: its definitions
// come from the stored description of the program's mapper class.
class TDaemonMapper : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  // The mutable form lets a caller reach BindDaemonClass, which a const definition does not offer.
  TDaemonDefs& DaemonDefs() noexcept { return daemon_defs_; }
  const TDaemonDefs& DaemonDefs() const noexcept { return daemon_defs_; }

 private:
  TDaemonDefs daemon_defs_;
};

}  // namespace velk::daemons
