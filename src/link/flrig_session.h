#pragma once
// flrig's XML-RPC: `rig.set_ptt` with an int 1 or 0, as an HTTP/1.1 POST to /RPC2 on a kept-open
// connection. A reply with params = done, a fault = refused with the fault's string. One request
// at a time: flrig's server reads one request, answers it and only then reads the next. Each
// connection first asks `main.get_version`, so that a server that is not flrig, or does not
// answer, is found before it is handed a PTT command.

#include <cstddef>

#include "link/server_session.h"

namespace kavu::link {

class FlrigSession final : public ServerSession {
 public:
  static constexpr std::size_t kMaxHead = 2048;  // status line and headers
  static constexpr std::size_t kMaxBody = 4096;  // flrig's answers to set_ptt are ~110 bytes

  explicit FlrigSession(const ServerAddress& server) : host_(endpointText(server)) {}

  [[nodiscard]] std::string greeting(std::int64_t nowMs) override;
  [[nodiscard]] bool ready() const override { return greeted_ && !awaiting_; }
  [[nodiscard]] std::string command(bool transmit, std::int64_t nowMs) override;
  [[nodiscard]] Heard hear(std::string_view bytes) override;
  [[nodiscard]] std::optional<std::int64_t> answerDueAtMs() const override;

 private:
  // The answer once all of it has come: done, refused or a fault of the connection.
  void heardResponse(std::string_view head, std::string_view body, Heard& heard);

  std::string host_;
  bool greeted_ = false;  // the answer to the greeting came
  bool awaiting_ = false;
  bool transmit_ = false;
  std::int64_t dueAtMs_ = 0;
  std::string received_;
  std::optional<std::size_t> bodyStart_;
  std::size_t bodyLength_ = 0;
};

// The whole HTTP request of one XML-RPC call, with one int parameter or none.
[[nodiscard]] std::string xmlRpcRequest(std::string_view host, std::string_view method,
                                        std::optional<int> value);

}  // namespace kavu::link
