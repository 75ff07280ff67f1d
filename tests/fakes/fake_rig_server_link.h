#pragma once
// A rig server's link in memory: it takes a wish while "connected", and the test hands it the
// events its thread would report.

#include <string>
#include <utility>
#include <vector>

#include "link/rig_server_link.h"

namespace kavu::test {

class FakeRigServerLink final : public link::RigServerLink {
 public:
  // `alive` counts the fakes that exist.
  FakeRigServerLink(link::ServerAddress server, std::vector<std::string>* wire, int* alive)
      : server_(std::move(server)), wire_(wire), alive_(alive) {
    ++*alive_;
  }
  ~FakeRigServerLink() override { --*alive_; }
  FakeRigServerLink(const FakeRigServerLink&) = delete;
  FakeRigServerLink& operator=(const FakeRigServerLink&) = delete;

  [[nodiscard]] const link::ServerAddress& server() const override { return server_; }
  [[nodiscard]] bool send(bool transmit) override {
    if (!connected) return false;
    if (wire_ != nullptr)
      wire_->push_back(link::serverName(server_) + (transmit ? " T 1" : " T 0"));
    return true;
  }
  [[nodiscard]] bool working() const override { return connected; }
  [[nodiscard]] std::string whyNotWorking() const override { return connected ? "" : why; }
  [[nodiscard]] link::LinkProblem problem() const override {
    return connected ? link::LinkProblem::None : link::LinkProblem::NotThere;
  }
  [[nodiscard]] bool settled() const override { return settledNow; }
  [[nodiscard]] std::vector<link::LinkEvent> takeEvents() override {
    return std::exchange(events, {});
  }

  // The connection goes or comes back, as the link's thread reports it.
  void goAway(std::string words) {
    connected = false;
    why = words;
    events.push_back(
        {link::LinkEvent::Kind::NotWorking, std::move(words), {}, link::LinkProblem::NotThere});
  }
  void comeBack() {
    connected = true;
    events.push_back({link::LinkEvent::Kind::Working, {}, {}});
  }
  void answer(bool transmit, bool done, std::string words = {}) {
    events.push_back({link::LinkEvent::Kind::Answer, {}, {transmit, done, std::move(words)}});
  }
  // A command had no answer in time (the link drops the connection then).
  void noAnswer() { events.push_back({link::LinkEvent::Kind::NoAnswer, {}, {}}); }

  bool connected = true;
  bool settledNow = true;
  std::string why;
  std::vector<link::LinkEvent> events;

 private:
  link::ServerAddress server_;
  std::vector<std::string>* wire_;
  int* alive_;
};

}  // namespace kavu::test
