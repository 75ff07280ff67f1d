#pragma once
// RigServerLink over Winsock. A thread of the link's own resolves the server's host, connects
// (a wait of at most kConnectWaitMs), reads, drops a connection that fails or cannot be trusted
// and connects again every kRetryMs while the server is away. The window's thread only sends a
// few bytes on a non-blocking socket. Only the address the user gave is connected to; the link
// never listens.

#include <functional>
#include <memory>

#include "link/rig_server_link.h"

namespace kavu::link {

class Win32RigServerLink final : public RigServerLink {
 public:
  static constexpr unsigned kConnectWaitMs = 2000;
  static constexpr unsigned kRetryMs = 250;
  // How long destruction waits for the thread; one held up longer (a name lookup of a host that
  // does not answer) is left to end on its own.
  static constexpr unsigned kStopWaitMs = 500;

  // `wake` is called on the link's thread whenever events wait to be taken: post a message to
  // the window whose thread calls takeEvents(). It may be called until the destructor returns.
  Win32RigServerLink(ServerAddress server, std::function<void()> wake);
  ~Win32RigServerLink() override;
  Win32RigServerLink(const Win32RigServerLink&) = delete;
  Win32RigServerLink& operator=(const Win32RigServerLink&) = delete;

  [[nodiscard]] const ServerAddress& server() const override;
  [[nodiscard]] bool send(bool transmit) override;
  [[nodiscard]] bool working() const override;
  [[nodiscard]] std::string whyNotWorking() const override;
  [[nodiscard]] LinkProblem problem() const override;
  [[nodiscard]] bool settled() const override;
  [[nodiscard]] std::vector<LinkEvent> takeEvents() override;

  struct Shared;  // what the link shares with its thread, which may outlive the link

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kavu::link
