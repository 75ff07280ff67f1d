#include "link/rig_server_link_win32.h"

// Winsock's headers before <windows.h> (which unique_handle_win32.h includes).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "win32/unique_handle_win32.h"

namespace kavu::link {

namespace {

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HANDLE newEvent(bool manualReset) {
  return CreateEventW(nullptr, manualReset, FALSE, nullptr);
}

// A socket being connected, closed unless it is taken.
struct SocketOwner {
  SOCKET socket = INVALID_SOCKET;
  explicit SocketOwner(SOCKET s) : socket(s) {}
  SocketOwner(const SocketOwner&) = delete;
  SocketOwner& operator=(const SocketOwner&) = delete;
  ~SocketOwner() {
    if (socket != INVALID_SOCKET) closesocket(socket);
  }
};

// Why the link does not work: its kind and its words.
struct Trouble {
  LinkProblem kind = LinkProblem::Failed;
  std::string words;
};

}  // namespace

struct Win32RigServerLink::Shared {
  explicit Shared(ServerAddress address, std::function<void()> wakeWindow)
      : server(std::move(address)), wake(std::move(wakeWindow)) {}

  const ServerAddress server;
  const std::function<void()> wake;
  win32::UniqueHandle stop{newEvent(true)};
  win32::UniqueHandle kick{newEvent(false)};  // the window's thread found the stream broken
  win32::UniqueHandle finished{newEvent(true)};
  bool winsockStarted = false;

  mutable std::mutex mutex;  // everything below; never held across a wait
  SOCKET socket = INVALID_SOCKET;
  std::unique_ptr<ServerSession> session;
  bool connected = false;  // `socket` is open and the stream can be trusted
  bool ready = false;      // connected, and the server has answered its greeting
  Trouble why{LinkProblem::Connecting, "connecting to " + serverName(server)};
  std::optional<bool> pendingWish;  // taken while the session could not send it yet
  bool receiveOwed = false;         // the last wish was receive and no server confirmed it
  std::string broken;               // set when the stream is broken: why
  std::deque<LinkEvent> events;

  void post(LinkEvent event) {  // with `mutex` held
    events.push_back(std::move(event));
    if (wake) wake();
  }

  // Sends bytes of a command on the non-blocking socket; with `mutex` held. A send that does
  // not take them all at once leaves the stream cut in the middle of a command: it is broken.
  bool sendNow(const std::string& bytes) {
    if (bytes.empty()) return true;
    const int sent = ::send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent == static_cast<int>(bytes.size())) return true;
    connected = false;
    ready = false;
    broken = "the server does not take what kavu sends";
    SetEvent(kick.get());
    return false;
  }

  // The wish goes out now if the session can take a command, else it waits as the pending one.
  bool sendWish(bool transmit) {  // with `mutex` held
    if (!ready || !session->ready()) {
      pendingWish = transmit;
      return true;
    }
    pendingWish.reset();
    return sendNow(session->command(transmit, nowMs()));
  }
};

