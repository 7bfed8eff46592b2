// The main window: the disk of the running Windows with its system and boot partitions and the
// running system, each combo holding the one item chosen at start-up; "确定" runs the install
// workflow, the close button ends the program.
#pragma once

#include <string>

#include "app/install_choice.h"
#include "app/iwindow.h"
#include "app/run_state.h"
#include "kit/controls.h"
#include "system/step_result.h"

namespace lwp {

inline constexpr char16_t kMainWindowClass[] = u"localWinPE";
inline constexpr char16_t kMainWindowTitle[] = u"本地WINPE安装程序";
inline constexpr int kProgramIconId = 10;

class MainWin : public IWindow {
 public:
  // `state` is the run's, made by whoever runs the program; it outlives the window.
  explicit MainWin(RunState& state);

  void OnWindowInit() override;
  LResult FilterMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void OnNotification(Notification& notification) override;

  void OnCloseClicked(Notification& notification);
  // The install workflow behind "确定" (install_workflow.cpp).
  void OnConfirmClicked(Notification& notification);

  void FillDiskCombo(int32_t diskNumber);
  void FillPartitionCombo(char16_t letter, kit::Combo* combo);
  void AddComboItem(kit::Combo* combo, const std::u16string& text);

  // The dialogs of the workflow, owned by this window, each run modally: their result.
  int ShowMessage(const char16_t* text);
  int AskYesNo(const char16_t* text);
  int OfferRestart();
  // The download window's run: success when every package file is in place.
  StepResult RunDownload();

  kit::Combo* localDiskCombo = nullptr;
  kit::Combo* sysPartCombo = nullptr;
  kit::Combo* bootPartCombo = nullptr;
  kit::Control* labSys = nullptr;
  // The run's state, filled by start-up; the workflow works on its inventory and downloads with
  // its settings, the exit stops it.
  RunState& run;
  // What start-up chose and the combos show; the install checks and uses this, not the combos.
  InstallChoice choice;
  // Why the last install workflow's download or install failed (success when it did not get
  // that far or worked): the user sees only the fixed message, this names the step.
  StepResult lastStepFailure;
};

// Ends the program: releases the boot scan's state and the disk inventory (removing the drive
// letters it defined), stops the start-up task and cleans up the transfer library, posts a quit
// message and ends the process with exit code 0. On Windows it does not return.
void ExitApplication(RunState& run);

}  // namespace lwp
