/*
 * Recognises the programs that serve a radio over the network, flrig and rigctld, and turns what
 * they answer into report lines, JSON and a setting to save. No socket is touched here:
 * radioQuestion gives the text to send, answerComplete judges the bytes gathered so far, and
 * radioName reads the finished answer. The servers found are then set against the COM port search,
 * whose result decides whether a server is suggested or stored. Nothing is kept between calls.
 */
#include "server_probe.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "link/flrig_session.h"
#include "settings/setting_names.h"

namespace kavu::probe {
namespace {

// Makes text from the network fit for one output line: at most 60 bytes are taken, and each byte
// outside printable ASCII, line breaks included, becomes a space.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 60)) out += (c >= 0x20 && c < 0x7F) ? c : ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The value after "Name:" on its own line of rigctld's capabilities.
std::optional<std::string_view> capability(std::string_view caps, std::string_view name) {
  std::size_t at = 0;
  while (at < caps.size()) {
    // A last line without a line break ends at the end of the text; at then passes the size and
    // the loop stops.
    const std::size_t end = std::min(caps.find('\n', at), caps.size());
    std::string_view line = caps.substr(at, end - at);
    if (line.starts_with(name)) {
      line.remove_prefix(name.size());
      while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
      return line;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// Where the body of a whole HTTP answer starts, and its length, once the head has come.
std::optional<std::pair<std::size_t, std::size_t>> httpBody(std::string_view received) {
  const std::size_t headEnd = received.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return std::nullopt;
  std::string head(received.substr(0, headEnd));
  // HTTP header names may come in any case, so the head is compared in lower case.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = head.find("content-length:");
  if (at == std::string::npos) return std::nullopt;
  std::size_t begin = at + 15;
  while (begin < head.size() && head[begin] == ' ') ++begin;
  std::size_t length = 0;
  // from_chars skips no blanks itself, hence the loop before it.
  const auto [end, error] = std::from_chars(head.data() + begin, head.data() + head.size(), length);
  if (error != std::errc{} || end == head.data() + begin) return std::nullopt;
  // The four bytes are the blank line after the head. With headEnd at 36 and a length of 120, the
  // body starts at 40 and the answer is whole at 160 bytes.
  return std::pair{headEnd + 4, length};
}

// Only InUse counts; a port held by kavu itself or one that cannot be opened does not.
bool anyProblemPort(const SearchResult& result) {
  return std::any_of(result.ports.begin(), result.ports.end(), [](const PortReport& port) {
    return port.outcome == PortReport::Outcome::InUse;
  });
}

}  // namespace

std::vector<link::ServerAddress> usualServers() {
  std::vector<link::ServerAddress> servers;
  for (const auto& kind : link::kServerKinds) servers.push_back(link::usualServer(kind.kind));
  return servers;
}

std::string radioQuestion(const link::ServerAddress& server) {
  if (server.kind == link::LinkKind::Flrig) {
    return link::xmlRpcRequest(link::endpointText(server), "rig.get_xcvr", std::nullopt);
  }
  return "\\dump_caps\n";
}

// An flrig answer without a readable length never counts as complete. For rigctld the report must
// start a line and the text must end in a line break, so a half-received report line is not taken
// as the end.
bool answerComplete(link::LinkKind kind, std::string_view received) {
  if (kind == link::LinkKind::Flrig) {
    const auto body = httpBody(received);
    return body && received.size() >= body->first + body->second;
  }
  // rigctld ends the capabilities with its report line.
  return received.find("\nRPRT ") != std::string_view::npos && received.ends_with("\n");
}

// Nullopt means that the answer is not from such a server; an empty string means that the server
// answered but named no radio.
std::optional<std::string> radioName(link::LinkKind kind, std::string_view answer) {
  if (kind == link::LinkKind::Flrig) {
    if (!answer.starts_with("HTTP/1.") ||
        answer.find("<methodResponse>") == std::string_view::npos) {
      return std::nullopt;
    }
    const std::size_t value = answer.find("<value>");
    const std::size_t end = answer.find("</value>", value);
    if (value == std::string_view::npos || end == std::string_view::npos) return std::string();
    std::string_view name = answer.substr(value + 7, end - value - 7);
    // XML-RPC allows a string value without its type tag, so both forms give the same name.
    if (name.starts_with("<string>")) name.remove_prefix(8);
    if (name.ends_with("</string>")) name.remove_suffix(9);
    return printable(name);
  }
  const auto model = capability(answer, "Model name:");
  if (!answer.starts_with("Caps dump for model") || !model) return std::nullopt;
  const auto maker = capability(answer, "Mfg name:");
  std::string name = maker ? printable(*maker) : "";
  if (!name.empty()) name += ' ';
  return name + printable(*model);
}

std::vector<std::string> serverLines(const std::vector<FoundServer>& servers,
                                     const SearchResult& result) {
  std::vector<std::string> lines;
  for (const FoundServer& found : servers) {
    lines.push_back(link::serverName(found.server) + " answers" +
                    (found.radio.empty() ? "" : ": it serves " + found.radio));
  }
  if (!servers.empty() && anyProblemPort(result)) {
    lines.push_back("A COM port is in use by another program, and " +
                    link::serverName(servers.front().server) +
                    " answers: kavu can key the radio through it (kavu-probe --save stores " +
                    std::string(setting::kComSection) + "\\" + std::string(setting::kLinkKey) +
                    " = " + link::linkText(servers.front().server) + ").");
  }
  return lines;
}

std::string serverJson(const FoundServer& found) {
  const link::ServerAddress& server = found.server;
  const std::string kind = server.kind == link::LinkKind::Flrig ? "flrig" : "rigctld";
  return "{\"server\": " + jsonString(kind) + ", \"host\": " + jsonString(server.host) +
         ", \"port\": " + std::to_string(server.port) +
         ", \"link\": " + jsonString(link::linkText(server)) +
         ", \"radio\": " + (found.radio.empty() ? "null" : jsonString(found.radio)) + "}";
}

std::optional<SavedEntry> serverSetting(const std::vector<FoundServer>& servers,
                                        const SearchResult& result) {
  // A radio found on a COM port goes before any server, and a stopped search has not shown that
  // there is none, so neither case yields a setting.
  if (servers.empty() || !result.radios.empty() || result.stopped) return std::nullopt;
  return SavedEntry{std::string(setting::kComSection), std::string(setting::kLinkKey),
                    link::linkText(servers.front().server)};
}

}  // namespace kavu::probe
