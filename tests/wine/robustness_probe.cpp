// Plays a careless or hostile host for the robustness campaign: reads one command a line from
// stdin and answers one line on stdout. It joins the Wine desktop where kavu runs, keeps the
// handle of kavu's window once it has found it (so that a changed caption cannot hide the window
// from it), and sends kavu whatever the campaign asks for, timing every sent message.
//
//   desktop NAME MS             joins the desktop NAME once it exists: "ok" / "fail"
//   wait-window MS              "ok" once kavu's window is shown, else "none"; keeps its handle
//   pid                         "ok <process id>" of the kept window
//   alive MS                    "ok" when the kept window answers WM_NULL within MS, "hung" when
//                               it does not, "gone" when it no longer exists
//   found                       "ok" when the window found by kavu's caption is the kept one,
//                               else "lost <caption of the kept window>"
//   send C S | post C S         the host message: "ok <result> <microseconds>" / "ok" / "fail"
//   raw send|post MSG W L       any message (numbers in decimal or 0x hex): as above
//   settext TEXT                WM_SETTEXT with TEXT (the rest of the line): "ok <result>"
//   burst send|post N SEED      N transmit requests (command 0), states drawn from SEED:
//                               "ok <accepted> <max microseconds> <states as 0 and 1>"
//   storm N SEED [ID]           N random messages (see Storm below), or only messages ID:
//                               "ok <name>=<value> ... states=<states of the frames due>";
//                               stopped=<index> when the window went or stopped answering
//   indicator                   "ok #RRGGBB": the screen's colour at the indicator's centre
//   memory                      "ok <working set> <peak working set>" in bytes, of kavu
//   hold-port N | release-port  opens COMN exclusively, as another program would: "ok" / "fail
//   <error>" reg-clear                   deletes HKCU\Software\KAVU: "ok" reg-set SECTION KEY TYPE
//   COUNT TEXT
//                               stores a value of TYPE (sz, expand, multi, dword, qword, binary,
//                               none): for the text types TEXT (the rest of the line, UTF-8)
//                               repeated until it is COUNT characters long (0: TEXT once); for
//                               the others the bytes of TEXT. "ok" / "fail"
//   reg-get SECTION KEY         "ok <text>" of a REG_SZ value, "missing", or "type <n>"
//   reg-dump                    "ok <digest>": every section, value name, type and the data's
//                               hash, names folded to lower case, so that two dumps are equal
//                               exactly when the store holds the same values
//
// Storm. Each message is one of: the host's own identifier with random arguments (never the exit
// command, so that the window stays); a message kavu's window handles itself; any other system
// message; a message of the WM_USER, WM_APP, registered or beyond-16-bit ranges. Arguments are
// drawn from 0, 1, -1, small numbers, control identifiers with notification codes, and random
// 16-, 32- and 64-bit values. The own identifier is always sent, so that its frames come in the
// order sent; the others are sent or, a quarter of them, posted. Left out, each for a reason:
//   - WM_CLOSE, WM_QUIT, WM_ENDSESSION, WM_SYSCOMMAND, the system keys (Alt+F4, the menu keys),
//     the context and system menus and the non-client mouse buttons: they mean "close", "end the
//     message loop", "the session ends: unkey", or hand the window to the system's own move,
//     size and menu loops, which wait for the user;
//   - the DDE messages: their arguments are global memory handles that the system itself reads
//     on the sender's side.
// System messages whose arguments the system copies from the sender to the receiver (texts and
// structures) get real buffers of random contents; a random pointer would only crash the probe.

#include <windows.h>

#include <dbt.h>
#include <dde.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "wine/probe_win32.h"

