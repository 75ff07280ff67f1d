// link_probe.exe: drives Win32RigServerLink from commands on stdin, one answer line per command,
// so that native tests can run the real link under Wine against real rig servers.
//
// Commands and answers:
//   link TEXT      ok | error WORDS: a link to the server a `Com\Link` text names
//   on | off       sent | not sent
//   working        yes | no: WORDS
//   events         events [EVENT|EVENT...]: what the link reported since the last "events";
//                  EVENT = working | not-working WORDS | answer on|off done|refused WORDS |
//                  no-answer
//   off-and-drop   sent | not sent: unkeys and ends the link at once, as kavu does at exit
//   drop           ok: ends the link
//   quit           ok, then the probe ends

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "link/link_choice.h"
#include "link/rig_server_link_win32.h"

namespace {

using kavu::link::LinkEvent;

std::string eventText(const LinkEvent& event) {
  switch (event.kind) {
    case LinkEvent::Kind::Working:
      return "working";
    case LinkEvent::Kind::NotWorking:
      return "not-working " + event.words;
    case LinkEvent::Kind::NoAnswer:
      return "no-answer";
    case LinkEvent::Kind::Answer:
      return std::string("answer ") + (event.answer.transmit ? "on " : "off ") +
             (event.answer.done ? "done" : "refused " + event.answer.words);
  }
  return "?";
}

class Probe {
 public:
  std::string execute(std::string_view command, std::string_view argument) {
    if (command == "link") {
      const auto choice = kavu::link::parseLinkChoice(argument);
      if (!choice.problem.empty()) return "error " + choice.problem;
      if (choice.kind == kavu::link::LinkKind::ComPort) return "error the COM port";
      link_ = std::make_unique<kavu::link::Win32RigServerLink>(choice.server, [] {});
      return "ok";
    }
    if (!link_) return "error no link";
    if (command == "on" || command == "off") return sent(link_->send(command == "on"));
    if (command == "working") return link_->working() ? "yes" : "no: " + link_->whyNotWorking();
    if (command == "events") {
      std::string text = "events";
      const char* separator = " ";
      for (const LinkEvent& event : link_->takeEvents()) {
        text += separator + eventText(event);
        separator = "|";
      }
      return text;
    }
    if (command == "off-and-drop") {
      const bool wasSent = link_->send(false);
      link_.reset();
      return sent(wasSent);
    }
    if (command == "drop") {
      link_.reset();
      return "ok";
    }
    return "error unknown command";
  }

 private:
  static std::string sent(bool wasSent) { return wasSent ? "sent" : "not sent"; }
  std::unique_ptr<kavu::link::Win32RigServerLink> link_;
};

}  // namespace

int main() {
  Probe probe;
  std::puts("ready");
  std::fflush(stdout);
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    std::string_view line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t blank = line.find(' ');
    const std::string_view command = line.substr(0, blank);
    const std::string_view argument =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    const std::string answer = command == "quit" ? "ok" : probe.execute(command, argument);
    std::fputs((answer + "\n").c_str(), stdout);
    std::fflush(stdout);
    if (command == "quit") break;
  }
  return 0;
}
