// Published properties and methods: the per-class tables through which a
// stored description is applied by name.
//
// A class lists its own properties and methods in its ClassInfo and names
// its parent's; lookups walk up the chain and ignore letter case. The
// helpers below build table entries from member pointers, so a table entry
// is one line and the member's type decides how its value is checked.
// Events are bound only by the description reader, never by code.
#pragma once

#include "velk/rtl/config.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velk/components/class_name.h"
#include "velk/components/component.h"

namespace velk::components {

using ErasedHandler = void (*)();

struct MethodInfo {
  std::string_view name;
  const void* signature;
  ErasedHandler handler;
};

// The stored value of one property as the reader hands it to a setter:
// booleans, integers, enumeration ordinals and set bits in `integer`,
// strings in `text`.
struct StoredValue {
  std::int64_t integer = 0;
  std::string text;
};

enum class PropertyKind { kBoolean, kInteger, kString, kEnum, kSet, kEvent, kCollection, kObject };

struct PropertyInfo {
  std::string_view name;
  PropertyKind kind;
  std::int64_t min = 0;  // kInteger
  std::int64_t max = 0;
  std::span<const std::string_view> names = {};  // kEnum, kSet: identifiers in ordinal order
  const void* signature = nullptr;               // kEvent
  void (*set)(TPersistent&, const StoredValue&) = nullptr;
  void (*bind)(TPersistent&, TComponent&, ErasedHandler) = nullptr;
  TPersistent& (*part)(TPersistent&) = nullptr;  // kCollection, kObject
};

struct ClassInfo {
  std::string_view name;
  const ClassInfo* parent;
  std::span<const PropertyInfo> properties;
  std::span<const MethodInfo> methods;
  // Creates an instance with default values (no description applied);
  // null for classes that are not created by name.
  std::unique_ptr<TComponent> (*create_new)() = nullptr;

  const PropertyInfo* FindProperty(std::string_view property) const noexcept;
  const MethodInfo* FindMethod(std::string_view method) const noexcept;
  bool InheritsFrom(const ClassInfo& base) const noexcept;
};

// ---- Building table entries from member pointers ----

namespace detail {

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

// A handler: a member function returning void, noexcept or not; neither
// const nor volatile nor ref-qualified, as an event calls it on the
// component it is bound to, which it may change.
template <class M>
struct MethodOf {
  static constexpr bool kIsHandler = false;
};
template <class C, class... Args>
struct MethodOf<void (C::*)(Args...)> {
  static constexpr bool kIsHandler = true;
  using Class = C;
  using EventType = Event<Args...>;
};
template <class C, class... Args>
struct MethodOf<void (C::*)(Args...) noexcept> : MethodOf<void (C::*)(Args...)> {};

template <auto Member>
auto& Field(TPersistent& object) {
  return static_cast<typename MemberOf<decltype(Member)>::Class&>(object).*Member;
}

template <auto Member>
void SetField(TPersistent& object, const StoredValue& value) {
  auto& field = Field<Member>(object);
  using T = std::remove_reference_t<decltype(field)>;
  if constexpr (std::is_same_v<T, std::string>) {
    field = value.text;
  } else if constexpr (std::is_same_v<T, bool>) {
    field = value.integer != 0;
  } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
    field = static_cast<T>(value.integer);
  } else {
    field = T(static_cast<std::uint32_t>(value.integer));
  }
}

template <auto Member>
void BindField(TPersistent& object, TComponent& target, ErasedHandler handler) {
  auto& event = Field<Member>(object);
  using EventType = std::remove_reference_t<decltype(event)>;
  event.Bind(target, reinterpret_cast<typename EventType::Handler>(handler));
}

template <auto Member>
TPersistent& PartOf(TPersistent& object) {
  return Field<Member>(object);
}

template <auto Method, class C, class... Args>
void Invoke(TComponent& target, Args... args) {
  (static_cast<C&>(target).*Method)(std::forward<Args>(args)...);
}

template <auto Method, class C, class... Args>
ErasedHandler EraseMethod(Event<Args...>*) {
  return reinterpret_cast<ErasedHandler>(&Invoke<Method, C, Args...>);
}

}  // namespace detail

