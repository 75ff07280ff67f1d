// resource_probe.exe FILE...: prints what Windows itself reads from each program's resources, the
// version resource and the manifest, one "name=value" line each, for the package test. Run under
// Wine; exit status 1 when a file cannot be read as a program at all.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), narrow.data(), bytes,
                      nullptr, nullptr);
  return narrow;
}

void printVersion(const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) {
    std::printf("version=none\n");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    std::printf("fixed=%lu.%lu.%lu.%lu\n",
                static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
  }
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"ProductName", L"LegalCopyright",
                              L"OriginalFilename", L"FileDescription"}) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t* value = nullptr;
    if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) &&
        value) {
      std::printf("%s=%s\n", utf8(name).c_str(), utf8(value).c_str());
    }
  }
}

// The manifest the loader uses: resource 1 of type RT_MANIFEST, printed on one line.
void printManifest(HMODULE module) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!text) {
    std::printf("manifest=none\n");
    return;
  }
  std::string line(text, SizeofResource(module, resource));
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::printf("manifest=%s\n", line.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::printf("file=%s\n", utf8(argv[i]).c_str());
    HMODULE module =
        LoadLibraryExW(argv[i], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
      std::printf("error=cannot load (%lu)\n", static_cast<unsigned long>(GetLastError()));
      status = 1;
      continue;
    }
    printVersion(argv[i]);
    printManifest(module);
    FreeLibrary(module);
  }
  return status;
}
