// A storm of messages to kavu's window: the host's own with random arguments, the ones kavu's
// window handles itself, any other system message, and the user, application, registered and
// beyond-16-bit ranges.
//
// Each message is one of: the host's own identifier with random arguments (never the exit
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

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host_sender_win32.h"
#include "wine/probe/commands_win32.h"

namespace kavu::probe {
namespace {

using product::kFirstControlId;
using product::kLastControlId;
// Sent messages slower than this are named on stderr, for the campaign's log.
constexpr long long kSlowMicroseconds = 100'000;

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
  const UINT hostMessage = send::hostMessage();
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

}  // namespace

std::string messageStorm(Probe& probe, std::istream& in) {
  const auto count = next<long long>(in);
  const auto seed = next<unsigned long long>(in);
  std::string only = "0";
  in >> only;
  HWND window = kavuWindow(probe);
  if (!window) return "fail";
  return storm(window, count, seed, static_cast<UINT>(std::stoull(only, nullptr, 0)));
}

}  // namespace kavu::probe
