// --help, the manual page and the README list the command line's options from
// one table (OptionTable): every option, in the table's order, written as the
// table writes it, so that the three cannot disagree.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/program/command_line.h"

namespace {

std::string ReadSourceFile(const std::string& path) {
  std::ifstream in(std::string(RELIEF_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the section that starts with the line `heading` and ends at the
// next line starting with `next`.
std::vector<std::string> Section(const std::string& text, const std::string& heading,
                                 const std::string& next) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    if (inside && line.starts_with(next)) break;
    if (inside) section.push_back(line);
    if (line == heading) inside = true;
  }
  return section;
}

// A manual page's heading line (".BI \-\-fps " N"", ".BR \-h ", " \-\-help")
// as plain text: the macro dropped, its words joined as troff joins them in
// alternating fonts, "\-" a hyphen.
std::string ManHeading(const std::string& line) {
  std::string out;
  const std::size_t space = line.find(' ');
  bool quoted = false;
  for (std::size_t i = space == std::string::npos ? line.size() : space + 1; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
      out += '-';
      ++i;
    } else if (line[i] != ' ' || quoted) {
      out += line[i];
    }
  }
  return out;
}

// The README's row for an option.
std::string ReadmeRow(const host::OptionEntry& option) {
  return "| `" + host::OptionSynopsis(option) + "` | " + std::string(option.help) + " |";
}

TEST(OptionDocs, HelpListsEveryOptionInTheTablesOrder) {
  const std::string help = host::UsageText();
  std::size_t at = 0;
  for (const host::OptionEntry& option : host::OptionTable()) {
    const std::size_t found = help.find("\n  " + host::OptionSynopsis(option) + " ", at);
    ASSERT_NE(found, std::string::npos) << host::OptionSynopsis(option);
    at = found + 1;
  }
  for (const std::string& line : Lines(help)) EXPECT_LE(line.size(), 79u) << line;
}

TEST(OptionDocs, ReadmeListsEveryOptionAsTheTableHasIt) {
  std::vector<std::string> rows;
  for (const std::string& line : Section(ReadSourceFile("README.md"), "## Options", "## ")) {
    if (line.starts_with("| `")) rows.push_back(line);
  }
  std::string expected;
  for (const host::OptionEntry& option : host::OptionTable()) expected += ReadmeRow(option) + "\n";
  std::string found;
  for (const std::string& row : rows) found += row + "\n";
  EXPECT_EQ(found, expected) << "README.md's option table, from the options' table:\n" << expected;
}

TEST(OptionDocs, ManualPageListsEveryOptionInTheTablesOrder) {
  const std::vector<std::string> section =
      Section(ReadSourceFile("dist/relief.1"), ".SH OPTIONS", ".SH ");
  std::vector<std::string> headings;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] == ".TP") headings.push_back(ManHeading(section[i + 1]));
  }
  std::vector<std::string> expected;
  for (const host::OptionEntry& option : host::OptionTable()) {
    expected.push_back(host::OptionSynopsis(option));
  }
  EXPECT_EQ(headings, expected);
}

// Text with its line breaks and runs of spaces as single spaces, as a reader
// of either page sees it.
std::string Flowing(const std::string& text) {
  std::string out;
  for (char c : text) {
    const char ch = c == '\n' ? ' ' : c;
    if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += ch;
  }
  return out;
}

// The recording formats' costs come from one measurement: the README's table,
// the manual page's RECORDING section and --help give each format's figures as
// the formats' table has them.
TEST(OptionDocs, RecordingCostsAreTheSameEverywhere) {
  const std::string readme = ReadSourceFile("README.md");
  const std::string man = ReadSourceFile("dist/relief.1");
  const std::string help = host::UsageText();
  for (const host::RecordingFormat& format : host::RecordingFormats()) {
    SCOPED_TRACE(std::string(format.ending));
    const std::string cost = format.cost.empty() ? "not measured" : std::string(format.cost);
    EXPECT_NE(readme.find("| `" + std::string(format.ending) + "` | " + std::string(format.what) +
                          " | " + cost + " |"),
              std::string::npos)
        << "README.md";
    std::string entry(format.what);
    entry[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
    if (!format.cost.empty()) entry += ": " + std::string(format.cost);
    EXPECT_NE(man.find("\n" + entry + ".\n"), std::string::npos) << "dist/relief.1: " << entry;
    EXPECT_NE(Flowing(help).find(std::string(format.what)), std::string::npos) << "--help";
    EXPECT_NE(Flowing(help).find(std::string(format.cost)), std::string::npos) << "--help";
  }
}

// What a key does to the show is said in one sentence, the same in --help, the
// README and the manual page.
TEST(OptionDocs, TheKeysEffectIsSaidTheSameEverywhere) {
  const std::string effect(host::KeyEffect());
  EXPECT_NE(Flowing(host::UsageText()).find(effect), std::string::npos) << "--help";
  EXPECT_NE(Flowing(ReadSourceFile("README.md")).find(effect), std::string::npos) << "README.md";
  EXPECT_NE(Flowing(ReadSourceFile("dist/relief.1")).find(effect), std::string::npos)
      << "dist/relief.1";
}

}  // namespace
