// Shared set-up of the kit's tests: the headless backend with the real skin archive, and a
// small window class built on the kit exactly as the program's windows are - a layout file and
// a class name, handlers bound by (control name, notification type) and run before the kit's
// own handling, a message filter that swallows caption double-clicks and Enter/Esc/Space, and
// a modal run with an integer result.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "kit/controls.h"
#include "kit/headless/headless_backend.h"
#include "kit/headless/scripted_user.h"
#include "kit/kit.h"
#include "kit/window_base.h"
#include "skin/embedded_skin.h"

namespace lwp::kit {
// Readable values in test failures.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
inline void PrintTo(const Size& s, std::ostream* os) {
  *os << "{" << s.cx << "," << s.cy << "}";
}
}  // namespace lwp::kit

namespace lwp::kit::testing {

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBackend(&backend);
    ASSERT_TRUE(SetSkinArchive(EmbeddedSkinData(), EmbeddedSkinSize()));
    backend.SetUser(&user);
    // A test that leaves a window unanswered fails soon instead of waiting a minute.
    backend.SetStallTimeout(std::chrono::seconds(5));
  }
  void TearDown() override { SetBackend(nullptr); }

  // The events of one kind, as "control=text" or "control:type" strings.
  std::vector<std::u16string> Texts(KitEvent::Kind kind) const {
    std::vector<std::u16string> out;
    for (const auto& e : backend.EventsOf(kind)) out.push_back(e.control + u"=" + e.text);
    return out;
  }

  HeadlessBackend backend;
  ScriptedUser user;
};

class ExampleWindow : public WindowBase {
 public:
  using Handler = std::function<void(Notification&)>;

  ExampleWindow(std::u16string skinFile, std::u16string className, bool filterKeys = true)
      : skinFile_(std::move(skinFile)), className_(std::move(className)), filterKeys_(filterKeys) {}

  std::u16string WindowClassName() const override { return className_; }
  std::u16string SkinFile() const override { return skinFile_; }

  void Bind(const std::u16string& control, const std::u16string& type, Handler handler) {
    handlers_[control + u"." + type] = std::move(handler);
  }

  void OnNotification(Notification& n) override {
    log.push_back(u"handler? " + n.sender->GetName() + u"." + n.type);
    auto it = handlers_.find(n.sender->GetName() + u"." + n.type);
    if (it != handlers_.end())
      it->second(n);
    WindowBase::OnNotification(n);
  }

  LResult FilterMessage(uint32_t message, WParam wParam, LParam lParam) override {
    if (onMessage)
      onMessage(message, wParam, lParam);
    if (filterKeys_) {
      if (message == win::WM_SYSCOMMAND_ && wParam == win::SC_MAXIMIZE_CAPTION_)
        return 0;
      if (message == win::WM_KEYDOWN_ &&
          (wParam == win::VK_RETURN_ || wParam == win::VK_ESCAPE_ || wParam == win::VK_SPACE_))
        return 0;
    }
    return WindowBase::FilterMessage(message, wParam, lParam);
  }

  void OnWindowInit() override {
    if (onInit)
      onInit();
  }

  // Created owned by `parent`, as a tool window (no taskbar button), centred, modal.
  int RunModal(WindowHandle parent) {
    if (Create(parent, u"", 0, win::WS_EX_TOOLWINDOW_)) {
      CenterWindow();
      ShowModal();
    }
    ReportResult(result);
    return result;
  }

  int result = 0;
  std::vector<std::u16string> log;
  std::function<void()> onInit;
  std::function<void(uint32_t, WParam, LParam)> onMessage;

 private:
  std::u16string skinFile_;
  std::u16string className_;
  bool filterKeys_;
  std::map<std::u16string, Handler> handlers_;
};

}  // namespace lwp::kit::testing
