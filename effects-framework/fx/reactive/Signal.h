// Typed handles of reactive signals as scripts and native code hold them: each owns one signal
// implementation; a copy is made explicitly with clone().
#pragma once

#include <utility>

#include "effects-framework/common/composer/ReactiveValues.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/reactive/ReactiveComponentDetails.h"

namespace plimo::fx::reactive {

template <typename Tag>
class Signal {
 public:
  explicit Signal(unique_ref<details::ISignalImpl> impl) : impl_(std::move(impl)) {}

  Signal clone() const { return Signal(impl_->clone()); }
  const unique_ref<details::ISignalImpl>& impl() const { return impl_; }
  // Hands the implementation over; the signal is empty afterwards.
  unique_ref<details::ISignalImpl> release() && { return std::move(impl_); }
  // The output's current value; boost::bad_get when it does not hold the tag's type.
  Tag value() const { return boost::get<Tag>(impl_->getValue()); }

 private:
  unique_ref<details::ISignalImpl> impl_;
};

// A Signal<EventQueue> under the name scripts know.
class EventSource : public Signal<EventQueue> {
 public:
  using Signal<EventQueue>::Signal;

  EventSource clone() const { return EventSource(impl()->clone()); }
};

}  // namespace plimo::fx::reactive
