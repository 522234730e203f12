// The geometry store's logic against a window double and a given screen: what
// a stored section restores, when it is ignored, and what a save writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "foundation/FormGeometry.h"
#include "ini_test_support.h"

using namespace quillon;

namespace {

struct Bounds {
  int Left, Top, Width, Height;
  bool operator==(const Bounds& o) const {
    return Left == o.Left && Top == o.Top && Width == o.Width && Height == o.Height;
  }
};

std::ostream& operator<<(std::ostream& os, const Bounds& b) {
  return os << '(' << b.Left << ',' << b.Top << ' ' << b.Width << 'x' << b.Height << ')';
}

// Holds what it is told, as a form reports its restored bounds in every state.
class WindowDouble : public TGeometryWindow {
public:
  explicit WindowDouble(Bounds b = {10, 20, 300, 200}, std::optional<Bounds> parent = std::nullopt)
      : bounds_(b), parent_(parent) {}
  TWindowState GetWindowState() const override { return state_; }
  void SetWindowState(TWindowState state) override { state_ = state; }
  int GetLeft() const override { return bounds_.Left; }
  int GetTop() const override { return bounds_.Top; }
  int GetWidth() const override { return bounds_.Width; }
  int GetHeight() const override { return bounds_.Height; }
  void SetLeft(int v) override { bounds_.Left = v; }
  void SetTop(int v) override { bounds_.Top = v; }
  void SetWidth(int v) override { bounds_.Width = v; }
  void SetHeight(int v) override { bounds_.Height = v; }
  bool GetParentSize(int& width, int& height) const override {
    if (!parent_) return false;
    width = parent_->Width;
    height = parent_->Height;
    return true;
  }
  Bounds Get() const { return bounds_; }

private:
  TWindowState state_ = TWindowState::wsNormal;
  Bounds bounds_;
  std::optional<Bounds> parent_;
};

constexpr TScreenSize kScreen{1024, 768};
const Bounds kStart{10, 20, 300, 200};

using GeometryStoreTest = quillon::testing::IniFileFixture;

std::string Section(int scrW, int scrH, const std::string& rest) {
  return "[FORM_W]\r\nScrWidth=" + std::to_string(scrW) + "\r\nScrHeight=" + std::to_string(scrH) + "\r\n" + rest;
}

TEST_F(GeometryStoreTest, LoadRestoresIgnoresOrCentres) {
  const std::string stored = "Left=40\r\nTop=50\r\nWidth=220\r\nHeight=130\r\n";
  const Bounds storedBounds{40, 50, 220, 130};
  const int w = kScreen.Width, h = kScreen.Height;
  constexpr auto normal = TWindowState::wsNormal, minimised = TWindowState::wsMinimized,
                 maximised = TWindowState::wsMaximized;
  const Bounds centred{362, 284, 300, 200};
  const struct {
    const char* name;
    std::string ini; // empty: no file
    TWindowState state;
    Bounds expected;
    Bounds window = kStart;
    std::optional<Bounds> parent = std::nullopt;
  } cases[] = {
      // No section: centred, the offsets truncated toward zero.
      {"no file", "", normal, centred},
      {"other section only", "[FORM_Other]\r\nLeft=1\r\n", normal, centred},
      {"header without entries", "[FORM_W]\r\n; comment\r\n[Next]\r\nx=1\r\n", normal, centred},
      {"larger than the screen", "", normal, {-38, -1, 1101, 771}, {0, 0, 1101, 771}},
      {"child in its parent", "", normal, {50, 50, 300, 200}, kStart, Bounds{0, 0, 400, 301}},
      // Another screen: left as it is.
      {"both screen sizes differ", Section(w + 1, h + 1, stored), normal, kStart},
      {"no screen entries", "[FORM_W]\r\n" + stored, normal, kStart},
      {"garbled screen entries", "[FORM_W]\r\nScrWidth=wide\r\nScrHeight=0x\r\n" + stored, normal, kStart},
      // The same screen: one matching dimension is enough; bounds as stored, unclamped.
      {"width matches", Section(w, h + 1, "WindowState=1\r\n" + stored), normal, storedBounds},
      {"height matches", Section(w + 7, h, stored), normal, storedBounds},
      {"hexadecimal entries", Section(w, h, "Left=0x28\r\nTop=$32\r\nWidth=0xDC\r\nHeight=0X82\r\n"), normal,
       storedBounds},
      {"off screen",
       Section(w, h, "Left=-3000\r\nTop=5000\r\nWidth=220\r\nHeight=130\r\n"),
       normal,
       {-3000, 5000, 220, 130}},
      {"bigger than the screen",
       Section(w, h, "Left=0\r\nTop=0\r\nWidth=4000\r\nHeight=3000\r\n"),
       normal,
       {0, 0, 4000, 3000}},
      {"missing and garbled entries give 0",
       Section(w, h, "Left=12x\r\nTop=\r\nHeight=130\r\nWidth=0x\r\n"),
       normal,
       {0, 0, 0, 130}},
      // The state: maximised keeps the bounds, minimised takes them, others leave the state.
      {"maximised", Section(w, h, "WindowState=3\r\n" + stored), maximised, kStart},
      {"minimised", Section(w, h, "WindowState=2\r\n" + stored), minimised, storedBounds},
      {"unknown state", Section(w, h, "WindowState=7\r\n" + stored), normal, storedBounds},
      {"garbled state", Section(w, h, "WindowState=max\r\n" + stored), normal, storedBounds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileAt(path_);
    if (!c.ini.empty()) WriteBytes(c.ini);
    WindowDouble win(c.window, c.parent);
    LoadFormGeometry(win, u"W", path_, kScreen);
    EXPECT_EQ(win.Get(), c.expected);
    EXPECT_EQ(win.GetWindowState(), c.state);
    if (c.ini.empty()) {
      EXPECT_FALSE(platform::FileExists(path_)) << "nothing written";
    }
  }
}

TEST_F(GeometryStoreTest, SaveWritesSevenEntriesInPlace) {
  WindowDouble win({-5, 40, 250, 150});
  win.SetWindowState(TWindowState::wsMaximized);
  SaveFormGeometry(win, u"W", path_, kScreen);
  SaveFormGeometry(win, u"W", path_, kScreen);
  EXPECT_EQ(ReadBytes(), "[FORM_W]\r\nScrWidth=1024\r\nScrHeight=768\r\nWindowState=3\r\nWidth=250\r\nHeight=150\r\n"
                         "Left=-5\r\nTop=40\r\n\r\n");

  // Entries already there keep their place; other sections and lines stay.
  WriteBytes("; comment\r\n[Other]\r\nkeep=1\r\n[FORM_W]\r\nTop=1\r\nExtra=x\r\n");
  win.SetWindowState(TWindowState::wsNormal);
  SaveFormGeometry(win, u"W", path_, kScreen);
  EXPECT_EQ(ReadBytes(), "[Other]\r\nkeep=1\r\n\r\n[FORM_W]\r\nTop=40\r\nExtra=x\r\nScrWidth=1024\r\nScrHeight=768\r\n"
                         "WindowState=1\r\nWidth=250\r\nHeight=150\r\nLeft=-5\r\n\r\n");
}

TEST_F(GeometryStoreTest, SavedGeometryComesBackOnTheSameScreenOnly) {
  const Bounds saved{-7, 33, 640, 480};
  for (TWindowState state : {TWindowState::wsNormal, TWindowState::wsMinimized, TWindowState::wsMaximized}) {
    SCOPED_TRACE(int(state));
    WindowDouble from(saved);
    from.SetWindowState(state);
    SaveFormGeometry(from, u"W", path_, kScreen);

    WindowDouble to;
    LoadFormGeometry(to, u"W", path_, kScreen);
    EXPECT_EQ(to.GetWindowState(), state);
    EXPECT_EQ(to.Get(), state == TWindowState::wsMaximized ? kStart : saved);

    WindowDouble elsewhere;
    LoadFormGeometry(elsewhere, u"W", path_, TScreenSize{800, 600});
    EXPECT_EQ(elsewhere.GetWindowState(), TWindowState::wsNormal);
    EXPECT_EQ(elsewhere.Get(), kStart);
  }
}

TEST_F(GeometryStoreTest, AFolderInPlaceOfTheFileRaisesFileErrors) {
  const String folder = path_; // a folder of the test's own
  ASSERT_TRUE(platform::ForceDirectories(folder));
  WindowDouble win;
  EXPECT_THROW(SaveFormGeometry(win, u"W", folder, kScreen), EFileError);
  EXPECT_THROW(LoadFormGeometry(win, u"W", folder, kScreen), EFOpenError);
  EXPECT_EQ(win.Get(), kStart) << "not centred on a read error";
  std::filesystem::remove(std::filesystem::path(folder));
}

} // namespace
