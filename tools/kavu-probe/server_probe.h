#pragma once
// kavu-probe's look for a rig server on this computer's usual ports (rigctld 4532, flrig 12345):
// what it asks each, how it reads the answer (with a cap, never trusted), what it tells the user
// and what --save stores. Asking itself is the Windows side's (main_win32.cpp).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_choice.h"
#include "report.h"
#include "search.h"

namespace kavu::probe {

// The most of an answer read: rigctld's capabilities run to some 6 KB.
inline constexpr std::size_t kServerAnswerCap = 64 * 1024;

struct FoundServer {
  link::ServerAddress server;
  std::string radio;  // the radio it serves, as it names it; empty when it did not say
};

// The servers looked for, in order.
[[nodiscard]] std::vector<link::ServerAddress> usualServers();
// What asks the server which radio it serves: rigctld's capabilities, flrig's rig.get_xcvr.
[[nodiscard]] std::string radioQuestion(const link::ServerAddress& server);
// Whether the answer has all come.
[[nodiscard]] bool answerComplete(link::LinkKind kind, std::string_view received);
// The radio the answer names ("Icom IC-7300"), "" when it names none, nullopt when the answer is
// not that server's protocol (another program on the port).
[[nodiscard]] std::optional<std::string> radioName(link::LinkKind kind, std::string_view answer);

// "rigctld on 127.0.0.1:4532 serves Icom IC-7300", and, when a COM port is in use by another
// program, that kavu can key through the server.
[[nodiscard]] std::vector<std::string> serverLines(const std::vector<FoundServer>& servers,
                                                   const SearchResult& result);
// The server found as a JSON object for --json: {"server": "rigctld", "host": "127.0.0.1",
// "port": 4532, "link": "rigctld:127.0.0.1:4532", "radio": "Icom IC-7300"}, "radio" null when it
// named none.
[[nodiscard]] std::string serverJson(const FoundServer& found);
// What --save stores for the station: the first server found, when no radio was found on a COM
// port (a radio found there is stored as before, and the COM port chosen again).
[[nodiscard]] std::optional<SavedEntry> serverSetting(const std::vector<FoundServer>& servers,
                                                      const SearchResult& result);

}  // namespace kavu::probe
