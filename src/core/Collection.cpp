#include "core/Collection.h"

#include "core/Exceptions.h"

namespace quillon {

const TClassInfo& TCollectionItem::StaticClassInfo() {
  static const TClassInfo info{"TCollectionItem", &TPersistent::StaticClassInfo(), {}};
  return info;
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  for (int i = 0; i < collection_->Count(); ++i)
    if (collection_->Items(i) == this) return i;
  return -1;
}

const TClassInfo& TCollection::StaticClassInfo() {
  static const TClassInfo info{"TCollection", &TPersistent::StaticClassInfo(), {}};
  return info;
}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return items_[size_t(index)].get();
}

void TCollection::Append(std::unique_ptr<TCollectionItem> item) {
  item->collection_ = this;
  items_.push_back(std::move(item));
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  items_.erase(items_.begin() + index);
}

void TCollection::Clear() { items_.clear(); }

} // namespace quillon