namespace {

using kavu::utf8;
using kavu::probe::kCaption;
using kavu::probe::kStoreKey;
using kavu::probe::restOfLine;
using kavu::probe::sectionKey;
using kavu::probe::waitFor;
using kavu::probe::wide;

using kavu::product::kFirstControlId;
using kavu::product::kLastControlId;
using kavu::product::kShape1;
const std::string kHostMessageName(kavu::product::kHostMessageName);
constexpr UINT kSendTimeoutMs = 5000;
// Sent messages slower than this are named on stderr, for the campaign's log.
constexpr long long kSlowMicroseconds = 100'000;

// ---- Text ---------------------------------------------------------------------------------------

unsigned long long parseNumber(const std::string& text) {
  return std::stoull(text, nullptr, 0);
}

// ---- Time ---------------------------------------------------------------------------------------

long long nowMicroseconds() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER counter{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return counter.QuadPart * 1'000'000 / frequency.QuadPart;
}

// ---- Sending ------------------------------------------------------------------------------------

struct Delivery {
  bool delivered = false;
  bool timedOut = false;  // not delivered because the window did not answer in time
  LRESULT result = 0;
  long long microseconds = 0;
};

Delivery sendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Delivery delivery;
  DWORD_PTR result = 0;
  const long long start = nowMicroseconds();
  delivery.delivered = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL,
                                           kSendTimeoutMs, &result) != 0;
  delivery.microseconds = nowMicroseconds() - start;
  // Under Wine a message that cannot cross processes fails at once, also with ERROR_TIMEOUT.
  delivery.timedOut =
      !delivery.delivered && delivery.microseconds >= kSendTimeoutMs * 1000 * 9 / 10;
  delivery.result = static_cast<LRESULT>(result);
  return delivery;
}

std::string answerOf(const Delivery& delivery) {
  if (!delivery.delivered) return "fail";
  return "ok " + std::to_string(delivery.result) + " " + std::to_string(delivery.microseconds);
}

// ---- Random messages ----------------------------------------------------------------------------

using Random = std::mt19937_64;

struct Message {
  UINT id = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool post = false;
};

// Messages kavu's own window procedure looks at, tried more often than the rest.
constexpr std::array<UINT, 22> kHandledByKavu = {
    WM_COMMAND,    WM_CTLCOLORSTATIC, WM_NEXTDLGCTL, DM_GETDEFID, WM_ACTIVATE,  WM_SETFOCUS,
    WM_KILLFOCUS,  WM_GETMINMAXINFO,  WM_DPICHANGED, WM_DESTROY,  WM_NCDESTROY, WM_NCCREATE,
    WM_CREATE,     WM_PAINT,          WM_ERASEBKGND, WM_TIMER,    WM_SETTEXT,   WM_SETREDRAW,
    WM_SHOWWINDOW, WM_SIZE,           WM_KEYDOWN,    WM_APP + 1};

// Opens the window's system menu at a point of the screen; undocumented, sent by the shell.
constexpr UINT kPopupSystemMenu = 0x0313;

bool leftOut(UINT id) {
  switch (id) {
    case WM_CLOSE:
    case WM_QUIT:
    case WM_ENDSESSION:
    case WM_SYSCOMMAND:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_CONTEXTMENU:
    case kPopupSystemMenu:
      return true;
    default:
      break;
  }
  if (id >= WM_NCLBUTTONDOWN && id <= WM_NCMBUTTONDBLCLK) return true;
  if (id >= WM_NCXBUTTONDOWN && id <= WM_NCXBUTTONDBLCLK) return true;
  return id >= WM_DDE_FIRST && id <= WM_DDE_LAST;
}

// Notification codes that kavu's controls send, so that a forged WM_COMMAND names real ones.
constexpr std::array<unsigned, 10> kNotificationCodes = {
    BN_CLICKED, STN_CLICKED,  CBN_SELCHANGE, CBN_SELENDOK, CBN_EDITCHANGE,
    EN_CHANGE,  EN_KILLFOCUS, CBN_KILLFOCUS, STN_DBLCLK,   EN_SETFOCUS};

