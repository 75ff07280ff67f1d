#include "kavu_window_win32.h"

#include <chrono>
#include <string>

#include "app/port_handover.h"
#include "host_sender_win32.h"
#include "win32/program_folder_win32.h"

namespace kavu::probe {
namespace {

constexpr UINT kStatusTimeoutMs = 2000;
// Letting go of a port and opening one wait for the device; a USB adapter may take a while.
constexpr UINT kPortTimeoutMs = 10000;
// How long a kavu that kavu-probe started has to show its window and answer.
constexpr auto kStartDeadline = std::chrono::seconds(30);

std::optional<StationStatus> answerOf(const send::SendResult& sent) {
  if (!sent.delivered) return std::nullopt;
  return unpackStationStatus(sent.result);
}

}  // namespace

std::optional<KavuWindow> KavuWindow::find() {
  HWND window = send::findKavuWindow();
  if (!window) return std::nullopt;
  return KavuWindow(window);
}

std::optional<KavuWindow> KavuWindow::start() {
  const std::wstring folder = win32::programFolder();
  if (folder.empty()) return std::nullopt;
  std::wstring program = folder + L"kavu.exe";
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  std::optional<KavuWindow> found;
  while (std::chrono::steady_clock::now() < deadline) {
    found = find();
    if (found && found->status()) break;
    found.reset();
    if (WaitForSingleObject(process.hProcess, 100) != WAIT_TIMEOUT) break;  // it ended
  }
  CloseHandle(process.hProcess);
  return found;
}

std::optional<StationStatus> KavuWindow::status() const {
  return answerOf(send::sendWithin(window_, send::statusMessage(), kStatusQueryStation, 0,
                                   SMTO_ABORTIFHUNG, kStatusTimeoutMs));
}

std::optional<StationStatus> KavuWindow::askPort(WPARAM request) const {
  const UINT message = send::registeredMessage(kPortMessageName);
  if (message == 0) return std::nullopt;
  return answerOf(send::sendWithin(window_, message, request,
                                   static_cast<LPARAM>(GetCurrentProcessId()), SMTO_ABORTIFHUNG,
                                   kPortTimeoutMs));
}

std::optional<StationStatus> KavuWindow::stepAside() const {
  return askPort(kPortStepAside);
}

std::optional<StationStatus> KavuWindow::takeBack() const {
  return askPort(kPortTakeBack);
}

}  // namespace kavu::probe
