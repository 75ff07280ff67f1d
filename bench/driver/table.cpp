#include "driver/table.h"

#include <algorithm>
#include <array>
#include <iomanip>
#include <sstream>

namespace kavu::bench {
namespace {

constexpr std::size_t kColumns = 6;

std::array<std::string, kColumns> cellsOf(const Row& row) {
  return {row.figure, row.kavu, row.reference, row.ratio, row.goal, row.verdict};
}

void printLine(std::ostream& out, const std::array<std::string, kColumns>& cells,
               const std::array<std::size_t, kColumns>& widths) {
  out << '|';
  for (std::size_t i = 0; i < kColumns; ++i) {
    out << ' ' << std::left << std::setw(static_cast<int>(widths[i])) << cells[i] << " |";
  }
  out << '\n';
}

}  // namespace

void printTable(std::ostream& out, const std::vector<Row>& rows) {
  const std::array<std::string, kColumns> header{"figure", "kavu", "reference",
                                                 "ratio",  "goal", "verdict"};
  std::array<std::size_t, kColumns> widths{};
  for (std::size_t i = 0; i < kColumns; ++i) widths[i] = header[i].size();
  for (const Row& row : rows) {
    const auto cells = cellsOf(row);
    for (std::size_t i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], cells[i].size());
  }
  printLine(out, header, widths);
  std::array<std::string, kColumns> rule;
  for (std::size_t i = 0; i < kColumns; ++i) rule[i] = std::string(widths[i], '-');
  printLine(out, rule, widths);
  for (const Row& row : rows) printLine(out, cellsOf(row), widths);
}

std::string fixed(double value, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

}  // namespace kavu::bench
