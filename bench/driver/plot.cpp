#include "driver/plot.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "driver/table.h"

namespace kavu::bench {
namespace {

// gnuplot reads its data from the script itself (a data block per distribution), so that one file
// holds all that was drawn.
void writeScript(std::ostream& out, const std::filesystem::path& svg, const std::string& title,
                 const std::vector<Distribution>& distributions) {
  out << "set terminal svg size 800,480 font 'DejaVu Sans,12' background '#ffffff'\n"
      << "set output '" << svg.string() << "'\n"
      << "set title '" << title << "'\n"
      << "set xlabel 'host request -> frame on the wire (us, logarithmic)'\n"
      << "set ylabel 'share of requests done within it'\n"
      << "set logscale x\nset grid xtics mxtics ytics\nset key right bottom\n"
      << "set yrange [0:1]\nset ytics 0.1\n";
  for (std::size_t i = 0; i < distributions.size(); ++i) {
    std::vector<double> values = distributions[i].values;
    std::sort(values.begin(), values.end());
    out << "$d" << i << " << EOD\n";
    for (std::size_t k = 0; k < values.size(); ++k) {
      out << fixed(values[k], 1) << ' '
          << fixed((static_cast<double>(k) + 1) / static_cast<double>(values.size()), 4) << '\n';
    }
    out << "EOD\n";
  }
  out << "plot ";
  for (std::size_t i = 0; i < distributions.size(); ++i) {
    out << (i > 0 ? ", " : "") << "$d" << i << " using 1:2 with steps linewidth 2 title '"
        << distributions[i].name << " (n=" << distributions[i].values.size() << ")'";
  }
  out << '\n';
}

}  // namespace

std::optional<std::string> drawDistributions(const std::filesystem::path& svg,
                                             const std::string& title,
                                             const std::vector<Distribution>& distributions) {
  // The path goes into gnuplot's script and the shell's command line between single quotes.
  if (svg.string().find('\'') != std::string::npos) return "the path holds a quote";
  std::error_code error;
  if (svg.has_parent_path()) std::filesystem::create_directories(svg.parent_path(), error);
  std::filesystem::path script = svg;
  script += ".gp";
  {
    std::ofstream out(script);
    writeScript(out, svg, title, distributions);
    if (!out) return "cannot write " + script.string();
  }
  const std::string command = "gnuplot '" + script.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::filesystem::remove(script, error);
  if (status != 0) return "gnuplot failed (scripts/setup.sh installs gnuplot-nox)";
  return std::nullopt;
}

}  // namespace kavu::bench