std::uint64_t drawParameter(Random& random) {
  switch (random() % 16) {
    case 0:
    case 1:
      return 0;
    case 2:
      return 1;
    case 3:
      return ~0ull;
    case 4:
    case 5:
      return random() % 256;
    case 6:
    case 7: {
      const std::uint64_t id = kFirstControlId + random() % (kLastControlId - kFirstControlId + 1);
      return id | (std::uint64_t{kNotificationCodes[random() % kNotificationCodes.size()]} << 16);
    }
    case 8:
      return random() & 0xFFFF;
    case 9:
    case 10:
      return random() & 0xFFFF'FFFF;
    case 11:
      // A negative 32-bit value, sign-extended as a 64-bit program passes an int.
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(
          static_cast<std::int32_t>(static_cast<std::uint32_t>(random()))));
    case 12:
      return 0x7FF0'0000'0000ull | (random() & 0xF'FFFF'FFF0ull);  // looks like a pointer
    default:
      return random();
  }
}

// Buffers for the messages whose arguments the system copies across processes. They live as long
// as the storm, and each message gets fresh random contents.
class Scratch {
 public:
  Scratch() : bytes_(64 * 1024), other_(4096) {}

  LPARAM randomBytes(Random& random) {
    for (auto& byte : bytes_) byte = static_cast<std::uint8_t>(random());
    // Whatever is read as a text ends inside the buffer.
    for (std::size_t i = 0; i < bytes_.size(); i += 61) bytes_[i] = bytes_[i + 1] = 0;
    std::fill(bytes_.end() - 8, bytes_.end(), 0);
    return reinterpret_cast<LPARAM>(bytes_.data());
  }
  WPARAM otherBuffer() { return reinterpret_cast<WPARAM>(other_.data()); }

  LPARAM text(Random& random) {
    const std::size_t length = random() % 300;
    text_.clear();
    for (std::size_t i = 0; i < length; ++i) {
      text_.push_back(static_cast<wchar_t>(1 + random() % 0xD7FF));
    }
    return reinterpret_cast<LPARAM>(text_.c_str());
  }

  LPARAM createStruct(Random& random) {
    create_ = {};
    create_.lpCreateParams = reinterpret_cast<void*>(static_cast<std::uintptr_t>(random()));
    create_.cx = static_cast<int>(random());
    create_.cy = static_cast<int>(random());
    create_.x = static_cast<int>(random());
    create_.y = static_cast<int>(random());
    create_.style = static_cast<LONG>(random());
    create_.dwExStyle = static_cast<DWORD>(random());
    create_.lpszName = L"robustness";
    create_.lpszClass = L"probe";
    return reinterpret_cast<LPARAM>(&create_);
  }

  LPARAM mdiCreateStruct(Random& random) {
    mdiCreate_ = {};
    mdiCreate_.szClass = L"probe";
    mdiCreate_.szTitle = L"robustness";
    mdiCreate_.x = static_cast<int>(random());
    mdiCreate_.cx = static_cast<int>(random());
    mdiCreate_.style = static_cast<DWORD>(random());
    mdiCreate_.lParam = static_cast<LPARAM>(random());
    return reinterpret_cast<LPARAM>(&mdiCreate_);
  }

  LPARAM calcSize(Random& random) {
    randomBytes(random);
    std::copy_n(bytes_.data(), sizeof calcSize_, reinterpret_cast<std::uint8_t*>(&calcSize_));
    std::copy_n(bytes_.data() + 512, sizeof windowPos_,
                reinterpret_cast<std::uint8_t*>(&windowPos_));
    calcSize_.lppos = &windowPos_;
    return reinterpret_cast<LPARAM>(&calcSize_);
  }

  LPARAM copyData(Random& random) {
    copyData_.dwData = static_cast<ULONG_PTR>(random());
    copyData_.cbData = static_cast<DWORD>(random() % 4096);
    copyData_.lpData = reinterpret_cast<void*>(randomBytes(random));
    return reinterpret_cast<LPARAM>(&copyData_);
  }

