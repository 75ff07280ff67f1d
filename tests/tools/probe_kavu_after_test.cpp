// kavu-probe's question and what it says of kavu after the search.

#include "kavu_after.h"

#include <gtest/gtest.h>

#include "settings/memory_store.h"

namespace kavu::probe {
namespace {

TEST(ProbeQuestion, EnterIsYes) {
  const std::pair<std::optional<std::string>, Reply> cases[] = {
      {"", Reply::Yes}, {"\r", Reply::Yes}, {" Y ", Reply::Yes},  {"yes", Reply::Yes},
      {"n", Reply::No}, {"No", Reply::No},  {"maybe", Reply::No}, {std::nullopt, Reply::NoAnswer},
  };
  for (const auto& [line, reply] : cases)
    EXPECT_EQ(parseReply(line), reply) << line.value_or("EOF");
  EXPECT_TRUE(notUsed(Reply::No).declined);
  EXPECT_NE(notUsed(Reply::NoAnswer).message.find("--yes"), std::string::npos);
}

const FoundRadio kIc705{6, 9600, 0xA4, 0xA4, TransmitCommand::Takes, false};

StationStatus onPort(int port, bool open, PortError problem = PortError::None) {
  StationStatus status;
  status.port = port;
  status.portOpen = open;
  status.portWorking = open;
  status.problem = problem;
  return status;
}

struct AfterCase {
  const char* name;
  bool saved;
  KavuAfter kavu;
  std::optional<std::string> line;
  int status;
};

TEST(ProbeKavuAfter, SaysWhereKavuIsAndTellsTheScript) {
  using K = KavuAfter::Kind;
  const SearchResult found{{kIc705}, {{6}}, false};
  const std::vector<AfterCase> cases = {
      {"stored, kavu took it up",
       true,
       {K::Answered, onPort(6, true)},
       "kavu now uses COM6 at 9600 baud, radio address 164.",
       kExitFound},
      {"stored, kavu started on it",
       true,
       {K::Answered, onPort(6, true), true},
       "kavu started and uses COM6 at 9600 baud, radio address 164.",
       kExitFound},
      {"stored, kavu could not open the port",
       true,
       {K::Answered, onPort(6, false, PortError::AccessDenied)},
       "kavu could not open COM6: another program holds the port (close it, then choose the port "
       "again in kavu).",
       kExitKavuNotOnIt},
      {"stored, kavu did not answer",
       true,
       {K::NotAnswering},
       "kavu did not answer: close kavu and start it again to use this radio.",
       kExitKavuNotOnIt},
      {"stored, kavu could not be started",
       true,
       {K::NotStarted},
       "kavu could not be started: start kavu, it uses this radio.",
       kExitKavuNotOnIt},
      {"not stored, kavu back on its port",
       false,
       {K::Answered, onPort(3, true)},
       "kavu is back on COM3.",
       kExitFound},
      {"no kavu around", false, {}, std::nullopt, kExitFound},
  };
  for (const AfterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SaveOutcome> save;
    MemoryStore store;
    if (c.saved) save = saveFound(found, store);
    EXPECT_EQ(kavuLine(c.kavu, save), c.line);
    EXPECT_EQ(exitStatus(found, save, c.kavu), c.status);
    EXPECT_EQ(kavuJson(c.kavu, save) == "null", !c.line.has_value());
  }
  // The user said no: nothing stored, kavu back where it was, and a status of its own.
  const std::optional<SaveOutcome> declined = notUsed(Reply::No);
  EXPECT_EQ(exitStatus(found, declined, {K::Answered, onPort(3, true)}), kExitNotUsed);
  EXPECT_EQ(nextStepLine(found, declined), std::nullopt);
}

}  // namespace
}  // namespace kavu::probe
