// Components, collections and sets: the objects that stored descriptions
// describe.
//
// Every describable class reports its ClassInfo (published.h), the table by
// which the description reader finds its properties and methods by name.
// A component owns what it is given through unique_ptr; a collection owns
// its items.
//
// A component that has been constructed is owned through Owned<T>, whose
// deleter raises the component's "about to be destroyed" events first and
// only then deletes it, so a handler always meets the whole object. A base
// destructor never raises an event: by then the derived part is gone.
//
// Naming: a leading T marks only the names that the framework's API and the
// program fix, the ones stored descriptions and programs are written
// against: the component classes and the types they publish (TComponent,
// TDataModule, TDaemon, TDaemonMapper, TDaemonDef and its option types,
// TEventLog, TCurrentStatus ..., and a program's own component classes).
// Everything else, the framework's own machinery included (DaemonRegistry,
// DaemonController, ServiceNotifier), has no T.
#pragma once

#include "velk/rtl/config.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace velk::components {

struct ClassInfo;
class TComponent;

// A bound event: the component whose published method handles it, and that
// method. Args are the event's parameters.
template <class... Args>
class Event {
 public:
  using Handler = void (*)(TComponent&, Args...);

  // Identifies the parameter list; a method can handle an event only when
  // both have the same signature.
  static const void* Signature() noexcept {
    static const char tag = 0;
    return &tag;
  }

  bool Assigned() const noexcept { return handler_ != nullptr; }
  void operator()(Args... args) const { handler_(*target_, std::forward<Args>(args)...); }

  void Bind(TComponent& target, Handler handler) noexcept {
    target_ = &target;
    handler_ = handler;
  }

 private:
  TComponent* target_ = nullptr;
  Handler handler_ = nullptr;
};

class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  virtual const ClassInfo& Class() const noexcept = 0;
};

class TComponent : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  // Raises the events that announce the end of the component's life, while
  // it is still whole; called once, by the owner, just before deletion.
  // Must not throw: a failing handler's exception is swallowed.
  virtual void BeforeDestruction() noexcept {}

  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Design-time placement; no effect at run time.
  std::int16_t Left() const noexcept { return left_; }
  std::int16_t Top() const noexcept { return top_; }

 private:
  std::string name_;
  std::int16_t left_ = 0;
  std::int16_t top_ = 0;
};

// Frees a constructed component: BeforeDestruction, then delete.
struct ComponentDeleter {
  void operator()(TComponent* component) const noexcept;
};

// The owner of a constructed component of class T (or derived from it).
template <class T>
using Owned = std::unique_ptr<T, ComponentDeleter>;

// A data module: a component that groups others at design time. OnCreate
// fires once its description has been applied; OnDestroy when its owner is
// about to free it (Owned), and only for a module whose construction ended.
class TDataModule : public TComponent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept override { return StaticClass(); }

  // Called by the creator once the description is applied; fires OnCreate.
  void AfterConstruction();
  // Fires OnDestroy; an exception from the handler is swallowed here.
  void BeforeDestruction() noexcept override;

  bool OldCreateOrder() const noexcept { return old_create_order_; }
  std::int16_t Height() const noexcept { return height_; }
  std::int16_t HorizontalOffset() const noexcept { return horizontal_offset_; }
  std::int16_t VerticalOffset() const noexcept { return vertical_offset_; }
  std::int16_t Width() const noexcept { return width_; }

 private:
  Event<TComponent&> on_create_;
  Event<TComponent&> on_destroy_;
  bool old_create_order_ = false;
  std::int16_t height_ = 0;
  std::int16_t horizontal_offset_ = 0;
  std::int16_t vertical_offset_ = 0;
  std::int16_t width_ = 0;
};

// A collection whose items are created by the reader, one per stored item.
class TCollection : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const noexcept final { return StaticClass(); }

  virtual std::size_t Count() const noexcept = 0;
  // Appends a new item with default values and returns it.
  virtual TPersistent& AddItem() = 0;
};

// Walks the items of a TOwnedCollection; Value is Item or const Item.
template <class Value, class Slot>
class ItemIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::remove_const_t<Value>;
  using difference_type = std::ptrdiff_t;
  using pointer = Value*;
  using reference = Value&;

  ItemIterator() = default;
  explicit ItemIterator(Slot slot) : slot_(slot) {}

  Value& operator*() const { return **slot_; }
  Value* operator->() const { return slot_->get(); }
  ItemIterator& operator++() {
    ++slot_;
    return *this;
  }
  ItemIterator operator++(int) {
    ItemIterator before = *this;
    ++slot_;
    return before;
  }
  bool operator==(const ItemIterator&) const = default;

 private:
  Slot slot_{};
};

// A collection that owns its items. A const collection hands out its items
// as const only.
template <class Item>
class TOwnedCollection final : public TCollection {
  using Items = std::vector<std::unique_ptr<Item>>;

 public:
  using iterator = ItemIterator<Item, typename Items::iterator>;
  using const_iterator = ItemIterator<const Item, typename Items::const_iterator>;

  std::size_t Count() const noexcept override { return items_.size(); }
  Item& AddItem() override { return *items_.emplace_back(std::make_unique<Item>()); }

  // The item at index; throws std::out_of_range past the end.
  Item& operator[](std::size_t index) { return *items_.at(index); }
  const Item& operator[](std::size_t index) const { return *items_.at(index); }
  iterator begin() noexcept { return iterator(items_.begin()); }
  iterator end() noexcept { return iterator(items_.end()); }
  const_iterator begin() const noexcept { return const_iterator(items_.begin()); }
  const_iterator end() const noexcept { return const_iterator(items_.end()); }

 private:
  Items items_;
};

// A set of the values of enumeration E, whose ordinals are below 32.
template <class E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr explicit EnumSet(std::uint32_t bits) : bits_(bits) {}
  constexpr bool Contains(E value) const noexcept { return (bits_ >> static_cast<unsigned>(value) & 1U) != 0; }
  constexpr std::uint32_t Bits() const noexcept { return bits_; }

 private:
  std::uint32_t bits_ = 0;
};

}  // namespace velk::components
