#pragma once
// A collection that owns its items; an item knows its collection and index.
#include <memory>
#include <utility>
#include <vector>

#include "core/Reflection.h"

namespace quillon {

class TCollection;

class TCollectionItem : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TCollection* Collection() const { return collection_; }
  int Index() const;

private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

// Owns its items.
class TCollection : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  ~TCollection() override;

  int Count() const { return int(items_.size()); }
  TCollectionItem* Items(int index) const; // EListError outside the list
  template <class T, class... A>
  T* Add(A&&... args) {
    auto item = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = item.get();
    Append(std::move(item));
    return raw;
  }
  void Append(std::unique_ptr<TCollectionItem> item);
  void Delete(int index);
  void Clear();

private:
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

} // namespace quillon