  // A buffer whose first WORD says how many characters fit (EM_GETLINE).
  LPARAM sizedBuffer(Random& random) {
    randomBytes(random);
    const auto room = static_cast<WORD>(random() % 4096);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&room), sizeof room, bytes_.data());
    return reinterpret_cast<LPARAM>(bytes_.data());
  }

  // A device broadcast header with a size that fits the buffer (WM_DEVICECHANGE).
  LPARAM deviceBroadcast(Random& random) {
    randomBytes(random);
    const auto size = static_cast<DWORD>(sizeof(DEV_BROADCAST_HDR) + random() % 256);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&size), sizeof size, bytes_.data());
    return reinterpret_cast<LPARAM>(bytes_.data());
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> other_;
  std::wstring text_;
  CREATESTRUCTW create_{};
  MDICREATESTRUCTW mdiCreate_{};
  NCCALCSIZE_PARAMS calcSize_{};
  WINDOWPOS windowPos_{};
  COPYDATASTRUCT copyData_{};
};

// For a system message whose arguments the system copies, real buffers; false for the others.
bool fillCopiedArguments(Message& message, Random& random, Scratch& scratch) {
  const auto small = static_cast<WPARAM>(random() % 4096);
  switch (message.id) {
    case WM_CREATE:
    case WM_NCCREATE:
      message.lParam = scratch.createStruct(random);
      return true;
    case WM_MDICREATE:
      message.lParam = scratch.mdiCreateStruct(random);
      return true;
    case WM_NCCALCSIZE:
      message.wParam = random() % 2;
      message.lParam = scratch.calcSize(random);
      return true;
    case WM_GETTEXT:
    case WM_ASKCBFORMATNAME:
    case LB_GETTEXT:
    case CB_GETLBTEXT:
    case LB_GETSELITEMS:
      message.wParam = message.id == LB_GETSELITEMS ? small % 64 : small;
      message.lParam = scratch.randomBytes(random);
      return true;
    case WM_SETTEXT:
    case WM_WININICHANGE:
    case WM_DEVMODECHANGE:
    case CB_DIR:
    case LB_DIR:
    case LB_ADDFILE:
    case EM_REPLACESEL:
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING:
      message.wParam = small;
      message.lParam = scratch.text(random);
      return true;
    case WM_COPYDATA:
      message.lParam = scratch.copyData(random);
      return true;
    case EM_GETLINE:
      message.wParam = small;
      message.lParam = scratch.sizedBuffer(random);
      return true;
    case EM_SETTABSTOPS:
    case LB_SETTABSTOPS:
      message.wParam = small % 64;
      message.lParam = scratch.randomBytes(random);
      return true;
    case WM_DEVICECHANGE:
      message.lParam = scratch.deviceBroadcast(random);
      return true;
    case EM_GETSEL:
    case CB_GETEDITSEL:
    case SBM_GETRANGE:
      message.wParam = scratch.otherBuffer();
      message.lParam = scratch.randomBytes(random);
      return true;
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_GETDLGCODE:
    case WM_SIZING:
    case WM_MOVING:
    case WM_NEXTMENU:
    case WM_HELP:
    case WM_MDIGETACTIVE:
    case EM_GETRECT:
    case EM_SETRECT:
    case EM_SETRECTNP:
    case LB_GETITEMRECT:
    case CB_GETDROPPEDCONTROLRECT:
    case SBM_SETSCROLLINFO:
    case SBM_GETSCROLLINFO:
    case SBM_GETSCROLLBARINFO:
      message.wParam = small;
      message.lParam = scratch.randomBytes(random);
      return true;
    default:
      return false;
  }
}

