// The download window's progress bar and rate line in a whole install, and the program's command
// line given to the runner.
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "download/manifest_refresh.h"
#include "tests/app/runner_fixture.h"

namespace lwp {
namespace {

std::string SnapshotDir() {
  const char* dir = std::getenv("LWP_SNAPSHOT_DIR");
  std::filesystem::path path = dir && *dir ? dir : "snapshots";
  std::filesystem::create_directories(path);
  return std::filesystem::absolute(path).string();
}

// The blue of a pixel of a PNG, or -1 when the file cannot be read.
int BlueAt(const std::string& png, int x, int y) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  int blue = -1;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    uint32_t pixel = *reinterpret_cast<const uint32_t*>(
        data + y * cairo_image_surface_get_stride(surface) + x * 4);
    blue = int(pixel & 0xFF);
  }
  cairo_surface_destroy(surface);
  return blue;
}

// The picture is taken the moment the label first shows a percentage: the bar, moved just
// before that text, covers that much of its width and not the rest.
TEST_F(RunnerTest, ProgressBarShowsWhatTheTextSays) {
  const std::string dir = SnapshotDir();
  const std::string picture = dir + "/download-progress.png";
  std::filesystem::remove(picture);
  RunResult run = Run({"uefi-win10"},
                      "localWinPE: click btnConfirm\n"
                      "TipDialog: click btnConfirm\n"
                      "TIPDOWN: until labTip %), snapshot download-progress.png\n"
                      "TipDialog: click btnConfirm\n",
                      {Server::Reachable, {"--snapshots", dir}});
  ASSERT_TRUE(InOrder(run, {"TIPDOWN: labTip text \"正在下载 WinPE 系统镜像(",
                            "snapshot " + picture, "TIPDOWN: result 1"}));
  EXPECT_EQ(run.status, 0);
  int percent = -1;
  for (const std::string& line : run.lines) {
    size_t at = line.find("系统镜像(");
    if (at != std::string::npos) {
      percent = std::atoi(line.c_str() + at + std::string("系统镜像(").size());
      break;
    }
  }
  // A slow build (sanitizers) may show 0% first: then the bar must still be empty.
  ASSERT_GE(percent, 0);

  // The bar spans x 15-415 at y 199-205 of the window; the picture adds a 6-pixel margin.
  const int row = 6 + 202;
  auto blue = [&](int at) { return BlueAt(picture, 6 + 15 + 4 * at, row); };
  SCOPED_TRACE("at " + std::to_string(percent) + "%");
  if (percent > 3) {
    EXPECT_GT(blue(percent - 3), 200);
  }
  if (percent < 97) {
    EXPECT_LT(blue(percent + 3), 160);
  }
}

// Over a slow line the window tells the bytes, a speed and the time left beside its status
// text. The package host leads to the server on which the image trickles after its first 512 KiB,
// so the download lasts until the user closes the window, once a speed is shown.
TEST_F(RunnerTest, DownloadWindowTellsSpeedAndTimeLeft) {
  const std::vector<std::string> slowServer = {
      "--ca-file", server_->CaFile(), "--route",
      std::string(PackageServerHost()) +
          ":443=127.0.0.1:" + std::to_string(server_->SlowFirstPort())};
  RunResult run = Run({"uefi-win10"},
                      "localWinPE: click btnConfirm, click closebtn\n"
                      "TipDialog: click btnConfirm\n"
                      "TIPDOWN: until labRate KB/s, key esc\n"
                      "TipYesDialog: click btnConfirm\n",
                      {Server::Unreachable, slowServer});
  ASSERT_TRUE(InOrder(run, {"TIPDOWN: shown", "TIPDOWN: labRate text \"已下载 ",
                            "TIPDOWN: result 0", "labTip=\"WINPE下载失败\""}));
  // The status text stays as it was beside the new line.
  EXPECT_TRUE(InOrder(run, {"TIPDOWN: labTip text \"正在下载 WinPE 系统镜像("}));
  const std::regex told(
      "TIPDOWN: labRate text \"已下载 [0-9]+\\.[0-9] [KM]B / 3\\.0 MB  "
      "速度 ([0-9]+\\.[0-9]) KB/s  剩余 ([0-9]+:)?[0-5][0-9]:[0-5][0-9]\"");
  bool speedShown = false;
  for (const std::string& line : run.lines) {
    std::smatch match;
    if (std::regex_search(line, match, told) && std::stod(match[1].str()) > 0)
      speedShown = true;
  }
  EXPECT_TRUE(speedShown) << run.Text();
}

TEST_F(RunnerTest, ArgumentsReachTheProgramsCommandLine) {
  RunResult run = Run({"uefi-win10"}, "startup-wait: 0\nlocalWinPE: click closebtn\n",
                      {Server::Unreachable, {"--args", "/remove /keep-files"}});
  EXPECT_TRUE(InOrder(run, {"# command line: localwinpe.exe /remove /keep-files"}));
  RunResult plain =
      Run({"uefi-win10"}, "startup-wait: 0\nlocalWinPE: click closebtn\n", {Server::Unreachable});
  EXPECT_TRUE(Absent(plain, "# command line"));
}

}  // namespace
}  // namespace lwp
