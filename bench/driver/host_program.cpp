/*
 * Talks to the host in lines of text: each request is joined from words with spaces, passes
 * through ask() to the process, and has its answer line parsed here. Outside ask(), an answer that
 * is late, is not "ok" or lacks its numbers becomes nullopt or false, so callers cannot tell these
 * cases apart.
 */
#include "driver/host_program.h"

#include <sstream>

namespace kavu::bench {
namespace {

using namespace std::chrono_literals;

// Long enough for Wine to load a program that has never run in this prefix.
constexpr auto kAnswerTime = 60s;

// "ok <a> <b>": the two numbers.
std::optional<SendTimes> twoCounters(const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  std::istringstream in(*answer);
  std::string ok;
  SendTimes times;
  // "ok 100 250" gives before 100 and after 250; text after the second number is ignored.
  if (!(in >> ok >> times.before >> times.after) || ok != "ok") return std::nullopt;
  return times;
}

}  // namespace

HostProgram::HostProgram(const std::filesystem::path& program,
                         const winetest::WineProcess::Options& options)
    : process_(program, {}, options) {}

std::optional<std::string> HostProgram::ask(const std::string& line,
                                            std::chrono::milliseconds within) {
  return process_.ask(line, within);
}

std::optional<SendTimes> HostProgram::send(const std::string& target, int command, int state) {
  return twoCounters(
      ask("send-counted " + target + " " + std::to_string(command) + " " + std::to_string(state),
          kAnswerTime));
}

// One answer covers the whole burst, hence ten minutes instead of kAnswerTime.
std::optional<SendTimes> HostProgram::burst(const std::string& target, int count) {
  return twoCounters(ask("burst-counted " + target + " " + std::to_string(count), 10min));
}

std::optional<std::int64_t> HostProgram::shown(const std::string& target,
                                               std::chrono::milliseconds within) {
  // The host is sent the limit too, and the driver waits kAnswerTime beyond it, so that an answer
  // given at the limit can still arrive: 60 s becomes 120 s.
  std::optional<std::string> answer =
      ask("shown " + target + " " + std::to_string(within.count()), within + kAnswerTime);
  if (!answer) return std::nullopt;
  std::istringstream in(*answer);
  std::string ok;
  std::int64_t counter = 0;
  if (!(in >> ok >> counter) || ok != "ok") return std::nullopt;
  return counter;
}

// The whole answer must equal "ok"; a missing one compares unequal and gives false.
bool HostProgram::gone(const std::string& target, std::chrono::milliseconds within) {
  return ask("gone " + target + " " + std::to_string(within.count()), within + kAnswerTime) == "ok";
}

bool HostProgram::close(const std::string& target) {
  return ask("close " + target, kAnswerTime) == "ok";
}

std::optional<long long> HostProgram::windowCount(const std::string& target) {
  const std::optional<std::string> answer = ask("windows " + target, kAnswerTime);
  // rfind from position 0 matches only at the start, so substr(3) begins at the number: "ok 12"
  // gives 12.
  if (!answer || answer->rfind("ok ", 0) != 0) return std::nullopt;
  try {
    return std::stoll(answer->substr(3));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool HostProgram::storeSetting(const std::string& section, const std::string& key,
                               const std::string& text) {
  return ask("reg-set " + section + " " + key + " " + text, kAnswerTime) == "ok";
}

bool HostProgram::clearSettings() {
  return ask("reg-clear", kAnswerTime) == "ok";
}

std::optional<std::pair<std::int64_t, std::int64_t>> HostProgram::clock() {
  // Here the two numbers are a counter and its frequency. A frequency of 0 or less is refused
  // because CommonClock divides by it.
  std::optional<SendTimes> reading = twoCounters(ask("clock", kAnswerTime));
  if (!reading || reading->after <= 0) return std::nullopt;
  return std::pair{reading->before, reading->after};
}

}  // namespace kavu::bench
