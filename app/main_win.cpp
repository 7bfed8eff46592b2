#include "app/main_win.h"

#include "app/combo_texts.h"
#include "app/install_choice.h"
#include "app/program_start.h"
#include "app/run_report.h"
#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "kit/kit.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/registry.h"
#include "system/system_environment.h"

namespace lwp {

namespace {

constexpr int kComboItemHeight = 25;

}  // namespace

MainWin::MainWin(RunState& state) : IWindow(u"main.xml", kMainWindowClass), run(state) {
  Bind(u"closebtn", kit::kNotifyClick, &MainWin::OnCloseClicked);
  Bind(u"btnConfirm", kit::kNotifyClick, &MainWin::OnConfirmClicked);
}

void MainWin::OnWindowInit() {
  SetIcon(kProgramIconId);
  localDiskCombo = FindControl<kit::Combo>(u"localDiskCombo");
  sysPartCombo = FindControl<kit::Combo>(u"sysPartCombo");
  bootPartCombo = FindControl<kit::Combo>(u"bootPartCombo");
  labSys = FindControl(u"labSys");

  StartProgram(run);
  FillDiskCombo(SystemDiskNumber());
  StartPackageWork(run);
}

void MainWin::FillDiskCombo(int32_t diskNumber) {
  choice = {};
  if (sysPartCombo)
    sysPartCombo->RemoveAll();
  if (bootPartCombo)
    bootPartCombo->RemoveAll();
  if (labSys)
    labSys->SetText(u"");

  if (!run.inventory)
    return;
  // The same choice an install without windows takes.
  choice = ChooseForDisk(run.environment, *run.inventory, diskNumber);
  LogInstallChoice(choice);
  if (!choice.diskFound)
    return;
  AddComboItem(localDiskCombo, choice.diskText);
  // The disk number as the index: past the end of this one-item list, it selects that item.
  if (localDiskCombo)
    localDiskCombo->SelectItem(diskNumber, false);

  if (!choice.partitionsFound)
    return;
  FillPartitionCombo(choice.systemLetter, sysPartCombo);
  FillPartitionCombo(choice.bootLetter, bootPartCombo);
  if (labSys && !choice.osLabel.empty())
    labSys->SetText(choice.osLabel);
}

void MainWin::FillPartitionCombo(char16_t letter, kit::Combo* combo) {
  const PartitionRecord* partition = run.inventory->FindPartitionByLetter(letter);
  AddComboItem(combo, partition ? PartitionItemText(*partition) : UnknownPartitionItemText(letter));
  if (combo)
    combo->SelectItem(0, false);
}

void MainWin::AddComboItem(kit::Combo* combo, const std::u16string& text) {
  if (combo)
    combo->AddItem(text, kComboItemHeight);
}

LResult MainWin::FilterMessage(uint32_t message, WParam wParam, LParam lParam) {
  // However the window goes (close button, Alt+F4, the system), the program ends with it.
  if (message == win::WM_DESTROY_)
    ExitApplication(run);
  return ApplyWindowRules(message, wParam, lParam);
}

void MainWin::OnNotification(Notification& notification) {
  IWindow::OnNotification(notification);
}

void MainWin::OnCloseClicked(Notification&) {
  ExitApplication(run);
}

void ExitApplication(RunState& run) {
  // Ends once, even when the host build's kit returns from EndProcess and the window's
  // destruction comes back here.
  if (run.stopped)
    return;
  StopProgram(run);
  kit::Ui().PostQuit(0);
  kit::EndProcess(0);
}

}  // namespace lwp
