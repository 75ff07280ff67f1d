#include "kavu_after.h"

#include <cctype>

#include "settings/setting_names.h"

namespace kavu::probe {
namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<std::string> savedValue(const SaveOutcome& save, std::string_view key) {
  for (const SavedEntry& entry : save.written) {
    if (entry.key == key) return entry.value;
  }
  return std::nullopt;
}

// "COM6 at 9600 baud, radio address 164", from what was stored.
std::string savedStation(const SaveOutcome& save) {
  const std::string port = savedValue(save, setting::kComPortKey).value_or("?");
  std::string settings = savedValue(save, setting::kSettingsKey).value_or("?");
  settings = settings.substr(0, settings.find(','));
  return "COM" + port + " at " + settings + " baud, radio address " +
         savedValue(save, setting::kRadioAddressWriteKey).value_or("?");
}

bool onSavedPort(const StationStatus& status, const SaveOutcome& save) {
  return savedValue(save, setting::kComPortKey) == std::to_string(status.port);
}

}  // namespace

Reply parseReply(const std::optional<std::string>& line) {
  if (!line) return Reply::NoAnswer;
  const std::string answer = lowered(trimmed(*line));
  return answer.empty() || answer == "y" || answer == "yes" ? Reply::Yes : Reply::No;
}

SaveOutcome notUsed(Reply reply) {
  SaveOutcome outcome;
  outcome.declined = true;
  outcome.message = reply == Reply::NoAnswer
                        ? "No answer came (end of input): nothing was stored. --yes answers for "
                          "scripts."
                        : "Nothing was stored: kavu keeps its settings.";
  return outcome;
}

std::optional<std::string> kavuLine(const KavuAfter& kavu, const std::optional<SaveOutcome>& save) {
  const bool saved = save && save->saved;
  switch (kavu.kind) {
    case KavuAfter::Kind::Untouched:
      return std::nullopt;
    case KavuAfter::Kind::NotAnswering:
      return saved ? "kavu did not answer: close kavu and start it again to use this radio."
                   : "kavu did not answer: close kavu and start it again.";
    case KavuAfter::Kind::NotStarted:
      return "kavu could not be started: start kavu, it uses this radio.";
    case KavuAfter::Kind::Answered:
      break;
  }
  if (!kavu.status) return std::nullopt;
  const StationStatus& status = *kavu.status;
  const std::string port = portName(status.port);
  const std::string verb = kavu.started ? "kavu started and uses " : "kavu now uses ";
  if (saved && onSavedPort(status, *save) && status.portOpen) {
    return verb + savedStation(*save) + ".";
  }
  if (saved) {
    return "kavu could not open " + port + ": " +
           std::string(problemText(status.problem == PortError::None ? PortError::Failed
                                                                     : status.problem)) +
           ".";
  }
  if (status.portOpen) return "kavu is back on " + port + ".";
  return "kavu is back on its settings; " + port + " is not open: " +
         std::string(
             problemText(status.problem == PortError::None ? PortError::NotOpen : status.problem)) +
         ".";
}

bool kavuNotOnSaved(const KavuAfter& kavu, const std::optional<SaveOutcome>& save) {
  if (!save || !save->saved) return false;
  return kavu.kind != KavuAfter::Kind::Answered || !kavu.status ||
         !onSavedPort(*kavu.status, *save) || !kavu.status->portOpen;
}

std::string kavuJson(const KavuAfter& kavu, const std::optional<SaveOutcome>& save) {
  const std::optional<std::string> line = kavuLine(kavu, save);
  if (!line) return "null";
  std::string json = std::string("{\"started\": ") + (kavu.started ? "true" : "false");
  if (kavu.status) {
    json += ", \"port\": " + jsonString(portName(kavu.status->port)) +
            ", \"portOpen\": " + (kavu.status->portOpen ? "true" : "false");
  }
  return json + ", \"onSettingsSaved\": " +
         (save && save->saved && !kavuNotOnSaved(kavu, save) ? "true" : "false") +
         ", \"message\": " + jsonString(*line) + "}";
}

int exitStatus(const SearchResult& result, const std::optional<SaveOutcome>& save,
               const KavuAfter& kavu) {
  if (save && save->declined) return kExitNotUsed;
  if (kavuNotOnSaved(kavu, save)) return kExitKavuNotOnIt;
  return exitStatus(result, save);
}

}  // namespace kavu::probe