UINT drawIdentifier(Random& random, UINT hostMessage) {
  for (;;) {
    UINT id = 0;
    switch (random() % 10) {
      case 0:
      case 1:
        id = kHandledByKavu[random() % kHandledByKavu.size()];
        break;
      case 2:
      case 3:
        id = static_cast<UINT>(random() % WM_USER);
        break;
      case 4:
        id = static_cast<UINT>(WM_USER + random() % (WM_APP - WM_USER));
        break;
      case 5:
        id = static_cast<UINT>(WM_APP + random() % (0xC000 - WM_APP));
        break;
      case 6:
      case 7:
        id = static_cast<UINT>(0xC000 + random() % 0x4000);
        break;
      default:
        id = static_cast<UINT>(0x10000 + random() % 0xFFFF'0000ull);
        break;
    }
    if (id != hostMessage && !leftOut(id)) return id;
  }
}

struct StormCounts {
  long long sent = 0;
  long long posted = 0;
  long long refused = 0;   // the system refused to deliver it (arguments it cannot carry)
  long long timedOut = 0;  // the window did not answer in time
  long long hostRequests = 0;
  long long maxMicroseconds = 0;
  long long maxHostMicroseconds = 0;
  std::string states;  // of the frames the host requests call for, in order
};

// The host's own message with random arguments. Only command 0 with state 0 or 1 asks for a
// frame; command 1 would close the window and is drawn again.
Message hostRequest(Random& random, UINT hostMessage) {
  Message message{hostMessage, 0, 0, false};
  do {
    message.wParam = static_cast<WPARAM>(random() % 3 == 0 ? random() % 3 : drawParameter(random));
  } while (static_cast<std::int32_t>(message.wParam) == 1);
  message.lParam = static_cast<LPARAM>(random() % 2 == 0 ? random() % 3 : drawParameter(random));
  return message;
}

// Whether the window still answers after a message that did not get through.
bool windowAnswers(HWND window) {
  if (!IsWindow(window)) return false;
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
}

std::string describe(const Message& message) {
  std::ostringstream out;
  out << (message.post ? "post " : "send ") << std::hex << "0x" << message.id << " 0x"
      << message.wParam << " 0x" << message.lParam;
  return out.str();
}

// A storm stops when the window has gone or stopped answering: what follows would only wait for
// it. The last messages before are named on stderr (a posted one may have done it, later).
std::string storm(HWND window, long long count, unsigned long long seed, UINT only) {
  const UINT hostMessage = RegisterWindowMessageA(kHostMessageName.c_str());
  Random random(seed);
  Scratch scratch;
  StormCounts counts;
  std::deque<Message> recent;
  long long stoppedAt = -1;
  for (long long i = 0; i < count && stoppedAt < 0; ++i) {
    Message message;
    if (only == 0 && random() % 5 == 0) {
      message = hostRequest(random, hostMessage);
    } else {
      message.id = only != 0 ? only : drawIdentifier(random, hostMessage);
      message.wParam = static_cast<WPARAM>(drawParameter(random));
      message.lParam = static_cast<LPARAM>(drawParameter(random));
      const bool copied = message.id < WM_USER && fillCopiedArguments(message, random, scratch);
      message.post = !copied && random() % 4 == 0;
    }
    recent.push_back(message);
    if (recent.size() > 8) recent.pop_front();
    if (message.post) {
      ++counts.posted;
      if (PostMessageW(window, message.id, message.wParam, message.lParam)) continue;
      ++counts.refused;
      if (!IsWindow(window)) stoppedAt = i;
      continue;
    }
    ++counts.sent;
    const Delivery delivery = sendTimed(window, message.id, message.wParam, message.lParam);
    if (delivery.timedOut) ++counts.timedOut;
    if (!delivery.delivered && !delivery.timedOut) ++counts.refused;
    if (!delivery.delivered && !windowAnswers(window)) stoppedAt = i;
    if (delivery.timedOut || delivery.microseconds > kSlowMicroseconds) {
      std::cerr << "slow " << std::hex << message.id << " " << message.wParam << " "
                << message.lParam << std::dec << " " << delivery.microseconds << "us"
                << (delivery.timedOut ? " timed out" : "") << std::endl;
    }
    counts.maxMicroseconds = (std::max)(counts.maxMicroseconds, delivery.microseconds);
    if (message.id != hostMessage) continue;
    ++counts.hostRequests;
    counts.maxHostMicroseconds = (std::max)(counts.maxHostMicroseconds, delivery.microseconds);
    const auto command = static_cast<std::int32_t>(message.wParam);
    const auto state = static_cast<std::int32_t>(message.lParam);
    if (command == 0 && (state == 0 || state == 1)) counts.states += state == 1 ? '1' : '0';
  }
  if (stoppedAt >= 0) {
    std::cerr << "storm " << seed << " stopped at message " << stoppedAt << ": the window "
              << (IsWindow(window) ? "does not answer" : "is gone") << "; the last messages:\n";
    for (const Message& message : recent) std::cerr << "  " << describe(message) << "\n";
    std::cerr << std::flush;
  }
  std::ostringstream out;
  out << "ok sent=" << counts.sent << " posted=" << counts.posted << " refused=" << counts.refused
      << " stopped=" << stoppedAt << " timedout=" << counts.timedOut
      << " requests=" << counts.hostRequests << " maxus=" << counts.maxMicroseconds
      << " maxrequestus=" << counts.maxHostMicroseconds
      << " states=" << (counts.states.empty() ? "-" : counts.states);
  return out.str();
}

std::string burst(HWND window, bool post, long long count, unsigned long long seed) {
  const UINT hostMessage = RegisterWindowMessageA(kHostMessageName.c_str());
  Random random(seed);
  std::string states;
  long long accepted = 0;
  long long maxMicroseconds = 0;
  for (long long i = 0; i < count; ++i) {
    const int state = static_cast<int>(random() % 2);
    bool delivered = false;
    if (post) {
      delivered = PostMessageW(window, hostMessage, 0, state) != FALSE;
    } else {
      const Delivery delivery = sendTimed(window, hostMessage, 0, state);
      delivered = delivery.delivered;
      maxMicroseconds = (std::max)(maxMicroseconds, delivery.microseconds);
    }
    if (!delivered) continue;
    ++accepted;
    states += state == 1 ? '1' : '0';
  }
  return "ok " + std::to_string(accepted) + " " + std::to_string(maxMicroseconds) + " " +
         (states.empty() ? "-" : states);
}

// ---- Looking at kavu ----------------------------------------------------------------------------

std::string indicatorColour(HWND window) {
  HWND shape = GetDlgItem(window, kShape1);
  RECT rect{};
  if (!shape || !GetWindowRect(shape, &rect)) return "none";
  HDC screen = GetDC(nullptr);
  if (!screen) return "none";
  const COLORREF colour =
      GetPixel(screen, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  ReleaseDC(nullptr, screen);
  if (colour == CLR_INVALID) return "none";
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return std::string("ok ") + text;
}

std::string memoryOf(HWND window) {
  DWORD pid = 0;
  if (!GetWindowThreadProcessId(window, &pid)) return "none";
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return "none";
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  const BOOL got = GetProcessMemoryInfo(process, &counters, sizeof counters);
  CloseHandle(process);
  if (!got) return "none";
  return "ok " + std::to_string(counters.WorkingSetSize) + " " +
         std::to_string(counters.PeakWorkingSetSize);
}

// ---- The store ----------------------------------------------------------------------------------

bool typeByName(const std::string& name, DWORD& type) {
  static const std::pair<const char*, DWORD> kTypes[] = {
      {"sz", REG_SZ},       {"expand", REG_EXPAND_SZ}, {"multi", REG_MULTI_SZ},
      {"dword", REG_DWORD}, {"qword", REG_QWORD},      {"binary", REG_BINARY},
      {"none", REG_NONE}};
  for (const auto& [known, value] : kTypes) {
    if (name == known) {
      type = value;
      return true;
    }
  }
  return false;
}

std::string registrySet(const std::string& section, const std::string& key,
                        const std::string& typeName, std::size_t count, const std::string& text) {
  DWORD type = REG_NONE;
  if (!typeByName(typeName, type)) return "fail type";
  std::vector<std::uint8_t> data;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::wstring value = wide(text);
    if (count > 0 && !value.empty()) {
      std::wstring repeated;
      while (repeated.size() < count) repeated += value;
      repeated.resize(count);
      value = repeated;
    }
    value.push_back(L'\0');
    if (type == REG_MULTI_SZ) value.push_back(L'\0');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    data.assign(bytes, bytes + value.size() * sizeof(wchar_t));
  } else {
    data.assign(text.begin(), text.end());
  }
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, sectionKey(section).c_str(), wide(key).c_str(), type,
                      data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
  return status == ERROR_SUCCESS ? "ok" : "fail " + std::to_string(status);
}

std::string registryGet(const std::string& section, const std::string& key) {
  std::vector<wchar_t> buffer(80 * 1024);
  DWORD bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
  DWORD type = REG_NONE;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, sectionKey(section).c_str(), wide(key).c_str(),
                   RRF_RT_ANY | RRF_NOEXPAND, &type, buffer.data(), &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return "missing";
  if (status != ERROR_SUCCESS) return "fail " + std::to_string(status);
  if (type != REG_SZ) return "type " + std::to_string(type);
  return "ok " + utf8(buffer.data());
}

std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

// Sections and values in name order, so that the digest does not depend on enumeration order.
std::string registryDump() {
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kStoreKey, 0, KEY_READ, &root) != ERROR_SUCCESS) {
    return "ok empty";
  }
  std::vector<std::wstring> sections;
  wchar_t name[512];
  for (DWORD i = 0;; ++i) {
    DWORD length = 512;
    if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    sections.push_back(name);
  }
  std::sort(sections.begin(), sections.end(),
            [](const auto& a, const auto& b) { return lower(a) < lower(b); });
  std::ostringstream out;
  out << "ok";
  std::vector<std::uint8_t> data(256 * 1024);
  for (const auto& section : sections) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, section.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::vector<std::pair<std::wstring, std::string>> values;
    for (DWORD i = 0;; ++i) {
      DWORD length = 512;
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      if (RegEnumValueW(key, i, name, &length, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        break;
      std::ostringstream value;
      value << type << ":" << size << ":" << std::hex << fnv1a(data.data(), size);
      values.emplace_back(lower(name), value.str());
    }
    RegCloseKey(key);
    std::sort(values.begin(), values.end());
    for (const auto& [valueName, description] : values) {
      out << " " << utf8(lower(section)) << "\\" << utf8(valueName) << "=" << description;
    }
  }
  RegCloseKey(root);
  return out.str();
}

