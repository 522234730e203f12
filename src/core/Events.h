#pragma once
// A method pointer: an object and a code address, comparable like the
// platform's bound events. Bind<&C::M>(obj) makes one; calling an empty event
// is a no-op.
#include <utility>

namespace quillon {

template <class... Args>
class TEvent {
public:
  using Code = void (*)(void* data, Args... args);

  TEvent() = default;
  TEvent(void* data, Code code) : data_(data), code_(code) {}

  template <auto Method, class C>
  static TEvent Bind(C* object) {
    return TEvent(object, [](void* d, Args... a) { (static_cast<C*>(d)->*Method)(std::forward<Args>(a)...); });
  }

  explicit operator bool() const { return code_ != nullptr; }
  void operator()(Args... args) const {
    if (code_) code_(data_, std::forward<Args>(args)...);
  }
  void* Data() const { return data_; }
  Code CodeAddress() const { return code_; }
  bool operator==(const TEvent& o) const { return data_ == o.data_ && code_ == o.code_; }
  bool operator!=(const TEvent& o) const { return !(*this == o); }

private:
  void* data_ = nullptr;
  Code code_ = nullptr;
};

class TObject;
using TNotifyEvent = TEvent<TObject*>;

} // namespace quillon