namespace {

using Shared = Win32RigServerLink::Shared;

bool stopped(const Shared& shared) {
  return WaitForSingleObject(shared.stop.get(), 0) == WAIT_OBJECT_0;
}

void setNotWorking(Shared& shared, const Trouble& why) {
  const std::lock_guard lock(shared.mutex);
  const bool wasWorking = shared.ready;
  const bool changed = wasWorking || shared.why.words != why.words;
  shared.socket = INVALID_SOCKET;
  shared.session.reset();
  shared.connected = false;
  shared.ready = false;
  shared.pendingWish.reset();
  shared.broken.clear();
  shared.why = why;
  if (changed) shared.post({LinkEvent::Kind::NotWorking, why.words, {}, why.kind});
}

std::string lookupProblem(int error, const std::string& host) {
  if (error == WSAHOST_NOT_FOUND || error == WSANO_DATA) {
    return "the host name " + host + " does not resolve";
  }
  return "the host name " + host + " could not be looked up (error " + std::to_string(error) + ")";
}

// A connected socket, or INVALID_SOCKET with `why` set. Every wait is bounded and ends early
// when the link stops.
SOCKET connectTo(const Shared& shared, Trouble& why) {
  const ServerAddress& server = shared.server;
  std::string host = server.host;
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfoW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfoW* found = nullptr;
  const std::wstring port = std::to_wstring(server.port);
  const int lookup =
      GetAddrInfoW(std::wstring(host.begin(), host.end()).c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    why = {LinkProblem::NotThere, lookupProblem(lookup, server.host)};
    return INVALID_SOCKET;
  }
  const std::string where = endpointText(server);
  why = {LinkProblem::NotThere, "nothing answers at " + where};
  SOCKET connected = INVALID_SOCKET;
  for (addrinfoW* address = found; address != nullptr && connected == INVALID_SOCKET;
       address = address->ai_next) {
    SocketOwner candidate{socket(address->ai_family, address->ai_socktype, address->ai_protocol)};
    const win32::UniqueHandle event{WSACreateEvent()};
    if (candidate.socket == INVALID_SOCKET || !event ||
        WSAEventSelect(candidate.socket, event.get(), FD_CONNECT) != 0) {
      why = {LinkProblem::Failed, "kavu could not open a network connection"};
      continue;
    }
    if (connect(candidate.socket, address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
      why = {LinkProblem::Failed, "the connection to " + where + " failed at once"};
      continue;
    }
    const HANDLE waits[] = {shared.stop.get(), event.get()};
    const DWORD waited =
        WaitForMultipleObjects(2, waits, FALSE, Win32RigServerLink::kConnectWaitMs);
    if (waited != WAIT_OBJECT_0 + 1) {
      if (waited == WAIT_TIMEOUT) why = {LinkProblem::NoAnswer, "no answer from " + where};
      continue;
    }
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(candidate.socket, event.get(), &happened) != 0 ||
        (happened.lNetworkEvents & FD_CONNECT) == 0) {
      continue;
    }
    const int error = happened.iErrorCode[FD_CONNECT_BIT];
    if (error == WSAECONNREFUSED) {
      why = {LinkProblem::NotThere, "nothing listens at " + where + " (connection refused)"};
      continue;
    }
    if (error != 0) {
      why = {LinkProblem::Failed,
             "the connection to " + where + " failed (error " + std::to_string(error) + ")"};
      continue;
    }
    connected = std::exchange(candidate.socket, INVALID_SOCKET);
  }
  FreeAddrInfoW(found);
  if (connected != INVALID_SOCKET) {
    const BOOL noDelay = TRUE;  // a PTT command is one small write that must go at once
    setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
  }
  return connected;
}

// Takes the server's words on a new connection; with `mutex` held.
void becameReady(Shared& shared) {
  shared.ready = true;
  shared.why = {LinkProblem::None, {}};
  shared.post({LinkEvent::Kind::Working, {}, {}});
  // An unkey the server never confirmed goes first; a wish taken meanwhile follows.
  const std::optional<bool> wish = std::exchange(shared.pendingWish, std::nullopt);
  if (shared.receiveOwed && wish != true) {
    shared.sendWish(false);
  } else if (wish) {
    shared.sendWish(*wish);
  }
}

// Hands what the server sent to the session; the fault that ends the connection, if any.
std::optional<std::string> heard(Shared& shared, std::string_view bytes) {
  const std::lock_guard lock(shared.mutex);
  const Heard result = shared.session->hear(bytes);
  for (const ServerAnswer& answer : result.answers) {
    if (answer.done && !answer.transmit) shared.receiveOwed = false;
    shared.post({LinkEvent::Kind::Answer, {}, answer});
  }
  if (result.fault) return result.fault;
  if (result.nowReady) becameReady(shared);
  if (shared.ready && shared.pendingWish && shared.session->ready()) {
    shared.sendWish(*std::exchange(shared.pendingWish, std::nullopt));
  }
  if (!shared.broken.empty()) return shared.broken;
  return std::nullopt;
}

// Reads what is there without waiting; the fault that ends the connection, if any.
std::optional<std::string> readAvailable(Shared& shared, SOCKET socket, bool& closed) {
  char buffer[1024];
  for (;;) {
    const int got = recv(socket, buffer, sizeof buffer, 0);
    if (got > 0) {
      if (auto fault = heard(shared, std::string_view(buffer, static_cast<std::size_t>(got)))) {
        return fault;
      }
      continue;
    }
    if (got == 0)
      closed = true;
    else if (WSAGetLastError() != WSAEWOULDBLOCK)
      closed = true;
    return std::nullopt;
  }
}

// Serves one connection until it fails; why it ended.
Trouble serve(Shared& shared, SOCKET socket) {
  const win32::UniqueHandle event{WSACreateEvent()};
  if (!event || WSAEventSelect(socket, event.get(), FD_READ | FD_CLOSE) != 0) {
    return {LinkProblem::Failed, "kavu could not watch the network connection"};
  }
  {
    const std::lock_guard lock(shared.mutex);
    shared.socket = socket;
    shared.session = newSession(shared.server);
    shared.connected = true;
    shared.broken.clear();
    const std::string greeting = shared.session->greeting(nowMs());
    if (!shared.sendNow(greeting)) return {LinkProblem::Failed, shared.broken};
    if (greeting.empty()) becameReady(shared);
  }
  const HANDLE waits[] = {shared.stop.get(), event.get(), shared.kick.get()};
  for (;;) {
    DWORD timeout = 1000;
    {
      const std::lock_guard lock(shared.mutex);
      if (!shared.broken.empty()) return {LinkProblem::Failed, shared.broken};
      if (const auto due = shared.session->answerDueAtMs()) {
        const std::int64_t left = *due - nowMs();
        if (left <= 0) {
          shared.post({LinkEvent::Kind::NoAnswer, {}, {}});
          return {LinkProblem::NoAnswer, "no answer from " + serverName(shared.server)};
        }
        timeout = static_cast<DWORD>(std::min<std::int64_t>(left, timeout));
      }
    }
    const DWORD waited = WaitForMultipleObjects(3, waits, FALSE, timeout);
    if (waited == WAIT_OBJECT_0) return {LinkProblem::Failed, "kavu is closing"};
    if (waited != WAIT_OBJECT_0 + 1) continue;
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(socket, event.get(), &happened) != 0) {
      return {LinkProblem::Failed, "the network connection failed"};
    }
    bool closed = false;
    if (auto fault = readAvailable(shared, socket, closed)) {
      return {LinkProblem::NotItsProtocol, *fault};
    }
    if (closed || (happened.lNetworkEvents & FD_CLOSE) != 0) {
      return {LinkProblem::Closed, serverName(shared.server) + " closed the connection"};
    }
  }
}