// ---- The commands -------------------------------------------------------------------------------

class Probe {
 public:
  [[nodiscard]] kavu::probe::Commands commands();

 private:
  std::string hostMessage(bool post, unsigned long long wParam, unsigned long long lParam,
                          UINT message);

  HWND window_ = nullptr;
  HANDLE heldPort_ = INVALID_HANDLE_VALUE;
};

std::string Probe::hostMessage(bool post, unsigned long long wParam, unsigned long long lParam,
                               UINT message) {
  if (!message || !window_) return "fail";
  const auto w = static_cast<WPARAM>(wParam);
  const auto l = static_cast<LPARAM>(lParam);
  if (post) return PostMessageW(window_, message, w, l) ? "ok" : "fail";
  return answerOf(sendTimed(window_, message, w, l));
}

kavu::probe::Commands Probe::commands() {
  const kavu::probe::Command hostRequest = [this](std::istream& in,
                                                  const std::string& verb) -> std::string {
    long long command = 0, state = 0;
    in >> command >> state;
    return hostMessage(verb == "post", static_cast<unsigned long long>(command),
                       static_cast<unsigned long long>(state),
                       RegisterWindowMessageA(kHostMessageName.c_str()));
  };
  const kavu::probe::Command messageSeries = [this](std::istream& in,
                                                    const std::string& verb) -> std::string {
    std::string how;
    if (verb == "burst") in >> how;
    long long count = 0;
    unsigned long long seed = 0;
    std::string only = "0";
    in >> count >> seed >> only;
    if (!window_) return "fail";
    if (verb == "burst") return burst(window_, how == "post", count, seed);
    return storm(window_, count, seed, static_cast<UINT>(parseNumber(only)));
  };
  kavu::probe::Commands commands{
      {"wait-window",
       [this](std::istream& in, const std::string&) -> std::string {
         DWORD ms = 0;
         in >> ms;
         const bool shown = waitFor(ms, [&] {
           HWND found = FindWindowW(nullptr, kCaption);
           if (found && IsWindowVisible(found)) window_ = found;
           return found && IsWindowVisible(found);
         });
         return shown ? "ok" : "none";
       }},
      {"pid",
       [this](std::istream&, const std::string&) -> std::string {
         DWORD pid = 0;
         if (!window_ || !GetWindowThreadProcessId(window_, &pid)) return "none";
         return "ok " + std::to_string(pid);
       }},
      {"alive",
       [this](std::istream& in, const std::string&) -> std::string {
         DWORD ms = 0;
         in >> ms;
         if (!window_ || !IsWindow(window_)) return "gone";
         DWORD_PTR result = 0;
         return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, ms, &result) ? "ok"
                                                                                      : "hung";
       }},
      {"found",
       [this](std::istream&, const std::string&) -> std::string {
         HWND found = FindWindowW(nullptr, kCaption);
         if (found && found == window_) return "ok";
         wchar_t caption[256] = {};
         if (window_) {
           SendMessageTimeoutW(window_, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(caption),
                               SMTO_NORMAL, 2000, nullptr);
         }
         return "lost " + utf8(caption);
       }},
      {"send", hostRequest},
      {"post", hostRequest},
      {"raw",
       [this](std::istream& in, const std::string&) -> std::string {
         std::string how, id, w, l;
         in >> how >> id >> w >> l;
         return hostMessage(how == "post", parseNumber(w), parseNumber(l),
                            static_cast<UINT>(parseNumber(id)));
       }},
      {"settext",
       [this](std::istream& in, const std::string&) -> std::string {
         const std::wstring text = wide(restOfLine(in));
         if (!window_) return "fail";
         return answerOf(sendTimed(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())));
       }},
      {"burst", messageSeries},
      {"storm", messageSeries},
      {"indicator",
       [this](std::istream&, const std::string&) -> std::string {
         return window_ ? indicatorColour(window_) : "none";
       }},
      {"memory",
       [this](std::istream&, const std::string&) -> std::string {
         return window_ ? memoryOf(window_) : "none";
       }},
      {"hold-port",
       [this](std::istream& in, const std::string&) -> std::string {
         int port = 0;
         in >> port;
         const std::wstring path = L"\\\\.\\COM" + std::to_wstring(port);
         heldPort_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
         return heldPort_ != INVALID_HANDLE_VALUE ? "ok" : "fail " + std::to_string(GetLastError());
       }},
      {"release-port",
       [this](std::istream&, const std::string&) -> std::string {
         if (heldPort_ != INVALID_HANDLE_VALUE) CloseHandle(heldPort_);
         heldPort_ = INVALID_HANDLE_VALUE;
         return "ok";
       }},
      {"reg-clear",
       [this](std::istream&, const std::string&) -> std::string {
         RegDeleteTreeW(HKEY_CURRENT_USER, kStoreKey);
         return "ok";
       }},
      {"reg-set",
       [this](std::istream& in, const std::string&) -> std::string {
         std::string section, key, type;
         std::size_t count = 0;
         in >> section >> key >> type >> count;
         return registrySet(section, key, type, count, restOfLine(in));
       }},
      {"reg-get",
       [this](std::istream& in, const std::string&) -> std::string {
         std::string section, key;
         in >> section >> key;
         return registryGet(section, key);
       }},
      {"reg-dump",
       [this](std::istream&, const std::string&) -> std::string { return registryDump(); }},
  };
  kavu::probe::addDesktopCommand(commands);
  return commands;
}

}  // namespace

int main() {
  Probe probe;
  return kavu::probe::serveCommands(probe.commands());
}
