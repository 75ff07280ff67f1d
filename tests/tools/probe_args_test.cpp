// kavu-probe's command line, as a table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_args.h"

namespace kavu::probe {
namespace {

// Cuts at single spaces without merging them: "--port 7" gives two words, two spaces in a row
// would give an empty word between them, and an empty line gives none. The words are views into
// the text behind line, which must outlive them; the callers here pass string literals.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t space = line.find(' ');
    words.push_back(line.substr(0, space));
    // npos + 1 wraps to 0 and would hand the same word back for ever, so the last word empties the
    // line instead.
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  }
  return words;
}

// The whole Options is compared, so a row names just the fields its arguments change and thereby
// also demands that the others keep their defaults.
struct Accepted {
  const char* arguments;
  Options options;
};

TEST(ProbeArguments, AcceptedForms) {
  const std::vector<Accepted> cases = {
      {"", {}},
      {"--port 7", {.search = {.port = 7}}},
      {"--port COM12", {.search = {.port = 12}}},
      {"--port com3", {.search = {.port = 3}}},
      {"--port 255", {.search = {.port = 255}}},
      {"--baud 19200", {.search = {.baud = 19200}}},
      {"--baud 1200", {.search = {.baud = 1200}}},
      {"--address 148", {.search = {.address = 0x94}}},
      {"--address 0x94", {.search = {.address = 0x94}}},
      {"--address &HA4", {.search = {.address = 0xA4}}},
      {"--address 70h", {.search = {.address = 0x70}}},
      {"--address 223", {.search = {.address = 0xDF}}},
      {"--all", {.search = {.allAddresses = true}}},
      {"--save", {.save = true}},
      {"--yes --save", {.save = true, .yes = true}},
      {"--json", {.json = true}},
      {"--json --port 3 --baud 9600 --address 4 --save",
       {.search = {.port = 3, .baud = 9600, .address = 4}, .save = true, .json = true}},
  };
  for (const Accepted& c : cases) {
    const std::vector<std::string_view> words = split(c.arguments);
    const ParseResult result = parseArguments(words);
    ASSERT_TRUE(std::holds_alternative<Options>(result)) << c.arguments;
    EXPECT_EQ(std::get<Options>(result), c.options) << c.arguments;
  }
}

struct Refused {
  const char* arguments;
  const char* reason;  // a part of the reason given
};

TEST(ProbeArguments, RefusedWithAReason) {
  const std::vector<Refused> cases = {
      {"--port", "--port needs a value"},
      {"--port 0", "--port takes a port number or name"},
      {"--port 256", "--port takes"},
      {"--port LPT1", "not 'LPT1'"},
      {"--port 3 --port 4", "--port given twice"},
      {"--baud 9601",
       "--baud takes a CI-V baud rate (1200, 2400, 4800, 9600, 19200, 38400, 57600, "
       "115200)"},
      {"--baud fast", "not 'fast'"},
      {"--address 0", "--address takes a CI-V address from 1 to 223"},
      {"--address 224", "--address takes"},
      {"--address 0xE0", "--address takes"},
      {"--address IC-7300", "not 'IC-7300'"},
      {"--all --address 4", "--all and --address exclude each other"},
      {"--save --save", "--save given twice"},
      {"--yes", "--yes goes with --save"},
      {"--save --yes --yes", "--yes given twice"},
      {"--verbose", "unknown argument '--verbose'"},
      {"COM3", "unknown argument 'COM3'"},
  };
  for (const Refused& c : cases) {
    const std::vector<std::string_view> words = split(c.arguments);
    const ParseResult result = parseArguments(words);
    ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << c.arguments;
    EXPECT_NE(std::get<UsageError>(result).reason.find(c.reason), std::string::npos)
        << c.arguments << ": " << std::get<UsageError>(result).reason;
  }
}

TEST(ProbeArguments, HelpWinsAndListsTheExitStatuses) {
  for (const char* line : {"--help", "-h", "--port 3 --help", "/?"}) {
    const std::vector<std::string_view> words = split(line);
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(parseArguments(words))) << line;
  }
  for (const char* line : {"--version", "--all --version"}) {
    const std::vector<std::string_view> words = split(line);
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(parseArguments(words))) << line;
  }
  for (const char* status :
       {"  0  a radio was found", "  1  nothing was found", "  2  bad arguments",
        "  3  nothing was found, and a port", "  4  --save stored nothing: several radios",
        "  5  --save did not store every setting", "  6  --save stored nothing: the answer was no",
        "  7  --save stored the settings, but kavu does not run on them"}) {
    EXPECT_NE(helpText().find(status), std::string_view::npos) << status;
  }
  // The rates are named from the list the search tries.
  EXPECT_EQ(baudRateRange(), "1200 to 115200");
  EXPECT_NE(helpText().find("  --baud B    try only this baud rate (1200 to 115200)\n"),
            std::string_view::npos);
}

}  // namespace
}  // namespace kavu::probe