void run(const std::shared_ptr<Shared>& shared) {
  while (!stopped(*shared)) {
    Trouble why;
    const SOCKET connection = connectTo(*shared, why);
    if (connection != INVALID_SOCKET) why = serve(*shared, connection);
    // The window's thread no longer reaches the socket; then it is closed (gracefully: what was
    // sent still goes out).
    setNotWorking(*shared, why);
    if (connection != INVALID_SOCKET) closesocket(connection);
    WaitForSingleObject(shared->stop.get(), Win32RigServerLink::kRetryMs);
  }
  SetEvent(shared->finished.get());
}

}  // namespace

Win32RigServerLink::Win32RigServerLink(ServerAddress server, std::function<void()> wake)
    : shared_(std::make_shared<Shared>(std::move(server), std::move(wake))) {
  WSADATA data{};
  shared_->winsockStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  if (!shared_->winsockStarted) {
    shared_->why = {LinkProblem::Failed, "Windows' network functions (Winsock) did not start"};
    SetEvent(shared_->finished.get());
    return;
  }
  std::thread([shared = shared_] { run(shared); }).detach();
}

Win32RigServerLink::~Win32RigServerLink() {
  SetEvent(shared_->stop.get());
  WaitForSingleObject(shared_->finished.get(), kStopWaitMs);
  // The thread holds its own reference to what it shares; Winsock stays started for it if it
  // is still looking a name up.
  if (shared_->winsockStarted && WaitForSingleObject(shared_->finished.get(), 0) == WAIT_OBJECT_0) {
    WSACleanup();
  }
}

const ServerAddress& Win32RigServerLink::server() const {
  return shared_->server;
}

bool Win32RigServerLink::send(bool transmit) {
  const std::lock_guard lock(shared_->mutex);
  shared_->receiveOwed = !transmit;
  if (!shared_->connected) {
    return false;
  }
  return shared_->sendWish(transmit);
}

bool Win32RigServerLink::working() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->ready;
}

std::string Win32RigServerLink::whyNotWorking() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->ready ? std::string() : shared_->why.words;
}

bool Win32RigServerLink::settled() const {
  const std::lock_guard lock(shared_->mutex);
  return !shared_->receiveOwed && !shared_->pendingWish &&
         (!shared_->session || !shared_->session->answerDueAtMs());
}

LinkProblem Win32RigServerLink::problem() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->ready ? LinkProblem::None : shared_->why.kind;
}

std::vector<LinkEvent> Win32RigServerLink::takeEvents() {
  const std::lock_guard lock(shared_->mutex);
  std::vector<LinkEvent> taken(std::make_move_iterator(shared_->events.begin()),
                               std::make_move_iterator(shared_->events.end()));
  shared_->events.clear();
  return taken;
}

}  // namespace kavu::link
