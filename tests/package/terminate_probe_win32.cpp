// A windowed program linked as kavu.exe is, whose exception nobody catches: std::terminate runs
// the handler every windowed release program carries (src/win32/terminate_handler_win32.cpp).
#include <windows.h>

#include <stdexcept>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  throw std::runtime_error("nobody catches this");
}
