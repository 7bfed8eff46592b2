#include "app/main_win.h"

#include <chrono>

#include "app/combo_texts.h"
#include "app/startup_task.h"
#include "boot/boot_scan.h"
#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "download/transfer.h"
#include "kit/kit.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/path_table.h"
#include "system/registry.h"
#include "system/system_environment.h"

namespace lwp {

namespace {

constexpr int kComboItemHeight = 25;
constexpr char16_t kCurrentVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// How long the exit waits for the start-up task to notice its stop flag. Between attempts it
// sleeps 200 ms; a task still busy after this is inside a transfer, and the transfer library is
// then left as it is for the process's end to reclaim.
constexpr std::chrono::milliseconds kStartupTaskStopWait{500};

bool transferLibraryReady = false;
bool exiting = false;

}  // namespace

MainWin::MainWin() : IWindow(u"main.xml", kMainWindowClass) {
  Bind(u"closebtn", kit::kNotifyClick, &MainWin::OnCloseClicked);
  Bind(u"btnConfirm", kit::kNotifyClick, &MainWin::OnConfirmClicked);
}

void MainWin::OnWindowInit() {
  SetIcon(kProgramIconId);
  localDiskCombo = FindControl<kit::Combo>(u"localDiskCombo");
  sysPartCombo = FindControl<kit::Combo>(u"sysPartCombo");
  bootPartCombo = FindControl<kit::Combo>(u"bootPartCombo");
  labSys = FindControl(u"labSys");

  transferLibraryReady = InitTransferLibrary();
  bootLetter = 0;
  systemLetter = 0;
  // The disk scan runs here, on the UI thread, before the window is first shown.
  DiskInventory::Instance();
  StartupBootScan();
  FillDiskCombo(SystemDiskNumber());

  // The package, its manifest and the download folder live on the running Windows's drive.
  const char16_t windowsLetter = WindowsDriveLetter();
  SetPathDrive(PathSlot::WinPeBootmgrPath, windowsLetter);
  SetPathDrive(PathSlot::WinPeBootmgfwPath, windowsLetter);
  SetPathDrive(PathSlot::LocalManifestPath, windowsLetter);
  SetPathDrive(PathSlot::DownloadFolderPath, windowsLetter);
  const char16_t* downloadFolder = PathOf(PathSlot::DownloadFolderPath);
  if (!Sys().PathFileExists(downloadFolder))
    Sys().CreateDirectory(downloadFolder);
  // The local manifest and the package files are written into X:\WINPE, and a transfer never
  // creates a folder: without this one, a machine that never had the package could never get it.
  const std::u16string manifestPath = PathOf(PathSlot::LocalManifestPath);
  const std::u16string packageFolder = manifestPath.substr(0, manifestPath.rfind(u'\\'));
  if (!Sys().PathFileExists(packageFolder))
    Sys().CreateDirectory(packageFolder);

  StartStartupManifestThread();
}

void MainWin::FillDiskCombo(int32_t diskNumber) {
  bootLetter = 0;
  systemLetter = 0;
  if (sysPartCombo)
    sysPartCombo->RemoveAll();
  if (bootPartCombo)
    bootPartCombo->RemoveAll();
  if (labSys)
    labSys->SetText(u"");

  DiskInventory& inventory = DiskInventory::Instance();
  const DiskRecord* disk = diskNumber < 0 ? nullptr : inventory.DiskByNumber(diskNumber);
  if (!disk)
    return;
  AddComboItem(localDiskCombo, DiskItemText(*disk, Environment().firmwareIsUefi));
  // The disk number as the index: past the end of this one-item list, it selects that item.
  if (localDiskCombo)
    localDiskCombo->SelectItem(diskNumber, false);

  bootLetter = inventory.BootPartitionLetter(diskNumber);
  if (bootLetter == 0)
    return;
  systemLetter = inventory.WindowsPartitionLetter(diskNumber);
  if (systemLetter == 0)
    systemLetter = WindowsDriveLetter();
  if (systemLetter == 0)
    return;
  if (!IsFixedDriveLetter(bootLetter) || !IsFixedDriveLetter(systemLetter))
    return;
  FillPartitionCombo(systemLetter, sysPartCombo);
  FillPartitionCombo(bootLetter, bootPartCombo);

  std::optional<RegValue> productName = HklmReadValue(kCurrentVersionKey, u"ProductName");
  if (!productName)
    return;
  const SystemEnvironment& env = Environment();
  if (labSys) {
    labSys->SetText(OsLabelText(productName->text(), env.windowsMajor(), env.windowsMinor(),
                                env.windowsBuild()));
  }
}

void MainWin::FillPartitionCombo(char16_t letter, kit::Combo* combo) {
  const PartitionRecord* partition = DiskInventory::Instance().FindPartitionByLetter(letter);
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
    ExitApplication();
  return ApplyWindowRules(message, wParam, lParam);
}

void MainWin::OnNotification(Notification& notification) {
  IWindow::OnNotification(notification);
}

void MainWin::OnCloseClicked(Notification&) {
  ExitApplication();
}

void ExitApplication() {
  // Ends once, even when the host build's kit returns from EndProcess and the window's
  // destruction comes back here.
  if (exiting)
    return;
  exiting = true;
  ReleaseBootScan();
  DiskInventory::Release();
  // The start-up task may still be fetching: clean the transfer library up only once it has
  // stopped, so the clean-up never pulls the library from under a transfer.
  if (StopStartupManifestThread(kStartupTaskStopWait) && transferLibraryReady) {
    CleanupTransferLibrary();
    transferLibraryReady = false;
  }
  kit::Ui().PostQuit(0);
  kit::EndProcess(0);
}

}  // namespace lwp