template <auto Member>
PropertyInfo BooleanProperty(std::string_view name) {
  return {.name = name, .kind = PropertyKind::kBoolean, .set = &detail::SetField<Member>};
}

template <auto Member>
PropertyInfo IntegerProperty(std::string_view name) {
  using T = typename detail::MemberOf<decltype(Member)>::Type;
  return {.name = name,
          .kind = PropertyKind::kInteger,
          .min = std::numeric_limits<T>::min(),
          .max = std::numeric_limits<T>::max(),
          .set = &detail::SetField<Member>};
}

template <auto Member>
PropertyInfo StringProperty(std::string_view name) {
  return {.name = name, .kind = PropertyKind::kString, .set = &detail::SetField<Member>};
}

template <auto Member>
PropertyInfo EnumProperty(std::string_view name, std::span<const std::string_view> names) {
  return {.name = name, .kind = PropertyKind::kEnum, .names = names, .set = &detail::SetField<Member>};
}

template <auto Member>
PropertyInfo SetProperty(std::string_view name, std::span<const std::string_view> names) {
  return {.name = name, .kind = PropertyKind::kSet, .names = names, .set = &detail::SetField<Member>};
}

template <auto Member>
PropertyInfo EventProperty(std::string_view name) {
  using EventType = typename detail::MemberOf<decltype(Member)>::Type;
  return {.name = name,
          .kind = PropertyKind::kEvent,
          .signature = EventType::Signature(),
          .bind = &detail::BindField<Member>};
}

template <auto Member>
PropertyInfo CollectionProperty(std::string_view name) {
  return {.name = name, .kind = PropertyKind::kCollection, .part = &detail::PartOf<Member>};
}

template <auto Member>
PropertyInfo ObjectProperty(std::string_view name) {
  return {.name = name, .kind = PropertyKind::kObject, .part = &detail::PartOf<Member>};
}

// Method is &C::Handler, a handler as above: void Handler(Args...), noexcept
// or not, not const and not static. A description binds it to an event
// whose parameters are Args (OnStart: TCustomDaemon&, bool&; OnExecute and
// OnShutDown: TCustomDaemon&). Anything else is refused at compile time, by
// an error that says so.
template <auto Method>
MethodInfo PublishedMethod(std::string_view name) {
  using Traits = detail::MethodOf<decltype(Method)>;
  static_assert(Traits::kIsHandler,
                "PublishedMethod<&C::Handler>: a handler is a member function void Handler(Args...), noexcept or "
                "not, neither const nor static, whose Args are its event's parameters (OnStart: TCustomDaemon&, "
                "bool&; OnExecute, OnShutDown: TCustomDaemon&)");
  if constexpr (Traits::kIsHandler) {
    using EventType = typename Traits::EventType;
    return {name, EventType::Signature(),
            detail::EraseMethod<Method, typename Traits::Class>(static_cast<EventType*>(nullptr))};
  } else {
    return {name, nullptr, nullptr};
  }
}

// A create_new function for component class C.
template <class C>
std::unique_ptr<TComponent> CreateNew() {
  return std::make_unique<C>();
}

// The ClassInfo of class C, derived from Parent: named as C's declaration
// names it (kClassName<C>), with its own properties and methods, and
// created by name when C is a component that can be made with no arguments.
// The name that a stored description is found by is thus C's own:
//
//   static const ClassInfo kClass = DescribeClass<TTicker, TDaemon>(kProperties, kMethods);
template <class C, class Parent>
ClassInfo DescribeClass(std::span<const PropertyInfo> properties = {}, std::span<const MethodInfo> methods = {}) {
  static_assert(std::is_base_of_v<Parent, C> && !std::is_same_v<Parent, C>,
                "DescribeClass<C, Parent>: Parent is the class C derives from");
  std::unique_ptr<TComponent> (*create_new)() = nullptr;
  if constexpr (std::is_base_of_v<TComponent, C> && !std::is_abstract_v<C> && std::is_default_constructible_v<C>) {
    create_new = &CreateNew<C>;
  }
  return {kClassName<C>, &Parent::StaticClass(), properties, methods, create_new};
}

}  // namespace velk::components
