#include "report.h"

#include <algorithm>
#include <cstdio>

#include "app/known_radios.h"
#include "server_probe.h"
#include "settings/setting_names.h"

namespace kavu::probe {
namespace {

std::string portName(int port) {
  return "COM" + std::to_string(port);
}

std::string hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
  return text;
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

std::string rates(const std::vector<std::uint32_t>& baudRates) {
  std::vector<std::string> parts;
  for (std::uint32_t baud : baudRates) parts.push_back(std::to_string(baud));
  return joined(parts, ", ");
}

std::vector<std::string> modelNames(const FoundRadio& radio) {
  std::vector<std::string> names;
  for (std::string_view name : radios::modelsAt(radio.id.value_or(radio.address))) {
    names.emplace_back(name);
  }
  return names;
}

std::string transmitText(const FoundRadio& radio) {
  switch (radio.transmit) {
    case TransmitCommand::Takes:
      return std::string("transmit command: yes") +
             (radio.transmitting ? " (transmitting now)" : "");
    case TransmitCommand::RefusesNg:
      return "transmit command: no, it answers NG (key it by its PTT line)";
    case TransmitCommand::NotAsked:
      return "transmit command: not asked (the search was stopped)";
    case TransmitCommand::NoAnswer:
      break;
  }
  return "transmit command: no answer (it may not have one; key it by its PTT line)";
}

const char* transmitJson(TransmitCommand transmit) {
  switch (transmit) {
    case TransmitCommand::Takes:
      return "yes";
    case TransmitCommand::RefusesNg:
      return "ng";
    case TransmitCommand::NotAsked:
      return "not asked";
    case TransmitCommand::NoAnswer:
      break;
  }
  return "no answer";
}

const char* outcomeJson(PortReport::Outcome outcome) {
  switch (outcome) {
    case PortReport::Outcome::Searched:
      return "searched";
    case PortReport::Outcome::HeldByKavu:
      return "kavu's port";
    case PortReport::Outcome::InUse:
      return "in use";
    case PortReport::Outcome::NotFound:
      return "not present";
    case PortReport::Outcome::DeviceMissing:
      return "device missing";
    case PortReport::Outcome::CannotOpen:
      return "cannot be opened";
    case PortReport::Outcome::LineFailed:
      return "stopped taking data";
    case PortReport::Outcome::Stopped:
      break;
  }
  return "stopped";
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

bool unusable(const PortReport& port) {
  return port.outcome == PortReport::Outcome::HeldByKavu ||
         port.outcome == PortReport::Outcome::InUse ||
         port.outcome == PortReport::Outcome::NotFound ||
         port.outcome == PortReport::Outcome::DeviceMissing ||
         port.outcome == PortReport::Outcome::CannotOpen ||
         port.outcome == PortReport::Outcome::LineFailed;
}

}  // namespace

std::string modelText(const FoundRadio& radio) {
  const std::vector<std::string> names = modelNames(radio);
  std::string text = names.empty() ? "unknown model" : joined(names, " or ");
  if (radio.id && *radio.id != radio.address && !names.empty()) {
    text += " (address changed from " + hex(*radio.id) + ")";
  }
  return text;
}

std::string radioLine(const FoundRadio& radio) {
  const std::string where = portName(radio.port) + "   " + std::to_string(radio.baud) + " baud   ";
  if (radio.everyAddress) {
    const std::string id =
        radio.id ? "ID " + hex(*radio.id) + " (" + modelText(radio) + ")" : "no ID";
    return where + "one device that answers every address, " + id + ", reached at address " +
           hex(radio.address) + " (" + std::to_string(radio.address) + ")   " + transmitText(radio);
  }
  return where + "address " + hex(radio.address) + " (" + std::to_string(radio.address) + ")   " +
         modelText(radio) + "   " + transmitText(radio);
}

std::vector<std::string> portLines(const PortReport& port, bool radioFound) {
  const std::string name = portName(port.port);
  std::vector<std::string> lines;
  switch (port.outcome) {
    case PortReport::Outcome::HeldByKavu:
      lines.push_back(name + " was not searched: kavu kept it open (close kavu, then try again)");
      break;
    case PortReport::Outcome::InUse:
      lines.push_back(name + " is in use by another program: close that program, then try again");
      break;
    case PortReport::Outcome::NotFound:
      lines.push_back(name + " cannot be opened: there is no such port (is the cable plugged in?)");
      break;
    case PortReport::Outcome::DeviceMissing:
      lines.push_back(name + "'s device is missing: is the radio on and the cable plugged in?");
      break;
    case PortReport::Outcome::CannotOpen:
      lines.push_back(name + " cannot be opened: " + port.reason);
      break;
    case PortReport::Outcome::LineFailed:
      lines.push_back(name + " stopped taking data during the search (was the cable pulled?)");
      break;
    case PortReport::Outcome::Stopped:
      lines.push_back(name + ": the search was stopped");
      break;
    case PortReport::Outcome::Searched:
      break;
  }
  if (port.echo) {
    lines.push_back(name +
                    " echoes every request back (a one-wire CI-V interface, or the radio's "
                    "\"CI-V USB Echo Back\"): the echo was recognised and skipped");
  }
  if (port.strayFrames && !radioFound) {
    lines.push_back(name +
                    ": frames arrived, but from no radio address: a hub or another program on "
                    "this line?");
  }
  if (!port.noiseAt.empty() && !radioFound) {
    lines.push_back(name + " gave bytes that are not CI-V at " + rates(port.noiseAt) +
                    " baud: a radio set to another baud rate, or a device that is not a radio");
  }
  return lines;
}

std::vector<std::string> nothingFoundLines(const SearchResult& result) {
  if (result.ports.empty()) {
    return {
        "No serial port is present: connect the radio's USB cable or CI-V interface (and "
        "install its driver), then try again."};
  }
  // kavu's port may well be the radio's: "no radio found" would send the user the wrong way.
  if (std::ranges::any_of(result.ports, [](const PortReport& port) {
        return port.outcome == PortReport::Outcome::HeldByKavu;
      })) {
    return {"The radio may be on kavu's port, which was not searched (see above)."};
  }
  // A line with someone else's frames on it has its own line; the checklist would mislead.
  if (std::ranges::any_of(result.ports, [](const PortReport& port) { return port.strayFrames; })) {
    return {"No radio found."};
  }
  return {"No radio found. Check:",
          "  - the radio is switched on and the cable is plugged in at both ends;",
          "  - the radio's CI-V baud rate menu (\"CI-V Baud Rate\": a rate from " +
              baudRateRange() + ", or Auto);",
          "  - the radio's \"CI-V USB Echo Back\" and \"CI-V USB Port\" menus;",
          "  - a CI-V address changed from the factory's: run kavu-probe --all;",
          "  - the cable: a USB cable needs its driver, a CI-V interface its own power."};
}

int exitStatus(const SearchResult& result) {
  if (!result.radios.empty()) return kExitFound;
  if (result.ports.empty()) return kExitPortsUnusable;
  for (const PortReport& port : result.ports) {
    if (unusable(port)) return kExitPortsUnusable;
  }
  return kExitNothingFound;
}

int exitStatus(const SearchResult& result, const std::optional<SaveOutcome>& save) {
  if (!save || save->saved || result.radios.empty()) return exitStatus(result);
  return result.radios.size() > 1 && !result.stopped ? kExitSeveralRadios : kExitNotSaved;
}

std::string saveCommand(const FoundRadio& radio, const SearchResult& result) {
  const auto onItsPort = std::ranges::count_if(
      result.radios, [&](const FoundRadio& other) { return other.port == radio.port; });
  return "kavu-probe --save --port " + std::to_string(radio.port) +
         (onItsPort > 1 ? " --address " + hex(radio.address) : "");
}

std::optional<std::string> nextStepLine(const SearchResult& result,
                                        const std::optional<SaveOutcome>& save) {
  if (result.radios.empty() || result.stopped) return std::nullopt;
  // kavu's own line says what became of the radio.
  if (save && (save->saved || save->declined)) return std::nullopt;
  if (result.radios.size() == 1) {
    if (save) return std::nullopt;  // the store refused: its message says what is missing
    return "Run " + saveCommand(result.radios.front(), result) +
           " to store this in kavu's settings.";
  }
  std::vector<std::string> commands;
  for (const FoundRadio& radio : result.radios) commands.push_back(saveCommand(radio, result));
  return "To store one of them in kavu's settings, run " + joined(commands, " or ") + ".";
}

std::vector<SavedEntry> settingsFor(const FoundRadio& radio) {
  return {
      {std::string(setting::kComSection), std::string(setting::kComPortKey),
       std::to_string(radio.port)},
      {std::string(setting::kComSection), std::string(setting::kSettingsKey),
       std::to_string(radio.baud) + ",n,8,1"},
      {std::string(setting::kIcomSection), std::string(setting::kRadioAddressWriteKey),
       std::to_string(radio.address)},
  };
}

SaveOutcome saveFound(const SearchResult& result, SettingsStore& store) {
  SaveOutcome outcome;
  if (result.stopped) {
    outcome.message = "--save: nothing saved, the search was stopped before it ended";
    return outcome;
  }
  if (result.radios.size() != 1) {
    outcome.message = result.radios.empty()
                          ? "--save: nothing saved, no radio was found"
                          : "--save: nothing saved, " + std::to_string(result.radios.size()) +
                                " radios were found";
    return outcome;
  }
  std::vector<std::string> said;
  for (const SavedEntry& entry : settingsFor(result.radios.front())) {
    if (!WriteSetting(store, entry.section, entry.key, entry.value)) {
      outcome.message =
          "--save: the settings store refused " + entry.section + "\\" + entry.key +
          (said.empty() ? "; nothing was saved" : "; saved before that: " + joined(said, ", "));
      return outcome;
    }
    outcome.written.push_back(entry);
    said.push_back(entry.section + "\\" + entry.key + " = " + entry.value);
  }
  outcome.saved = true;
  outcome.message = "Saved for kavu: " + joined(said, ", ") + ".";
  return outcome;
}

std::string jsonReport(const SearchResult& result, const std::optional<SaveOutcome>& save,
                       const std::vector<FoundServer>& servers, const std::string& kavu,
                       std::optional<int> status) {
  std::vector<std::string> radios;
  for (const FoundRadio& radio : result.radios) {
    std::vector<std::string> models;
    for (const std::string& name : modelNames(radio)) models.push_back(jsonString(name));
    radios.push_back("    {\"port\": " + jsonString(portName(radio.port)) +
                     ", \"baud\": " + std::to_string(radio.baud) +
                     ", \"address\": " + std::to_string(radio.address) +
                     ", \"addressHex\": " + jsonString(hex(radio.address)) +
                     ", \"id\": " + (radio.id ? std::to_string(*radio.id) : "null") +
                     ", \"models\": [" + joined(models, ", ") +
                     "], \"transmitCommand\": " + jsonString(transmitJson(radio.transmit)) +
                     ", \"transmitting\": " + (radio.transmitting ? "true" : "false") +
                     ", \"everyAddress\": " + (radio.everyAddress ? "true" : "false") + "}");
  }
  std::vector<std::string> ports;
  for (const PortReport& port : result.ports) {
    std::vector<std::string> noise;
    for (std::uint32_t baud : port.noiseAt) noise.push_back(std::to_string(baud));
    std::vector<std::string> messages;
    for (const std::string& line : portLines(port, !result.radios.empty())) {
      messages.push_back(jsonString(line));
    }
    ports.push_back("    {\"port\": " + jsonString(portName(port.port)) +
                    ", \"result\": " + jsonString(outcomeJson(port.outcome)) +
                    ", \"echo\": " + (port.echo ? "true" : "false") + ", \"strayFrames\": " +
                    (port.strayFrames ? "true" : "false") + ", \"noiseAtBaud\": [" +
                    joined(noise, ", ") + "], \"messages\": [" + joined(messages, ", ") + "]}");
  }
  std::vector<std::string> serverObjects;
  for (const FoundServer& found : servers) serverObjects.push_back("    " + serverJson(found));
  std::vector<std::string> serverMessages;
  for (const std::string& line : serverLines(servers, result)) {
    serverMessages.push_back(jsonString(line));
  }
  std::string saved = "null";
  if (save) {
    std::vector<std::string> entries;
    for (const SavedEntry& entry : save->written) {
      entries.push_back(jsonString(entry.section + "\\" + entry.key) + ": " +
                        jsonString(entry.value));
    }
    saved = std::string("{\"saved\": ") + (save->saved ? "true" : "false") +
            ", \"declined\": " + (save->declined ? "true" : "false") + ", \"entries\": {" +
            joined(entries, ", ") + "}, \"message\": " + jsonString(save->message) + "}";
  }
  return "{\n  \"radios\": [\n" + joined(radios, ",\n") + (radios.empty() ? "" : "\n") +
         "  ],\n  \"ports\": [\n" + joined(ports, ",\n") + (ports.empty() ? "" : "\n") +
         "  ],\n  \"servers\": [\n" + joined(serverObjects, ",\n") +
         (serverObjects.empty() ? "" : "\n") + "  ],\n  \"serverMessages\": [" +
         joined(serverMessages, ", ") +
         "],\n  \"stopped\": " + (result.stopped ? "true" : "false") + ",\n  \"save\": " + saved +
         ",\n  \"kavu\": " + kavu +
         ",\n  \"exitStatus\": " + std::to_string(status.value_or(exitStatus(result, save))) +
         "\n}\n";
}

}  // namespace kavu::probe
