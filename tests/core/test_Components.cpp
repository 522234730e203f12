#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Component.h"
#include "core/Exceptions.h"
#include "core/Lock.h"
#include "core/StringList.h"

using namespace quillon;

namespace {

std::vector<std::string>* gLog = nullptr;

class TProbe : public TComponent {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info{"TProbe",
                                 &TComponent::StaticClassInfo(),
                                 {published::UString<TProbe>("Caption", &TProbe::Caption, &TProbe::SetCaption),
                                  published::WChar<TProbe>("Accel", &TProbe::Accel, &TProbe::SetAccel),
                                  published::Object<TProbe>("Lines", &TProbe::Lines),
                                  published::Integer<TProbe>("Tag", &TProbe::Tag, &TProbe::SetTag)}};
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  explicit TProbe(TComponent* owner, const char* name) : TComponent(owner) { SetName(FromUtf8(name)); }
  ~TProbe() override {
    if (gLog) gLog->push_back("free " + ToUtf8(Name()));
  }

  String Caption() const { return caption_; }
  void SetCaption(const String& s) { caption_ = s; }
  char16_t Accel() const { return accel_; }
  void SetAccel(char16_t c) { accel_ = c; }
  TStringList* Lines() const { return lines_.get(); }
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t t) { tag_ = t; }

  TComponent* watched = nullptr;
  bool loadedSawLoading = false;

protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (op == TOperation::opRemove && c == watched) watched = nullptr;
  }
  void Loaded() override {
    loadedSawLoading = IsLoading();
    TComponent::Loaded();
    if (gLog) gLog->push_back("loaded " + ToUtf8(Name()) + " caption=" + ToUtf8(caption_));
  }

private:
  String caption_;
  char16_t accel_ = u'A';
  std::unique_ptr<TStringList> lines_ = std::make_unique<TStringList>();
  int32_t tag_ = 0;
};

TEST(Components, OwnerFreesWhatItOwnsInReverseOrder) {
  std::vector<std::string> log;
  gLog = &log;
  {
    auto* root = new TProbe(nullptr, "Root");
    auto* a = new TProbe(root, "A");
    new TProbe(a, "A1");
    new TProbe(root, "B");
    EXPECT_EQ(root->ComponentCount(), 2);
    EXPECT_EQ(root->Components(0), a);
    EXPECT_EQ(root->FindComponent(u"b"), root->Components(1));
    delete root;
  }
  gLog = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"free Root", "free B", "free A", "free A1"}));
}

TEST(Components, DeletingAnOwnedComponentLeavesItsOwner) {
  TProbe root(nullptr, "Root");
  auto* a = new TProbe(&root, "A");
  new TProbe(&root, "B");
  delete a;
  ASSERT_EQ(root.ComponentCount(), 1);
  EXPECT_EQ(root.Components(0)->Name(), u"B");
  EXPECT_THROW(root.Components(1), EListError);
}

TEST(Components, FreeNotificationClearsReferences) {
  TProbe root(nullptr, "Root");
  auto* watcher = new TProbe(&root, "Watcher");
  auto* target = new TProbe(nullptr, "Target");
  watcher->watched = target;
  watcher->FreeNotification(target);
  delete target;
  EXPECT_EQ(watcher->watched, nullptr);
  // A watcher that goes first must not be told anything afterwards.
  auto* target2 = new TProbe(nullptr, "Target2");
  watcher->watched = target2;
  watcher->FreeNotification(target2);
  delete watcher;
  delete target2;
}

TEST(Components, LoadedRunsOnceSettingsAreInPlace) {
  std::vector<std::string> log;
  gLog = &log;
  TProbe root(nullptr, "Root");
  auto* child = new TProbe(&root, "Child");
  LoadStoredSettings(root, [&] {
    EXPECT_TRUE(root.IsLoading());
    EXPECT_TRUE(child->IsLoading());
    root.SetCaption(u"r");
    child->SetCaption(u"c");
  });
  gLog = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"loaded Root caption=r", "loaded Child caption=c"}));
  EXPECT_TRUE(child->loadedSawLoading);
  EXPECT_FALSE(child->IsLoading());
}

TEST(Reflection, PublishedPropertiesSortedAndConverted) {
  TProbe p(nullptr, "P");
  auto texts = GetPropList(p, {TTypeKind::tkUString, TTypeKind::tkWChar, TTypeKind::tkString, TTypeKind::tkClass});
  std::vector<std::string> names;
  for (auto* pi : texts) names.push_back(pi->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Accel", "Caption", "Lines", "Name"}));

  const TPropInfo* accel = FindPropInfo(p, "accel");
  ASSERT_NE(accel, nullptr);
  EXPECT_EQ(GetPropValue(p, *accel), u"65");
  SetPropValue(p, *accel, u"Z");
  EXPECT_EQ(p.Accel(), u'Z');
  EXPECT_THROW(SetPropValue(p, *accel, u"ZZ"), EConvertError);

  const TPropInfo* lines = FindPropInfo(p, "Lines");
  EXPECT_EQ(GetObjectProp(p, *lines), p.Lines());
  EXPECT_EQ(p.ClassName(), u"TProbe");
  EXPECT_TRUE(p.ClassInfo().InheritsFrom(TComponent::StaticClassInfo()));
}

TEST(Lock, IsReentrant) {
  TCriticalSection cs;
  std::lock_guard<TCriticalSection> outer(cs);
  EXPECT_TRUE(cs.try_lock());
  cs.unlock();
}

} // namespace
